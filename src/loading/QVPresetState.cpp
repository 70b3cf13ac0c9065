/*
 * Turns the loaded preset into a document for a host session or a preset file, and turns a saved
 * session back into a loaded instrument. Writing has one path: the preset tree is copied,
 * adjusted, given the host keys if wanted, and streamed as XML. Restoring takes two steps: the
 * received block is parsed into the file manager's ownedStateXml under stateLock, then a copy of
 * it is applied once the startup embargo is over. A state that arrives too early stays stored
 * until loadInitialPreset or another load call picks it up. Writing swaps the library root for a
 * placeholder that restoring swaps back, so both sides must agree on it.
 */
#include "loading/QVPresetState.h"
#include "loading/QVFileManagerSupport.h"

#include "loading/QVFileManagerOwner.h"
#include "engine/processor/QVTuningManager.h"
#include "engine/voice/QVVelocityPreprocessor.h"
#include "engine/voice/QVMPECurveSettings.h"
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
#include "model/QVPresetXmlWriter.h"
#include "model/QVSafeXml.h"
#include "importers/QVInstrumentImport.h"
#include "loading/QVBundleSaver.h"
#include "loading/QVLibraryInstaller.h"
#include "loading/QVNewPreset.h"
#include "loading/QVPresetMenuNode.h"
#include "library/database/QVTempDirectoryRecord.h"

#include <juce_audio_processors/juce_audio_processors.h>

using namespace QVFileManagerSupport;

std::unique_ptr<juce::XmlElement> QVPresetState::createStateXml (bool forHost)
{
    return createStateXml (forHost, {});
}

std::unique_ptr<juce::XmlElement> QVPresetState::createStateXml (bool forHost,
                                                                 const std::function<void (juce::ValueTree&)>& adjustCopy)
{
    // JUCE's parser reads the text in one pass; building the element tree attribute by
    // attribute would not.
    auto root = juce::parseXML (createStateText (forHost, juce::XmlElement::TextFormat().singleLine(), adjustCopy));

    // Text that fails to parse gives an empty root element, so callers get a non-null element and
    // need no check of their own.
    if (root == nullptr)
        root = std::make_unique<juce::XmlElement> (QVPresetFormat::rootElementName);

    return root;
}

// Builds the tree in a fixed order: copy, caller's adjustment, host keys. The host keys come last,
// so they overwrite a value of the same name that the copy or the adjustment holds.
juce::ValueTree QVPresetState::createStateTree (bool forHost, const std::function<void (juce::ValueTree&)>& adjustCopy)
{
    // The document is made from a private copy, so edits made meanwhile cannot tear it.
    // The preset tree has no parameters of its own to flush: the host parameters live
    // outside it.
    juce::ValueTree copy;

    if (fileManager.processor != nullptr)
        copy = fileManager.processor->getPresetTree().createCopy();

    // Without a processor, or with an invalid preset tree, the document is made from an empty
    // root, so the steps below have a node to write to.
    if (! copy.isValid())
        copy = juce::ValueTree (QVIdentifiers::Quorvantelisk);

    if (adjustCopy)
        adjustCopy (copy);

    if (forHost)
    {
        // The host keys, written as the document writes them, join the root's attributes
        // (a key it holds already keeps its place).
        juce::XmlElement hostState (QVPresetFormat::rootElementName);
        addHostStateAttributes (hostState);

        // These land on the copy alone, so making a host document does not put session keys into
        // the live preset tree. No undo manager is passed, since the copy has no edit history to
        // keep.
        for (const auto& attribute : attributesOf (hostState))
            copy.setProperty (attribute.name, attribute.value, nullptr);
    }

    return copy;
}

juce::String QVPresetState::createStateText (bool forHost, const juce::XmlElement::TextFormat& format,
                                             const std::function<void (juce::ValueTree&)>& adjustCopy)
{
    juce::MemoryOutputStream text (2048);
    writeState (forHost, format, text, adjustCopy);
    return text.toUTF8();
}

// Both the text form and the host block end here. Writing straight to the caller's stream lets
// writeStateBlock fill its block without first holding the whole document in a string.
void QVPresetState::writeState (bool forHost, const juce::XmlElement::TextFormat& format, juce::OutputStream& out,
                                const std::function<void (juce::ValueTree&)>& adjustCopy)
{
    QVPresetXmlWriter::Options options;
    options.format = format;
    options.rootTagName = QVPresetFormat::rootElementName;
    options.hostStateStripDepth = forHost ? -1 : QVPresetFormat::hostStateStripDepth;

    QVPresetXmlWriter::write (createStateTree (forHost, adjustCopy), out, options);
}

// Adds what a session needs beyond the preset itself: where the library is, the editor size, and
// the volume, MIDI, tuning, velocity and MPE settings. loadStateInformationAsNeeded reads the
// volume, window and channel keys back, so a change to their meaning here must be matched there.
void QVPresetState::addHostStateAttributes (juce::XmlElement& root)
{
    const auto placeholder = juce::String (QVPresetFormat::libraryRootPlaceholder);

    root.setAttribute (QVIdentifiers::_presetName, fileManager.presetName.getValue().toString());
    root.setAttribute (QVIdentifiers::_libraryUrl, toLibraryRootUrl (fileManager.sampleLibraryDirectory, fileManager.presetUrl.toString (false)));
    root.setAttribute (QVIdentifiers::_libraryCanonicalUrl, toLibraryRootUrl (fileManager.sampleLibraryDirectory, fileManager.canonicalUrl.toString (false)));

    const auto samples = fileManager.getSamplePath();
    // A sample folder inside the library directory is stored relative to the placeholder, so the
    // session still resolves after that directory moves. With the library at /Lib and samples in
    // /Lib/Piano, the value is the placeholder followed by "/Piano". When no inside path comes
    // back, the full path is written.
    const auto samplesInsideLibrary = pathInsideLibrary (fileManager.sampleLibraryDirectory, samples);
    root.setAttribute (QVIdentifiers::_samplePath, samplesInsideLibrary.isNotEmpty() ? placeholder + "/" + samplesInsideLibrary
                                                                                    : samples.getFullPathName());

    // The remaining settings belong to the processor, so without one only the library's id and
    // bookmark are added to the keys above.
    if (fileManager.processor == nullptr)
    {
        root.setAttribute (QVIdentifiers::_sampleLibraryId, fileManager.currentSampleLibraryId);
        root.setAttribute (QVIdentifiers::_libraryBookmark, fileManager.libraryBookmark.toBase64Encoding());
        return;
    }

    auto& owner = *fileManager.processor;
    const auto& userSettingsTree = owner.getUserSettingsTree();
    // A volume that was never set is written as 1.0, the same value that restoring assumes when
    // the key is absent.
    root.setAttribute (QVIdentifiers::_userVolume, userSettingsTree.hasProperty (QVIdentifiers::_userVolume)
                                                       ? (double) userSettingsTree[QVIdentifiers::_userVolume]
                                                       : 1.0);
    root.setAttribute (QVIdentifiers::_windowWidth, owner.editorWidth);
    root.setAttribute (QVIdentifiers::_windowHeight, owner.editorHeight);

    // The channel is left out in the standalone application, and restoring skips it there as well.
    if (owner.getAudioProcessor().wrapperType != juce::AudioProcessor::wrapperType_Standalone)
    {
        auto channel = owner.presetMidiInputChannel;

        // A negative channel means the preset has none of its own, so the user's setting is
        // written instead, or 0 when there is no settings store.
        if (channel < 0)
        {
            auto* store = owner.getUserSettings();
            channel = store != nullptr ? store->getIntValue ("midiInputChannel", 0) : 0;
        }

        root.setAttribute (QVIdentifiers::_midiInputChannel, channel);
    }

    root.setAttribute (QVIdentifiers::_sampleLibraryId, fileManager.currentSampleLibraryId);
    root.setAttribute (QVIdentifiers::_libraryBookmark, fileManager.libraryBookmark.toBase64Encoding());

    const auto& tuning = owner.getTuningManager();

    // File paths and tuning texts are tested one by one, so a document may hold either without the
    // other. An absent key stands for an empty value.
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

juce::XmlElement::TextFormat QVPresetState::textFormat (int lineWrapLength)
{
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = lineWrapLength;
    format.newLineChars = "\r\n";
    return format;
}

juce::String QVPresetState::getStateAsXmlString (bool forHost)
{
    return createStateText (forHost, textFormat (QVPresetFormat::displayLineWrapLength), {});
}

// Saves the preset and makes the target the current preset. Sample paths are rebased to the
// target's folder: /Lib/Piano/Samples/C3.wav saved into /Lib/Presets becomes
// ../Piano/Samples/C3.wav. Until the file has been replaced, nothing live is changed, so a failed
// save leaves the name, folder, tree and unsaved flag as they were.
bool QVPresetState::savePresetToFile (const juce::File& target)
{
    const auto newFolder = target.getParentDirectory();

    // The paths of the loaded samples, relative to the new folder. They go into the written
    // copy first and into the live tree only once the file is safely on disk.
    struct PathChange
    {
        // A ValueTree is a handle to a shared node, so setting a property through this one later
        // edits the live tree.
        juce::ValueTree sample;
        // The copy has nodes of its own, which the handle above cannot reach. The position under
        // the live root finds the matching node there.
        juce::Array<int> location;
        juce::String relativePath;
    };

    juce::Array<PathChange> changes;

    if (fileManager.processor != nullptr && fileManager.instrument != nullptr)
    {
        const auto& liveRoot = fileManager.processor->getPresetTree();

        for (auto* group : fileManager.instrument->groups)
        {
            for (auto* sound : group->sampleZones)
            {
                const auto file = sound->getWaveCacheFile();

                if (file == nullptr || ! file->loaded.load())
                    continue;

                const auto relative = file->getResolvedFile().getRelativePathFrom (newFolder);

                // A sample without a path property does not gain one, and a path that is already
                // right is not recorded, which spares the live tree a needless edit.
                if (! sound->sampleTree.hasProperty (QVIdentifiers::path)
                    || sound->sampleTree[QVIdentifiers::path].toString() == relative)
                    continue;

                changes.add ({ sound->sampleTree, pathFromRoot (liveRoot, sound->sampleTree), relative });
            }
        }
    }

    // The adjustment runs before createStateText returns, so capturing the local list by reference
    // is sound. Passing false keeps the host keys out of the file.
    const auto document = createStateText (false, textFormat (QVPresetFormat::fileLineWrapLength), [&changes] (juce::ValueTree& copy)
    {
        for (const auto& change : changes)
        {
            auto node = nodeAtPath (copy, change.location);

            if (node.isValid() && node.hasProperty (QVIdentifiers::path))
                node.setProperty (QVIdentifiers::path, change.relativePath, nullptr);
        }
    });

    if (! replaceFileAtomically (target, document, fileManager.openedDatabase()))
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logError ("Unable to save the preset to " + target.getFullPathName());

        return false;
    }

    // From here the file is on disk, and the file manager takes it as both the preset and its
    // canonical address. The import flags are dropped because the source is now a native preset.
    fileManager.presetFolder = newFolder;
    fileManager.presetName = target.getFileNameWithoutExtension();
    fileManager.presetUrl = juce::URL (target);
    fileManager.canonicalUrl = fileManager.presetUrl;
    fileManager.importedFromExs = false;
    fileManager.importedFromSfz = false;
    fileManager.importedFromSf2 = false;

    // The live tree now gets the same paths the file received. This must follow the change of
    // folder, since the new paths are relative to it.
    for (auto& change : changes)
        change.sample.setProperty (QVIdentifiers::path, change.relativePath, nullptr);

    if (fileManager.instrument != nullptr)
        fileManager.instrument->hasUnsavedChanges = false;

    fileManager.recentFiles.addRecentFile (fileManager.presetName.getValue().toString(), fileManager.presetUrl, {});
    return true;
}

// Unlike savePresetToFile, this writes the sample paths as they stand and leaves the preset
// folder, canonical address and import flags alone. Only the name, address, unsaved flag and
// recent files change, and only after the write succeeds.
bool QVPresetState::savePresetDocumentAs (const juce::File& target)
{
    if (! replaceFileAtomically (target, createStateText (false, textFormat (QVPresetFormat::fileLineWrapLength), {}),
                                 fileManager.openedDatabase()))
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logError ("Unable to save the preset to " + target.getFullPathName());

        return false;
    }

    fileManager.presetName = target.getFileNameWithoutExtension();
    fileManager.presetUrl = juce::URL (target);

    if (fileManager.instrument != nullptr)
        fileManager.instrument->hasUnsavedChanges = false;

    fileManager.recentFiles.addRecentFile (fileManager.presetName.getValue().toString(), fileManager.presetUrl, {});
    return true;
}

// True only for a local preset with this extension; a remote address gives false whatever its
// ending.
bool QVPresetState::requiresSaveAs() const
{
    return fileManager.presetUrl.isLocalFile() && fileManager.presetUrl.getLocalFile().hasFileExtension (".qvproduct");
}

// With no processor there is no startup to wait for, so the embargo counts as over.
bool QVPresetState::isOutOfEmbargo() const
{
    return fileManager.processor == nullptr || fileManager.processor->isOutOfStartupEmbargo();
}

void QVPresetState::writeStateBlock (juce::MemoryBlock& destination)
{
    // The form of juce::AudioProcessor::copyXmlToBinary: a magic number, the text's length,
    // the document on one line and a closing zero.
    destination.reset();

    {
        // The stream must be closed before the size is read below: its destructor trims the block
        // to the bytes written. Without the inner scope, spare capacity could be counted as text.
        juce::MemoryOutputStream out (destination, false);
        out.writeInt (0x21324356);
        // Holds the place of the length, which is not known until the text has been written.
        out.writeInt (0);
        writeState (true, juce::XmlElement::TextFormat().singleLine(), out, {});
        out.writeByte (0);
    }

    // Fills in the second 32-bit word, little-endian on every platform. The 9 bytes taken off are
    // the magic number, the length and the closing zero: a 100-byte document makes a 109-byte
    // block, and 109 - 9 gives 100.
    static_cast<juce::uint32*> (destination.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) destination.getSize() - 9);
}

// Stores the host's block as XML, then applies it at once, passes it to the message thread, or
// leaves it stored if the embargo still holds. The lock covers only the parsing and storing.
void QVPresetState::receiveStateBlock (const void* data, int sizeInBytes)
{
    {
        const juce::ScopedLock sl (fileManager.stateLock);
        const auto* bytes = static_cast<const char*> (data);
        const auto magic = 0x21324356;

        // The order of the tests matters: the pointer and size are checked before the eight header
        // bytes are read. A length that is zero or negative as a signed number is refused.
        const auto valid = bytes != nullptr && sizeInBytes > 8
                           && (int) juce::ByteOrder::littleEndianInt (bytes) == magic
                           && (int) juce::ByteOrder::littleEndianInt (bytes + 4) > 0;

        // The earlier state is dropped before the new one is parsed, so a block that cannot be
        // read leaves no stored state behind.
        fileManager.ownedStateXml.reset();

        if (valid)
        {
            // The stored length is capped by the bytes really present. A full 109-byte block gives
            // min(101, 100) = 100 and leaves out the closing zero; the same block cut to 60 bytes
            // gives 52.
            const auto length = juce::jmin (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
            juce::String reason;
            fileManager.ownedStateXml = QVSafeXml::parse (QVSafeXml::decodeText (bytes + 8, (size_t) length), reason);
        }

        if (fileManager.ownedStateXml == nullptr)
        {
            logLine (levelDebug, "setStateInformation(): Unable to get XML from binary data. Not storing the data or anything");
            return;
        }

        logLine (levelDebug, "setStateInformation(): Data seems valid.");
    }

    // The parsed state remains in ownedStateXml, and initialStateHandled is not set, so the state
    // can still be applied later.
    if (! isOutOfEmbargo())
    {
        logLine (levelDebug, "setStateInformation(): We are still in the embargo stage.");
        return;
    }

    fileManager.initialStateHandled = true;

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        loadStateInformationAsNeeded();
        return;
    }

    // A host may call from another thread, so the load is posted. The weak reference covers a file
    // manager that is deleted before the message runs; the load is then dropped.
    juce::MessageManager::callAsync ([weakThis = fileManager.selfReference]
    {
        if (auto* self = weakThis.get())
            self->loadStateInformationAsNeeded();
    });
}

// Moves a value from its old name to the new one. When both are present the new name's value wins,
// and the old attribute is removed either way.
void QVPresetState::renameLegacyStateAttribute (juce::XmlElement& element, const juce::Identifier& oldName,
                                                const juce::Identifier& newName)
{
    if (! element.hasAttribute (oldName))
        return;

    if (! element.hasAttribute (newName))
        element.setAttribute (newName, element.getStringAttribute (oldName));

    element.removeAttribute (oldName);
}

// Points the state at a new sample folder and updates the caller's samplePathFile to match. With
// samples in /Old/Piano and the library file at /Old/Piano/a.xml, a new folder /New/Piano gives
// /New/Piano/a.xml.
void QVPresetState::relocateStateLibrary (juce::XmlElement& state, const juce::File& newFolder, juce::File& samplePathFile)
{
    state.setAttribute (QVIdentifiers::_samplePath, newFolder.getFullPathName());

    const auto libraryFile = localFileOf (urlFromText (state.getStringAttribute (QVIdentifiers::_libraryUrl)));
    // Must be worked out before samplePathFile is reassigned, because it is measured from the old
    // folder.
    const auto relative = libraryFile.getRelativePathFrom (samplePathFile);

    samplePathFile = newFolder;

    const auto moved = samplePathFile.getChildFile (relative);

    // The address changes only if the file exists in the new folder; otherwise the state keeps its
    // old one.
    if (libraryFile != juce::File() && moved.existsAsFile())
        state.setAttribute (QVIdentifiers::_libraryUrl, juce::URL (moved).toString (false));
}

// Applies the stored state in order: legacy names, processor settings, placeholders, then the
// search for the library, and last the preset itself. The renaming comes first because the later
// steps read only the new names.
void QVPresetState::loadStateInformationAsNeeded()
{
    if (! isOutOfEmbargo())
    {
        logLine (levelDebug, "loadStateInformationAsNeeded() called but we are still in embargo period");
        return;
    }

    std::unique_ptr<juce::XmlElement> state;

    {
        const juce::ScopedLock sl (fileManager.stateLock);

        // Works on a copy, since the steps below rewrite attributes. The stored state stays as it
        // was received and can be applied again.
        if (fileManager.ownedStateXml != nullptr)
            state = std::make_unique<juce::XmlElement> (*fileManager.ownedStateXml);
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

    if (fileManager.processor != nullptr)
    {
        auto& owner = *fileManager.processor;
        constexpr float maximumUserVolume = 15.848933219909668f;   // +24 dB
        const auto volume = (float) QVNumbers::readDouble (state->getStringAttribute (id::_userVolume, "1"), 1.0,
                                                           "the saved state's " + id::_userVolume.toString());
        // Keeps the gain between 0 and +24 dB, which is 10^(24/20), about 15.85. A saved 20
        // becomes 15.85 and a saved -3 becomes 0.
        const auto restoredVolume = volume < 0.0f ? 0.0f : (volume > maximumUserVolume ? maximumUserVolume : volume);
        owner.getUserSettingsTree().setProperty (id::_userVolume, restoredVolume, nullptr);

        const auto width = state->getIntAttribute (id::_windowWidth, 0);
        const auto height = state->getIntAttribute (id::_windowHeight, 0);

        // Missing sizes read as 0, so the editor keeps its present size unless both values are
        // usable.
        if (width >= 1 && height >= 1)
        {
            owner.editorWidth = width;
            owner.editorHeight = height;
            owner.editorGeometryRestored = true;
        }

        if (owner.getAudioProcessor().wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        {
            const auto channel = state->getIntAttribute (id::_midiInputChannel, -1);
            // A missing or negative channel becomes -1, which addHostStateAttributes treats as
            // unset. Larger values stop at 16, so 20 becomes 16.
            owner.presetMidiInputChannel = channel < 0 ? -1 : juce::jmin (channel, 16);
            owner.applyMidiInputSettings();
        }
    }

    // Held until the preset has been loaded, so a new block arriving on another thread waits in
    // receiveStateBlock until this restore ends.
    const juce::ScopedLock sl (fileManager.stateLock);

    const auto name = state->getStringAttribute (id::_presetName);
    const auto root = fileManager.sampleLibraryDirectory.getFullPathName();
    const auto rootUrl = juce::URL (fileManager.sampleLibraryDirectory).toString (false);
    const auto placeholder = juce::String (QVPresetFormat::libraryRootPlaceholder);

    // Puts the present library directory where the placeholder stands, even if it differs from the
    // one in use when the session was saved. The two addresses below need the URL form of the same
    // directory.
    state->setAttribute (id::_samplePath, state->getStringAttribute (id::_samplePath).replace (placeholder, root));

    for (auto* key : { &id::_libraryUrl, &id::_libraryCanonicalUrl })
        if (state->hasAttribute (*key))
            state->setAttribute (*key, state->getStringAttribute (*key).replace ("file://" + placeholder, rootUrl));

    logLine (levelDebug, "<<< BEGIN STATE DATA >>>");
    logLine (levelDebug, documentText (*state, QVPresetFormat::displayLineWrapLength));
    logLine (levelDebug, "<<< END STATE DATA >>>");

    // getChildFile returns an absolute path unchanged, so the working directory matters only for a
    // relative one.
    auto samplePathFile = juce::File::getCurrentWorkingDirectory().getChildFile (state->getStringAttribute (id::_samplePath));
    const auto canonicalText = state->getStringAttribute (id::_libraryCanonicalUrl);
    // The canonical address is preferred; the plain one is used only when the canonical one is
    // empty or absent.
    const auto libraryUrl = urlFromText (canonicalText.isNotEmpty() ? canonicalText : state->getStringAttribute (id::_libraryUrl));
    const auto libraryFile = localFileOf (libraryUrl);
    auto libraryMissing = false;

    if (samplePathFile.isDirectory())
    {
        // Found where it was.
    }
    else if (libraryFile.hasFileExtension ("qvlibrary"))
    {
        // The library counts as missing until the unpacking below succeeds. It is tried only if
        // the old sample folder was a "temp_" one and the packed file still exists.
        libraryMissing = true;

        if (samplePathFile.getFileName().startsWith ("temp_") && libraryFile.existsAsFile())
        {
            const auto unpacked = fileManager.unzipLibraryToTempDir (juce::URL (libraryFile));

            if (unpacked != juce::File() && unpacked.isDirectory())
            {
                if (fileManager.openedDatabase() != nullptr)
                    fileManager.database->addTempDirectory (unpacked.getFullPathName());

                relocateStateLibrary (*state, unpacked, samplePathFile);
                libraryMissing = false;
            }
        }
    }
    else
    {
        juce::Array<juce::URL> candidates;

        // Candidates are tried in the order they are added, so the library already open in the
        // file manager comes before those from the database.
        if (! fileManager.canonicalUrl.isEmpty())
            candidates.add (fileManager.canonicalUrl);

        const auto libraryName = localFileOf (urlFromText (state->getStringAttribute (id::_libraryUrl))).getFileName();

        if (libraryName.isNotEmpty() && fileManager.openedDatabase() != nullptr)
            for (const auto& library : fileManager.database->findSampleLibrariesByFileUrlSubstring (libraryName))
                if (localFileOf (library.file_url).getFileName() == libraryName)
                    candidates.add (library.file_url);

        libraryMissing = true;

        for (const auto& candidate : candidates)
        {
            const auto folder = localFileOf (candidate);

            // Only an unpacked folder can serve as the sample folder, so packed libraries are
            // passed over. The first folder that fits ends the search.
            if (folder.exists() && ! folder.hasFileExtension ("qvlibrary") && folder.isDirectory())
            {
                relocateStateLibrary (*state, folder, samplePathFile);
                libraryMissing = false;
                break;
            }
        }
    }

    // The load is tried even when the library was not found. A successful one resets the unsaved
    // flag, since nothing has been edited yet, and records whether the library was missing.
    if (fileManager.loadStateFromXML (state, {}, {}, {}, name, samplePathFile, QVFileManager::LoadState::startupRestore))
    {
        if (fileManager.instrument != nullptr)
            fileManager.instrument->hasUnsavedChanges = false;

        fileManager.loadState.libraryMissingAtRestore = libraryMissing;
    }

    fileManager.presetFolder = fileManager.getSamplePath();
}

// Chooses what to show at startup. A stored host state takes precedence, and the default bundle is
// not considered when there is one, even if the embargo holds that state back.
void QVPresetState::loadInitialPreset()
{
    bool hasState;

    {
        const juce::ScopedLock sl (fileManager.stateLock);
        hasState = fileManager.ownedStateXml != nullptr;
    }

    if (hasState)
    {
        loadStateInformationAsNeeded();
        return;
    }

    const auto instrumentIsEmpty = fileManager.instrument == nullptr || fileManager.instrument->groups.isEmpty();

    // The default bundle is loaded only when it exists and would replace nothing: no preset
    // address is set and the instrument is absent or has no groups.
    if (fileManager.presetUrl.isEmpty() && fileManager.defaultInstrumentBundle.exists() && instrumentIsEmpty)
    {
        const juce::URL bundle (fileManager.defaultInstrumentBundle);
        fileManager.loadOrInstallBundle (bundle, bundle, false, false, QVFileManager::LoadState::startupRestore);
    }
}
