#include "loading/QVFileManager.h"

#include "engine/processor/QVAudioProcessor.h"
#include "library/database/QVDatabase.h"
#include "model/QVSamplerSound.h"
#include "model/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "model/QVLogger.h"
#include "model/QVNumbers.h"
#include "model/QVHelpers.h"
#include "model/QVVersion.h"
#include "model/QVPresetFileReferences.h"
#include "model/QVRegularFile.h"
#include "model/QVSafeXml.h"
#include "importers/QVInstrumentImport.h"
#include "loading/QVBundleSaver.h"
#include "loading/QVLibraryInstaller.h"
#include "loading/QVNewPreset.h"
#include "loading/QVPresetMenuNode.h"
#include "library/database/QVTempDirectoryRecord.h"
#include "ui/foundation/QVDesktop.h"

#include <cerrno>
#include <cstdio>
#include <regex>
#include <unordered_set>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
    void logLine (int level, const juce::String& message)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->log ((QVLogger::LogLevel) level, message);
    }

    constexpr int levelAlways = 50, levelDebug = 100, levelInfo = 200, levelWarning = 300, levelError = 400;

    juce::File localFileOf (const juce::URL& url)
    {
        return url.isLocalFile() ? url.getLocalFile() : juce::File();
    }

    bool isAbsoluteReference (const juce::String& path)
    {
        return path.startsWithChar ('/') || path.startsWithChar ('~');
    }

    // A URL made from a text that may be a URL or a plain path.
    juce::URL urlFromText (const juce::String& text)
    {
        if (text.isEmpty())
            return {};

        if (isAbsoluteReference (text))
            return juce::URL (juce::File (text));

        return juce::URL (text);
    }

    void removeTextElements (juce::XmlElement& element)
    {
        for (auto* child = element.getFirstChildElement(); child != nullptr;)
        {
            auto* next = child->getNextElement();

            if (child->isTextElement())
                element.removeChildElement (child, true);
            else
                removeTextElements (*child);

            child = next;
        }
    }

    juce::String documentText (const juce::XmlElement& root, int lineWrap)
    {
        juce::XmlElement::TextFormat format;
        format.lineWrapLength = lineWrap;
        format.newLineChars = "\r\n";
        return root.toString (format);
    }
}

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

    // A save writes ".<name>.<uuid>.tmp" beside its target: hidden, and named so that
    // nothing but a save of the program's own matches it.
    juce::File saveTemporaryFileFor (const juce::File& target)
    {
        return target.getSiblingFile ("." + target.getFileName() + "." + juce::Uuid().toDashedString() + ".tmp");
    }

    bool isSaveTemporaryFileName (const juce::String& name)
    {
        static const std::regex pattern ("\\..+\\.[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\.tmp",
                                         std::regex::ECMAScript);

        return std::regex_match (name.toStdString(), pattern);
    }

    // Writes the text to a temporary file beside the target and renames it over the target,
    // so the target is always either the old file or the whole new one. A short write (full
    // disk, size limit) is caught by checking the temporary file's size before the rename.
    // The temporary file is noted in the journal (the database's temporary-folder rows)
    // while it exists, so that a save killed part-way leaves nothing the next start does
    // not remove.
    bool replaceFileAtomically (const juce::File& target, const juce::String& text, QVDatabase* journal)
    {
        const auto parent = target.getParentDirectory();

        if (! parent.isDirectory() || target.isDirectory())
            return false;

        const auto temporary = saveTemporaryFileFor (target);
        const auto noted = journal != nullptr && journal->addTempDirectory (temporary.getFullPathName());

        const juce::ScopeGuard forget { [&]
        {
            if (! noted)
                return;

            if (const auto row = journal->getTempDirectoryByPath (temporary.getFullPathName()); row.temp_directory_id >= 0)
                journal->removeTempDirectory (row.temp_directory_id);
        } };

        const auto numBytes = (juce::int64) text.getNumBytesAsUTF8();
        bool written = false;

       #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        // A file of its own (never one that is there already, nor a link), every byte even
        // when a write takes only part of them, and on disk before the rename makes it the
        // preset.
        if (const auto fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); fd >= 0)
        {
            const auto* bytes = text.toRawUTF8();
            auto remaining = (size_t) numBytes;
            written = true;

            while (remaining > 0)
            {
                const auto done = ::write (fd, bytes, remaining);

                if (done < 0 && errno == EINTR)
                    continue;

                if (done <= 0)
                {
                    written = false;
                    break;
                }

                bytes += done;
                remaining -= (size_t) done;
            }

            written = written && ::fsync (fd) == 0;
            written = ::close (fd) == 0 && written;
        }
       #else
        {
            juce::FileOutputStream out (temporary);

            if (out.openedOk())
            {
                written = out.write (text.toRawUTF8(), (size_t) numBytes);
                out.flush();
                written = written && out.getStatus().wasOk();
            }
        }
       #endif

        // A short write (full disk, size limit) that went unnoticed would show here.
        written = written && temporary.getSize() == numBytes;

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

    loadState.status = LoadState::loadingSamples;
    loadState.cancelled = false;
    loadState.soundsLoaded = 0;
    loadState.progress = 0.0;
    loadState.minVersionChecked = false;

    juce::ReferenceCountedArray<QVSamplerSound> soundsToLoad;

    if (instrument != nullptr)
    {
        const juce::ScopedLock sl (instrument->soundLock);
        unlistLoadedSounds();

        for (int i = 0; i < instrument->sounds.size(); ++i)
            soundsToLoad.add (instrument->sounds[i]);
    }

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

    for (auto* sound : soundsToLoad)
        sampleLoadingRunner.addTask ([this, soundPtr = QVSamplerSound::Ptr (sound)] { loadSound (soundPtr); });
}

void QVFileManager::loadSound (const QVSamplerSound::Ptr& sound)
{
    if (loadState.cancelled || sound == nullptr || processor == nullptr || instrument == nullptr)
        return;

    auto& samplerSounds = processor->getSamplerSounds();

    sound->applyProperty (QVIdentifiers::path, true);

    const auto file = sound->getWaveCacheFile();
    auto name = sound->getSampleName();

    if (name.isEmpty())
        name = sound->sampleTree[QVIdentifiers::path].toString();

    // The line says why, so that a file that exists but was refused is not taken for a
    // missing one.
    auto fail = [this, &name] (const juce::String& reason)
    {
        logLine (levelAlways, "Sample failed to load: " + name + " (" + reason + ")");
        loadState.addMessage (name + ": ERROR (" + reason + ")", true);
    };

    if (file == nullptr || ! file->loaded.load())
    {
        const auto reason = file == nullptr ? juce::String ("the zone names no sample file") : file->getFailureReason();
        fail (reason.isNotEmpty() ? reason : juce::String ("the file could not be opened"));
        return;
    }

    try
    {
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
        loadedSoundsToUnlist.add (sound.get());

        // A batch of a quarter of the list keeps the passes over it few; a zone added to a
        // loaded preset leaves at once.
        if (loadedSoundsToUnlist.size() >= juce::jmax (64, instrument->sounds.size() / 4) || ! loadInProgress.load())
            unlistLoadedSounds();
    }

    if (auto* logger = QVLogger::getInstance())
        logger->logInfo ("Sample loaded: " + name);

    const auto loadedCount = ++loadState.soundsLoaded;
    loadState.progress = (double) loadedCount / (double) juce::jmax (1, loadState.soundsToLoad.load());
    loadState.addMessage (name + ": OK", false);
}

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

void QVFileManager::initializeSynthBasedOnPreset (double startTime, int generation)
{
    if (processor == nullptr || processor->isShuttingDown() || generation != loadGeneration.load())
        return;

    if (instrument != nullptr)
    {
        const juce::ScopedLock sl (instrument->soundLock);
        unlistLoadedSounds();
    }

    if (processor->getSampler().preloadBuffersNeedInit)
        processor->getSamplerSounds().initPreloadBuffers();

    loadState.progress = 1.0;
    loadState.status = LoadState::loaded;
    loadInProgress = false;
    loadState.verificationRan = false;
    loadState.verificationComplete = false;

    if (auto* logger = QVLogger::getInstance())
        logger->logInfo ("Initial sampling loading complete.");

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0;
    logLine (levelAlways, "initializeSynthBasedonPreset(): Samples loading took " + juce::String (seconds) + " seconds");

    processor->getSequenceManager().resetPlayers();

    juce::MessageManager::callAsync ([weakThis = selfReference, generation]
    {
        if (auto* self = weakThis.get())
            self->finishLoadOnMessageThread (generation);
    });
}

void QVFileManager::finishLoadOnMessageThread (int generation)
{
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
        processor->getPresetTree().addListener (processor);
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
    root.setAttribute (QVIdentifiers::_velocityPreprocessorOutLow, velocity.outLow.load());
    root.setAttribute (QVIdentifiers::_velocityPreprocessorOutHigh, velocity.outHigh.load());
    root.setAttribute (QVIdentifiers::_velocityPreprocessorDrive, (double) velocity.drive);
    root.setAttribute (QVIdentifiers::_velocityPreprocessorCompression, (double) velocity.compression);
    root.setAttribute (QVIdentifiers::_velocityPreprocessorRandom, velocity.random.load());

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

    if (! replaceFileAtomically (target, document->toString (format), openedDatabase()))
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

    recentFiles.addRecentFile (presetName.getValue().toString(), presetUrl, {});
    return true;
}

bool QVFileManager::savePresetDocumentAs (const juce::File& target)
{
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = QVPresetFormat::fileLineWrapLength;
    format.newLineChars = "\r\n";

    if (! replaceFileAtomically (target, createStateXml (false)->toString (format), openedDatabase()))
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logError ("Unable to save the preset to " + target.getFullPathName());

        return false;
    }

    presetName = target.getFileNameWithoutExtension();
    presetUrl = juce::URL (target);

    if (instrument != nullptr)
        instrument->hasUnsavedChanges = false;

    recentFiles.addRecentFile (presetName.getValue().toString(), presetUrl, {});
    return true;
}

bool QVFileManager::requiresSaveAs() const
{
    return presetUrl.isLocalFile() && presetUrl.getLocalFile().hasFileExtension (".qvproduct");
}

//==============================================================================
// Opening and loading
//==============================================================================
QVDatabase* QVFileManager::openedDatabase() const
{
    return database != nullptr && database->isOpened() ? database : nullptr;
}

bool QVFileManager::suspendProcessingIfNeeded()
{
    if (processor == nullptr || processor->isSuspended())
        return false;

    processor->suspendProcessing (true);
    return true;
}

void QVFileManager::resumeProcessing (bool suspendedHere)
{
    if (suspendedHere && processor != nullptr)
        processor->suspendProcessing (false);
}

//==============================================================================
void QVFileManager::unloadCurrentPreset (bool clearTree, bool resetState)
{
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
    sampleLoadingRunner.cancelAllTasks();
    importRunner.cancelAllTasks();
    ++loadGeneration;
    loadState.cancelled = false;

    if (processor != nullptr)
        processor->hostParameterBindings.clear();

    if (resetState)
        resetLoadState();

    currentSampleLibraryId = -1;
    setCurrentPresetId (-1);

    if (processor != nullptr)
    {
        auto& tree = processor->getPresetTree();

        if (clearTree && tree.isValid())
        {
            for (int i = tree.getNumChildren(); --i >= 0;)
                tree.removeChild (i, nullptr);

            for (int i = tree.getNumProperties(); --i >= 0;)
                tree.removeProperty (tree.getPropertyName (i), nullptr);
        }

        auto& sampler = processor->getSampler();
        sampler.turnOffAllVoices (false);
        processor->getSamplerSounds().clearAllSounds();
        sampler.removeGlobalModulators();

        if (instrument != nullptr)
            instrument->clear();

        processor->getWaveCache().clear();
    }

    getDelegate().presetLoaded();
    loadState.clearMessages();
}

//==============================================================================
QVLoadResult QVFileManager::loadPresetFromUrl (juce::URL& presetUrlToLoad, juce::URL& canonicalUrlToUse,
                                               juce::Array<juce::URL>& relatedUrls, bool reuseCurrentState,
                                               LoadState::LoadRequestScenario scenario)
{
    return openPresetFile (presetUrlToLoad, canonicalUrlToUse, relatedUrls, reuseCurrentState, scenario);
}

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
        const auto library = currentSampleLibraryId >= 0 ? database->getSampleLibraryById (currentSampleLibraryId)
                                                         : QVSampleLibraryRecord();
        setCurrentPresetId (database->addOrUpdatePreset (localFile.getFileNameWithoutExtension(), presetUrlToLoad,
                                                         currentSampleLibraryId, library.product_id, libraryBookmark));

        if (currentPresetId >= 0)
            isFavorite = database->getPresetById (currentPresetId).is_favorite;
    }

    loadState.presetLoaded = true;
    return result;
}

//==============================================================================
QVFileManager::PresetDocument QVFileManager::readPresetDocument (const juce::URL& url, bool reuseCurrentState)
{
    PresetDocument result;
    const auto localFile = localFileOf (url);
    juce::String text, reason;

    if (reuseCurrentState)
    {
        text = getStateAsXmlString (true);
    }
    else if (localFile != juce::File())
    {
        QVRegularFile::readText (localFile, QVRegularFile::maxPresetBytes, text, reason);
    }
    else if (auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)))
    {
        QVRegularFile::readText (*stream, QVRegularFile::maxPresetBytes, text, reason);
    }
    else
    {
        reason = "cannot be opened";
    }

    if (reason.isEmpty() && text.isEmpty())
        reason = "is empty";

    if (reason.isNotEmpty())
    {
        result.problem = "Unable to open the Quorvantelisk preset file: " + localFile.getFullPathName()
                       + " (the file " + reason + ")";
        return result;
    }

    result.document = QVSafeXml::parse (text, reason);

    if (result.document == nullptr)
    {
        result.problem = "Unable to parse XML from Quorvantelisk preset file: " + url.toString (false) + " (" + reason + ")";
        return result;
    }

    if (! isPresetRootElement (*result.document))
    {
        result.document.reset();
        result.problem = describeWrongRoot (url);
    }

    return result;
}

juce::String QVFileManager::describeWrongRoot (const juce::URL& url)
{
    return "The file " + url.toString (false) + " is XML, but not a Quorvantelisk preset (its root element is not "
           + juce::String (QVPresetFormat::rootElementName) + ")";
}

void QVFileManager::refuseFile (const juce::String& fileName, const juce::String& message, bool logIt)
{
    // Told like any other load, so that the loading dialog shows the reason; nothing of
    // the current preset changes.
    if (logIt)
        logLine (levelError, message);

    getDelegate().loadingStarted (fileName);
    listeners.call ([&fileName] (Listener& l) { l.sampleLibraryLoadingBegins (fileName); });
    loadState.addMessage (message, true);
    loadState.status = LoadState::refused;
    listeners.call ([] (Listener& l) { l.sampleLibraryLoadingEnded(); });
}

//==============================================================================
void QVFileManager::checkDecibelValues (const juce::XmlElement& root)
{
    juce::StringArray findings;
    findMiswrittenDecibelValues (&root, findings);

    const auto message = describeMiswrittenDecibelValues (findings);

    if (message.isEmpty())
        return;

    addPresetIssue (message, 0);
    logLine (levelAlways, message);
}

void QVFileManager::restoreTuning (const juce::XmlElement& root)
{
    if (processor == nullptr)
        return;

    auto& tuning = processor->getTuningManager();

    // Tries the sources in order: the text the state carries, the file it names, the
    // preset's own reference. An error is logged and the next source tried.
    auto restore = [this, &root, &tuning] (const juce::Identifier& contentsKey, const juce::Identifier& hostFileKey,
                                           const juce::Identifier& presetFileKey, const juce::String& textPrefix,
                                           const juce::String& filePrefix, bool isScale)
    {
        const auto contents = root.getStringAttribute (contentsKey);
        const auto hostFile = root.getStringAttribute (hostFileKey);

        if (contents.isNotEmpty())
        {
            try
            {
                const auto source = isAbsoluteReference (hostFile) ? juce::URL (juce::File (hostFile)) : juce::URL();

                if (isScale)
                    tuning.setScaleFromText (contents, source);
                else
                    tuning.setKeyboardMappingFromText (contents, source);

                return true;
            }
            catch (const Tunings::TuningError& error)
            {
                logLine (levelWarning, textPrefix + error.what());
            }
        }

        auto loadFile = [&] (const juce::File& file)
        {
            try
            {
                if (isScale)
                    tuning.loadScaleFile (juce::URL (file));
                else
                    tuning.loadKeyboardMappingFile (juce::URL (file));

                return true;
            }
            catch (const Tunings::TuningError& error)
            {
                logLine (levelWarning, filePrefix + error.what());
                return false;
            }
        };

        if (isAbsoluteReference (hostFile) && juce::File (hostFile).existsAsFile() && loadFile (juce::File (hostFile)))
            return true;

        const auto presetFile = root.getStringAttribute (presetFileKey);

        if (presetFile.isNotEmpty())
        {
            const auto found = findReferencedFile (presetFile, "tuning file");

            if (found.existsAsFile() && loadFile (found))
                return true;
        }

        return false;
    };

    tuning.resetKeyboardMapping();

    if (! restore (QVIdentifiers::_tuningSclContents, QVIdentifiers::_tuningSclFile, QVIdentifiers::tuningSclFile,
                   "readSCLString() error: ", "readSCLUrl() error: ", true))
        tuning.installBuiltInScale();

    if (! restore (QVIdentifiers::_tuningKbmContents, QVIdentifiers::_tuningKbmFile, QVIdentifiers::tuningKbmFile,
                   "readKBMString() error: ", "readKBMFile() error: ", false))
        tuning.resetKeyboardMapping();

    const auto a69 = root.getDoubleAttribute (QVIdentifiers::_tuningA69Frequency, 0.0);

    if ((a69 > 50.0 && a69 < 439.5) || (a69 > 440.5 && a69 < 1400.0))
    {
        try
        {
            tuning.retuneA4To ((float) a69);
        }
        catch (const Tunings::TuningError& error)
        {
            logLine (levelWarning, juce::String ("setA69Frequency() error: ") + error.what());
        }
    }
}

void QVFileManager::restoreVelocityAndMpeSettings (const juce::XmlElement& root)
{
    if (processor == nullptr)
        return;

    processor->loadVelocityPreprocessorSettings();
    auto& velocity = processor->getVelocityPreprocessor();

    // The targets are read by voices on the audio thread: each is stored once, whole. A value
    // that is no finite number counts as missing: the stored setting stays.
    const auto readNumber = [&root] (const juce::Identifier& name, double& value)
    {
        if (! root.hasAttribute (name))
            return false;

        const auto text = root.getStringAttribute (name);

        if (! QVNumbers::isUsable (text))
        {
            QVNumbers::report ("the saved state's " + name.toString(), text);
            return false;
        }

        value = root.getDoubleAttribute (name);
        return true;
    };

    auto readInt = [&readNumber] (const juce::Identifier& name, QVRelaxedAtomic<int>& target, int low, int high)
    {
        if (double value = 0.0; readNumber (name, value))
            target = (int) juce::jlimit ((double) low, (double) high, std::trunc (value));
    };

    auto readFloat = [&readNumber] (const juce::Identifier& name, QVRelaxedAtomic<float>& target, float low, float high)
    {
        if (double value = 0.0; readNumber (name, value))
            target = juce::jlimit (low, high, (float) value);
    };

    readInt (QVIdentifiers::_velocityPreprocessorOutHigh, velocity.outHigh, 0, 127);
    readInt (QVIdentifiers::_velocityPreprocessorOutLow, velocity.outLow, 0, 127);
    readFloat (QVIdentifiers::_velocityPreprocessorDrive, velocity.drive, -1.0f, 1.0f);
    readFloat (QVIdentifiers::_velocityPreprocessorCompression, velocity.compression, -1.0f, 1.0f);
    readInt (QVIdentifiers::_velocityPreprocessorRandom, velocity.random, 0, 64);

    processor->loadMPECurveSettings();
    auto& mpe = processor->getMpeCurveSettings();

    readFloat (QVIdentifiers::_mpeTimbreSensitivity, mpe.timbreSensitivity, -100.0f, 100.0f);
    readFloat (QVIdentifiers::_mpeTimbreMin, mpe.timbreMin, 0.0f, 1.0f);
    readFloat (QVIdentifiers::_mpeTimbreMax, mpe.timbreMax, 0.0f, 1.0f);
    readFloat (QVIdentifiers::_mpePressureSensitivity, mpe.pressureSensitivity, -100.0f, 100.0f);
    readFloat (QVIdentifiers::_mpePressureMin, mpe.pressureMin, 0.0f, 1.0f);
    readFloat (QVIdentifiers::_mpePressureMax, mpe.pressureMax, 0.0f, 1.0f);
}

void QVFileManager::rebuildRelatedPresets (const juce::Array<juce::URL>& relatedUrls)
{
    if (! relatedUrls.isEmpty() || canonicalUrl.isEmpty())
    {
        relatedPresets = relatedUrls;
    }
    else
    {
        // Every preset of the library the preset comes from, in its menu's order.
        relatedPresets.clear();
        const auto root = findSampleLibraryRoot (localFileOf (canonicalUrl));

        if (isSampleLibraryFolder (root))
        {
            juce::StringArray files;
            QVPresetMenuNode::buildForLibraryFolder (root).collectPresetFiles (files);

            for (const auto& file : files)
                relatedPresets.add (juce::URL (juce::File (file)));
        }
    }

    hasRelatedPresets = ! relatedPresets.isEmpty();

    findNextPreset();
    findPreviousPreset();
}

void QVFileManager::recordPresetInDatabase (const juce::String& name)
{
    if (openedDatabase() != nullptr && canonicalUrl.isLocalFile())
    {
        const auto library = database->getSampleLibraryByFileUrl (canonicalUrl);

        if (library.sample_library_id >= 0)
            currentSampleLibraryId = library.sample_library_id;
    }

    if (currentSampleLibraryId == -1 && processor != nullptr)
        currentSampleLibraryId = (int) processor->getPresetTree().getProperty (QVIdentifiers::_sampleLibraryId, -1);

    if (currentPresetId == -1)
    {
        auto recordName = name;

        if (recordName.isEmpty())
            recordName = localFileOf (presetUrl).getFileNameWithoutExtension();

        if (recordName.isEmpty())
            recordName = localFileOf (canonicalUrl).getFileNameWithoutExtension();

        const auto presetFile = localFileOf (presetUrl);
        const auto canonicalFile = localFileOf (canonicalUrl);
        const auto hasRecordUrl = presetFile.existsAsFile() ? isPresetFile (presetFile)
                                                            : (canonicalFile.existsAsFile() && isPresetFile (canonicalFile));

        if (openedDatabase() != nullptr)
        {
            if (recordName.isNotEmpty() && hasRecordUrl)
                database->addOrUpdatePreset (recordName, canonicalUrl, currentSampleLibraryId, {}, libraryBookmark);

            const auto row = database->getPresetByFileUrl (canonicalUrl);

            if (row.preset_id < 0)
            {
                setCurrentPresetId (-1);
                isFavorite = false;
            }
            else
            {
                if (row.sample_library_id >= 0)
                    currentSampleLibraryId = row.sample_library_id;

                setCurrentPresetId (row.preset_id);
                isFavorite = row.is_favorite;
            }
        }

        loadState.presetLoaded = true;
    }
}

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

    const auto row = database->togglePresetFavorite (currentPresetId);
    isFavorite = row.is_favorite;
    showFavoriteStar = true;
}

bool QVFileManager::loadStateFromXML (std::unique_ptr<juce::XmlElement>& root, juce::URL presetUrlToUse,
                                      juce::URL canonicalUrlToUse, juce::Array<juce::URL> relatedUrls, juce::String name,
                                      juce::File folder, LoadState::LoadRequestScenario scenario)
{
    // A document that is no preset is refused before anything changes: a load still in
    // progress goes on, and the current preset keeps playing.
    if (root == nullptr || ! isPresetRootElement (*root))
    {
        const auto message = root == nullptr
                               ? "Unable to parse XML from Quorvantelisk preset file: " + presetUrlToUse.toString (false)
                               : describeWrongRoot (presetUrlToUse);
        logLine (levelError, message);
        loadState.addMessage (message, true);
        loadState.status = LoadState::idle;
        return false;
    }

    const auto suspendedHere = suspendProcessingIfNeeded();

    struct ResumeOnExit
    {
        QVFileManager& owner;
        bool suspendedHere;
        ~ResumeOnExit() { owner.resumeProcessing (suspendedHere); }
    } resumeOnExit { *this, suspendedHere };

    {
        const juce::ScopedLock sl (presetIssuesLock);
        presetIssues.clear();
    }

    if (instrument != nullptr)
        instrument->isNewPreset = false;

    // The previous load's queued tasks never run (nor does an archive still being
    // unpacked open); the new load holds the loading lock.
    cancelBackgroundOpen();
    loadState.cancelled = true;
    sampleLoadingRunner.cancelAllTasks();
    importRunner.cancelAllTasks();
    ++loadGeneration;
    releaseLoadingLock();
    loadState.cancelled = false;
    takeLoadingLock();

    loadState.scenario = (std::int32_t) scenario;
    loadState.status = LoadState::reading;
    loadInProgress = true;

    if (processor != nullptr && (scenario == LoadState::userRequest || scenario == LoadState::externalOpen))
        processor->getUserSettingsTree().setProperty (QVIdentifiers::_userVolume, 1.0, nullptr);

    // Text between elements means nothing in a preset, and a tree cannot hold it.
    removeTextElements (*root);

    checkDecibelValues (*root);

    presetName = name;
    presetFolder = folder;

    logLine (levelDebug, documentText (*root, QVPresetFormat::displayLineWrapLength));

    auto newTree = juce::ValueTree::fromXml (*root);

    if (processor != nullptr)
    {
        processor->getPresetTree() = newTree;
        processor->getUndoManager().clearUndoHistory();
    }

    {
        const auto samplePathText = newTree[QVIdentifiers::_samplePath].toString();
        const auto folderForSamples = samplePathText.isNotEmpty() && juce::File::isAbsolutePath (samplePathText)
                                        ? juce::File (remapForeignSampleLibraryPath (sampleLibraryDirectory, samplePathText))
                                        : presetFolder;

        const juce::ScopedLock sl (samplePathLock);
        samplePath = folderForSamples;
    }

    if (! presetUrlToUse.isEmpty())
        presetUrl = presetUrlToUse;
    else if (newTree[QVIdentifiers::_libraryUrl].toString().isNotEmpty())
        presetUrl = urlFromText (newTree[QVIdentifiers::_libraryUrl].toString());
    else
        presetUrl = urlFromText (newTree[QVIdentifiers::libraryUrl].toString());

    const auto presetExtension = presetUrl.isEmpty() ? juce::String() : localFileOf (presetUrl).getFileExtension().toLowerCase();
    importedFromExs = presetExtension == ".exs";
    importedFromSfz = presetExtension == ".sfz";
    importedFromSf2 = presetExtension == ".sf2";

    if (! canonicalUrlToUse.isEmpty())
        canonicalUrl = canonicalUrlToUse;
    else if (newTree[QVIdentifiers::_libraryCanonicalUrl].toString().isNotEmpty())
        canonicalUrl = urlFromText (newTree[QVIdentifiers::_libraryCanonicalUrl].toString());
    else
        canonicalUrl = urlFromText (newTree[QVIdentifiers::libraryCanonicalUrl].toString());

    if (canonicalUrl.isEmpty() && ! presetUrl.isEmpty())
        canonicalUrl = presetUrl;

    for (auto* url : { &canonicalUrl, &presetUrl })
        if (url->isLocalFile())
            *url = juce::URL (juce::File (remapForeignSampleLibraryPath (sampleLibraryDirectory,
                                                                         url->getLocalFile().getFullPathName())));

    rebuildRelatedPresets (relatedUrls);
    restoreTuning (*root);
    restoreVelocityAndMpeSettings (*root);

    // The old engine state goes; the issues found so far stay visible in the loading dialog.
    unloadCurrentPreset (false, false);

    for (const auto& issue : getPresetIssues())
        loadState.addMessage (issue.text, issue.severity != 0);

    const auto startTime = juce::Time::getMillisecondCounterHiRes();

    if (processor != nullptr && instrument != nullptr)
    {
        instrument->loadFromValueTree (processor->getPresetTree());

        // Creating missing top-level elements is part of loading, not an edit to undo.
        processor->getUndoManager().clearUndoHistory();
    }

    configureHostParameters();

    listeners.call ([] (Listener& l) { l.presetLoaded(); });

    if (processor != nullptr)
        processor->getSampler().rebuildEffectsAndModulators();

    loadSamplesAsNeeded();
    startTimer (100);

    sampleLoadingRunner.addTask ([this, startTime, generation = loadGeneration.load()]
    {
        initializeSynthBasedOnPreset (startTime, generation);
    });

    recordPresetInDatabase (name);
    return true;
}

//==============================================================================
void QVFileManager::configureHostParameters()
{
    if (processor == nullptr)
        return;

    namespace id = QVIdentifiers;
    auto& owner = *processor;
    auto& bindings = owner.hostParameterBindings;
    bindings.clear();

    juce::Array<juce::ValueTree> controls;
    const auto tab = owner.getPresetTree().getChildWithName (id::ui).getChildWithName (id::tab);

    for (const auto& child : tab)
        if (child.hasType (id::labeledKnobHyphenated) || child.hasType (id::labeledKnob) || child.hasType (id::control)
            || child.hasType (id::xyPad))
            controls.add (child);

    auto listenTo = [&owner] (QVAudioParameterFloat& parameter)
    {
        parameter.removeListener (&owner);
        parameter.addListener (&owner);
    };

    auto setPlainValue = [] (QVAudioParameterFloat& parameter, float plain)
    {
        parameter.setValueNotifyingHost (parameter.range.convertTo0to1 (parameter.range.snapToLegalValue (plain)));
    };

    const auto numParameters = owner.getParameters().size();

    if (auto* volume = owner.getHostParameter (0))
    {
        if (volume->getDisplayName() != "Main Volume")
            volume->setDisplayName ("Main Volume");

        volume->range.start = 0.0f;
        volume->range.end = 4.0f;
        setPlainValue (*volume, (float) owner.getUserSettingsTree().getProperty (id::_userVolume, 1.0));
        listenTo (*volume);
        bindings.add ({ owner.getUserSettingsTree(), id::_userVolume });
    }

    if (auto* tuning = owner.getHostParameter (1))
    {
        if (tuning->getDisplayName() != "Main Tuning")
            tuning->setDisplayName ("Main Tuning");

        auto groups = owner.getPresetTree().getChildWithName (id::groups);
        tuning->range.start = -36.0f;
        tuning->range.end = 36.0f;
        tuning->range.interval = 0.0f;
        setPlainValue (*tuning, QVNumbers::readFloat (groups, id::globalTuning, 0.0f));
        listenTo (*tuning);
        bindings.add ({ groups, id::globalTuning });
    }

    int index = 2;

    for (int position = 0; position < controls.size() && index < numParameters; ++position)
    {
        const auto& control = controls.getReference (position);

        if (! control.hasType (id::xyPad))
        {
            auto* parameter = owner.getHostParameter (index++);

            if (parameter == nullptr)
                continue;

            owner.configureParameterFromControl (*parameter, control, id::name, "Parameter " + juce::String (index));
            owner.configureParameterFromControl (*parameter, control, id::valueType, "float");
            owner.configureParameterFromControl (*parameter, control, id::value, {});
            listenTo (*parameter);
            bindings.add ({ control, id::value });
            continue;
        }

        if (index + 1 >= numParameters)
            continue;

        const auto baseName = control.hasProperty (id::label)         ? control[id::label].toString()
                            : control.hasProperty (id::parameterName) ? control[id::parameterName].toString()
                                                                      : "Parameter " + juce::String (position + 1);

        for (const auto& [suffix, axis] : { std::pair<const char*, const juce::Identifier*> { " X", &id::xValue },
                                            std::pair<const char*, const juce::Identifier*> { " Y", &id::yValue } })
        {
            auto* parameter = owner.getHostParameter (index++);

            if (parameter == nullptr)
                continue;

            const auto axisName = baseName + suffix;

            if (parameter->getDisplayName() != axisName)
                parameter->setDisplayName (axisName);

            owner.configureParameterFromControl (*parameter, control, id::valueType, "float");
            owner.configureParameterFromControl (*parameter, control, *axis, {});
            listenTo (*parameter);
            bindings.add ({ control, *axis });
        }
    }

    // Parameters no control took: unnamed, 0 to 1, at 0, and no longer followed.
    for (; index < numParameters; ++index)
    {
        if (auto* parameter = owner.getHostParameter (index))
        {
            parameter->setDisplayName ({});
            parameter->range.start = 0.0f;
            parameter->range.end = 1.0f;
            parameter->range.interval = 0.0f;
            parameter->setValueNotifyingHost (0.0f);
            parameter->removeListener (&owner);
        }
    }

    owner.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
}

//==============================================================================
QVLoadResult QVFileManager::loadLibraryOrPresetFromUrl (const juce::URL& url, bool askToInstallBundle, bool reuseCurrentState,
                                                        LoadState::LoadRequestScenario scenario)
{
    if (url.toString (true).isEmpty())
        return {};

    const auto extension = getFileExtensionFromUrl (url).toLowerCase();
    const auto file = localFileOf (url);
    const auto insideLibrary = file != juce::File() && file.isAChildOf (sampleLibraryDirectory);

    if (extension == ".qvlibrary" || extension == ".zip")
        return loadUrlByFileType (url, true, reuseCurrentState, scenario);

    if (! askToInstallBundle || extension != QVPresetFormat::bundleExtension || insideLibrary)
        return loadUrlByFileType (url, false, reuseCurrentState, scenario);

    getDelegate().askYesNo ("Would you like to install this preset\ninto your instrument library?", "Yes", "No",
                            [weakThis = selfReference, url, reuseCurrentState, scenario] (bool install)
                            {
                                if (auto* self = weakThis.get())
                                    self->loadUrlByFileType (url, install, reuseCurrentState, scenario);
                            },
                            300, 110, true);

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
    if (result.loaded && ! result.pending && ! (extension == ".sf2" && isImporting()))
        recordLoadedFile (result);

    return result;
}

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
    releaseLoadingLock();

    presetUrl = juce::URL();
    canonicalUrl = juce::URL();
    relatedPresets.clear();
    previousPresetUrl = juce::URL();
    nextPresetUrl = juce::URL();
    hasRelatedPresets = false;
    importedFromExs = importedFromSfz = importedFromSf2 = false;
    presetName = makeVersionBanner (processor != nullptr ? (int) processor->wrapperType : 0);

    if (instrument != nullptr)
        instrument->hasUnsavedChanges = false;
}

void QVFileManager::recordLoadedFile (const QVLoadResult& result)
{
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

        if (currentSampleLibraryId == -1 && isSampleLibraryFolder (root))
            currentSampleLibraryId = database->addSampleLibrary (root, libraryName, productId, QVVersion (0, 0, 0));

        // Filling relatedPresets from the library's menu comes with the library browser.
        int libraryId = currentSampleLibraryId;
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
    QVLoadResult result;
    result.requestedUrl = sourceUrl;

    // Checked before the current preset goes, which keeps playing when nothing came of it.
    if (root == nullptr || ! isPresetRootElement (*root))
    {
        refuseFile (fileName, "Unable to convert " + fileName + " into a Quorvantelisk preset");
        return result;
    }

    unloadCurrentPreset (true, true);
    getDelegate().loadingStarted (fileName);
    listeners.call ([&fileName] (Listener& l) { l.sampleLibraryLoadingBegins (fileName); });

    result.loaded = loadStateFromXML (root, sourceUrl, sourceUrl, {}, fileName.upToFirstOccurrenceOf (".", false, false),
                                      folder, LoadState::userRequest);

    if (! result.loaded)
        listeners.call ([] (Listener& l) { l.sampleLibraryLoadingEnded(); });
    else if (instrument != nullptr)
        instrument->hasUnsavedChanges = false;

    return result;
}

QVLoadResult QVFileManager::loadConvertedInstrument (QVImportedPreset imported, const juce::URL& url)
{
    const auto file = localFileOf (url);
    const auto fileName = file != juce::File() ? file.getFileName() : juce::URL::removeEscapeChars (url.getFileName());

    if (imported.xml == nullptr)
    {
        QVLoadResult refused;
        refused.requestedUrl = url;
        refuseFile (fileName, imported.failureMessage);
        return refused;
    }

    return loadImportedPreset (std::move (imported.xml), fileName, url, file.getParentDirectory());
}

QVLoadResult QVFileManager::importSfz (const juce::URL& url)
{
    return loadConvertedInstrument (importSfzFile (localFileOf (url)), url);
}

QVLoadResult QVFileManager::importExs (const juce::URL& url)
{
    return loadConvertedInstrument (importExsFile (localFileOf (url)), url);
}

QVLoadResult QVFileManager::importSf2 (const juce::URL& url)
{
    const auto file = localFileOf (url);

    if (file == juce::File())
        return {};

    // Without a window to keep alive (the headless tools) the import runs here.
    if (! getDelegate().hasUserInterface())
        return finishSf2Import (importSf2File (file), url);

    // A bank takes seconds to read and write out: it is imported on a thread of its own
    // behind the loading dialog, the current preset playing on until the new one loads.
    // A newer import replaces one still running, whose result is then dropped.
    auto job = std::make_shared<Sf2ImportJob>();
    sf2Import = job;
    listeners.call ([&file] (Listener& l) { l.sampleLibraryLoadingBegins (file.getFileName()); });

    importRunner.addTask ([weakThis = selfReference, job, file, url]
    {
        auto imported = std::make_shared<QVImportedPreset> (importSf2File (file, [&job] (double share) { job->progress = share; }));

        juce::MessageManager::callAsync ([weakThis, job, imported, url]
        {
            auto* self = weakThis.get();

            if (self == nullptr || self->sf2Import != job)
                return;

            self->sf2Import = nullptr;

            const auto result = self->finishSf2Import (std::move (*imported), url);

            if (result.loaded)
                self->recordLoadedFile (result);
            else
                self->listeners.call ([] (Listener& l) { l.sampleLibraryLoadingEnded(); });
        });
    });

    // Like an answer still to come, the load is under way.
    QVLoadResult pending;
    pending.loaded = true;
    return pending;
}

QVLoadResult QVFileManager::finishSf2Import (QVImportedPreset imported, const juce::URL& url)
{
    const auto file = localFileOf (url);

    // The SF2 road tells its failures in a message of their own.
    if (imported.xml == nullptr)
    {
        if (imported.failureMessage.isNotEmpty())
            getDelegate().showMessage (imported.failureMessage, 420, 220);
        else
            logLine (levelError, "SF2 import failed: " + file.getFullPathName());

        QVLoadResult refused;
        refused.requestedUrl = url;
        return refused;
    }

    return loadImportedPreset (std::move (imported.xml), file.getFileName(), url, file.getParentDirectory());
}

//==============================================================================
juce::File QVFileManager::findReferencedFile (const juce::String& path, const juce::String& kind) const
{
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
namespace
{
    constexpr const char* runningVersion = "1.38.0";

    // Temporary folders older than this are removed at start-up.
    constexpr juce::int64 temporaryFolderLifetimeMilliseconds = (juce::int64) 172800 * 1000;
}

juce::String QVFileManager::makeVersionBanner (int wrapperType)
{
    static const char* const names[] = { "Undefined", "VST", "VST3", "AU", "AUv3", "AAX", "Standalone", "Unity", "LV2" };
    const auto name = juce::isPositiveAndBelow (wrapperType, (int) std::size (names)) ? juce::String (names[wrapperType])
                                                                                    : juce::String();

    return juce::String ("Quorvantelisk ") + runningVersion + " (" + name + ")";
}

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

                    if (! folder.deleteFile())
                    {
                        logLine (levelError, "Unable to delete the file: " + row.path);
                        continue;
                    }
                }

                db->removeTempDirectory (row.temp_directory_id);
                continue;
            }

            if (now - row.created_at.toMilliseconds() > temporaryFolderLifetimeMilliseconds)
            {
                logLine (levelInfo, "About to delete the temporary directory: " + row.path);

                // Only our own unpack folders are deleted; any other recorded path loses
                // just its row, so a damaged or altered row never removes user data.
                const auto isOwnFolder = juce::File::isAbsolutePath (row.path)
                                           && folder.getParentDirectory() == temporaryFolder
                                           && folder.getFileName().startsWith ("temp_");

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

    presetName = makeVersionBanner (processor != nullptr ? (int) processor->wrapperType : 0);

    defaultSampleLibraryDirectory = getSettingsDirectory().getChildFile ("Sample Libraries");
    sampleLibraryDirectory = defaultSampleLibraryDirectory;

    if (settings != nullptr)
    {
        auto stored = settings->getValue ("sampleLibraryDirectory");
        stored = stored.replace ("%USERPROFILE%", juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName());

        if (stored.isNotEmpty())
        {
            const auto configured = juce::File::getCurrentWorkingDirectory().getChildFile (stored);

            if (configured != juce::File())
                sampleLibraryDirectory = configured;
        }
    }

    if (! sampleLibraryDirectory.isDirectory())
    {
        if (sampleLibraryDirectory == defaultSampleLibraryDirectory)
            sampleLibraryDirectory.createDirectory();
        else
            loadState.libraryLocationIssue = 2;
    }

    defaultInstrumentBundle = sampleLibraryDirectory.getChildFile ("Basic Piano.qvbundle");

    startTimer (500);
    loadState.clearMessages();
}

//==============================================================================
// Host state
//==============================================================================
bool QVFileManager::isOutOfEmbargo() const
{
    return processor == nullptr || processor->isOutOfStartupEmbargo();
}

void QVFileManager::writeStateBlock (juce::MemoryBlock& destination)
{
    auto xml = createStateXml (true);
    destination.reset();

    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

void QVFileManager::receiveStateBlock (const void* data, int sizeInBytes)
{
    {
        const juce::ScopedLock sl (stateLock);
        const auto* bytes = static_cast<const char*> (data);
        const auto magic = 0x21324356;

        const auto valid = bytes != nullptr && sizeInBytes > 8
                           && (int) juce::ByteOrder::littleEndianInt (bytes) == magic
                           && (int) juce::ByteOrder::littleEndianInt (bytes + 4) > 0;

        ownedStateXml.reset();

        if (valid)
        {
            const auto length = juce::jmin (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
            juce::String reason;
            ownedStateXml = QVSafeXml::parse (QVSafeXml::decodeText (bytes + 8, (size_t) length), reason);
        }

        if (ownedStateXml == nullptr)
        {
            logLine (levelDebug, "setStateInformation(): Unable to get XML from binary data. Not storing the data or anything");
            return;
        }

        logLine (levelDebug, "setStateInformation(): Data seems valid.");
    }

    if (! isOutOfEmbargo())
    {
        logLine (levelDebug, "setStateInformation(): We are still in the embargo stage.");
        return;
    }

    initialStateHandled = true;

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        loadStateInformationAsNeeded();
        return;
    }

    juce::MessageManager::callAsync ([weakThis = selfReference]
    {
        if (auto* self = weakThis.get())
            self->loadStateInformationAsNeeded();
    });
}

void QVFileManager::renameLegacyStateAttribute (juce::XmlElement& element, const juce::Identifier& oldName,
                                                const juce::Identifier& newName)
{
    if (! element.hasAttribute (oldName))
        return;

    if (! element.hasAttribute (newName))
        element.setAttribute (newName, element.getStringAttribute (oldName));

    element.removeAttribute (oldName);
}

void QVFileManager::relocateStateLibrary (juce::XmlElement& state, const juce::File& newFolder, juce::File& samplePathFile)
{
    state.setAttribute (QVIdentifiers::_samplePath, newFolder.getFullPathName());

    const auto libraryFile = localFileOf (urlFromText (state.getStringAttribute (QVIdentifiers::_libraryUrl)));
    const auto relative = libraryFile.getRelativePathFrom (samplePathFile);

    samplePathFile = newFolder;

    const auto moved = samplePathFile.getChildFile (relative);

    if (libraryFile != juce::File() && moved.existsAsFile())
        state.setAttribute (QVIdentifiers::_libraryUrl, juce::URL (moved).toString (false));
}

void QVFileManager::loadStateInformationAsNeeded()
{
    if (! isOutOfEmbargo())
    {
        logLine (levelDebug, "loadStateInformationAsNeeded() called but we are still in embargo period");
        return;
    }

    std::unique_ptr<juce::XmlElement> state;

    {
        const juce::ScopedLock sl (stateLock);

        if (ownedStateXml != nullptr)
            state = std::make_unique<juce::XmlElement> (*ownedStateXml);
    }

    if (state == nullptr)
    {
        logLine (levelDebug, "loadStateInformationAsNeeded() called but ownedStateXml is null");
        return;
    }

    logLine (levelDebug, "loadStateInformationAsNeeded() called and we are out of embargo period");

    namespace id = QVIdentifiers;
    renameLegacyStateAttribute (*state, "samplePath", id::_samplePath);
    renameLegacyStateAttribute (*state, "libraryUrl", id::_libraryUrl);
    renameLegacyStateAttribute (*state, "libraryBookmark", id::_libraryBookmark);
    renameLegacyStateAttribute (*state, "libraryCanonicalUrl", id::_libraryCanonicalUrl);
    renameLegacyStateAttribute (*state, "presetName", id::_presetName);

    if (processor != nullptr)
    {
        auto& owner = *processor;
        constexpr float maximumUserVolume = 15.848933219909668f;   // +24 dB
        const auto volume = (float) QVNumbers::readDouble (state->getStringAttribute (id::_userVolume, "1"), 1.0,
                                                           "the saved state's " + id::_userVolume.toString());
        const auto restoredVolume = volume < 0.0f ? 0.0f : (volume > maximumUserVolume ? maximumUserVolume : volume);
        owner.getUserSettingsTree().setProperty (id::_userVolume, restoredVolume, nullptr);

        const auto width = state->getIntAttribute (id::_windowWidth, 0);
        const auto height = state->getIntAttribute (id::_windowHeight, 0);

        if (width >= 1 && height >= 1)
        {
            owner.editorWidth = width;
            owner.editorHeight = height;
            owner.editorGeometryRestored = true;
        }

        if (owner.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        {
            const auto channel = state->getIntAttribute (id::_midiInputChannel, -1);
            owner.presetMidiInputChannel = channel < 0 ? -1 : juce::jmin (channel, 16);
            owner.applyMidiInputSettings();
        }
    }

    const juce::ScopedLock sl (stateLock);

    const auto name = state->getStringAttribute (id::_presetName);
    const auto root = sampleLibraryDirectory.getFullPathName();
    const auto rootUrl = juce::URL (sampleLibraryDirectory).toString (false);
    const auto placeholder = juce::String (QVPresetFormat::libraryRootPlaceholder);

    state->setAttribute (id::_samplePath, state->getStringAttribute (id::_samplePath).replace (placeholder, root));

    for (auto* key : { &id::_libraryUrl, &id::_libraryCanonicalUrl })
        if (state->hasAttribute (*key))
            state->setAttribute (*key, state->getStringAttribute (*key).replace ("file://" + placeholder, rootUrl));

    logLine (levelDebug, "<<< BEGIN STATE DATA >>>");
    logLine (levelDebug, documentText (*state, QVPresetFormat::displayLineWrapLength));
    logLine (levelDebug, "<<< END STATE DATA >>>");

    auto samplePathFile = juce::File::getCurrentWorkingDirectory().getChildFile (state->getStringAttribute (id::_samplePath));
    const auto canonicalText = state->getStringAttribute (id::_libraryCanonicalUrl);
    const auto libraryUrl = urlFromText (canonicalText.isNotEmpty() ? canonicalText : state->getStringAttribute (id::_libraryUrl));
    const auto libraryFile = localFileOf (libraryUrl);
    auto libraryMissing = false;

    if (samplePathFile.isDirectory())
    {
        // Found where it was.
    }
    else if (libraryFile.hasFileExtension ("qvlibrary"))
    {
        libraryMissing = true;

        if (samplePathFile.getFileName().startsWith ("temp_") && libraryFile.existsAsFile())
        {
            const auto unpacked = unzipLibraryToTempDir (juce::URL (libraryFile));

            if (unpacked != juce::File() && unpacked.isDirectory())
            {
                if (openedDatabase() != nullptr)
                    database->addTempDirectory (unpacked.getFullPathName());

                relocateStateLibrary (*state, unpacked, samplePathFile);
                libraryMissing = false;
            }
        }
    }
    else
    {
        juce::Array<juce::URL> candidates;

        if (! canonicalUrl.isEmpty())
            candidates.add (canonicalUrl);

        const auto libraryName = localFileOf (urlFromText (state->getStringAttribute (id::_libraryUrl))).getFileName();

        if (libraryName.isNotEmpty() && openedDatabase() != nullptr)
            for (const auto& library : database->findSampleLibrariesByFileUrlSubstring (libraryName))
                if (localFileOf (library.file_url).getFileName() == libraryName)
                    candidates.add (library.file_url);

        libraryMissing = true;

        for (const auto& candidate : candidates)
        {
            const auto folder = localFileOf (candidate);

            if (folder.exists() && ! folder.hasFileExtension ("qvlibrary") && folder.isDirectory())
            {
                relocateStateLibrary (*state, folder, samplePathFile);
                libraryMissing = false;
                break;
            }
        }
    }

    if (loadStateFromXML (state, {}, {}, {}, name, samplePathFile, LoadState::startupRestore))
    {
        if (instrument != nullptr)
            instrument->hasUnsavedChanges = false;

        loadState.libraryMissingAtRestore = libraryMissing;
    }

    presetFolder = getSamplePath();
}

void QVFileManager::loadInitialPreset()
{
    bool hasState;

    {
        const juce::ScopedLock sl (stateLock);
        hasState = ownedStateXml != nullptr;
    }

    if (hasState)
    {
        loadStateInformationAsNeeded();
        return;
    }

    const auto instrumentIsEmpty = instrument == nullptr || instrument->groups.isEmpty();

    if (presetUrl.isEmpty() && defaultInstrumentBundle.exists() && instrumentIsEmpty)
    {
        const juce::URL bundle (defaultInstrumentBundle);
        loadOrInstallBundle (bundle, bundle, false, false, LoadState::startupRestore);
    }
}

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
                dialog = makeMinVersionDialog (minVersion);
                newerNeeded = dialog != nullptr;
            }
            else
            {
                newerNeeded = QVVersion (minVersion) > QVVersion (runningVersion);
            }

            if (newerNeeded)
            {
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
    for (int i = 0; i < relatedPresets.size(); ++i)
        if (relatedPresets.getReference (i) == presetUrl || relatedPresets.getReference (i) == canonicalUrl)
            return i;

    return -1;
}

void QVFileManager::findNextPreset()
{
    nextPresetUrl = {};

    juce::File candidate;
    const auto i = indexOfCurrentPreset();

    if (i != -1 && i + 1 < relatedPresets.size())
        candidate = localFileOf (relatedPresets.getReference (i + 1));

    if (! candidate.existsAsFile())
        candidate = findAdjacentPreset (presetUrl, true);

    if (! candidate.existsAsFile())
        candidate = findAdjacentPreset (canonicalUrl, true);

    if (candidate.existsAsFile())
        nextPresetUrl = juce::URL (candidate);
}

void QVFileManager::findPreviousPreset()
{
    previousPresetUrl = {};

    juce::File candidate;
    const auto i = indexOfCurrentPreset();

    if (i > 0)
        candidate = localFileOf (relatedPresets.getReference (i - 1));

    if (! candidate.existsAsFile())
        candidate = findAdjacentPreset (presetUrl, false);

    if (! candidate.existsAsFile())
        candidate = findAdjacentPreset (canonicalUrl, false);

    if (candidate.existsAsFile())
        previousPresetUrl = juce::URL (candidate);
}

juce::File QVFileManager::findAdjacentPreset (const juce::URL& from, bool next)
{
    if (from.toString (false).isEmpty())
        return {};

    auto* db = openedDatabase();
    const auto fromFile = localFileOf (from);
    const auto root = findSampleLibraryRoot (fromFile);

    if (QVPresetMenuNode::readFromLibraryInfo (root).children.empty())
    {
        if (db == nullptr || fromFile == juce::File())
            return {};

        return next ? db->getNextIndexedPreset (fromFile) : db->getPreviousIndexedPreset (fromFile);
    }

    if (db == nullptr)
        return {};

    const auto stepOver = [db, next] (const juce::File& folder)
    {
        return next ? db->getNextIndexedPresetOutsideFolder (folder) : db->getPreviousIndexedPreset (folder);
    };

    auto candidate = stepOver (root);

    for (int pass = 0; pass < 25; ++pass)
    {
        if (! candidate.existsAsFile())
            return candidate;

        const auto preset = db->getPresetByFileUrl (juce::URL (candidate));

        if (preset.sample_library_id < 1)
            return candidate;

        const auto library = db->getSampleLibraryById (preset.sample_library_id);

        if (library.sample_library_id == -1)
            return candidate;

        const auto libraryFolder = localFileOf (library.file_url);

        if (QVPresetMenuNode::readFromLibraryInfo (libraryFolder).children.empty())
            return candidate;

        juce::StringArray files;
        QVPresetMenuNode::buildForLibraryFolder (libraryFolder).collectPresetFiles (files);

        if (! files.isEmpty())
            return juce::File (next ? files[0] : files[files.size() - 1]);

        candidate = stepOver (libraryFolder);
    }

    return candidate;
}

void QVFileManager::loadLibraryPresetAtIndex (int n)
{
    if (juce::isPositiveAndBelow (n, relatedPresets.size()))
    {
        auto preset = relatedPresets[n];
        auto canonical = canonicalUrl;
        auto related = relatedPresets;
        loadPresetFromUrl (preset, canonical, related, false, LoadState::userRequest);
        return;
    }

    logLine (400, "We've received a request to load a library preset with index " + juce::String (n)
                      + " this is out of range. This should never happen.");
}

bool QVFileManager::isCurrentlyLoadedProduct (const juce::String& productId)
{
    if (presetUrl.toString (false).isEmpty() || openedDatabase() == nullptr)
        return false;

    const auto presetFile = localFileOf (presetUrl);
    const auto canonicalFile = localFileOf (canonicalUrl);

    for (const auto& library : database->getSampleLibrariesByProductId (productId))
    {
        if (library.file_url.toString (false).isEmpty())
            continue;

        if (library.file_url == presetUrl || library.file_url == canonicalUrl)
            return true;

        const auto folder = localFileOf (library.file_url);

        if (folder != juce::File() && (presetFile.isAChildOf (folder) || canonicalFile.isAChildOf (folder)))
            return true;
    }

    return false;
}

//==============================================================================
// Libraries, bundles and new presets
//==============================================================================
QVLibraryInstaller QVFileManager::makeLibraryInstaller (const juce::URL& opened)
{
    QVLibraryInstaller installer { sampleLibraryDirectory, openedDatabase(), &getDelegate(), relatedPresets,
                                   [this] (const juce::URL& p, const juce::URL& c, const juce::Array<juce::URL>& r,
                                           bool reuse, LoadState::LoadRequestScenario s)
                                   {
                                       auto pp = p;
                                       auto cc = c;
                                       auto rr = r;
                                       return loadPresetFromUrl (pp, cc, rr, reuse, s).loaded;
                                   } };

    // The installer logs its failures itself; the user is told through the loading dialog.
    installer.reportFailure = [this, name = juce::URL::removeEscapeChars (opened.getFileName())] (const juce::String& message)
    {
        refuseFile (name, message, false);
    };

    // An archive found inside a library is opened off the message thread like any other.
    installer.openArchive = [this] (const juce::URL& archive, bool install, bool reuse, LoadState::LoadRequestScenario scenario)
    {
        return installLibraryArchive (archive, install, reuse, scenario);
    };

    return installer;
}

QVLoadResult QVFileManager::loadOrInstallBundle (const juce::URL& url, bool install, bool reuseCurrentState,
                                                 LoadState::LoadRequestScenario scenario)
{
    return loadOrInstallBundle (url, url, install, reuseCurrentState, scenario);
}

QVLoadResult QVFileManager::loadOrInstallBundle (const juce::URL& bundle, const juce::URL& canonical, bool install,
                                                 bool reuseCurrentState, LoadState::LoadRequestScenario scenario)
{
    // The library's list of presets replaces the current one only when the library loads:
    // a refused library leaves the current preset, and its neighbours, as they were.
    const auto previousPresets = relatedPresets;
    auto result = makeLibraryInstaller (bundle).loadOrInstallBundle (bundle, canonical, install, reuseCurrentState, scenario);

    if (! result.loaded)
        relatedPresets = previousPresets;

    return result;
}

QVLoadResult QVFileManager::installLibraryArchive (const juce::URL& url, bool install, bool reuseCurrentState,
                                                   LoadState::LoadRequestScenario scenario)
{
    QVLoadResult result;
    result.requestedUrl = url;
    const auto name = juce::URL::removeEscapeChars (url.getFileName());

    // An archive may hold an archive, which may hold another: each is opened in turn,
    // up to a depth no library needs (an archive can hold itself).
    constexpr int maxArchiveDepth = 8;
    const auto depth = openingArchiveDepth + 1;

    if (depth > maxArchiveDepth)
    {
        refuseFile (name, "Library archives are nested too deeply: " + url.toString (false));
        return result;
    }

    cancelBackgroundOpen();

    const auto number = ++backgroundOpenNumber;
    openingInBackground = true;
    loadState.progress = 0.0;

    // Unpacking and checking read and write the whole library: off the message thread,
    // behind the loading dialog's progress, while the preset that plays keeps playing.
    getDelegate().loadingStarted (name);
    listeners.call ([&name] (Listener& l) { l.sampleLibraryLoadingBegins (name); });

    archiveRunner.addTask ([this, weakThis = selfReference, url, install, reuseCurrentState, scenario, number, depth,
                            folder = sampleLibraryDirectory]
    {
        // The destructor stops this runner before anything of the file manager goes, so
        // the progress may be written here.
        auto prepared = QVLibraryInstaller::prepareArchive (url, install, folder, {}, [this] (double fraction)
        {
            loadState.progress = fraction;
            return ! TaskRunner::currentRunnerShouldExit();
        });

        juce::MessageManager::callAsync ([weakThis, prepared, reuseCurrentState, scenario, number, depth]
        {
            if (auto* self = weakThis.get())
                self->finishBackgroundOpen (prepared, reuseCurrentState, scenario, number, depth);
        });
    });

    result.loaded = true;
    result.pending = true;
    return result;
}

void QVFileManager::finishBackgroundOpen (const QVPreparedArchive& prepared, bool reuseCurrentState,
                                          LoadState::LoadRequestScenario scenario, int number, int depth)
{
    // Replaced by a later opening, or cancelled by a load (which kept nothing of it).
    if (number != backgroundOpenNumber || ! openingInBackground)
        return;

    openingInBackground = false;

    // The library's list of presets replaces the current one only when the library loads.
    const auto previousPresets = relatedPresets;
    QVLoadResult result;

    {
        const juce::ScopedValueSetter<int> nesting (openingArchiveDepth, depth);
        result = makeLibraryInstaller (prepared.archive).openPreparedArchive (prepared, reuseCurrentState, scenario);
    }

    if (! result.loaded)
        relatedPresets = previousPresets;
    else if (! result.pending)
        recordLoadedFile (result);

    lastBackgroundOutcome = result;
}

void QVFileManager::cancelBackgroundOpen()
{
    // Waits for the unpacking to notice (it asks between pieces of a file); it removes what
    // it made itself.
    archiveRunner.cancelAllTasks();

    if (openingInBackground)
    {
        openingInBackground = false;
        ++backgroundOpenNumber;
    }
}

juce::File QVFileManager::unzipLibraryToTempDir (const juce::URL& archive)
{
    return QVLibraryInstaller::unzipLibraryToTempDir (archive);
}

bool QVFileManager::copyDirectoryContents (const juce::File& source, const juce::File& destination)
{
    return QVLibraryInstaller::copyDirectoryContents (source, destination).ok();
}

void QVFileManager::registerLibraryPresets (const juce::File& folder)
{
    QVLibraryInstaller::registerLibraryPresets (folder, relatedPresets, openedDatabase());
}

bool QVFileManager::deleteSampleLibrary (const juce::File& folder, const QVSampleLibraryRecord& library)
{
    return makeLibraryInstaller ({}).deleteSampleLibrary (folder, library);
}

bool QVFileManager::deleteProductLibraries (const juce::String& productId)
{
    return makeLibraryInstaller ({}).deleteProductLibraries (productId);
}

bool QVFileManager::openSampleLibraryFolder() const
{
    return QVDesktop::openFolder (sampleLibraryDirectory);
}

juce::URL QVFileManager::getCurrentLibraryUrl() const
{
    return presetUrl.toString (false).isEmpty() ? juce::URL() : canonicalUrl;
}

void QVFileManager::setSampleLibraryDirectory (const juce::String& path, const juce::String& urlText)
{
    sampleLibraryDirectory = QVLibraryInstaller::storeSampleLibraryDirectory (settings, path, urlText);
    const auto folder = sampleLibraryDirectory;
    listeners.call ([&folder] (Listener& l) { l.sampleLibraryDirectoryChanged (folder); });
    loadState.libraryLocationIssue = 0;
}

bool QVFileManager::savePresetAsQVBundle (const juce::File& bundleFolder)
{
    auto document = createStateXml (false);

    if (document == nullptr)
        return false;

    QVBundleSaver saver (bundleFolder, presetFolder, [this] (const juce::String& path) { return resolveExistingReference (path); });

    if (! saver.save (*document))
        return false;

    presetFolder = bundleFolder;
    presetName = bundleFolder.getFileNameWithoutExtension();
    presetUrl = juce::URL (bundleFolder);
    canonicalUrl = juce::URL (bundleFolder);
    importedFromExs = importedFromSfz = importedFromSf2 = false;
    return true;
}

bool QVFileManager::createNewPreset()
{
    const auto oldName = presetName.getValue().toString();
    unloadCurrentPreset (true, true);

    auto prepared = QVNewPreset::prepare (presetFolder, sampleLibraryDirectory, oldName);
    auto document = std::move (prepared.document);

    const auto loaded = loadStateFromXML (document, juce::URL (prepared.file), juce::URL (prepared.file), {},
                                          QVNewPreset::displayName, prepared.folder, LoadState::userRequest);

    if (loaded && instrument != nullptr)
    {
        instrument->isNewPreset = true;
        instrument->hasUnsavedChanges = false;
    }

    return loaded;
}
