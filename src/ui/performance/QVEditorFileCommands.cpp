/*
 * Turns the user's save, open and drop actions into calls on the processor's file manager, tuning
 * manager or the SF2 importer. A save that needs a name proposes a file, asks the user and hands
 * over the answer; an empty file as the answer means the user backed out, and nothing happens.
 * Dropped files are sorted by extension, and the same test decides whether a drag is accepted and
 * which file is taken. Work that can outlast the editor reaches the file manager directly and does
 * not refer back to this object.
 */
#include "ui/performance/QVEditorFileCommands.h"

#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVFileManager.h"
#include "engine/processor/QVTuningManager.h"
#include "engine/processor/QVScalaTuning.h"
#include "importers/QVSf2Import.h"
#include "library/browser/QVChooseLibraryPresetModal.h"
#include "library/browser/QVChooseProductLibraryModal.h"
#include "ui/foundation/QVFileChooser.h"
#include "ui/foundation/QVModalManager.h"

namespace
{
    // What a drop opens through the file manager, besides folders.
    const juce::StringArray& openableExtensions()
    {
        // Entries are lower case without a dot, the form extensionOf returns. The tuning types kbm
        // and scl are left out because filesDropped sends them to the tuning manager.
        static const juce::StringArray extensions { "qvpreset", "qvlibrary", "qvbundle", "qvproduct", "zip", "exs", "sfz", "sf2" };
        return extensions;
    }

    juce::String extensionOf (const juce::File& file)
    {
        // "Bank.SF2" gives "sf2", so case does not matter; a name without an extension gives an
        // empty string, which matches no entry.
        return file.getFileExtension().fromFirstOccurrenceOf (".", false, false).toLowerCase();
    }

    bool dropCanOpen (const juce::File& file)
    {
        const auto extension = extensionOf (file);
        return openableExtensions().contains (extension) || extension == "kbm" || extension == "scl" || file.isDirectory();
    }

    // The current preset's local file; none when the preset has no file of its own.
    juce::File currentPresetFile (const QVFileManager& fileManager)
    {
        // An empty File stands for "none" here, and both proposeFile and savePreset rely on that.
        const auto& url = fileManager.presetUrl;
        return (! url.isEmpty() && url.isLocalFile()) ? url.getLocalFile() : juce::File();
    }

    juce::File askToSave (const juce::String& title, const juce::File& proposal, const juce::String& filter)
    {
        QVFileChooser::Request request;
        request.title = title;
        request.start = proposal;
        request.filter = filter;
        request.forSaving = true;
        return QVFileChooser::ask (request);
    }
}

QVEditorFileCommands::QVEditorFileCommands (QVScreenOwner& owner, QVModalManager& dialogs)
    : processor (owner), modalManager (dialogs)
{
}

juce::File QVEditorFileCommands::proposeFile (const juce::File& beside, const juce::String& name, const juce::String& extension)
{
    // A file whose folder still exists is proposed under its own name with the new extension, and
    // `name` is ignored: "Pad.qvpreset" saved as ".sfz" proposes "Pad.sfz" in the same folder.
    // That proposal may name an existing file; only the desktop fallback below looks for a free
    // name.
    if (beside != juce::File() && beside.getParentDirectory().isDirectory())
        return beside.withFileExtension (extension);

    auto legalName = juce::File::createLegalFileName (name.trim());

    // A preset without a name still gets a visible file rather than a hidden ".qvpreset".
    if (legalName.isEmpty())
        legalName = "Untitled";

    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getNonexistentChildFile (legalName, extension, true);
}

//==============================================================================
void QVEditorFileCommands::savePreset()
{
    auto& fileManager = processor.getFileManager();

    // This comes first because a preset that must be saved under a new name may still have a file
    // on disk, which the branch below would overwrite without asking.
    if (fileManager.requiresSaveAs())
    {
        savePresetAs();
        return;
    }

    // The extension is swapped before the check, so a preset loaded from "Piano.sfz" is written
    // straight to "Piano.qvpreset" if that file already exists, and otherwise goes through the
    // save dialog. With no local file the path stays empty, the check fails and the dialog opens
    // too.
    if (const auto file = currentPresetFile (fileManager).withFileExtension (".qvpreset"); file.existsAsFile())
        fileManager.savePresetToFile (file);
    else
        savePresetAs();
}

void QVEditorFileCommands::savePresetAs()
{
    auto& fileManager = processor.getFileManager();
    const auto proposal = proposeFile (currentPresetFile (fileManager), fileManager.presetName.getValue().toString(), ".qvpreset");
    const auto chosen = askToSave ("Choose a preset file name...", proposal, "*.qvpreset");

    if (chosen != juce::File())
        fileManager.savePresetToFile (chosen);
}

void QVEditorFileCommands::showOpenPresetDialog()
{
    // Bundles are folders: the chooser lets a folder be picked as well as a file.
    QVFileChooser::Request request;
    request.title = "Select a preset file...";
    request.filter = "*.qvpreset;*.qvproduct;*.qvlibrary;*.qvbundle;*.zip";
    request.selects = QVFileChooser::Selects::filesOrFolders;

    const auto chosen = QVFileChooser::ask (request);

    // The arguments match those used for a dropped file or folder, so both ways of opening should
    // be kept in step.
    if (chosen != juce::File())
        processor.getFileManager().loadLibraryOrPresetFromUrl (juce::URL (chosen), true, false, QVFileManager::LoadState::userRequest);
}

void QVEditorFileCommands::savePresetAsSfz()
{
    auto& fileManager = processor.getFileManager();
    // The proposal sits beside the preset's own file with only the extension changed, so the SFZ
    // does not take the preset's name on disk.
    const auto proposal = proposeFile (currentPresetFile (fileManager), fileManager.presetName.getValue().toString(), ".sfz");
    const auto chosen = askToSave ("Choose an SFZ file name...", proposal, "*.sfz");

    if (chosen != juce::File())
        fileManager.savePresetDocumentAs (chosen);
}

//==============================================================================
void QVEditorFileCommands::showChooseLibraryPresetModal (const juce::Array<juce::URL>& presetUrls, const juce::URL& libraryUrl)
{
    modalManager.showModal (std::make_shared<QVChooseLibraryPresetModal> (processor, presetUrls, libraryUrl), 320, 300, false);
}

void QVEditorFileCommands::showChooseProductLibraryModal (const juce::Array<QVSampleLibraryRecord>& libraries)
{
    modalManager.showModal (std::make_shared<QVChooseProductLibraryModal> (processor, libraries), 320, 300, false);
}

//==============================================================================
bool QVEditorFileCommands::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One file that can be opened is enough to accept the whole drag; filesDropped skips the
    // others.
    for (const auto& path : files)
        if (dropCanOpen (juce::File (path)))
            return true;

    return false;
}

void QVEditorFileCommands::filesDropped (const juce::StringArray& files)
{
    for (const auto& path : files)
    {
        const juce::File file (path);

        // Unsuitable files are passed over rather than ending the search: dropping "notes.txt",
        // "Pad.sfz" and "Bass.sfz" opens "Pad.sfz".
        if (! dropCanOpen (file))
            continue;

        const auto extension = extensionOf (file);

        // A folder opens as a bundle or library whatever its name ends in.
        if (file.isDirectory())
            processor.getFileManager().loadLibraryOrPresetFromUrl (juce::URL (file), true, false, QVFileManager::LoadState::userRequest);
        else if (extension == "kbm" || extension == "scl")
            loadTuningFile (file, extension == "scl");
        else if (extension == "sf2")
            importSf2AsBundle (file);
        else
            processor.getFileManager().loadLibraryOrPresetFromUrl (juce::URL (file), true, false, QVFileManager::LoadState::userRequest);

        // The first match ends the drop whatever came of it, so a tuning file that fails to load
        // or an SF2 import the user cancels does not move on to the next file.
        return;
    }
}

void QVEditorFileCommands::loadTuningFile (const juce::File& file, bool scale)
{
    try
    {
        auto& tuning = processor.getTuningManager();

        if (scale)
            tuning.loadScaleFile (juce::URL (file));
        else
            tuning.loadKeyboardMappingFile (juce::URL (file));
    }
    catch (const Tunings::TuningError& error)
    {
        // Only tuning errors end here, as a message whose prefix tells which kind of file failed;
        // any other exception passes on to the caller.
        modalManager.showMessage ((scale ? "Scale error: " : "Keyboard Mapping error: ") + juce::String (error.what()));
    }
}

void QVEditorFileCommands::importSf2AsBundle (const juce::File& sf2File)
{
    // "Strings.sf2" proposes "Strings.qvbundle" in the same folder; the bank's bare name matters
    // only if the proposal falls back to the desktop.
    const auto proposal = proposeFile (sf2File, sf2File.getFileNameWithoutExtension(), ".qvbundle");
    const auto bundle = askToSave ("Choose a .qvbundle directory name for the imported SF2...", proposal, "*.qvbundle");

    if (bundle == juce::File())
        return;

    // The file manager lives as long as the processor, which outlives every answer.
    auto* fileManager = &processor.getFileManager();

    // The callbacks capture the file manager's pointer by value and never `this`, because the
    // editor that owns this object may be closed while the import still runs.
    QVSf2BundleImportCallbacks callbacks;
    callbacks.showMessage = [fileManager] (const juce::String& message, int width, int height)
    {
        // The delegate is fetched on each call rather than captured, so a message goes to
        // whichever one the file manager has at that moment.
        fileManager->getDelegate().showMessage (message, width, height);
    };
    callbacks.askYesNo = [fileManager] (const juce::String& question, const juce::String& yes, const juce::String& no,
                                        std::function<void (bool)> answer)
    {
        fileManager->getDelegate().askYesNo (question, yes, no, std::move (answer), 320, 150, true);
    };
    callbacks.openBundle = [fileManager] (const juce::File& folder)
    {
        // The first flag is false here, unlike for files the user opens or drops.
        fileManager->loadLibraryOrPresetFromUrl (juce::URL (folder), false, false, QVFileManager::LoadState::userRequest);
    };

    // A bank may hold a thousand samples and more: they are written behind the loading
    // dialog, the window answering and the current preset playing on meanwhile.
    callbacks.runInBackground = [fileManager] (const juce::String& name, QVImportWork work)
    {
        fileManager->runImportInBackground (name, std::move (work));
    };

    // Nothing is returned or checked here: what the import has to say, ask or open comes through
    // the callbacks.
    importSf2ToBundle (sf2File, bundle, callbacks);
}
