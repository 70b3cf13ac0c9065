#include "loading/QVFileManager.h"

#include "engine/processor/QVAudioProcessor.h"
#include "engine/voice/QVSamplerSound.h"
#include "model/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "model/QVLogger.h"

bool isPresetFile (const juce::File& file)
{
    return file.hasFileExtension ("qvpreset;qvproduct");
}

bool isSampleLibraryFolder (const juce::File& file)
{
    if (file.isDirectory() && file.getChildFile ("QVLibraryInfo.xml").existsAsFile())
        return true;

    const auto name = file.getFileName();
    return name.endsWithIgnoreCase (".qvlibrary") || name.endsWithIgnoreCase (".qvbundle");
}

//==============================================================================
void QVFileManager::LoadState::addMessage (const juce::String& text, bool isError)
{
    const juce::ScopedLock sl (messagesLock);
    messages.push_back ({ text, (std::uint8_t) (isError ? 1 : 0) });
}

void QVFileManager::LoadState::clearMessages()
{
    std::deque<QVPresetIssue> emptied;

    const juce::ScopedLock sl (messagesLock);
    messages.swap (emptied);
}

//==============================================================================
QVFileManager::QVFileManager()
    : presetFolder (juce::File::getCurrentWorkingDirectory())
{
    resetLoadState();
    selfReference = this;
}

QVFileManager::QVFileManager (QVAudioProcessor& owner)
    : QVFileManager (owner, nullptr, nullptr, nullptr)
{
}

QVFileManager::QVFileManager (QVAudioProcessor& owner, juce::PropertiesFile* settingsToUse, QVDatabase* databaseToUse,
                              QVFileManagerDelegate* delegateToUse)
    : processor (&owner),
      instrument (&owner.getInstrument()),
      settings (settingsToUse),
      database (databaseToUse),
      delegate (delegateToUse)
{
    resetLoadState();
    selfReference = this;
    resetLoadState();
    presetFolder = juce::File::getCurrentWorkingDirectory();
}

QVFileManager::~QVFileManager()
{
    // A running per-sound task stops at its next check; queued ones are dropped.
    loadState.cancelled = true;
    sampleLoadingRunner.cancelAllTasks();

    releaseLoadingLock();
    loadState.cancelled = false;

    stopTimer();

    selfReference = nullptr;
    masterReference.clear();
}

QVFileManagerDelegate& QVFileManager::getDelegate() noexcept
{
    if (delegate != nullptr)
        return *delegate;

    return headlessDelegate;
}

void QVFileManager::resetLoadState()
{
    loadState.presetLoaded = false;
    loadState.libraryLocationIssue = 0;
    loadState.status = LoadState::idle;
    loadState.verificationRan = false;
    loadState.verificationComplete = false;
    loadState.minVersionChecked = false;
    loadState.libraryMissingAtRestore = false;
    loadInProgress = false;
    loadState.cancelled = false;
    loadState.soundsToLoad = 0;
    loadState.soundsLoaded = 0;
    loadState.clearMessages();
    loadState.progress = 0.0;
    loadState.scenario = 1;
}

void QVFileManager::timerCallback()
{
    // The start-up restore and the deferred host-state restore run from here once they
    // exist; until then the timer is never started.
}

//==============================================================================
juce::File QVFileManager::findSampleLibraryRoot (const juce::File& file) const
{
    const auto start = file.isDirectory() ? file : file.getParentDirectory();
    auto folder = start;

    for (int examined = 0; examined < 10; ++examined)
    {
        if (! folder.exists() || folder.getFullPathName() == sampleLibraryDirectory.getFullPathName())
            break;

        if (isSampleLibraryFolder (folder))
            return folder;

        const auto parent = folder.getParentDirectory();

        if (parent == folder)
            break;

        folder = parent;
    }

    return start;
}

void QVFileManager::loadSamplesAsNeeded()
{
    if (auto* logger = QVLogger::getInstance())
        logger->logInfo ("Beginning sample load process.");

    if (processor == nullptr)
        return;

    auto& model = processor->getInstrument();
    juce::ReferenceCountedArray<QVSamplerSound> soundsToLoad;

    {
        const juce::ScopedLock sl (model.soundLock);

        for (int i = 0; i < model.sounds.size(); ++i)
            soundsToLoad.add (model.sounds[i]);
    }

    // Reading each sound's audio is the sample loader's work, posted per sound once the
    // loading thread exists; the copy keeps the sounds alive until then.
}

void QVFileManager::addPresetIssue (juce::String text, int severity)
{
    const auto storedSeverity = (std::uint8_t) severity;

    loadState.addMessage (text, storedSeverity != 0);

    const juce::ScopedLock sl (presetIssuesLock);
    presetIssues.add ({ std::move (text), storedSeverity });
}

juce::Array<QVPresetIssue> QVFileManager::getPresetIssues() const
{
    const juce::ScopedLock sl (presetIssuesLock);
    return presetIssues;
}

//==============================================================================
void QVFileManager::rememberSampleFolder (const juce::File& folder)
{
    {
        const juce::ScopedLock sl (samplePathLock);
        samplePath = folder;
    }

    // The preset tree belongs to the message thread; the loading thread posts the write.
    auto writeToPreset = [weakThis = selfReference, path = folder.getFullPathName()]
    {
        if (auto* self = weakThis.get())
            if (self->processor != nullptr)
                self->processor->getPresetTree().setProperty (QVIdentifiers::_samplePath, path, nullptr);
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
        writeToPreset();
    else
        juce::MessageManager::callAsync (std::move (writeToPreset));
}

juce::File QVFileManager::getSamplePath() const
{
    const juce::ScopedLock sl (samplePathLock);
    return samplePath;
}

//==============================================================================
void QVFileManager::takeLoadingLock()
{
    // The lock is recursive: an earlier hold by this thread is given up first, so the
    // lock is never held twice over.
    releaseLoadingLock();
    loadingLockHeld = loadingLock.tryEnter();
}

void QVFileManager::releaseLoadingLock()
{
    if (! loadingLockHeld)
        return;

    loadingLockHeld = false;
    loadingLock.exit();
}

//==============================================================================
void QVFileManager::finished (juce::URL::DownloadTask* task, bool success)
{
    if (! success || task == nullptr)
        return;

    const auto moved = juce::File::isAbsolutePath (downloadDestination)
                    && task->getTargetLocation().moveFileTo (juce::File (downloadDestination));

    if (! moved)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logDebug ("Unable to move downloaded file to " + downloadDestination);

        return;
    }

    const juce::File destination (downloadDestination);
    listeners.call ([&destination] (Listener& l) { l.fileDownloaded (destination); });
    downloadDestination.clear();
}

void QVFileManager::progress (juce::URL::DownloadTask*, juce::int64, juce::int64)
{
}
