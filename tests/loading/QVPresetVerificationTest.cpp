/*
 * Tests what follows the loading of a preset: its verification, and the choice of the next and
 * previous preset. For verification, a recording delegate stands in for the user interface; it
 * notes requests as text and keeps the last dialog so that a test can click it. A preset has to be
 * opened and fully loaded before it is verified, since verification does nothing earlier. For
 * navigation, a second fixture fills the search index of the database, and neighbours are then
 * expected from the related list, the index or the menus of libraries.
 */
#include "loading/QVPresetLoadingTestHelpers.h"
#include "library/database/QVDatabaseTestHelpers.h"
#include "loading/QVLibraryTestHelpers.h"
#include "loading/QVMissingLibraryRestore.h"
#include "ui/foundation/QVMinVersionModal.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/loading/QVFindMissingSampleLibraryModal.h"

#include <functional>

namespace
{
    // Records what verification asks of the user; questions stay unanswered until the
    // test answers them.
    class VerificationDelegate : public QVFileManagerHeadlessDelegate
    {
    public:
        void askYesNo (const juce::String& question, const juce::String& yesText, const juce::String& noText,
                       std::function<void (bool)> callback, int width, int height, bool keepOthersOpen) override
        {
            // Buttons, size and stacking go into the same line as the question, so one string
            // comparison covers the whole request.
            questions.add (question + " [" + yesText + "/" + noText + " " + juce::String (width) + "x" + juce::String (height)
                           + (keepOthersOpen ? " on top]" : "]"));
            // Only the newest callback is kept; another question would replace it.
            answer = std::move (callback);
        }

        void showMessage (const juce::String& message, int width, int height) override
        {
            messages.add (message + " [" + juce::String (width) + "x" + juce::String (height) + "]");
        }

        void showSampleLoadingDialog (bool reset) override
        {
            // Notes just the flag, so the length of the list is the number of times the dialog was
            // asked for.
            sampleDialogs.add (reset ? "reset" : "keep");
        }

        void showVersionCheck (std::shared_ptr<QVModal> dialog, int width, int height, bool keepOthersOpen) override
        {
            versionChecks.add (juce::String (width) + "x" + juce::String (height) + (keepOthersOpen ? " on top" : ""));
            // Keeps the dialog alive after the call, as no window does so here. A request for a
            // missing library dialog uses the same field, so tests check the kind with
            // dynamic_cast.
            lastDialog = std::move (dialog);
        }

        void showMissingLibrary (std::shared_ptr<QVModal> dialog, int width, int height, bool keepOthersOpen) override
        {
            missingLibraries.add (juce::String (width) + "x" + juce::String (height) + (keepOthersOpen ? " on top" : ""));
            lastDialog = std::move (dialog);
        }

        juce::StringArray questions, messages, sampleDialogs, versionChecks, missingLibraries;
        std::function<void (bool)> answer;
        std::shared_ptr<QVModal> lastDialog;
    };

    class QVPresetVerificationTest : public qvtest::PresetLoadingFixture
    {
    protected:
        // Replaces the base version without calling it, because that would install the headless
        // delegate instead of the recorder.
        void SetUp() override
        {
            fileManager.setDelegate (&recorder);
        }

        // The file manager's timer verifies a preset whose samples loaded before its next
        // tick; otherwise the editor does it once loading is over, as done here.
        void verifyOnce()
        {
            // Gives the timer 250 ms to verify by itself. The flag is then checked so that
            // verification does not run twice, which would record its dialogs twice.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (250);

            if (! fileManager.loadState.verificationRan)
                fileManager.verifyPreset (true);
        }

        // A failed ASSERT here leaves only this helper, not the test that called it. Each call
        // overwrites the same file, so a test can run several presets in turn.
        void loadAndVerify (const juce::String& text)
        {
            ASSERT_TRUE (open (writePreset ("Checked.qvpreset", text)).loaded);
            ASSERT_TRUE (waitForLoad());
            verifyOnce();
        }

        // Destroyed before the file manager in the base class, so the base TearDown() has to
        // detach it from there first.
        VerificationDelegate recorder;
    };
}

TEST_F (QVPresetVerificationTest, NothingHappensBeforeAPresetHasLoaded)
{
    // No preset was opened, so the call must neither set the flag nor ask for anything.
    fileManager.verifyPreset (true);

    EXPECT_FALSE (fileManager.loadState.verificationRan.load());
    EXPECT_TRUE (recorder.questions.isEmpty() && recorder.messages.isEmpty() && recorder.sampleDialogs.isEmpty());
}

TEST_F (QVPresetVerificationTest, ANewerMinimumVersionAsksFirstThenTheSamplesAreChecked)
{
    // 1.39.0 is newer than the running version, while the next test uses 1.38.0 as one that raises
    // no notice. The missing sample is there to show that its dialog waits for the answer.
    loadAndVerify ("<Quorvantelisk minVersion=\"1.39.0\"><groups><group>"
                   "<sample path=\"missing.wav\"/></group></groups></Quorvantelisk>");

    ASSERT_EQ (juce::StringArray ({ "350x160 on top" }), recorder.versionChecks);
    // A plain pointer into recorder.lastDialog, valid as long as no other dialog replaces it
    // there.
    auto* notice = dynamic_cast<QVMinVersionModal*> (recorder.lastDialog.get());
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (notice->getLine (1).getText(), "Quorvantelisk version 1.39.0 or later.");
    EXPECT_TRUE (fileManager.loadState.verificationRan.load());
    // Verification counts as complete while the notice is still unanswered, so this flag does not
    // say that the samples were checked.
    EXPECT_TRUE (fileManager.loadState.verificationComplete.load());
    EXPECT_TRUE (fileManager.loadState.minVersionChecked.load());
    EXPECT_TRUE (recorder.sampleDialogs.isEmpty() && recorder.questions.isEmpty());

    // A click outside closes the notice without going on.
    QVModalManager manager;
    manager.setBounds (0, 0, 812, 375);
    manager.showModal (recorder.lastDialog, 350, 160, true);
    qvtest::clickBackdrop (manager);
    EXPECT_TRUE (notice->isClosed());
    EXPECT_TRUE (recorder.sampleDialogs.isEmpty());

    // "Ignore" goes on with the sample check, which finds the missing sample.
    qvtest::clickAndDispatch (notice->getIgnoreButton());
    // The notice was already closed by the click outside, but lastDialog keeps it alive, so its
    // button still works.
    EXPECT_EQ (juce::StringArray ({ "reset" }), recorder.sampleDialogs);
    // Going on must not bring up the version notice a second time.
    EXPECT_EQ (1, recorder.versionChecks.size());
}

TEST_F (QVPresetVerificationTest, OutcomesOfTheSampleCheck)
{
    // Written before any case is loaded, so that a sample dialog can only come from absent.wav.
    qvtest::writeSineWav (folder / "present.wav", 440.0, 0.1);

    struct Case
    {
        const char* name;
        juce::String preset;
        int sampleDialogs;
    };

    const Case cases[] = {
        { "current minimum version, every sample present",
          "<Quorvantelisk minVersion=\"1.38.0\"><groups><group><sample path=\"present.wav\"/></group></groups></Quorvantelisk>", 0 },
        { "no minimum version, no samples", "<Quorvantelisk/>", 0 },
        { "a missing sample", qvtest::presetWithZones ({ "present.wav", "absent.wav" }), 1 },
    };

    for (const auto& c : cases)
    {
        // The recorder is shared by all cases. Only this list needs clearing, since the other two
        // are expected to stay empty throughout.
        recorder.sampleDialogs.clear();
        loadAndVerify (c.preset);

        EXPECT_TRUE (recorder.questions.isEmpty() && recorder.versionChecks.isEmpty()) << c.name;
        EXPECT_EQ (c.sampleDialogs, recorder.sampleDialogs.size()) << c.name;
        EXPECT_TRUE (fileManager.loadState.verificationRan.load()) << c.name;
        EXPECT_TRUE (fileManager.loadState.verificationComplete.load()) << c.name;
    }
}

TEST_F (QVPresetVerificationTest, ALibraryMissingAtARestoreGetsItsOwnMessage)
{
    qvtest::restoreStateWithMissingLibrary (*processor, folder.get());
    ASSERT_TRUE (waitForLoad());
    // This flag is what sets the case apart from a preset that merely lacks some samples.
    EXPECT_TRUE (fileManager.loadState.libraryMissingAtRestore.load());
    verifyOnce();

    EXPECT_EQ (juce::StringArray ({ "320x250 on top" }), recorder.missingLibraries);
    auto* dialog = dynamic_cast<QVFindMissingSampleLibraryModal*> (recorder.lastDialog.get());
    ASSERT_NE (dialog, nullptr);
    // The library's name has to stand on a line of its own in the message.
    EXPECT_TRUE (dialog->getMessageLabel().getText().contains ("\nGrand.qvbundle\n"));
    // The dialog for the missing library takes the place of the general sample dialog; the user
    // must not get both.
    EXPECT_TRUE (recorder.messages.isEmpty() && recorder.sampleDialogs.isEmpty());
    EXPECT_TRUE (fileManager.loadState.verificationComplete.load());
}

//==============================================================================
namespace
{
    class QVPresetNavigationTest : public qvtest::PresetLoadingFixture
    {
    protected:
        void SetUp() override
        {
            PresetLoadingFixture::SetUp();
            // The index can only be filled once the database is open. A failure here also keeps
            // the test body from running.
            ASSERT_TRUE (processor->getDatabase().openDatabase());

            for (auto name : { "Alpha", "Bravo", "Charlie" })
            {
                // The index entries are Alpha, Bravo and Charlie in path order, so Bravo has a
                // neighbour on each side and the others have one.
                auto file = writePreset (juce::String (name) + ".qvpreset", "<Quorvantelisk/>");
                processor->getDatabase().addToSearchIndex (file, file, name, QVDatabase::presetKind);
            }

            // Outside the index.
            writePreset ("Elsewhere/Xray.qvpreset", "<Quorvantelisk/>");
            // These two exist on disk but not in the index, so they can only turn up as neighbours
            // through the related list.
            writePreset ("Elsewhere/Yankee.qvpreset", "<Quorvantelisk/>");
        }

        void TearDown() override
        {
            // The order matters: the base class still uses the file manager, which belongs to the
            // processor. The processor then has to go before the database files are deleted.
            PresetLoadingFixture::TearDown();
            processor.reset();
            qvtest::deleteDatabaseFiles();
        }

        juce::URL url (const juce::String& relativePath)  { return juce::URL (folder / relativePath); }

        juce::String shortName (const juce::URL& target)
        {
            // Gives a missing neighbour a readable text, so it can be compared like a name.
            return target.isEmpty() ? juce::String ("<none>") : target.getLocalFile().getFileNameWithoutExtension();
        }
    };
}

TEST_F (QVPresetNavigationTest, NeighboursComeFromTheRelatedListThenTheSearchIndex)
{
    ASSERT_TRUE (open (folder / "Bravo.qvpreset").loaded);
    ASSERT_TRUE (waitForLoad());

    // A loose preset has no related list: both neighbours come from the index.
    EXPECT_EQ ("Charlie", shortName (fileManager.nextPresetUrl));
    EXPECT_EQ ("Alpha", shortName (fileManager.previousPresetUrl));

    struct Case
    {
        juce::StringArray related;
        const char* previous;
        const char* next;
    };

    // Each side is decided separately. In the first case Xray stands before Bravo in the list, but
    // nothing follows, so the next preset is Charlie from the index. Gone.qvpreset was never
    // written, so the last case falls back to the index as well.
    const Case cases[] = {
        { { "Elsewhere/Xray.qvpreset", "Bravo.qvpreset" }, "Xray", "Charlie" },     // last in the list
        { { "Bravo.qvpreset", "Elsewhere/Yankee.qvpreset" }, "Alpha", "Yankee" },   // first in the list
        { { "Elsewhere/Xray.qvpreset", "Bravo.qvpreset", "Elsewhere/Yankee.qvpreset" }, "Xray", "Yankee" },
        { { "Elsewhere/Xray.qvpreset", "Elsewhere/Yankee.qvpreset" }, "Alpha", "Charlie" },   // not in the list
        { { "Bravo.qvpreset", "Elsewhere/Gone.qvpreset" }, "Alpha", "Charlie" },    // a vanished neighbour
    };

    for (const auto& c : cases)
    {
        fileManager.relatedPresets.clear();

        for (const auto& path : c.related)
            fileManager.relatedPresets.add (url (path));

        // Each call updates its own URL only, so both are needed after the list has changed.
        fileManager.findNextPreset();
        fileManager.findPreviousPreset();

        EXPECT_EQ (c.next, shortName (fileManager.nextPresetUrl)) << c.related.joinIntoString (", ");
        EXPECT_EQ (c.previous, shortName (fileManager.previousPresetUrl)) << c.related.joinIntoString (", ");
    }

    // The ends of the index have no neighbour beyond them.
    ASSERT_TRUE (open (folder / "Charlie.qvpreset").loaded);
    ASSERT_TRUE (waitForLoad());
    // Charlie is the last entry of the index; the search must end there and not wrap round to
    // Alpha.
    EXPECT_EQ ("<none>", shortName (fileManager.nextPresetUrl));
    EXPECT_EQ ("Bravo", shortName (fileManager.previousPresetUrl));
}

TEST_F (QVPresetNavigationTest, LoadingByIndexStaysInsideTheList)
{
    // With nothing loaded yet, no product may count as the current one.
    EXPECT_FALSE (fileManager.isCurrentlyLoadedProduct ("1"));

    fileManager.relatedPresets = { url ("Alpha.qvpreset"), url ("Charlie.qvpreset") };

    // With two entries the valid indices are 0 and 1, so 2 is just past the end and must leave the
    // current preset alone.
    fileManager.loadLibraryPresetAtIndex (2);
    EXPECT_TRUE (fileManager.presetUrl.isEmpty());

    fileManager.loadLibraryPresetAtIndex (1);
    // The URL is expected to be set as soon as the call returns, before the load has ended.
    EXPECT_EQ (url ("Charlie.qvpreset"), fileManager.presetUrl);
    // Loading from the list must not empty it, or the position of the current preset could no
    // longer be found.
    EXPECT_EQ (2, fileManager.relatedPresets.size());
    EXPECT_EQ (1, fileManager.indexOfCurrentPreset());
    EXPECT_TRUE (waitForLoad());
}

TEST_F (QVPresetNavigationTest, LibrariesWithMenusAreSteppedOverInMenuOrder)
{
    auto& database = processor->getDatabase();

    // Two libraries whose menus list their presets (in a sub-menu, which keeps its order)
    // out of path order.
    auto makeLibrary = [&] (const juce::String& name, const juce::StringArray& menuOrder)
    {
        const auto library = folder / ("Libs/" + name);
        juce::String menu;

        for (const auto& preset : menuOrder)
            menu << "<preset file=\"" << preset << ".qvpreset\"/>";

        qvtest::writeTextFile (library.getChildFile ("QVLibraryInfo.xml"),
                               "<QuorvanteliskLibraryInfo name=\"" + name + "\"><presetMenu><menu name=\"All\">" + menu
                                   + "</menu></presetMenu></QuorvanteliskLibraryInfo>");

        const auto libraryId = database.addSampleLibrary (name, juce::URL (library), {}, {}, {}, QVVersion (1, 0, 0));
        EXPECT_GE (libraryId, 1);

        // Each preset is registered twice: under its library, which ties it to that library's
        // menu, and in the search index, which supplies the path order.
        for (const auto& preset : menuOrder)
        {
            const auto file = qvtest::writePresetFile (library.getChildFile (preset + ".qvpreset"));
            database.addOrUpdatePreset (preset, juce::URL (file), libraryId, {}, {});
            database.addToSearchIndex (file, file, preset, QVDatabase::presetKind);
        }
    };

    // In path order the index runs One, Two, Cello, Violin, the reverse of each menu. Forward from
    // Two the index reaches Cello, yet Violin is expected because it opens the menu of "B
    // Strings". Back from Cello it reaches Two, yet One is expected because it closes the menu of
    // "A Keys".
    makeLibrary ("A Keys", { "Two", "One" });
    makeLibrary ("B Strings", { "Violin", "Cello" });

    const auto from = [this] (const juce::String& path) { return juce::URL (folder / ("Libs/" + path)); };

    const auto adjacent = [&] (const juce::String& path, bool next)
    {
        // Relative to the test folder, so the expected paths do not depend on where the temporary
        // folder lies.
        return fileManager.findAdjacentPreset (from (path), next).getRelativePathFrom (folder.get());
    };

    // Forward: past the rest of "A Keys" to the first entry of "B Strings"' menu.
    EXPECT_EQ ("Libs/B Strings/Violin.qvpreset", adjacent ("A Keys/Two.qvpreset", true));
    // Back: to the last entry of "A Keys"' menu.
    EXPECT_EQ ("Libs/A Keys/One.qvpreset", adjacent ("B Strings/Cello.qvpreset", false));
    // Before the first library lies a loose preset of no library: it is taken as it is.
    EXPECT_EQ ("Charlie.qvpreset", adjacent ("A Keys/One.qvpreset", false));
    // Without a starting preset there is no neighbour, and an empty file is returned.
    EXPECT_EQ (juce::File(), fileManager.findAdjacentPreset ({}, true));
}
