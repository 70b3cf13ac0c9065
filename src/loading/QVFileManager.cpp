/*
 * Coordinates the life of the loaded preset: opening files by type, unloading the old preset,
 * loading samples on a background runner, verifying the outcome and recording it in the database.
 * An opening goes from loadLibraryOrPresetFromUrl() through loadUrlByFileType() to a bundle,
 * archive, import or preset loader, while reading, importing, archives, host state and navigation
 * are passed on to helper objects. Samples are loaded by loadSound() tasks, after which
 * initializeSynthBasedOnPreset() and finishLoadOnMessageThread() close the load. The stages share
 * loadState, and loadGeneration tells a late step that a newer load has replaced its own.
 * initialise() sets the library folder and starts the timer that opens the initial preset and
 * triggers verification.
 */
#include "loading/QVFileManager.h"
#include "loading/QVFileManagerSupport.h"
#include "loading/QVPresetReader.h"
#include "loading/QVPresetImporter.h"
#include "loading/QVArchiveInstallation.h"
#include "loading/QVPresetState.h"
#include "loading/QVPresetNavigation.h"

#include "loading/QVFileManagerOwner.h"
#include "engine/voice/QVMPESampler.h"
#include "model/QVWaveCache.h"
#include "model/QVSamplerSounds.h"
#include "engine/processor/QVSequenceManager.h"
#include "library/database/QVDatabase.h"
#include "model/QVSamplerSound.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "shared/QVLogger.h"
#include "shared/QVNumbers.h"
#include "shared/QVHelpers.h"
#include "model/QVVersion.h"
#include "model/QVPresetFileReferences.h"
#include "shared/QVRegularFile.h"
#include "model/QVSafeXml.h"
#include "importers/QVInstrumentImport.h"
#include "loading/QVBundleSaver.h"
#include "loading/QVLibraryInstaller.h"
#include "loading/QVNewPreset.h"
#include "loading/QVPresetMenuNode.h"
#include "library/database/QVTempDirectoryRecord.h"
#include "shared/QVDesktop.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <cerrno>
#include <cstdio>
#include <regex>
#include <unordered_set>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif

using namespace QVFileManagerSupport;

// The semicolon separates two accepted extensions, and letter case is ignored, so "Piano.QVPRESET"
// counts. Only the name is looked at, not whether the file exists.
bool isPresetFile (const juce::File& file)
{
    return file.hasFileExtension ("qvpreset;qvproduct");
}

bool isPresetRootElement (const juce::XmlElement& element)
{
    return element.getTagName().equalsIgnoreCase (QVPresetFormat::rootElementName);
}

juce::String toLibraryRootUrl (const juce::File& sampleLibraryFolder, const juce::String& urlText)
{
    const juce::URL url (urlText);

    if (! url.isLocalFile())
        return urlText;

    const auto relative = pathInsideLibrary (sampleLibraryFolder, url.getLocalFile());

    if (relative.isEmpty())
        return urlText;

    return juce::String ("file://") + QVPresetFormat::libraryRootPlaceholder + "/" + relative;
}

//==============================================================================
void QVFileManager::LoadState::addMessage (const juce::String& text, bool isError)
{
    const juce::ScopedLock sl (messagesLock);
    messages.push_back ({ text, (std::uint8_t) (isError ? 1 : 0) });
}

void QVFileManager::LoadState::clearMessages()
{
    // Declared before the lock, so it is destroyed after the lock is released: the old messages
    // are freed without making a thread in addMessage() wait.
    std::deque<QVPresetIssue> emptied;

    const juce::ScopedLock sl (messagesLock);
    messages.swap (emptied);
}

//==============================================================================
struct QVFileManager::SoundArrivals : QVSamplerSound::ArrivalCollector
{
    // Only the sound being loaded, which the loading task holds: another listener of the
    // same file may be on its way out on another thread, and is left to its own message.
    bool audioArrived (QVSamplerSound& sound) override
    {
        if (&sound != loading)
            return false;

        sounds.add (&sound);
        return true;
    }

    // Set by loadSound() for the length of one applyProperty() call. While it is null no sound
    // matches, so nothing is collected.
    const QVSamplerSound* loading = nullptr;
    // Holds a reference to each collected sound, so one that leaves the preset before the batch is
    // delivered stays valid until then.
    juce::ReferenceCountedArray<QVSamplerSound> sounds;
};

//==============================================================================
QVFileManager::QVFileManager()
    : presetFolder (juce::File::getCurrentWorkingDirectory())
{
    soundArrivals = std::make_unique<SoundArrivals>();
    resetLoadState();
    // Callbacks posted to the message thread copy this weak handle and test it when they run, so
    // it has to be set before anything is posted.
    selfReference = this;
    presetReader = std::make_unique<QVPresetReader> (*this);
    presetImporter = std::make_unique<QVPresetImporter> (*this);
    archiveInstallation = std::make_unique<QVArchiveInstallation> (*this);
    presetState = std::make_unique<QVPresetState> (*this);
    presetNavigation = std::make_unique<QVPresetNavigation> (*this);
}

// Works without settings, database or delegate: openedDatabase() then returns null, which skips
// the recording steps, and getDelegate() returns the headless one.
QVFileManager::QVFileManager (QVFileManagerOwner& owner)
    : QVFileManager (owner, nullptr, nullptr, nullptr)
{
}

// The owner and its instrument are kept by address, so both must outlive this object. The other
// three may be null; without settings, initialise() keeps the default library folder.
QVFileManager::QVFileManager (QVFileManagerOwner& owner, juce::PropertiesFile* settingsToUse, QVDatabase* databaseToUse,
                              QVFileManagerDelegate* delegateToUse)
    : processor (&owner),
      instrument (&owner.getInstrument()),
      settings (settingsToUse),
      database (databaseToUse),
      delegate (delegateToUse)
{
    soundArrivals = std::make_unique<SoundArrivals>();
    resetLoadState();
    selfReference = this;
    presetReader = std::make_unique<QVPresetReader> (*this);
    presetImporter = std::make_unique<QVPresetImporter> (*this);
    archiveInstallation = std::make_unique<QVArchiveInstallation> (*this);
    presetState = std::make_unique<QVPresetState> (*this);
    presetNavigation = std::make_unique<QVPresetNavigation> (*this);
    resetLoadState();
    presetFolder = juce::File::getCurrentWorkingDirectory();
}

// The runners are cancelled first, because their tasks use this object directly. Clearing
// masterReference makes the weak handles in callbacks that are already posted return null, so
// those callbacks do nothing when they run later.
QVFileManager::~QVFileManager()
{
    // A running per-sound task stops at its next check; queued ones are dropped. An archive
    // being unpacked stops too, keeping nothing of it.
    loadState.cancelled = true;
    sampleLoadingRunner.cancelAllTasks();
    importRunner.cancelAllTasks();
    archiveRunner.cancelAllTasks();

    releaseLoadingLock();
    loadState.cancelled = false;

    stopTimer();

    selfReference = nullptr;
    masterReference.clear();
}

// Gives callers a delegate in either case, so a load without a user interface goes through the
// same steps and needs no null checks.
QVFileManagerDelegate& QVFileManager::getDelegate() noexcept
{
    if (delegate != nullptr)
        return *delegate;

    return headlessDelegate;
}

// unloadCurrentPreset() calls this after cancelling the sample and import runners, so that tasks
// of the old preset do not count into the fresh state.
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

//==============================================================================
juce::File QVFileManager::findSampleLibraryRoot (const juce::File& file) const
{
    // Climbs from the file's folder to the nearest sample library folder, looking at ten folders
    // at most. For /Lib/Piano/Presets/a.qvpreset it tests /Lib/Piano/Presets, then /Lib/Piano, and
    // stops at the library directory /Lib without testing it. The file system's root ends the
    // climb too, being its own parent. When nothing is found the starting folder is returned, so a
    // caller must test the result again, as recordLoadedFile() does.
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

// Starts one background task per sound the instrument lists. The list is copied under the sound
// lock first, because the tasks take loaded sounds out of it while others are still waiting. A
// preset without sounds is finished right here, with status and progress set as for a completed
// load.
void QVFileManager::loadSamplesAsNeeded()
{
    if (auto* logger = QVLogger::getInstance())
        logger->logInfo ("Beginning sample load process.");

    loadState.status = LoadState::loadingSamples;
    loadState.cancelled = false;
    loadState.soundsLoaded = 0;
    loadState.progress = 0.0;
    loadState.minVersionChecked = false;

    juce::ReferenceCountedArray<QVSamplerSound> soundsToLoad;

    if (instrument != nullptr)
    {
        const juce::ScopedLock sl (instrument->soundLock);
        // Sounds that are loaded but still waiting to be taken off the list go first; otherwise
        // they would be queued and loaded again.
        unlistLoadedSounds();

        for (int i = 0; i < instrument->sounds.size(); ++i)
            soundsToLoad.add (instrument->sounds[i]);
    }

    // Set before the first task is queued, since loadSound() divides by it for the progress.
    loadState.soundsToLoad = soundsToLoad.size();

    if (soundsToLoad.isEmpty())
    {
        loadState.status = LoadState::loaded;
        loadInProgress = false;
        loadState.verificationRan = false;
        loadState.verificationComplete = false;
        loadState.progress = 1.0;

        if (auto* logger = QVLogger::getInstance())
            logger->logInfo ("Initial sampling loading complete.");

        return;
    }

    // The captured pointer holds a reference, so the sound stays valid for its task even if the
    // instrument drops it in the meantime.
    for (auto* sound : soundsToLoad)
        sampleLoadingRunner.addTask ([this, soundPtr = QVSamplerSound::Ptr (sound)] { loadSound (soundPtr); });
}

// Loads one sound and hands it to the sampler. A sound that succeeds is taken off
// instrument->sounds, while one that fails stays there: that remainder is what verifyPreset()
// counts as missing samples. Whichever way the method ends, the guard below passes on the
// collected arrivals when they are due.
void QVFileManager::loadSound (const QVSamplerSound::Ptr& sound)
{
    // A batch goes when it is full; a zone added to a loaded preset is told at once.
    const juce::ScopeGuard passOnArrivals { [this]
    {
        if (soundArrivals->sounds.size() >= arrivalBatchSize || ! loadInProgress.load())
            postSoundArrivals();
    } };

    if (loadState.cancelled || sound == nullptr || processor == nullptr || instrument == nullptr)
        return;

    auto& samplerSounds = processor->getSamplerSounds();

    {
        // Both setters put the earlier values back when the block ends, an exception included, so
        // arrivals are collected on this thread only and only while this one sound takes its path.
        const juce::ScopedValueSetter<QVSamplerSound::ArrivalCollector*> collecting (QVSamplerSound::arrivalCollectorOfThisThread(),
                                                                                    soundArrivals.get());
        const juce::ScopedValueSetter<const QVSamplerSound*> loading (soundArrivals->loading, sound.get());
        sound->applyProperty (QVIdentifiers::path, true);
    }

    const auto file = sound->getWaveCacheFile();
    auto name = sound->getSampleName();

    // The name is used in log lines and messages only; the path stored in the tree stands in for a
    // missing one.
    if (name.isEmpty())
        name = sound->sampleTree[QVIdentifiers::path].toString();

    // The line says why, so that a file that exists but was refused is not taken for a
    // missing one.
    auto fail = [this, &name] (const juce::String& reason)
    {
        logLine (levelAlways, "Sample failed to load: " + name + " (" + reason + ")");
        loadState.addMessage (name + ": ERROR (" + reason + ")", true);
    };

    // A sound that fails here is not counted in soundsLoaded, so the share reached by counting
    // stays below 1.0; initializeSynthBasedOnPreset() sets the final 1.0 itself.
    if (file == nullptr || ! file->loaded.load())
    {
        const auto reason = file == nullptr ? juce::String ("the zone names no sample file") : file->getFailureReason();
        fail (reason.isNotEmpty() ? reason : juce::String ("the file could not be opened"));
        return;
    }

    try
    {
        // Comes before addSound(), so a sound refused with a LoadingError does not reach the
        // sampler.
        samplerSounds.prepareSoundForPlayback (*sound);
    }
    catch (const QVSamplerSound::LoadingError& error)
    {
        fail (error.message);
        return;
    }

    samplerSounds.addSound (sound.get());

    {
        const juce::ScopedLock sl (instrument->soundLock);
        // Loaded sounds wait here to be taken off together. The limit is worked out anew from the
        // shrinking list: with 1000 sounds the first pass comes at 250 waiting, the next at 187
        // (750 / 4), and a list of 100 uses the minimum of 64. What is left over goes when the
        // load ends.
        loadedSoundsToUnlist.add (sound.get());

        // A batch of a quarter of the list keeps the passes over it few; a zone added to a
        // loaded preset leaves at once.
        if (loadedSoundsToUnlist.size() >= juce::jmax (64, instrument->sounds.size() / 4) || ! loadInProgress.load())
            unlistLoadedSounds();
    }

    if (auto* logger = QVLogger::getInstance(); logger != nullptr && logger->logs (QVLogger::info))
        logger->logInfo ("Sample loaded: " + name);

    // Takes the count from the increment itself, so each task works with its own number: the third
    // of four sounds gives 0.75. The lower bound of 1 covers a sound loaded while soundsToLoad is
    // 0.
    const auto loadedCount = ++loadState.soundsLoaded;
    loadState.progress = (double) loadedCount / (double) juce::jmax (1, loadState.soundsToLoad.load());

    // A zone whose end lies at or before its start loads but plays nothing: it says so.
    if (const auto why = sound->whyItPlaysNothing(); why.isNotEmpty())
    {
        logLine (levelWarning, "Sample plays nothing: " + name + " (" + why + ")");
        // Entered as an error although the sound was added to the sampler and counted as loaded;
        // it therefore does not show up among the missing samples.
        loadState.addMessage (name + ": plays nothing (" + why + ")", true);
    }
    else
    {
        loadState.addMessage (name + ": OK", false);
    }
}

// Sends the collected sounds to the message thread as one message and leaves the collector empty
// for the next batch. The list has no lock, so a call must not overlap a running loadSound();
// unloadCurrentPreset() cancels the sample runner before it calls this.
void QVFileManager::postSoundArrivals()
{
    if (soundArrivals->sounds.isEmpty())
        return;

    juce::ReferenceCountedArray<QVSamplerSound> arrived;
    arrived.swapWith (soundArrivals->sounds);

    juce::MessageManager::callAsync ([weakThis = selfReference, arrived = std::move (arrived)]
    {
        if (weakThis.get() == nullptr)
            return;

        // A sound that only this message still holds is gone from the preset: its own
        // message would have been cancelled with it.
        for (auto* sound : arrived)
            if (sound->getReferenceCount() > 1)
                sound->handleAsyncUpdate();
    });
}

// The caller must hold instrument->soundLock, as the callers here do. One pass over the list
// removes the whole batch, and the multiset counts repeated entries: with A, B, A listed and A
// loaded once, B, A remains.
void QVFileManager::unlistLoadedSounds()
{
    if (loadedSoundsToUnlist.isEmpty() || instrument == nullptr)
        return;

    // The first occurrence of each loaded sound goes, the rest keeps its order.
    std::unordered_multiset<const QVSamplerSound*> loaded;

    for (auto* sound : loadedSoundsToUnlist)
        loaded.insert (sound);

    juce::ReferenceCountedArray<QVSamplerSound> kept;
    kept.ensureStorageAllocated (juce::jmax (0, instrument->sounds.size() - loadedSoundsToUnlist.size()));

    for (auto* sound : instrument->sounds)
    {
        if (const auto found = loaded.find (sound); found != loaded.end())
            loaded.erase (found);
        else
            kept.add (sound);
    }

    instrument->sounds.swapWith (kept);
    loadedSoundsToUnlist.clear();

    if (instrument->sounds.isEmpty())
        instrument->sounds.minimiseStorageOverheads();
}

// Closes the sample stage of the load numbered by generation and leaves what needs the message
// thread to finishLoadOnMessageThread(). startTime is a value of getMillisecondCounterHiRes() in
// milliseconds and serves only the logged duration.
void QVFileManager::initializeSynthBasedOnPreset (double startTime, int generation)
{
    // Told before the load's last message-thread step, which comes after them.
    postSoundArrivals();

    // unloadCurrentPreset() raises loadGeneration, so a load that was replaced meanwhile stops
    // here, before it writes to a state that now belongs to another load.
    if (processor == nullptr || processor->isShuttingDown() || generation != loadGeneration.load())
        return;

    if (instrument != nullptr)
    {
        // The last batch is usually below the limit in loadSound(), so it is taken off here; from
        // now on the list holds only sounds that did not load.
        const juce::ScopedLock sl (instrument->soundLock);
        unlistLoadedSounds();
    }

    if (processor->getSampler().preloadBuffersNeedInit)
        processor->getSamplerSounds().initPreloadBuffers();

    // Until the last step below compiles the loaded preset, what the arrivals still on
    // their way ask for waits for it.
    processor->getSamplerSounds().holdCompilesForLoad (generation);

    loadState.progress = 1.0;
    loadState.status = LoadState::loaded;
    // From here on loadSound() treats a further sound as added to a loaded preset and passes it on
    // at once. Verification still waits, because the timer also checks that the loading lock has
    // been released.
    loadInProgress = false;
    loadState.verificationRan = false;
    loadState.verificationComplete = false;

    if (auto* logger = QVLogger::getInstance())
        logger->logInfo ("Initial sampling loading complete.");

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0;
    logLine (levelAlways, "initializeSynthBasedonPreset(): Samples loading took " + juce::String (seconds) + " seconds");

    processor->getSequenceManager().resetPlayers();

    // Without a message loop to run the last step, nothing may wait for it.
    if (! juce::MessageManager::callAsync ([weakThis = selfReference, generation]
                                           {
                                               if (auto* self = weakThis.get())
                                                   self->finishLoadOnMessageThread (generation);
                                           }))
        processor->getSamplerSounds().endCompileHold (generation);
}

// The load's last step, run from a posted message. The hold on compiles ends first, then the tree
// gets its listeners and the snapshot is compiled, and the loading lock goes last. The generation
// is tested again because a newer load may have begun while the message was waiting.
void QVFileManager::finishLoadOnMessageThread (int generation)
{
    // Whatever became of the load, its hold on the compiles ends here.
    if (processor != nullptr)
        processor->getSamplerSounds().endCompileHold (generation);

    if (loadState.cancelled)
    {
        stopTimer();
        return;
    }

    // A later load has started since this one completed: the state is that load's now.
    if (generation != loadGeneration.load())
        return;

    // The tree and its listeners belong to the message thread, and so do the MIDI input
    // settings, which read the settings file.
    if (processor != nullptr)
    {
        processor->listenToPresetTree();
        processor->applyMidiInputSettings();
    }

    loadState.status = LoadState::loaded;
    loadInProgress = false;
    loadState.verificationRan = false;
    loadState.verificationComplete = false;
    loadState.progress = 1.0;

    // The loaded preset is what notes play from now on.
    if (processor != nullptr)
        processor->getSamplerSounds().compileSnapshot();

    if (auto* logger = QVLogger::getInstance())
        logger->logInfo ("Initial sampling loading complete.");

    releaseLoadingLock();
}

// Stores the issue in two lists, the load messages and the preset's own issues. The first keeps
// only whether the severity is other than 0, the second the value itself. The two locks are taken
// one after the other and not nested. clearMessages() empties the first list only, so the issues
// outlast it.
void QVFileManager::addPresetIssue (juce::String text, int severity)
{
    const auto storedSeverity = (std::uint8_t) severity;

    loadState.addMessage (text, storedSeverity != 0);

    const juce::ScopedLock sl (presetIssuesLock);
    presetIssues.add ({ std::move (text), storedSeverity });
}

juce::Array<QVPresetIssue> QVFileManager::getPresetIssues() const
{
    // Returns a copy made under the lock, so the caller can go through it while a load adds
    // further issues.
    const juce::ScopedLock sl (presetIssuesLock);
    return presetIssues;
}

//==============================================================================
void QVFileManager::rememberSampleFolder (const juce::File& folder)
{
    {
        // The field changes at once, while the tree's property may follow later when the call
        // comes from another thread. Code that needs the current folder should therefore use
        // getSamplePath(), not the tree.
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
    // Does not wait: when another thread has the lock, loadingLockHeld becomes false and the later
    // release does nothing.
    loadingLockHeld = loadingLock.tryEnter();
}

// Must run on the thread that took the lock. The flag lets it be called when nothing is held, as
// takeLoadingLock() and the destructor do.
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

    // The path is tested first because a juce::File needs an absolute one; an empty destination
    // stops here as well, without a move.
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
    // Cleared only after the move succeeded and the listeners were told; a failed move keeps the
    // path.
    downloadDestination.clear();
}

void QVFileManager::progress (juce::URL::DownloadTask*, juce::int64, juce::int64)
{
}

//==============================================================================
std::unique_ptr<juce::XmlElement> QVFileManager::createStateXml (bool forHost)
{
    return presetState->createStateXml (forHost);
}

std::unique_ptr<juce::XmlElement> QVFileManager::createStateXml (bool forHost,
                                                                 const std::function<void (juce::ValueTree&)>& adjustCopy)
{
    return presetState->createStateXml (forHost, adjustCopy);
}

void QVFileManager::addHostStateAttributes (juce::XmlElement& root)
{
    presetState->addHostStateAttributes (root);
}

juce::String QVFileManager::getStateAsXmlString (bool forHost)
{
    return presetState->getStateAsXmlString (forHost);
}

bool QVFileManager::savePresetToFile (const juce::File& target)
{
    return presetState->savePresetToFile (target);
}

bool QVFileManager::savePresetDocumentAs (const juce::File& target)
{
    return presetState->savePresetDocumentAs (target);
}

bool QVFileManager::requiresSaveAs() const
{
    return presetState->requiresSaveAs();
}

//==============================================================================
// Opening and loading
//==============================================================================
QVDatabase* QVFileManager::openedDatabase() const
{
    // Joins "no database" and "database not open" into one null result, so callers need a single
    // test before they read or write rows.
    return database != nullptr && database->isOpened() ? database : nullptr;
}

// Returns true only when this call did the suspending. The caller hands that answer to
// resumeProcessing(), so a suspension made elsewhere is not lifted by mistake.
bool QVFileManager::suspendProcessingIfNeeded()
{
    if (processor == nullptr || processor->getAudioProcessor().isSuspended())
        return false;

    processor->getAudioProcessor().suspendProcessing (true);
    return true;
}

void QVFileManager::resumeProcessing (bool suspendedHere)
{
    if (suspendedHere && processor != nullptr)
        processor->getAudioProcessor().suspendProcessing (false);
}

//==============================================================================
void QVFileManager::unloadCurrentPreset (bool clearTree, bool resetState)
{
    // Audio processing stops before anything is taken apart. Background work is cancelled next,
    // then the tree, the voices, the sounds, the instrument and the wave cache are emptied in that
    // order, so that neither a task nor the audio callback meets a half-cleared preset.
    const auto suspendedHere = suspendProcessingIfNeeded();

    // Processing is resumed on every way out, an exception included.
    struct ResumeOnExit
    {
        QVFileManager& owner;
        bool suspendedHere;
        ~ResumeOnExit() { owner.resumeProcessing (suspendedHere); }
    } resumeOnExit { *this, suspendedHere };

    // A library archive still being unpacked would open over what is loaded now.
    cancelBackgroundOpen();

    // Queued sample tasks of the old preset must not hand its sounds to the sampler after
    // the sampler was emptied below.
    loadState.cancelled = true;
    // The flag set above makes a running loadSound() return at its first check. It has to be false
    // again before the next load, or that load's tasks would return there too.
    sampleLoadingRunner.cancelAllTasks();
    importRunner.cancelAllTasks();
    postSoundArrivals();
    // Marks the closing steps of the old load as outdated: one that is already posted compares its
    // number with this one and leaves the new state alone.
    ++loadGeneration;
    loadState.cancelled = false;

    if (processor != nullptr)
        processor->hostParameterBindings.clear();

    if (resetState)
        resetLoadState();

    // -1 stands for no library and no database row; otherwise the next preset could be recorded
    // under the old library.
    currentSampleLibraryId = -1;
    setCurrentPresetId (-1);

    if (processor != nullptr)
    {
        auto& tree = processor->getPresetTree();

        if (clearTree && tree.isValid())
        {
            // Counts down, so that removing an entry does not shift those still to be visited; the
            // properties below are removed the same way.
            for (int i = tree.getNumChildren(); --i >= 0;)
                tree.removeChild (i, nullptr);

            for (int i = tree.getNumProperties(); --i >= 0;)
                tree.removeProperty (tree.getPropertyName (i), nullptr);
        }

        auto& sampler = processor->getSampler();
        // Voices are stopped before the sounds they play are taken away.
        sampler.turnOffAllVoices (false);
        processor->getSamplerSounds().clearAllSounds();
        sampler.removeGlobalModulators();

        if (instrument != nullptr)
            instrument->clear();

        processor->getWaveCache().clear();
    }

    // The delegate hears presetLoaded() for the emptied state too, so this call alone does not
    // tell it that a preset is present.
    getDelegate().presetLoaded();
    loadState.clearMessages();
}

//==============================================================================
QVLoadResult QVFileManager::loadPresetFromUrl (juce::URL& presetUrlToLoad, juce::URL& canonicalUrlToUse,
                                               juce::Array<juce::URL>& relatedUrls, bool reuseCurrentState,
                                               LoadState::LoadRequestScenario scenario)
{
    // openPresetFile() takes its arguments by value, so a caller may pass this object's own
    // presetUrl, which the load replaces while it runs.
    return openPresetFile (presetUrlToLoad, canonicalUrlToUse, relatedUrls, reuseCurrentState, scenario);
}

// Opens one preset file in a fixed order: read and check the document, unload the old preset,
// apply the new one, then note temporary files and database rows. A file that cannot be read
// leaves everything as it was.
QVLoadResult QVFileManager::openPresetFile (juce::URL presetUrlToLoad, juce::URL canonicalUrlToUse,
                                            juce::Array<juce::URL> relatedUrls, bool reuseCurrentState,
                                            LoadState::LoadRequestScenario scenario)
{
    logLine (levelAlways, "Loading preset from URL:" + presetUrlToLoad.toString (true));
    logLine (levelAlways, "The canonical URL for this preset is:" + canonicalUrlToUse.toString (true));

    QVLoadResult result;
    result.requestedUrl = presetUrlToLoad;

    const auto localFile = localFileOf (presetUrlToLoad);
    const auto fileName = juce::URL::removeEscapeChars (presetUrlToLoad.getFileName());
    // Cut at the first dot, so "Piano.v2.qvpreset" gives "Piano".
    const auto name = fileName.upToFirstOccurrenceOf (".", false, false);

    // The file is read and checked before the current preset goes, so that a file that is
    // refused leaves the current preset playing.
    auto root = readPresetDocument (presetUrlToLoad, reuseCurrentState);

    if (root.document == nullptr)
    {
        refuseFile (presetUrlToLoad.getFileName(), root.problem);
        return result;
    }

    logLine (levelAlways, "Unloading the old preset");
    unloadCurrentPreset (true, true);

    getDelegate().loadingStarted (presetUrlToLoad.getFileName());
    listeners.call ([&presetUrlToLoad] (Listener& l) { l.sampleLibraryLoadingBegins (presetUrlToLoad.getFileName()); });

    result.loaded = loadStateFromXML (root.document, presetUrlToLoad, canonicalUrlToUse, relatedUrls, name,
                                      localFile.getParentDirectory(), scenario);

    // Unlike a refusal while reading, this one comes after the old preset was unloaded, so no
    // preset is left. The listeners were told that loading began and must hear that it ended.
    if (! result.loaded)
    {
        loadState.status = LoadState::refused;
        loadInProgress = false;
        listeners.call ([] (Listener& l) { l.sampleLibraryLoadingEnded(); });
        return result;
    }

    if (instrument != nullptr)
        instrument->hasUnsavedChanges = false;

    // A temporary copy (an unpacked archive, a download) is remembered by the URL asked
    // for, and its top folder is recorded so that a later start-up removes it.
    const auto temporaryFolder = getTemporaryDirectory();

    if (localFile != juce::File() && localFile.isAChildOf (temporaryFolder))
    {
        result.useRequestedUrl = true;
        auto item = localFile;

        // Climbs to the entry directly below the temporary folder: for temp_1/Piano/a.qvpreset,
        // temp_1 is what gets recorded. It looks eleven times at most (steps 0 to 10), and a file
        // lying deeper than that records nothing.
        for (int step = 0; step <= 10; ++step)
        {
            if (item.getParentDirectory() == temporaryFolder)
            {
                if (openedDatabase() != nullptr)
                    database->addTempDirectory (item.getFullPathName());

                break;
            }

            item = item.getParentDirectory();
        }
    }

    if (openedDatabase() != nullptr)
    {
        // Without a library the product id comes from a default record, so the preset is still
        // recorded, with library id -1.
        const auto library = currentSampleLibraryId >= 0 ? database->getSampleLibraryById (currentSampleLibraryId)
                                                         : QVSampleLibraryRecord();
        setCurrentPresetId (database->addOrUpdatePreset (localFile.getFileNameWithoutExtension(), presetUrlToLoad,
                                                         currentSampleLibraryId, library.product_id, libraryBookmark));

        if (currentPresetId >= 0)
            isFavorite = database->getPresetById (currentPresetId).is_favorite;
    }

    // Comes after the database work, because timerCallback() starts verifying only once this flag
    // is set.
    loadState.presetLoaded = true;
    return result;
}

//==============================================================================
QVFileManager::PresetDocument QVFileManager::readPresetDocument (const juce::URL& url, bool reuseCurrentState)
{
    return presetReader->readPresetDocument (url, reuseCurrentState);
}

juce::String QVFileManager::describeWrongRoot (const juce::URL& url)
{
    return QVPresetReader::describeWrongRoot (url);
}

void QVFileManager::refuseFile (const juce::String& fileName, const juce::String& message, bool logIt)
{
    presetReader->refuseFile (fileName, message, logIt);
}

//==============================================================================
void QVFileManager::checkDecibelValues (const juce::XmlElement& root)
{
    presetReader->checkDecibelValues (root);
}

void QVFileManager::restoreTuning (const juce::XmlElement& root)
{
    presetReader->restoreTuning (root);
}

void QVFileManager::restoreVelocityAndMpeSettings (const juce::XmlElement& root)
{
    presetReader->restoreVelocityAndMpeSettings (root);
}

void QVFileManager::rebuildRelatedPresets (const juce::Array<juce::URL>& relatedUrls)
{
    presetReader->rebuildRelatedPresets (relatedUrls);
}

void QVFileManager::recordPresetInDatabase (const juce::String& name)
{
    presetReader->recordPresetInDatabase (name);
}

// Ids start at 1 for this purpose: anything lower hides the favourite star, the same limit
// toggleCurrentPresetFavourite() applies before it touches the database.
void QVFileManager::setCurrentPresetId (std::int32_t id)
{
    currentPresetId = id;
    showFavoriteStar = id >= 1;
}

void QVFileManager::toggleCurrentPresetFavourite()
{
    if (currentPresetId < 1 || openedDatabase() == nullptr)
        return;

    // The row may have gone since the preset loaded (a library clean-up, another instance).
    if (database->getPresetById (currentPresetId).preset_id == -1)
        return;

    // isFavorite is taken from the row the database returns, not flipped here, so the star shows
    // what was stored.
    const auto row = database->togglePresetFavorite (currentPresetId);
    isFavorite = row.is_favorite;
    showFavoriteStar = true;
}

bool QVFileManager::loadStateFromXML (std::unique_ptr<juce::XmlElement>& root, juce::URL presetUrlToUse,
                                      juce::URL canonicalUrlToUse, juce::Array<juce::URL> relatedUrls, juce::String name,
                                      juce::File folder, LoadState::LoadRequestScenario scenario)
{
    return presetReader->loadStateFromXML (root, std::move (presetUrlToUse), std::move (canonicalUrlToUse), std::move (relatedUrls), std::move (name), std::move (folder), std::move (scenario));
}

//==============================================================================
void QVFileManager::configureHostParameters()
{
    presetReader->configureHostParameters();
}

//==============================================================================
QVLoadResult QVFileManager::loadLibraryOrPresetFromUrl (const juce::URL& url, bool askToInstallBundle, bool reuseCurrentState,
                                                        LoadState::LoadRequestScenario scenario)
{
    // An empty URL gives a default result without any refusal message.
    if (url.toString (true).isEmpty())
        return {};

    const auto extension = getFileExtensionFromUrl (url).toLowerCase();
    const auto file = localFileOf (url);
    const auto insideLibrary = file != juce::File() && file.isAChildOf (sampleLibraryDirectory);

    // Archives are installed without a question; the bundle's question below is not asked for
    // them.
    if (extension == ".qvlibrary" || extension == ".zip")
        return loadUrlByFileType (url, true, reuseCurrentState, scenario);

    // A bundle is opened where it lies when the caller wants no question or when it is already
    // inside the library folder.
    if (! askToInstallBundle || extension != QVPresetFormat::bundleExtension || insideLibrary)
        return loadUrlByFileType (url, false, reuseCurrentState, scenario);

    getDelegate().askYesNo ("Would you like to install this preset\ninto your instrument library?", "Yes", "No",
                            [weakThis = selfReference, url, reuseCurrentState, scenario] (bool install)
                            {
                                if (auto* self = weakThis.get())
                                    self->loadUrlByFileType (url, install, reuseCurrentState, scenario);
                            },
                            300, 110, true);

    // loaded together with pending means accepted but not finished: the opening goes on in the
    // callback once the user answers, and a caller must not take the preset as present yet.
    QVLoadResult pending;
    pending.loaded = true;
    pending.pending = true;
    return pending;
}

QVLoadResult QVFileManager::loadUrlByFileType (const juce::URL& url, bool install, bool reuseCurrentState,
                                               LoadState::LoadRequestScenario scenario)
{
    QVLoadResult result;

    // Each road unloads the current preset only once its file has proved loadable, so a
    // file that is refused leaves the current preset playing. Extensions are matched
    // ignoring case (a bank named "Bank.SF2" is an SF2 bank).
    const auto extension = getFileExtensionFromUrl (url).toLowerCase();
    const auto file = localFileOf (url);

    // Tested before the extension, so a folder is opened as a bundle whatever its name ends in,
    // even ".zip".
    if (file != juce::File() && file.isDirectory())
    {
        result = loadOrInstallBundle (url, install, reuseCurrentState, scenario);
    }
    else if (extension == QVPresetFormat::bundleExtension)
    {
        result = loadOrInstallBundle (url, install, reuseCurrentState, scenario);
    }
    else if (extension == ".qvlibrary" || extension == ".zip")
    {
        result = installLibraryArchive (url, install, reuseCurrentState, scenario);
    }
    else if (extension == QVPresetFormat::presetFileExtension || extension == ".qvproduct")
    {
        // loadPresetFromUrl() takes changeable references, hence the local copies. The empty list
        // says that no related presets are known beforehand.
        auto presetToLoad = url;
        auto canonical = url;
        juce::Array<juce::URL> related;
        result = loadPresetFromUrl (presetToLoad, canonical, related, reuseCurrentState, scenario);
    }
    else if (extension == ".exs")
    {
        result = importExs (url);
    }
    else if (extension == ".sfz")
    {
        result = importSfz (url);
    }
    else if (extension == ".sf2")
    {
        result = importSf2 (url);
    }
    else
    {
        logLine (levelWarning, "Unable to determine file type for file: " + url.getFileName());
        return result;
    }

    // An opening that goes on in the background (an archive, a SoundFont import) records
    // itself when it ends.
    if (result.loaded && ! result.pending && ! isImporting())
        recordLoadedFile (result);

    return result;
}

// Prefers the URL the preset was loaded from and falls back to the canonical one. No installation
// question is asked. True can also mean that the opening goes on in the background, as it does for
// an archive.
bool QVFileManager::reloadCurrentPreset()
{
    // A copy: the load replaces both URLs.
    const auto url = presetUrl.toString (false).isNotEmpty() ? presetUrl : canonicalUrl;

    if (url.toString (false).isEmpty())
        return false;

    return loadLibraryOrPresetFromUrl (url, false, false, LoadState::userRequest).loaded;
}

void QVFileManager::unloadAndForgetCurrentPreset()
{
    unloadCurrentPreset (true, true);
    // The closing step of a load dropped by the unload returns before it releases the lock, since
    // its generation is outdated, so the lock is released here.
    releaseLoadingLock();

    // unloadCurrentPreset() leaves the URLs, the neighbours and the name alone; they are cleared
    // here so that reloadCurrentPreset() finds nothing to reload and returns false.
    presetUrl = juce::URL();
    canonicalUrl = juce::URL();
    relatedPresets.clear();
    previousPresetUrl = juce::URL();
    nextPresetUrl = juce::URL();
    hasRelatedPresets = false;
    importedFromExs = importedFromSfz = importedFromSf2 = false;
    presetName = makeVersionBanner (processor != nullptr ? (int) processor->getAudioProcessor().wrapperType : 0);

    if (instrument != nullptr)
        instrument->hasUnsavedChanges = false;
}

// Notes a finished opening in the recent files and the database. A preset file is recorded
// together with its library, a library folder by itself, and then the related presets get their
// rows.
void QVFileManager::recordLoadedFile (const QVLoadResult& result)
{
    // A preset opened from a temporary copy carries useRequestedUrl, so the URL that was asked for
    // is remembered instead of a path that a later clean-up deletes.
    const auto remembered = (! result.resultUrl.isEmpty() && ! result.useRequestedUrl) ? result.resultUrl : result.requestedUrl;
    const auto file = localFileOf (remembered);
    juce::String libraryName, productId;

    if (isPresetFile (file) || isSampleLibraryFolder (file))
        recentFiles.addRecentFile (file.getFileNameWithoutExtension(), remembered, {});

    if (openedDatabase() == nullptr)
        return;

    if (isPresetFile (file))
    {
        const auto root = findSampleLibraryRoot (file);

        // The folder is tested again because findSampleLibraryRoot() returns its starting folder
        // when it found no library.
        if (currentSampleLibraryId == -1 && isSampleLibraryFolder (root))
            currentSampleLibraryId = database->addSampleLibrary (root, libraryName, productId, QVVersion (0, 0, 0));

        // Filling relatedPresets from the library's menu comes with the library browser.
        int libraryId = currentSampleLibraryId;
        // The call can change libraryId, so the value is read back afterwards.
        database->addPresetAndLibrary (file, file.getFileNameWithoutExtension(), libraryName, libraryId, productId);
        currentSampleLibraryId = libraryId;

    }
    else if (isSampleLibraryFolder (file))
    {
        libraryName = file.getFileNameWithoutExtension();
        currentSampleLibraryId = database->addSampleLibrary (file, libraryName, productId, QVVersion (0, 0, 0));
    }

    if (currentSampleLibraryId >= 0)
        for (const auto& row : database->getPresetsBySampleLibraryId (currentSampleLibraryId))
            if (! relatedPresets.contains (row.file_url))
                database->removePreset (row.preset_id);

    for (const auto& related : relatedPresets)
    {
        const auto id = database->addOrUpdatePreset (localFileOf (related).getFileNameWithoutExtension(), related,
                                                     currentSampleLibraryId, productId, libraryBookmark);

        // The row of the preset that is loaded now becomes the current one, which brings its
        // favourite state and star with it.
        if (related == presetUrl)
        {
            setCurrentPresetId (id);
            isFavorite = database->getPresetById (id).is_favorite;
            loadState.presetLoaded = true;
        }
    }
}

//==============================================================================
QVLoadResult QVFileManager::loadImportedPreset (std::unique_ptr<juce::XmlElement> root, const juce::String& fileName,
                                                const juce::URL& sourceUrl, const juce::File& folder)
{
    return presetImporter->loadImportedPreset (std::move (root), fileName, sourceUrl, folder);
}

QVLoadResult QVFileManager::loadConvertedInstrument (QVImportedPreset imported, const juce::URL& url)
{
    return presetImporter->loadConvertedInstrument (std::move (imported), url);
}

QVLoadResult QVFileManager::importSfz (const juce::URL& url)
{
    return presetImporter->importSfz (url);
}

QVLoadResult QVFileManager::importExs (const juce::URL& url)
{
    return presetImporter->importExs (url);
}

QVLoadResult QVFileManager::importSf2 (const juce::URL& url)
{
    return presetImporter->importSf2 (url);
}

// Runs work on the import runner, then runs the function it returned on the message thread. A new
// import marks the earlier job as replaced: its work is asked to stop, and its result is dropped
// when it arrives.
void QVFileManager::runImportInBackground (const juce::String& name, QVImportWork work)
{
    if (importJob != nullptr)
        importJob->replaced = true;

    // Shared by this object, the task and the posted message, so a replaced job stays valid until
    // its own task is done with it.
    auto job = std::make_shared<ImportJob>();
    importJob = job;
    listeners.call ([&name] (Listener& l) { l.sampleLibraryLoadingBegins (name); });

    importRunner.addTask ([weakThis = selfReference, job, work = std::move (work)]
    {
        QVImportProgress progress;
        progress.report = [job] (double share) { job->progress = share; };
        progress.stopRequested = [job] { return job->replaced.load() || TaskRunner::currentRunnerShouldExit(); };

        auto rest = work (progress);
        // Asked here because currentRunnerShouldExit() refers to the thread it is called on; the
        // message thread gets the answer as a captured value.
        const auto stopped = progress.shouldStop();

        juce::MessageManager::callAsync ([weakThis, job, rest = std::move (rest), stopped]
        {
            auto* self = weakThis.get();

            // Compares the job itself: one that was replaced ends silently, because the loading
            // display now belongs to the newer import.
            if (self == nullptr || self->importJob != job)
                return;

            self->importJob = nullptr;

            // The display is closed here when the import stopped, produced no function or the
            // function returned false. The order of the tests keeps rest() from running after a
            // stop.
            if (stopped || rest == nullptr || ! rest())
                self->listeners.call ([] (Listener& l) { l.sampleLibraryLoadingEnded(); });
        });
    });
}

QVLoadResult QVFileManager::finishSf2Import (QVImportedPreset imported, const juce::URL& url)
{
    return presetImporter->finishSf2Import (std::move (imported), url);
}

//==============================================================================
juce::File QVFileManager::findReferencedFile (const juce::String& path, const juce::String& kind) const
{
    // Looks in the preset folder, then in the sample folder if its path is absolute, then beside
    // the file in presetUrl; the first existing file wins. If none exists, the warning lists the
    // folders searched and the candidate from the preset folder is returned. That file does not
    // exist, so callers must test the result.
    if (path.isEmpty())
        return {};

    juce::Array<juce::File> folders;
    folders.add (presetFolder);

    const auto samples = getSamplePath();

    if (isAbsoluteReference (samples.getFullPathName()))
        folders.add (samples);

    const auto urlFile = localFileOf (presetUrl);

    if (urlFile != juce::File())
        folders.add (urlFile.isDirectory() ? urlFile : urlFile.getParentDirectory());

    juce::File firstCandidate;
    juce::StringArray searched;

    for (int i = 0; i < folders.size(); ++i)
    {
        const auto candidate = resolvePathIgnoringCase (folders[i], path);

        if (candidate.existsAsFile())
            return candidate;

        if (i == 0)
            firstCandidate = candidate;

        searched.addIfNotAlreadyThere (folders[i].getFullPathName());
    }

    logLine (levelWarning, "Could not find " + (kind.isNotEmpty() ? kind + " " : juce::String()) + "'" + path + "' in "
                               + searched.joinIntoString (", "));
    return firstCandidate;
}

// Stricter than findReferencedFile(): it looks in two folders, does not go through the lookup that
// ignores letter case, and returns an empty file when nothing exists. Backslashes become slashes,
// so "Images\a.png" is looked up as "Images/a.png".
juce::File QVFileManager::resolvePresetRelativeFile (const juce::String& path) const
{
    const auto relative = path.replaceCharacter ('\\', '/');

    if (relative.isEmpty())
        return {};

    for (const auto& folder : { presetFolder, getSamplePath() })
    {
        if (folder == juce::File())
            continue;

        const auto candidate = folder.getChildFile (relative);

        if (candidate.existsAsFile())
            return candidate;
    }

    return {};
}

// An absolute reference is returned without a test whether it exists; a relative one only when a
// file was found. savePresetAsQVBundle() uses this as its lookup.
juce::File QVFileManager::resolveExistingReference (const juce::String& path) const
{
    if (isAbsoluteReference (path))
        return juce::File (path);

    const auto found = findReferencedFile (path, {});
    return found.existsAsFile() ? found : juce::File();
}

//==============================================================================
// Start-up housekeeping
//==============================================================================
juce::String QVFileManager::makeVersionBanner (int wrapperType)
{
    // The index is juce::AudioProcessor::WrapperType, so the order must follow that enumeration: 2
    // gives "VST3". A value outside the table leaves the brackets empty.
    static const char* const names[] = { "Undefined", "VST", "VST3", "AU", "AUv3", "AAX", "Standalone", "Unity", "LV2" };
    const auto name = juce::isPositiveAndBelow (wrapperType, (int) std::size (names)) ? juce::String (names[wrapperType])
                                                                                    : juce::String();

    return juce::String ("Quorvantelisk ") + runningVersion + " (" + name + ")";
}

// Run once at start-up: cleans up recorded temporary files, settles the library folder and starts
// the timer. Opening presets depends on the library folder chosen here.
void QVFileManager::initialise()
{
    logLine (levelInfo, "Cleaning up the temp folder");

    if (auto* db = openedDatabase())
    {
        // Held across the whole clean-up, so no folder is recorded while rows are dropped.
        const juce::ScopedLock sl (db->getLock());
        const auto rows = db->getAllTempDirectories();

        const auto now = juce::Time::currentTimeMillis();
        const auto temporaryFolder = getTemporaryDirectory();

        for (const auto& row : rows)
        {
            const juce::File folder (row.path);

            // A save that was killed while it wrote: its temporary file goes, and only a
            // regular file named as a save names it (a changed row never removes a user's file).
            if (juce::File::isAbsolutePath (row.path) && isSaveTemporaryFileName (folder.getFileName()))
            {
                if (folder.existsAsFile() && ! folder.isSymbolicLink())
                {
                    logLine (levelInfo, "Removing the file of an unfinished save: " + row.path);

                    // A file that cannot be deleted keeps its row, so the next start-up tries
                    // again.
                    if (! folder.deleteFile())
                    {
                        logLine (levelError, "Unable to delete the file: " + row.path);
                        continue;
                    }
                }

                // The row goes too when the file is already missing, or when the path turns out to
                // be a folder or a symbolic link, which is left untouched.
                db->removeTempDirectory (row.temp_directory_id);
                continue;
            }

            // A folder younger than the lifetime is kept, but its row is still dropped below if
            // the folder no longer exists.
            if (now - row.created_at.toMilliseconds() > temporaryFolderLifetimeMilliseconds)
            {
                logLine (levelInfo, "About to delete the temporary directory: " + row.path);

                // Only our own unpack folders are deleted; any other recorded path loses
                // just its row, so a damaged or altered row never removes user data.
                const auto isOwnFolder = juce::File::isAbsolutePath (row.path)
                                           && folder.getParentDirectory() == temporaryFolder
                                           && folder.getFileName().startsWith ("temp_");

                // After a successful deletion the check below finds no folder and drops the row;
                // after a failed one the folder is still there, so the row stays for the next
                // start-up.
                if (isOwnFolder && folder.isDirectory() && ! folder.deleteRecursively())
                    logLine (400, "Unable to delete the directory: " + row.path);

                if (! isOwnFolder)
                {
                    db->removeTempDirectory (row.temp_directory_id);
                    continue;
                }
            }

            if (! folder.isDirectory())
            {
                logLine (levelInfo, "The temporary directory " + row.path + "no longer exists. Removing record from database->");
                db->removeTempDirectory (row.temp_directory_id);
            }
        }
    }

    presetName = makeVersionBanner (processor != nullptr ? (int) processor->getAudioProcessor().wrapperType : 0);

    defaultSampleLibraryDirectory = getSettingsDirectory().getChildFile ("Sample Libraries");
    sampleLibraryDirectory = defaultSampleLibraryDirectory;

    if (settings != nullptr)
    {
        auto stored = settings->getValue ("sampleLibraryDirectory");
        stored = stored.replace ("%USERPROFILE%", juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName());

        if (stored.isNotEmpty())
        {
            // getChildFile() covers both forms of the setting: an absolute path replaces the
            // working directory, a relative one is taken from it.
            const auto configured = juce::File::getCurrentWorkingDirectory().getChildFile (stored);

            if (configured != juce::File())
                sampleLibraryDirectory = configured;
        }
    }

    if (! sampleLibraryDirectory.isDirectory())
    {
        // Only the default folder is created. A configured folder that is missing is reported
        // through libraryLocationIssue instead of being replaced by an empty one; choosing a
        // folder in setSampleLibraryDirectory() resets the value to 0.
        if (sampleLibraryDirectory == defaultSampleLibraryDirectory)
            sampleLibraryDirectory.createDirectory();
        else
            loadState.libraryLocationIssue = 2;
    }

    defaultInstrumentBundle = sampleLibraryDirectory.getChildFile ("Basic Piano.qvbundle");

    // Started after the library folder is settled, because a tick may open the initial preset. The
    // interval is in milliseconds.
    startTimer (500);
    loadState.clearMessages();
}

//==============================================================================
// Host state
//==============================================================================
bool QVFileManager::isOutOfEmbargo() const
{
    return presetState->isOutOfEmbargo();
}

void QVFileManager::writeStateBlock (juce::MemoryBlock& destination)
{
    presetState->writeStateBlock (destination);
}

void QVFileManager::receiveStateBlock (const void* data, int sizeInBytes)
{
    presetState->receiveStateBlock (data, sizeInBytes);
}

void QVFileManager::renameLegacyStateAttribute (juce::XmlElement& element, const juce::Identifier& oldName,
                                                const juce::Identifier& newName)
{
    QVPresetState::renameLegacyStateAttribute (element, oldName, newName);
}

void QVFileManager::relocateStateLibrary (juce::XmlElement& state, const juce::File& newFolder, juce::File& samplePathFile)
{
    QVPresetState::relocateStateLibrary (state, newFolder, samplePathFile);
}

void QVFileManager::loadStateInformationAsNeeded()
{
    presetState->loadStateInformationAsNeeded();
}

void QVFileManager::loadInitialPreset()
{
    presetState->loadInitialPreset();
}

// Has two duties: verifying a preset once its load has ended, and opening the initial preset once
// isOutOfEmbargo() allows it. Until the second is done the timer keeps running; afterwards it
// stops at the first tick with nothing ready to verify.
void QVFileManager::timerCallback()
{
    // The loading lock is let go only by the load's last step on this thread, which also
    // clears the verification flags: verifying before it would verify the preset twice.
    const auto readyToVerify = [this]
    {
        return (bool) loadState.presetLoaded.getValue() && ! loadState.verificationRan && ! loadInProgress
               && ! loadingLockHeld;
    };

    if (readyToVerify())
    {
        logLine (levelDebug, "timerCallback(): about to verify preset");
        verifyPreset (true);
    }

    if (! initialStateHandled)
    {
        if (! isOutOfEmbargo())
            return;

        logLine (levelDebug, "timerCallback(): We are out of embargo.");
        logLine (levelDebug, "timerCallback(): About to load the initial preset.");
        // Set before the load starts, so a tick that arrives while it is under way does not start
        // it a second time.
        initialStateHandled = true;

        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        {
            loadInitialPreset();
        }
        else
        {
            juce::MessageManager::callAsync ([weakThis = selfReference]
            {
                if (auto* self = weakThis.get())
                    self->loadInitialPreset();
            });
        }

        // Leaves the timer running, so the next tick can pick up what the initial load brought.
        return;
    }

    if (! readyToVerify())
        stopTimer();
}

//==============================================================================
// Verification
//==============================================================================
void QVFileManager::verifyPreset (bool checkVersion)
{
    // Checks the required version first, then the samples. No file is looked for: loadSound()
    // takes loaded sounds off instrument->sounds, so whatever is left there is missing.
    if (! (bool) loadState.presetLoaded.getValue())
        return;

    logLine (levelDebug, "verifyPreset() begins for `" + canonicalUrl.toString (false) + "` loaded from `"
                             + presetUrl.toString (false));

    if (checkVersion && ! loadState.minVersionChecked)
    {
        const auto minVersion = processor != nullptr ? processor->getPresetTree()[juce::Identifier ("minVersion")].toString()
                                                     : juce::String();

        if (minVersion.isNotEmpty())
        {
            std::shared_ptr<QVModal> dialog;
            bool newerNeeded = false;

            if (makeMinVersionDialog)
            {
                // The factory decides the question by what it returns: a null dialog means that
                // the running version is sufficient.
                dialog = makeMinVersionDialog (minVersion);
                newerNeeded = dialog != nullptr;
            }
            else
            {
                newerNeeded = QVVersion (minVersion) > QVVersion (runningVersion);
            }

            if (newerNeeded)
            {
                // verificationRan keeps the timer from verifying again behind the open dialog, and
                // minVersionChecked lets a later verifyPreset (true) go straight on to the
                // samples.
                loadState.verificationRan = true;
                loadState.verificationComplete = true;
                loadState.minVersionChecked = true;

                // The dialog's buttons go on with the remaining checks.
                getDelegate().showVersionCheck (std::move (dialog), 350, 160, true);
                return;
            }
        }
    }

    const auto countMissing = [this]
    {
        if (instrument == nullptr)
            return 0;

        const juce::ScopedLock sl (instrument->soundLock);
        // Without this, loaded sounds still waiting in a batch would be counted as missing.
        unlistLoadedSounds();
        return instrument->sounds.size();
    };

    const auto missing = countMissing();

    if (missing == 0)
    {
        loadState.verificationRan = true;
        loadState.verificationComplete = true;
        return;
    }

    logLine (levelDebug, "There were initially " + juce::String (missing) + " missing samples.");
    loadState.verificationRan = true;
    loadState.verificationComplete = false;

    const auto stillMissing = countMissing();
    logLine (levelInfo, "At the end of verifyPreset(), there were still " + juce::String (stillMissing) + " samples missing.");

    // When the whole library was missing at a start-up restore, one dialog about the library takes
    // the place of the list of single samples.
    if (loadState.scenario == LoadState::startupRestore && loadState.libraryMissingAtRestore)
    {
        loadState.verificationComplete = true;
        getDelegate().showMissingLibrary (makeMissingLibraryDialog ? makeMissingLibraryDialog (canonicalUrl) : nullptr,
                                          320, 250, true);
    }
    else if (stillMissing >= 1)
    {
        loadState.verificationComplete = true;
        getDelegate().showSampleLoadingDialog (true);
    }
}

//==============================================================================
// Navigation
//==============================================================================
int QVFileManager::indexOfCurrentPreset() const
{
    return presetNavigation->indexOfCurrentPreset();
}

void QVFileManager::findNextPreset()
{
    presetNavigation->findNextPreset();
}

void QVFileManager::findPreviousPreset()
{
    presetNavigation->findPreviousPreset();
}

juce::File QVFileManager::findAdjacentPreset (const juce::URL& from, bool next)
{
    return presetNavigation->findAdjacentPreset (from, next);
}

void QVFileManager::loadLibraryPresetAtIndex (int n)
{
    presetNavigation->loadLibraryPresetAtIndex (n);
}

bool QVFileManager::isCurrentlyLoadedProduct (const juce::String& productId)
{
    return presetNavigation->isCurrentlyLoadedProduct (productId);
}

//==============================================================================
// Libraries, bundles and new presets
//==============================================================================
QVLibraryInstaller QVFileManager::makeLibraryInstaller (const juce::URL& opened)
{
    return archiveInstallation->makeLibraryInstaller (opened);
}

QVLoadResult QVFileManager::loadOrInstallBundle (const juce::URL& url, bool install, bool reuseCurrentState,
                                                 LoadState::LoadRequestScenario scenario)
{
    return archiveInstallation->loadOrInstallBundle (url, install, reuseCurrentState, std::move (scenario));
}

QVLoadResult QVFileManager::loadOrInstallBundle (const juce::URL& bundle, const juce::URL& canonical, bool install,
                                                 bool reuseCurrentState, LoadState::LoadRequestScenario scenario)
{
    return archiveInstallation->loadOrInstallBundle (bundle, canonical, install, reuseCurrentState, std::move (scenario));
}

QVLoadResult QVFileManager::installLibraryArchive (const juce::URL& url, bool install, bool reuseCurrentState,
                                                   LoadState::LoadRequestScenario scenario)
{
    return archiveInstallation->installLibraryArchive (url, install, reuseCurrentState, std::move (scenario));
}

void QVFileManager::finishBackgroundOpen (const QVPreparedArchive& prepared, bool reuseCurrentState,
                                          LoadState::LoadRequestScenario scenario, int number, int depth)
{
    archiveInstallation->finishBackgroundOpen (prepared, reuseCurrentState, std::move (scenario), number, depth);
}

void QVFileManager::cancelBackgroundOpen()
{
    archiveInstallation->cancelBackgroundOpen();
}

// Each call needs a matching endBackgroundWork(). The work is counted, so overlapping pieces keep
// the count above 0 until the last one ends.
void QVFileManager::beginBackgroundWork (const juce::String& name)
{
    ++backgroundWork;
    archiveInstallation->showLoadingBegins (name);
}

void QVFileManager::endBackgroundWork()
{
    // Stops at 0, so an end without a beginning does not cancel out the next piece of work.
    backgroundWork = juce::jmax (0, backgroundWork.load() - 1);
}

juce::File QVFileManager::unzipLibraryToTempDir (const juce::URL& archive)
{
    return QVArchiveInstallation::unzipLibraryToTempDir (archive);
}

bool QVFileManager::copyDirectoryContents (const juce::File& source, const juce::File& destination)
{
    return QVArchiveInstallation::copyDirectoryContents (source, destination);
}

void QVFileManager::registerLibraryPresets (const juce::File& folder)
{
    archiveInstallation->registerLibraryPresets (folder);
}

bool QVFileManager::deleteSampleLibrary (const juce::File& folder, const QVSampleLibraryRecord& library)
{
    return archiveInstallation->deleteSampleLibrary (folder, library);
}

bool QVFileManager::deleteProductLibraries (const juce::String& productId)
{
    return archiveInstallation->deleteProductLibraries (productId);
}

bool QVFileManager::openSampleLibraryFolder() const
{
    return QVDesktop::openFolder (sampleLibraryDirectory);
}

juce::URL QVFileManager::getCurrentLibraryUrl() const
{
    // presetUrl only decides whether a preset is loaded; the answer itself is the canonical URL.
    return presetUrl.toString (false).isEmpty() ? juce::URL() : canonicalUrl;
}

void QVFileManager::setSampleLibraryDirectory (const juce::String& path, const juce::String& urlText)
{
    sampleLibraryDirectory = QVLibraryInstaller::storeSampleLibraryDirectory (settings, path, urlText);
    // A copy, so every listener gets the same folder even if one of them changes the setting
    // during the call.
    const auto folder = sampleLibraryDirectory;
    listeners.call ([&folder] (Listener& l) { l.sampleLibraryDirectoryChanged (folder); });
    loadState.libraryLocationIssue = 0;
}

bool QVFileManager::savePresetAsQVBundle (const juce::File& bundleFolder)
{
    // The saver rewrites this document's references, not the live preset tree.
    auto document = createStateXml (false);

    if (document == nullptr)
        return false;

    QVBundleSaver saver (bundleFolder, presetFolder, [this] (const juce::String& path) { return resolveExistingReference (path); });

    if (! saver.save (*document))
        return false;

    // Reached only after a successful save, so a failed one leaves the preset with its old folder,
    // name and URLs. From here on the bundle counts as the preset's home and it no longer counts
    // as imported.
    presetFolder = bundleFolder;
    presetName = bundleFolder.getFileNameWithoutExtension();
    presetUrl = juce::URL (bundleFolder);
    canonicalUrl = juce::URL (bundleFolder);
    importedFromExs = importedFromSfz = importedFromSf2 = false;
    return true;
}

bool QVFileManager::createNewPreset()
{
    // Read before the load below gives the preset its new name.
    const auto oldName = presetName.getValue().toString();
    unloadCurrentPreset (true, true);

    auto prepared = QVNewPreset::prepare (presetFolder, sampleLibraryDirectory, oldName);
    // loadStateFromXML() takes the document by changeable reference, so it needs a variable of its
    // own.
    auto document = std::move (prepared.document);

    const auto loaded = loadStateFromXML (document, juce::URL (prepared.file), juce::URL (prepared.file), {},
                                          QVNewPreset::displayName, prepared.folder, LoadState::userRequest);

    if (loaded && instrument != nullptr)
    {
        // Set after the load, so that nothing the load does to the instrument can undo these two
        // flags.
        instrument->isNewPreset = true;
        instrument->hasUnsavedChanges = false;
    }

    return loaded;
}
