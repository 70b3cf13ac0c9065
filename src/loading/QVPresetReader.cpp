/*
 * Reads a preset document and turns it into the running state of the file manager and processor.
 * Reading yields either a checked document or a problem text; loading takes the document, stops
 * the previous load, replaces the preset tree and addresses, restores tuning, velocity and MPE
 * settings, and then builds the instrument and host parameters before the samples load in the
 * background. The order matters throughout: neighbours need the final addresses, host parameters
 * need the finished tree, and queued work carries the number of the load it belongs to. A refused
 * document leaves the current preset as it is.
 */
#include "loading/QVPresetReader.h"
#include "loading/QVFileManagerSupport.h"

#include "loading/QVFileManagerOwner.h"
#include "engine/processor/QVTuningManager.h"
#include "engine/voice/QVMPESampler.h"
#include "engine/voice/QVVelocityPreprocessor.h"
#include "engine/voice/QVMPECurveSettings.h"
#include "engine/processor/QVAudioParameterFloat.h"
#include "engine/voice/QVRelaxedAtomic.h"
#include "loading/QVFileManager.h"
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

#include <juce_audio_processors/juce_audio_processors.h>

using namespace QVFileManagerSupport;

// The result holds either a document or a problem text, not both. When the current state is
// reused, the address is not read and serves only for the messages.
QVFileManager::PresetDocument QVPresetReader::readPresetDocument (const juce::URL& url, bool reuseCurrentState)
{
    QVFileManager::PresetDocument result;
    const auto localFile = localFileOf (url);
    // An empty reason means no failure so far; the branches below and the parser report through
    // it.
    juce::String text, reason;

    if (reuseCurrentState)
    {
        text = fileManager.getStateAsXmlString (true);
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

    // A source that was read without complaint but gave no text is a failure too, told before the
    // parser would see it.
    if (reason.isEmpty() && text.isEmpty())
        reason = "is empty";

    if (reason.isNotEmpty())
    {
        // Reasons are worded to follow "the file", as in "(the file is empty)" or "(the file
        // cannot be opened)".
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
        // Released so that a caller testing the document for null cannot go on with XML that is no
        // preset.
        result.document.reset();
        result.problem = describeWrongRoot (url);
    }

    return result;
}

juce::String QVPresetReader::describeWrongRoot (const juce::URL& url)
{
    return "The file " + url.toString (false) + " is XML, but not a Quorvantelisk preset (its root element is not "
           + juce::String (QVPresetFormat::rootElementName) + ")";
}

void QVPresetReader::refuseFile (const juce::String& fileName, const juce::String& message, bool logIt)
{
    // Told like any other load, so that the loading dialog shows the reason; nothing of
    // the current preset changes.
    if (logIt)
        logLine (levelError, message);

    fileManager.getDelegate().loadingStarted (fileName);
    fileManager.listeners.call ([&fileName] (QVFileManager::Listener& l) { l.sampleLibraryLoadingBegins (fileName); });
    // The message and status are set between the two announcements, so listeners told that loading
    // has ended can already find the reason.
    fileManager.loadState.addMessage (message, true);
    fileManager.loadState.status = QVFileManager::LoadState::refused;
    fileManager.listeners.call ([] (QVFileManager::Listener& l) { l.sampleLibraryLoadingEnded(); });
}

void QVPresetReader::checkDecibelValues (const juce::XmlElement& root)
{
    juce::StringArray findings;
    findMiswrittenDecibelValues (&root, findings);

    const auto message = describeMiswrittenDecibelValues (findings);

    if (message.isEmpty())
        return;

    // Severity 0 marks a remark, not an error: when the load later copies the issues to its
    // messages, only other severities are passed on as errors. The issue list must have been
    // emptied before this, or the remark would be lost.
    fileManager.addPresetIssue (message, 0);
    logLine (levelAlways, message);
}

// Restores scale, keyboard mapping and the pitch of A4, in that order. Scale and mapping share the
// lambda below, told apart by their keys and the last argument. A source that fails does not fail
// the load; with none left, the built-in scale or the default mapping applies.
void QVPresetReader::restoreTuning (const juce::XmlElement& root)
{
    if (fileManager.processor == nullptr)
        return;

    auto& tuning = fileManager.processor->getTuningManager();

    // Tries the sources in order: the text the state carries, the file it names, the
    // preset's own reference. An error is logged and the next source tried.
    auto restore = [this, &root, &tuning] (const juce::Identifier& contentsKey, const juce::Identifier& hostFileKey,
                                           const juce::Identifier& presetFileKey, const juce::String& textPrefix,
                                           const juce::String& filePrefix, bool isScale)
    {
        const auto contents = root.getStringAttribute (contentsKey);
        const auto hostFile = root.getStringAttribute (hostFileKey);

        // The carried text comes first, so a saved state keeps its tuning where the named file
        // does not exist.
        if (contents.isNotEmpty())
        {
            try
            {
                // The file is not read here; its path only accompanies the text as its source, and
                // is left empty when it is not absolute.
                const auto source = isAbsoluteReference (hostFile) ? juce::URL (juce::File (hostFile)) : juce::URL();

                if (isScale)
                    tuning.setScaleFromText (contents, source);
                else
                    tuning.setKeyboardMappingFromText (contents, source);

                return true;
            }
            catch (const Tunings::TuningError& error)
            {
                // Execution goes on to the files after this, since unreadable text must not end
                // the search.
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

        // A file that is missing or fails to load falls through to the preset's own reference,
        // which the file manager resolves.
        if (isAbsoluteReference (hostFile) && juce::File (hostFile).existsAsFile() && loadFile (juce::File (hostFile)))
            return true;

        const auto presetFile = root.getStringAttribute (presetFileKey);

        if (presetFile.isNotEmpty())
        {
            const auto found = fileManager.findReferencedFile (presetFile, "tuning file");

            if (found.existsAsFile() && loadFile (found))
                return true;
        }

        return false;
    };

    // Done before the scale is set, so the new scale does not meet the previous preset's mapping.
    // The mapping is reset again below when no source for it works.
    tuning.resetKeyboardMapping();

    if (! restore (QVIdentifiers::_tuningSclContents, QVIdentifiers::_tuningSclFile, QVIdentifiers::tuningSclFile,
                   "readSCLString() error: ", "readSCLUrl() error: ", true))
        tuning.installBuiltInScale();

    if (! restore (QVIdentifiers::_tuningKbmContents, QVIdentifiers::_tuningKbmFile, QVIdentifiers::tuningKbmFile,
                   "readKBMString() error: ", "readKBMFile() error: ", false))
        tuning.resetKeyboardMapping();

    // A missing attribute gives 0.0, which the range test rejects. So does anything from 439.5 to
    // 440.5, which counts as standard pitch: 432 retunes, 439.8 does not. The limits 50 and 1400
    // are themselves excluded.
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

void QVPresetReader::restoreVelocityAndMpeSettings (const juce::XmlElement& root)
{
    if (fileManager.processor == nullptr)
        return;

    // The stored settings are loaded first and the state's attributes laid over them. The other
    // way round, the stored ones would overwrite what the state carries.
    fileManager.processor->loadVelocityPreprocessorSettings();
    auto& velocity = fileManager.processor->getVelocityPreprocessor();

    // The targets are read by voices on the audio thread: each is stored once, whole. A value
    // that is no finite number counts as missing: the stored setting stays.
    const auto readNumber = [&root] (const juce::Identifier& name, double& value)
    {
        // A missing attribute is passed over silently, an unusable one is reported; in both cases
        // the target keeps its value.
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
        // Cut to a whole number and limited while still a double, because converting a double
        // outside the range of int is undefined. For a range of 0 to 127, 64.9 gives 64, -3.7
        // gives 0 and 1e12 gives 127.
        if (double value = 0.0; readNumber (name, value))
            target = (int) juce::jlimit ((double) low, (double) high, std::trunc (value));
    };

    auto readFloat = [&readNumber] (const juce::Identifier& name, QVRelaxedAtomic<float>& target, float low, float high)
    {
        // Values beyond the limits are pulled to the nearest one, so 1.5 becomes 1 where the range
        // is 0 to 1.
        if (double value = 0.0; readNumber (name, value))
            target = juce::jlimit (low, high, (float) value);
    };

    readInt (QVIdentifiers::_velocityPreprocessorOutHigh, velocity.outHigh, 0, 127);
    readInt (QVIdentifiers::_velocityPreprocessorOutLow, velocity.outLow, 0, 127);
    readFloat (QVIdentifiers::_velocityPreprocessorDrive, velocity.drive, -1.0f, 1.0f);
    readFloat (QVIdentifiers::_velocityPreprocessorCompression, velocity.compression, -1.0f, 1.0f);
    readInt (QVIdentifiers::_velocityPreprocessorRandom, velocity.random, 0, 64);

    // Same order as for velocity: the stored curve first, then the attributes the state carries.
    fileManager.processor->loadMPECurveSettings();
    auto& mpe = fileManager.processor->getMpeCurveSettings();

    readFloat (QVIdentifiers::_mpeTimbreSensitivity, mpe.timbreSensitivity, -100.0f, 100.0f);
    readFloat (QVIdentifiers::_mpeTimbreMin, mpe.timbreMin, 0.0f, 1.0f);
    readFloat (QVIdentifiers::_mpeTimbreMax, mpe.timbreMax, 0.0f, 1.0f);
    readFloat (QVIdentifiers::_mpePressureSensitivity, mpe.pressureSensitivity, -100.0f, 100.0f);
    readFloat (QVIdentifiers::_mpePressureMin, mpe.pressureMin, 0.0f, 1.0f);
    readFloat (QVIdentifiers::_mpePressureMax, mpe.pressureMax, 0.0f, 1.0f);
}

// Needs both addresses in their final form. A list handed in by the caller is taken as it is,
// which keeps the order while stepping through a library; only without one is the library folder
// searched.
void QVPresetReader::rebuildRelatedPresets (const juce::Array<juce::URL>& relatedUrls)
{
    // The second condition covers a preset without any address: the empty list is then assigned,
    // which clears the old neighbours.
    if (! relatedUrls.isEmpty() || fileManager.canonicalUrl.isEmpty())
    {
        fileManager.relatedPresets = relatedUrls;
    }
    else
    {
        // Every preset of the library the preset comes from, in its menu's order.
        fileManager.relatedPresets.clear();
        const auto root = fileManager.findSampleLibraryRoot (localFileOf (fileManager.canonicalUrl));

        // When the canonical address leads to no library, the list stays empty and stepping relies
        // on the database.
        if (isSampleLibraryFolder (root))
        {
            juce::StringArray files;
            QVPresetMenuNode::buildForLibraryFolder (root).collectPresetFiles (files);

            for (const auto& file : files)
                fileManager.relatedPresets.add (juce::URL (juce::File (file)));
        }
    }

    fileManager.hasRelatedPresets = ! fileManager.relatedPresets.isEmpty();

    // Both read the list filled above, so they come last.
    fileManager.findNextPreset();
    fileManager.findPreviousPreset();
}

// Finds the library and preset records of the loaded preset and adds or updates the preset's own
// record where it may have one. Works without a database too, taking the library number from the
// preset tree.
void QVPresetReader::recordPresetInDatabase (const juce::String& name)
{
    if (fileManager.openedDatabase() != nullptr && fileManager.canonicalUrl.isLocalFile())
    {
        const auto library = fileManager.database->getSampleLibraryByFileUrl (fileManager.canonicalUrl);

        // Matches when the canonical address is that of the library itself, as when a library was
        // opened as a whole.
        if (library.sample_library_id >= 0)
            fileManager.currentSampleLibraryId = library.sample_library_id;
    }

    // A number saved in the preset tree is used only when the database gave none; -1 stands for no
    // library.
    if (fileManager.currentSampleLibraryId == -1 && fileManager.processor != nullptr)
        fileManager.currentSampleLibraryId = (int) fileManager.processor->getPresetTree().getProperty (QVIdentifiers::_sampleLibraryId, -1);

    // A preset number that is already set is kept, and no record is looked up or written.
    if (fileManager.currentPresetId == -1)
    {
        // The record's name falls back from the given name to the preset's file name, then to the
        // canonical one.
        auto recordName = name;

        if (recordName.isEmpty())
            recordName = localFileOf (fileManager.presetUrl).getFileNameWithoutExtension();

        if (recordName.isEmpty())
            recordName = localFileOf (fileManager.canonicalUrl).getFileNameWithoutExtension();

        const auto presetFile = localFileOf (fileManager.presetUrl);
        const auto canonicalFile = localFileOf (fileManager.canonicalUrl);
        // If the preset's file exists, it alone decides; the canonical file is asked only when it
        // does not. Something that is no preset file therefore gets no record, even if its
        // canonical address is a preset.
        const auto hasRecordUrl = presetFile.existsAsFile() ? isPresetFile (presetFile)
                                                            : (canonicalFile.existsAsFile() && isPresetFile (canonicalFile));

        if (fileManager.openedDatabase() != nullptr)
        {
            if (recordName.isNotEmpty() && hasRecordUrl)
                fileManager.database->addOrUpdatePreset (recordName, fileManager.canonicalUrl, fileManager.currentSampleLibraryId, {}, fileManager.libraryBookmark);

            // Looked up even when nothing was written above, since an earlier load may have left a
            // record. The number and the favourite mark come from this row.
            const auto row = fileManager.database->getPresetByFileUrl (fileManager.canonicalUrl);

            if (row.preset_id < 0)
            {
                fileManager.setCurrentPresetId (-1);
                fileManager.isFavorite = false;
            }
            else
            {
                // The record's own library takes precedence over the number found earlier.
                if (row.sample_library_id >= 0)
                    fileManager.currentSampleLibraryId = row.sample_library_id;

                fileManager.setCurrentPresetId (row.preset_id);
                fileManager.isFavorite = row.is_favorite;
            }
        }

        fileManager.loadState.presetLoaded = true;
    }
}

// Replaces the current preset by the given document. Empty addresses are filled from the document
// itself. True means that the preset is in place and its samples are on their way, not that they
// have arrived.
bool QVPresetReader::loadStateFromXML (std::unique_ptr<juce::XmlElement>& root, juce::URL presetUrlToUse,
                                      juce::URL canonicalUrlToUse, juce::Array<juce::URL> relatedUrls, juce::String name,
                                      juce::File folder, QVFileManager::LoadState::LoadRequestScenario scenario)
{
    // A document that is no preset is refused before anything changes: a load still in
    // progress goes on, and the current preset keeps playing.
    if (root == nullptr || ! isPresetRootElement (*root))
    {
        const auto message = root == nullptr
                               ? "Unable to parse XML from Quorvantelisk preset file: " + presetUrlToUse.toString (false)
                               : describeWrongRoot (presetUrlToUse);
        logLine (levelError, message);
        fileManager.loadState.addMessage (message, true);
        fileManager.loadState.status = QVFileManager::LoadState::idle;
        return false;
    }

    const auto suspendedHere = fileManager.suspendProcessingIfNeeded();

    // Resumes processing on leaving the function by any path. It is told whether this call did the
    // suspending, so that a suspension made by a caller can be told apart.
    struct ResumeOnExit
    {
        QVFileManager& owner;
        bool suspendedHere;
        ~ResumeOnExit() { owner.resumeProcessing (suspendedHere); }
    } resumeOnExit { fileManager, suspendedHere };

    {
        // Emptied before the checks below add their findings; the lock is held only for this.
        const juce::ScopedLock sl (fileManager.presetIssuesLock);
        fileManager.presetIssues.clear();
    }

    if (fileManager.instrument != nullptr)
        fileManager.instrument->isNewPreset = false;

    // The previous load's queued tasks never run (nor does an archive still being
    // unpacked open); the new load holds the loading lock.
    fileManager.cancelBackgroundOpen();
    // Set before the tasks are cancelled, so one still running can notice it and stop. It may be
    // cleared only after both runners have been told to cancel, or old tasks could carry on into
    // the new load.
    fileManager.loadState.cancelled = true;
    fileManager.sampleLoadingRunner.cancelAllTasks();
    fileManager.importRunner.cancelAllTasks();

    // An import still running has stopped; what it would have opened is not opened.
    if (fileManager.importJob != nullptr)
    {
        // Marked before the pointer is dropped, because the job can outlive this reference and
        // must then know that its result is unwanted.
        fileManager.importJob->replaced = true;
        fileManager.importJob = nullptr;
    }

    // Arrivals of the stopped load that no full batch took yet (the loading thread has stopped).
    fileManager.postSoundArrivals();
    // Raised after the old arrivals are posted and before new work is queued, so the number
    // separates the two loads.
    ++fileManager.loadGeneration;
    fileManager.releaseLoadingLock();
    fileManager.loadState.cancelled = false;
    fileManager.takeLoadingLock();

    fileManager.loadState.scenario = (std::int32_t) scenario;
    fileManager.loadState.status = QVFileManager::LoadState::reading;
    fileManager.loadInProgress = true;

    // A preset the user opens starts at volume 1.0; in other scenarios the stored volume stays.
    // The host's volume parameter picks the value up further down.
    if (fileManager.processor != nullptr && (scenario == QVFileManager::LoadState::userRequest || scenario == QVFileManager::LoadState::externalOpen))
        fileManager.processor->getUserSettingsTree().setProperty (QVIdentifiers::_userVolume, 1.0, nullptr);

    // Text between elements means nothing in a preset, and a tree cannot hold it.
    removeTextElements (*root);

    checkDecibelValues (*root);

    // Set before the sample path is worked out, which falls back to this folder.
    fileManager.presetName = name;
    fileManager.presetFolder = folder;

    // The whole document as text costs as much as its parse: made only when it is logged.
    if (auto* logger = QVLogger::getInstance(); logger != nullptr && logger->logs (QVLogger::debug))
        logger->logDebug (documentText (*root, QVPresetFormat::displayLineWrapLength));

    auto newTree = juce::ValueTree::fromXml (*root);

    if (fileManager.processor != nullptr)
    {
        // A ValueTree is a shared handle, so newTree and the processor's tree are the same data
        // from here on. The undo history describes the old tree and must go with it.
        fileManager.processor->getPresetTree() = newTree;
        fileManager.processor->getUndoManager().clearUndoHistory();
    }

    {
        const auto samplePathText = newTree[QVIdentifiers::_samplePath].toString();
        // An absolute saved path is used after being remapped to this machine's library folder; a
        // relative or missing one gives way to the preset's folder. This is worked out before
        // taking the lock, which then covers only the assignment.
        const auto folderForSamples = samplePathText.isNotEmpty() && juce::File::isAbsolutePath (samplePathText)
                                        ? juce::File (remapForeignSampleLibraryPath (fileManager.sampleLibraryDirectory, samplePathText))
                                        : fileManager.presetFolder;

        const juce::ScopedLock sl (fileManager.samplePathLock);
        fileManager.samplePath = folderForSamples;
    }

    // The caller's address wins, then the one saved with the state (with the underscore), then the
    // one written in the preset.
    if (! presetUrlToUse.isEmpty())
        fileManager.presetUrl = presetUrlToUse;
    else if (newTree[QVIdentifiers::_libraryUrl].toString().isNotEmpty())
        fileManager.presetUrl = urlFromText (newTree[QVIdentifiers::_libraryUrl].toString());
    else
        fileManager.presetUrl = urlFromText (newTree[QVIdentifiers::libraryUrl].toString());

    // Taken from the address and not from the kind of load, so a restored state that names
    // "Piano.sfz" is marked as an SFZ import again. Lower case lets ".SFZ" match too.
    const auto presetExtension = fileManager.presetUrl.isEmpty() ? juce::String() : localFileOf (fileManager.presetUrl).getFileExtension().toLowerCase();
    fileManager.importedFromExs = presetExtension == ".exs";
    fileManager.importedFromSfz = presetExtension == ".sfz";
    fileManager.importedFromSf2 = presetExtension == ".sf2";

    if (! canonicalUrlToUse.isEmpty())
        fileManager.canonicalUrl = canonicalUrlToUse;
    else if (newTree[QVIdentifiers::_libraryCanonicalUrl].toString().isNotEmpty())
        fileManager.canonicalUrl = urlFromText (newTree[QVIdentifiers::_libraryCanonicalUrl].toString());
    else
        fileManager.canonicalUrl = urlFromText (newTree[QVIdentifiers::libraryCanonicalUrl].toString());

    // Without a canonical address of its own, the preset is its own origin; the neighbour search
    // and the database record rely on this address.
    if (fileManager.canonicalUrl.isEmpty() && ! fileManager.presetUrl.isEmpty())
        fileManager.canonicalUrl = fileManager.presetUrl;

    // Comes after the fallback, so that both addresses point into this machine's library folder
    // before neighbours and records are looked up.
    for (auto* url : { &fileManager.canonicalUrl, &fileManager.presetUrl })
        if (url->isLocalFile())
            *url = juce::URL (juce::File (remapForeignSampleLibraryPath (fileManager.sampleLibraryDirectory,
                                                                         url->getLocalFile().getFullPathName())));

    rebuildRelatedPresets (relatedUrls);
    restoreTuning (*root);
    restoreVelocityAndMpeSettings (*root);

    // The old engine state goes; the issues found so far stay visible in the loading dialog.
    fileManager.unloadCurrentPreset (false, false);

    // Copied as remarks or errors according to severity; the tuning and decibel checks have run by
    // now, so their issues are included.
    for (const auto& issue : fileManager.getPresetIssues())
        fileManager.loadState.addMessage (issue.text, issue.severity != 0);

    const auto startTime = juce::Time::getMillisecondCounterHiRes();

    if (fileManager.processor != nullptr && fileManager.instrument != nullptr)
    {
        // Works on the processor's tree, which may gain elements here that the preset lacked.
        fileManager.instrument->loadFromValueTree (fileManager.processor->getPresetTree());

        // Creating missing top-level elements is part of loading, not an edit to undo.
        fileManager.processor->getUndoManager().clearUndoHistory();
    }

    // Follows the instrument's loading, because it binds parameters to elements such as the
    // groups, which may only just have been created.
    configureHostParameters();

    fileManager.listeners.call ([] (QVFileManager::Listener& l) { l.presetLoaded(); });

    if (fileManager.processor != nullptr)
        fileManager.processor->getSampler().rebuildEffectsAndModulators();

    fileManager.loadSamplesAsNeeded();
    fileManager.startTimer (100);

    // The generation is read now and captured by value: by the time the task runs, a newer load
    // may have raised the number, and the task must still carry its own.
    fileManager.sampleLoadingRunner.addTask ([this, startTime, generation = fileManager.loadGeneration.load()]
    {
        fileManager.initializeSynthBasedOnPreset (startTime, generation);
    });

    // Uses the addresses settled above, so it cannot move ahead of them.
    recordPresetInDatabase (name);
    return true;
}

// Assigns the host's fixed set of parameters to the preset: slot 0 to the volume, slot 1 to the
// tuning, the following ones to the tab's controls in order. Bindings are rebuilt from nothing,
// one being appended for a parameter as it is assigned, so the order of the steps is also the
// order of the bindings.
void QVPresetReader::configureHostParameters()
{
    if (fileManager.processor == nullptr)
        return;

    namespace id = QVIdentifiers;
    auto& owner = *fileManager.processor;
    auto& bindings = owner.hostParameterBindings;
    bindings.clear();

    juce::Array<juce::ValueTree> controls;
    // Takes the first tab only, and from it the direct children. A preset without this part gives
    // an invalid tree, over which the loop below does nothing.
    const auto tab = owner.getPresetTree().getChildWithName (id::ui).getChildWithName (id::tab);

    for (const auto& child : tab)
        if (child.hasType (id::labeledKnobHyphenated) || child.hasType (id::labeledKnob) || child.hasType (id::control)
            || child.hasType (id::xyPad))
            controls.add (child);

    auto listenTo = [&owner] (QVAudioParameterFloat& parameter)
    {
        // Parameters outlive presets and may still be listened to from the last load; removing
        // first keeps it to one registration.
        parameter.removeListener (&owner.getHostParameterListener());
        parameter.addListener (&owner.getHostParameterListener());
    };

    auto setPlainValue = [] (QVAudioParameterFloat& parameter, float plain)
    {
        // The host works in 0 to 1, so the plain value is first limited to the range and then
        // scaled. For that the range must be set before this is called.
        parameter.setValueNotifyingHost (parameter.range.convertTo0to1 (parameter.range.snapToLegalValue (plain)));
    };

    const auto numParameters = owner.getAudioProcessor().getParameters().size();

    if (auto* volume = owner.getHostParameter (0))
    {
        if (volume->getDisplayName() != "Main Volume")
            volume->setDisplayName ("Main Volume");

        volume->range.start = 0.0f;
        volume->range.end = 4.0f;
        // In the range 0 to 4 a volume of 1.0 reaches the host as 0.25, provided the range has no
        // skew.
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
        // With -36 to 36 and no skew, an untouched tuning of 0 reaches the host as 0.5. An
        // interval of 0 leaves the value unstepped.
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
            // The slot is used up even if it holds no parameter, so later controls keep their
            // places.
            auto* parameter = owner.getHostParameter (index++);

            if (parameter == nullptr)
                continue;

            // The index has already moved on, so the text counts from one: slot 2 gets "Parameter
            // 3".
            owner.configureParameterFromControl (*parameter, control, id::name, "Parameter " + juce::String (index));
            owner.configureParameterFromControl (*parameter, control, id::valueType, "float");
            owner.configureParameterFromControl (*parameter, control, id::value, {});
            listenTo (*parameter);
            bindings.add ({ control, id::value });
            continue;
        }

        // A pad needs two slots. With 10 parameters and index 9 it is passed over without using
        // the last one, which a later knob can still take.
        if (index + 1 >= numParameters)
            continue;

        // Counts the control's place on the tab, not its slot. A pad labelled "Filter" becomes
        // "Filter X" and "Filter Y"; the first control without a label or name becomes "Parameter
        // 1 X" and "Parameter 1 Y".
        const auto baseName = control.hasProperty (id::label)         ? control[id::label].toString()
                            : control.hasProperty (id::parameterName) ? control[id::parameterName].toString()
                                                                      : "Parameter " + juce::String (position + 1);

        // The X axis takes the first of the two slots and the Y axis the next, each with its own
        // binding to the same control.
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
        // These may still carry the name, range and listener of a previous preset that had more
        // controls.
        if (auto* parameter = owner.getHostParameter (index))
        {
            parameter->setDisplayName ({});
            parameter->range.start = 0.0f;
            parameter->range.end = 1.0f;
            parameter->range.interval = 0.0f;
            parameter->setValueNotifyingHost (0.0f);
            parameter->removeListener (&owner.getHostParameterListener());
        }
    }

    // The host is told once, after the names and ranges are final, to read the parameters again.
    owner.getAudioProcessor().updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
}
