#include "loading/QVFileManager.h"

#include "engine/processor/QVAudioProcessor.h"
#include "engine/voice/QVSamplerSound.h"
#include "model/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "model/QVLogger.h"

#include <cstdio>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif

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

bool isPresetRootElement (const juce::XmlElement& element)
{
    return element.getTagName().equalsIgnoreCase (QVPresetFormat::rootElementName);
}

void stripHostStateAttributes (juce::XmlElement& element, int depth)
{
    for (int i = 0; i < element.getNumAttributes();)
    {
        const auto name = element.getAttributeName (i);

        if (name.startsWithChar ('_'))
            element.removeAttribute (name);
        else
            ++i;
    }

    if (depth > 0)
        for (auto* child : element.getChildIterator())
            stripHostStateAttributes (*child, depth - 1);
}

namespace
{
    // The file's path relative to the sample-library folder, with "/" separators, when it
    // lies inside that folder ("." for the folder itself); empty otherwise.
    juce::String pathInsideLibrary (const juce::File& sampleLibraryFolder, const juce::File& file)
    {
        if (sampleLibraryFolder.getFullPathName().isEmpty() || file.getFullPathName().isEmpty())
            return {};

        const auto relative = file.getRelativePathFrom (sampleLibraryFolder).replaceCharacter ('\\', '/');

        if (relative.isEmpty() || relative.startsWith ("..") || juce::File::isAbsolutePath (relative))
            return {};

        return relative;
    }

    // Writes the text to a temporary file beside the target and renames it over the target,
    // so the target is always either the old file or the whole new one. A short write (full
    // disk, size limit) is caught by checking the temporary file's size before the rename.
    bool replaceFileAtomically (const juce::File& target, const juce::String& text)
    {
        const auto parent = target.getParentDirectory();

        if (! parent.isDirectory() || target.isDirectory())
            return false;

        const auto temporary = parent.getChildFile ("." + target.getFileName() + "."
                                                    + juce::Uuid().toDashedString() + ".tmp");
        const auto numBytes = (juce::int64) text.getNumBytesAsUTF8();
        bool written = false;

        {
            juce::FileOutputStream out (temporary);

            if (out.openedOk())
            {
                written = out.write (text.toRawUTF8(), (size_t) numBytes);
                out.flush();
                written = written && out.getStatus().wasOk();
            }
        }

        written = written && temporary.getSize() == numBytes;

       #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        if (written)
        {
            // The data must be on disk before the rename makes it the preset.
            const auto fd = ::open (temporary.getFullPathName().toRawUTF8(), O_RDONLY);
            written = fd >= 0 && ::fsync (fd) == 0;

            if (fd >= 0)
                ::close (fd);
        }
       #endif

        if (written)
            written = std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

        if (! written)
            temporary.deleteFile();

        return written;
    }

    // The child indices that lead from the root down to the node; empty when the node is
    // not below the root.
    juce::Array<int> pathFromRoot (const juce::ValueTree& root, juce::ValueTree node)
    {
        juce::Array<int> indices;

        while (node.isValid() && node != root)
        {
            auto parent = node.getParent();

            if (! parent.isValid())
                return {};

            indices.insert (0, parent.indexOf (node));
            node = parent;
        }

        return node == root ? indices : juce::Array<int>();
    }

    juce::ValueTree nodeAtPath (juce::ValueTree root, const juce::Array<int>& indices)
    {
        for (auto index : indices)
            root = root.getChild (index);

        return root;
    }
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

//==============================================================================
std::unique_ptr<juce::XmlElement> QVFileManager::createStateXml (bool forHost)
{
    return createStateXml (forHost, {});
}

std::unique_ptr<juce::XmlElement> QVFileManager::createStateXml (bool forHost,
                                                                 const std::function<void (juce::ValueTree&)>& adjustCopy)
{
    // The document is made from a private copy, so edits made meanwhile cannot tear it.
    // The preset tree has no parameters of its own to flush: the host parameters live
    // outside it.
    juce::ValueTree copy;

    if (processor != nullptr)
        copy = processor->getPresetTree().createCopy();

    if (! copy.isValid())
        copy = juce::ValueTree (QVIdentifiers::Quorvantelisk);

    if (adjustCopy)
        adjustCopy (copy);

    auto root = copy.createXml();

    if (root == nullptr)
        root = std::make_unique<juce::XmlElement> (QVIdentifiers::Quorvantelisk);

    root->setTagName (QVPresetFormat::rootElementName);

    if (forHost)
        addHostStateAttributes (*root);
    else
        stripHostStateAttributes (*root, QVPresetFormat::hostStateStripDepth);

    return root;
}

void QVFileManager::addHostStateAttributes (juce::XmlElement& root)
{
    const auto placeholder = juce::String (QVPresetFormat::libraryRootPlaceholder);

    root.setAttribute (QVIdentifiers::_presetName, presetName.getValue().toString());
    root.setAttribute (QVIdentifiers::_libraryUrl, toLibraryRootUrl (sampleLibraryDirectory, presetUrl.toString (false)));
    root.setAttribute (QVIdentifiers::_libraryCanonicalUrl, toLibraryRootUrl (sampleLibraryDirectory, canonicalUrl.toString (false)));

    const auto samples = getSamplePath();
    const auto samplesInsideLibrary = pathInsideLibrary (sampleLibraryDirectory, samples);
    root.setAttribute (QVIdentifiers::_samplePath, samplesInsideLibrary.isNotEmpty() ? placeholder + "/" + samplesInsideLibrary
                                                                                    : samples.getFullPathName());

    if (processor == nullptr)
    {
        root.setAttribute (QVIdentifiers::_sampleLibraryId, currentSampleLibraryId);
        root.setAttribute (QVIdentifiers::_libraryBookmark, libraryBookmark.toBase64Encoding());
        return;
    }

    auto& owner = *processor;
    const auto& userSettingsTree = owner.getUserSettingsTree();
    root.setAttribute (QVIdentifiers::_userVolume, userSettingsTree.hasProperty (QVIdentifiers::_userVolume)
                                                       ? (double) userSettingsTree[QVIdentifiers::_userVolume]
                                                       : 1.0);
    root.setAttribute (QVIdentifiers::_windowWidth, owner.editorWidth);
    root.setAttribute (QVIdentifiers::_windowHeight, owner.editorHeight);

    if (owner.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
    {
        auto channel = owner.presetMidiInputChannel;

        if (channel < 0)
        {
            auto* store = owner.getSettingsStore().getUserSettings();
            channel = store != nullptr ? store->getIntValue ("midiInputChannel", 0) : 0;
        }

        root.setAttribute (QVIdentifiers::_midiInputChannel, channel);
    }

    root.setAttribute (QVIdentifiers::_sampleLibraryId, currentSampleLibraryId);
    root.setAttribute (QVIdentifiers::_libraryBookmark, libraryBookmark.toBase64Encoding());

    const auto& tuning = owner.getTuningManager();

    if (! tuning.keyboardMappingFile.isEmpty())
        root.setAttribute (QVIdentifiers::_tuningKbmFile, tuning.keyboardMappingFile.getLocalFile().getFullPathName());

    if (! tuning.scaleFile.isEmpty())
        root.setAttribute (QVIdentifiers::_tuningSclFile, tuning.scaleFile.getLocalFile().getFullPathName());

    if (tuning.scaleText.isNotEmpty())
        root.setAttribute (QVIdentifiers::_tuningSclContents, tuning.scaleText);

    if (tuning.keyboardMappingText.isNotEmpty())
        root.setAttribute (QVIdentifiers::_tuningKbmContents, tuning.keyboardMappingText);

    root.setAttribute (QVIdentifiers::_tuningA69Frequency, (double) tuning.a4Frequency);

    const auto& velocity = owner.getVelocityPreprocessor();
    root.setAttribute (QVIdentifiers::_velocityPreprocessorOutLow, velocity.outLow);
    root.setAttribute (QVIdentifiers::_velocityPreprocessorOutHigh, velocity.outHigh);
    root.setAttribute (QVIdentifiers::_velocityPreprocessorDrive, (double) velocity.drive);
    root.setAttribute (QVIdentifiers::_velocityPreprocessorCompression, (double) velocity.compression);
    root.setAttribute (QVIdentifiers::_velocityPreprocessorRandom, velocity.random);

    const auto& mpe = owner.getMpeCurveSettings();
    root.setAttribute (QVIdentifiers::_mpeTimbreSensitivity, (double) mpe.timbreSensitivity);
    root.setAttribute (QVIdentifiers::_mpeTimbreMin, (double) mpe.timbreMin);
    root.setAttribute (QVIdentifiers::_mpeTimbreMax, (double) mpe.timbreMax);
    root.setAttribute (QVIdentifiers::_mpePressureSensitivity, (double) mpe.pressureSensitivity);
    root.setAttribute (QVIdentifiers::_mpePressureMin, (double) mpe.pressureMin);
    root.setAttribute (QVIdentifiers::_mpePressureMax, (double) mpe.pressureMax);
}

juce::String QVFileManager::getStateAsXmlString (bool forHost)
{
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = QVPresetFormat::displayLineWrapLength;
    format.newLineChars = "\r\n";

    return createStateXml (forHost)->toString (format);
}

bool QVFileManager::savePresetToFile (const juce::File& target)
{
    const auto newFolder = target.getParentDirectory();

    // The paths of the loaded samples, relative to the new folder. They go into the written
    // copy first and into the live tree only once the file is safely on disk.
    struct PathChange
    {
        juce::ValueTree sample;
        juce::Array<int> location;
        juce::String relativePath;
    };

    juce::Array<PathChange> changes;

    if (processor != nullptr && instrument != nullptr)
    {
        const auto& liveRoot = processor->getPresetTree();

        for (auto* group : instrument->groups)
        {
            for (auto* sound : group->sampleZones)
            {
                const auto file = sound->getWaveCacheFile();

                if (file == nullptr || ! file->loaded.load())
                    continue;

                const auto relative = file->getResolvedFile().getRelativePathFrom (newFolder);

                if (! sound->sampleTree.hasProperty (QVIdentifiers::path)
                    || sound->sampleTree[QVIdentifiers::path].toString() == relative)
                    continue;

                changes.add ({ sound->sampleTree, pathFromRoot (liveRoot, sound->sampleTree), relative });
            }
        }
    }

    auto document = createStateXml (false, [&changes] (juce::ValueTree& copy)
    {
        for (const auto& change : changes)
        {
            auto node = nodeAtPath (copy, change.location);

            if (node.isValid() && node.hasProperty (QVIdentifiers::path))
                node.setProperty (QVIdentifiers::path, change.relativePath, nullptr);
        }
    });

    juce::XmlElement::TextFormat format;
    format.lineWrapLength = QVPresetFormat::fileLineWrapLength;
    format.newLineChars = "\r\n";

    if (! replaceFileAtomically (target, document->toString (format)))
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logError ("Unable to save the preset to " + target.getFullPathName());

        return false;
    }

    presetFolder = newFolder;
    presetName = target.getFileNameWithoutExtension();
    presetUrl = juce::URL (target);
    canonicalUrl = presetUrl;
    importedFromExs = false;
    importedFromSfz = false;
    importedFromSf2 = false;

    for (auto& change : changes)
        change.sample.setProperty (QVIdentifiers::path, change.relativePath, nullptr);

    if (instrument != nullptr)
        instrument->hasUnsavedChanges = false;

    return true;
}
