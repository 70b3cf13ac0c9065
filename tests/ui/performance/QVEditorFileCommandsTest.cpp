/*
 * Runs the editor's save, open, SFZ and drop commands against real files in a temporary folder,
 * with the file chooser answered by the test instead of a person. A test sets the fixture's
 * `answer`, runs a command, then checks both the recorded request and what changed: the preset's
 * URL, the recent files, the unsaved flag and the files on disk. `answer` holds until it is set
 * again, and requests pile up through a test, so a question asked when none was due shows as a
 * wrong count.
 */
#include "ui/performance/QVEditorFileCommands.h"

#include "QVScopedEnvironment.h"
#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "library/browser/QVChooseLibraryPresetModal.h"
#include "library/browser/QVChooseProductLibraryModal.h"
#include "loading/QVLibraryTestHelpers.h"
#include "ui/foundation/QVFileChooser.h"
#include "ui/foundation/QVSimpleMessageModal.h"
#include "ui/performance/QVAudioProcessorEditor.h"
#include "ui/performance/QVEditorTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Points the user's desktop at a folder of the test through the desktop's own folder list.
    class ScopedDesktopFolder
    {
    public:
        explicit ScopedDesktopFolder (const juce::File& desktop)
        {
            // The folder has to exist first: JUCE takes a listed desktop only if it is a
            // directory, and otherwise falls back to its default.
            desktop.createDirectory();
            list.getParentDirectory().createDirectory();
            // The entry is written relative to the home folder: with home at /h and the desktop at
            // /h/t/Test Desktop, it reads $HOME/t/Test Desktop. The quotes keep the space in the
            // name.
            list.replaceWithText ("XDG_DESKTOP_DIR=\"$HOME/" + desktop.getRelativePathFrom (qvtest::homeFolder()) + "\"\n");
        }

        // The list is deleted, not put back to earlier contents, so a later test does not inherit
        // a desktop inside a deleted temporary folder.
        ~ScopedDesktopFolder()  { list.deleteFile(); }

    private:
        juce::File list = qvtest::homeFolder().getChildFile (".config/user-dirs.dirs");
    };

    // The order of the members matters. The answerer comes before the processor and the editor, so
    // it is in place while they are built and until they are gone, and the editor is destroyed
    // before the processor it was opened on.
    struct EditorFileCommands : ::testing::Test
    {
        // The body runs once all members exist, so the editor is already open when the library
        // folder is set.
        EditorFileCommands()
        {
            files().sampleLibraryDirectory = folder / "Libraries";
            files().sampleLibraryDirectory.createDirectory();

            // The settings file outlives each test: start without the files others opened.
            files().getRecentFiles().clearRecentFiles();
        }

        QVFileManager& files()  { return processor.getFileManager(); }
        QVEditorFileCommands& commands()  { return editor->getFileCommands(); }

        // The newest entry is at index 0. With no entries an empty File comes back, so a
        // comparison with a real file fails instead of reading past the end.
        juce::File recentFront()
        {
            const auto& entries = files().getRecentFiles().getEntries();
            return entries.isEmpty() ? juce::File() : entries[0].url.getLocalFile();
        }

        // The chooser's questions, answered with `answer` (an empty File cancels).
        std::vector<QVFileChooser::Request> requests;
        juce::File answer;
        // `answer` is read when the question comes, not when the answerer is made, so a test can
        // change it between commands.
        QVFileChooser::ScopedAnswerer answerer { [this] (const QVFileChooser::Request& request)
        {
            requests.push_back (request);
            return answer;
        } };

        QVAudioProcessor processor;
        qvtest::TempFolder folder;
        qvtest::OpenEditor editor = qvtest::openEditor (processor);
    };
}

// `answer` stays empty, so both questions are cancelled. The first finds Pad taken and proposes
// Pad(2); the test then writes Pad(2) itself, and the second has to move on to Pad(3).
TEST_F (EditorFileCommands, AFilelessPresetIsProposedOnTheDesktopUnderTheFirstFreeName)
{
    const ScopedDesktopFolder desktop (folder / "Test Desktop");
    files().presetName = "Pad";
    qvtest::writePresetFile (folder / "Test Desktop/Pad.qvpreset");

    // Save without a file of its own asks as save-as does; cancelled, nothing is written.
    commands().savePreset();
    qvtest::writePresetFile (folder / "Test Desktop/Pad(2).qvpreset");
    commands().savePresetAs();

    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].start, folder / "Test Desktop/Pad(2).qvpreset");
    EXPECT_EQ (requests[1].start, folder / "Test Desktop/Pad(3).qvpreset");

    for (const auto& request : requests)
    {
        EXPECT_EQ (request.title, "Choose a preset file name...");
        EXPECT_EQ (request.filter, "*.qvpreset");
        EXPECT_TRUE (request.forSaving);
    }

    EXPECT_FALSE ((folder / "Test Desktop/Pad(3).qvpreset").exists());
    EXPECT_TRUE (files().presetUrl.isEmpty());
    EXPECT_TRUE (files().getRecentFiles().getEntries().isEmpty());
}

TEST_F (EditorFileCommands, SavingWritesInPlaceUnlessTheFileIsAProductAndEverySaveAndOpenIsRemembered)
{
    const auto library = folder / "Libraries/Strings";
    const auto product = qvtest::writePresetFile (library.getChildFile ("Violins.qvproduct"));
    // The text is a marker: if a save replaced this file, the later comparison would fail.
    const auto beside = qvtest::writeTextFile (library.getChildFile ("Violins.qvpreset"), "<Quorvantelisk>kept</Quorvantelisk>");

    // Opened through the open command: a file or a bundle folder may be chosen.
    answer = product;
    commands().showOpenPresetDialog();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Select a preset file...");
    EXPECT_EQ (requests[0].filter, "*.qvpreset;*.qvproduct;*.qvlibrary;*.qvbundle;*.zip");
    EXPECT_EQ (requests[0].selects, QVFileChooser::Selects::filesOrFolders);
    EXPECT_FALSE (requests[0].forSaving);
    ASSERT_EQ (files().presetUrl, juce::URL (product));
    EXPECT_EQ (recentFront(), product);

    // A product is never written over, nor is the preset file beside it replaced unasked.
    answer = juce::File();
    commands().savePreset();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[1].title, "Choose a preset file name...");
    // The proposal is the product's name with the preset extension, although that file exists:
    // unlike on the desktop, no number is added.
    EXPECT_EQ (requests[1].start, beside);
    EXPECT_EQ (beside.loadFileAsString(), "<Quorvantelisk>kept</Quorvantelisk>");

    // Saved under a new name, the preset is that file from now on, and saves go there unasked.
    answer = library.getChildFile ("Violins Mine.qvpreset");
    // The cancelled save left the product current, so this one asks again, as the third request.
    commands().savePreset();
    ASSERT_TRUE (answer.existsAsFile());
    EXPECT_EQ (files().presetUrl, juce::URL (answer));
    EXPECT_EQ (recentFront(), answer);

    answer.deleteFile();
    // A fresh test preset takes the saved file's place, so that the \r\n line ends looked for
    // below show that the last save wrote it.
    qvtest::writePresetFile (answer);
    commands().savePreset();
    // Still three: the open, the cancelled save and the named save. The last save asked nothing.
    EXPECT_EQ (requests.size(), 3u);
    EXPECT_TRUE (answer.loadFileAsString().contains ("\r\n"));
    // The product and the new preset; saving twice to one file adds no second entry, and the
    // cancelled save added none.
    EXPECT_EQ (files().getRecentFiles().getEntries().size(), 2);
}

TEST_F (EditorFileCommands, TheSfzCommandWritesThePresetDocumentAndMakesItCurrentOnlyOnceWritten)
{
    const auto preset = qvtest::writePresetFile (folder / "Kits/Drums.qvpreset");
    ASSERT_TRUE (files().loadLibraryOrPresetFromUrl (juce::URL (preset), false, false, QVFileManager::LoadState::userRequest).loaded);
    // Set by hand so that both outcomes show: the failed write must leave it true, the successful
    // one must clear it.
    processor.getInstrument().hasUnsavedChanges = true;

    // A place that cannot be written: nothing changes, and nothing is remembered.
    answer = qvtest::writeTextFile (folder / "a file").getChildFile ("Drums.sfz");
    commands().savePresetAsSfz();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Choose an SFZ file name...");
    EXPECT_EQ (requests[0].start, folder / "Kits/Drums.sfz");
    EXPECT_EQ (requests[0].filter, "*.sfz");
    EXPECT_TRUE (requests[0].forSaving);
    EXPECT_EQ (files().presetUrl, juce::URL (preset));
    EXPECT_EQ (files().presetName.getValue().toString(), "Drums");
    EXPECT_EQ (recentFront(), preset);
    EXPECT_TRUE (processor.getInstrument().hasUnsavedChanges);

    answer = folder / "Export/Drums Dev.sfz";
    answer.getParentDirectory().createDirectory();
    commands().savePresetAsSfz();
    ASSERT_TRUE (answer.existsAsFile());
    // Despite the .sfz name, the file holds the preset's XML document.
    EXPECT_TRUE (answer.loadFileAsString().contains ("<Quorvantelisk"));
    EXPECT_EQ (files().presetUrl, juce::URL (answer));
    EXPECT_EQ (files().presetName.getValue().toString(), "Drums Dev");
    EXPECT_EQ (recentFront(), answer);
    EXPECT_FALSE (processor.getInstrument().hasUnsavedChanges);
}

TEST_F (EditorFileCommands, ADropActsOnTheFirstFileItCanOpen)
{
    const auto notes = qvtest::writeTextFile (folder / "notes.txt");
    const auto preset = qvtest::writePresetFile (folder / "X.qvpreset");
    const auto mapping = qvtest::writeTextFile (folder / "white.kbm", "! white.kbm\n0\n0\n127\n60\n69\n440.0\n0\n");
    const auto bundle = folder / "Libraries/Organ.qvbundle";
    const auto bundlePreset = qvtest::writePresetFile (bundle.getChildFile ("Organ.qvpreset"));
    const auto bank = qvtest::writeTextFile (folder / "Banks/Piano.SF2");

    EXPECT_FALSE (QVEditorFileCommands::isInterestedInFileDrag ({ notes.getFullPathName() }));
    EXPECT_TRUE (QVEditorFileCommands::isInterestedInFileDrag ({ notes.getFullPathName(), bank.getFullPathName() }));
    EXPECT_TRUE (QVEditorFileCommands::isInterestedInFileDrag ({ (folder / "Libraries").getFullPathName() }));
    // This file is never written: interest in it is decided by its name, with the extension in any
    // case.
    EXPECT_TRUE (QVEditorFileCommands::isInterestedInFileDrag ({ (folder / "tuning.SCL").getFullPathName() }));

    // Text first: skipped, the preset after it opens.
    editor->filesDropped ({ notes.getFullPathName(), preset.getFullPathName() }, 10, 10);
    EXPECT_EQ (files().presetUrl, juce::URL (preset));

    // A mapping before a preset: only the mapping is taken.
    editor->filesDropped ({ mapping.getFullPathName(), bundlePreset.getFullPathName() }, 0, 0);
    // The preset dropped along with the mapping is ignored, so the current preset is still X.
    EXPECT_EQ (processor.getTuningManager().keyboardMappingFile, juce::URL (mapping));
    EXPECT_EQ (files().presetUrl, juce::URL (preset));

    // A folder opens as a bundle.
    editor->filesDropped ({ bundle.getFullPathName() }, 0, 0);
    EXPECT_EQ (files().presetUrl, juce::URL (bundlePreset));

    // An SF2 bank (the extension in any case) asks where its bundle goes, beside it.
    commands().filesDropped ({ bank.getFullPathName() });
    // One request in all: the drops before this asked nothing. The empty answer cancels, so no
    // bundle is made.
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Choose a .qvbundle directory name for the imported SF2...");
    EXPECT_EQ (requests[0].start, folder / "Banks/Piano.qvbundle");
    EXPECT_EQ (requests[0].filter, "*.qvbundle");
    EXPECT_TRUE (requests[0].forSaving);
    EXPECT_FALSE ((folder / "Banks/Piano.qvbundle").exists());

    // A mapping that does not parse is told, not thrown.
    const auto broken = qvtest::writeTextFile (folder / "broken.kbm", "not a mapping");
    commands().filesDropped ({ broken.getFullPathName() });
    EXPECT_NE (dynamic_cast<QVSimpleMessageModal*> (editor->getModalManager().getTopModal()), nullptr);
}

TEST_F (EditorFileCommands, TheFileManagersChoicesOpenInTheEditorInPlaceOfOtherDialogs)
{
    auto& manager = editor->getModalManager();
    // With a message already open, a count of one after each choice shows that the new dialog
    // replaced the old one instead of stacking on it.
    manager.showMessage ("in the way");

    const auto preset = qvtest::writePresetFile (folder / "Libraries/Keys/Piano.qvpreset");
    files().getDelegate().choosePreset ({ juce::URL (preset) }, juce::URL (folder / "Libraries/Keys"));
    ASSERT_EQ (manager.getNumModals(), 1);
    EXPECT_NE (dynamic_cast<QVChooseLibraryPresetModal*> (manager.getTopModal()), nullptr);
    EXPECT_EQ (manager.getTopModal()->getBounds().getWidth(), 320);
    EXPECT_EQ (manager.getTopModal()->getBounds().getHeight(), 300);

    files().getDelegate().chooseProductLibrary ({ QVSampleLibraryRecord() });
    ASSERT_EQ (manager.getNumModals(), 1);
    EXPECT_NE (dynamic_cast<QVChooseProductLibraryModal*> (manager.getTopModal()), nullptr);
    EXPECT_EQ (manager.getTopModal()->getBounds().getWidth(), 320);
    EXPECT_EQ (manager.getTopModal()->getBounds().getHeight(), 300);
}
