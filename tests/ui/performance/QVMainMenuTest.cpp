/*
 * Tests the performance menu without popping it up: the menu is built, read as plain lines, and
 * driven by passing an item's id to the screen's result handler. The helpers turn a
 * juce::PopupMenu into lines and names, and the fixture supplies a processor without favourites or
 * recent files and an open editor. A typical test calls rebuilt(), finds an item by its text,
 * calls choose() and then checks the processor, the settings, the modals or the menu again.
 * Commands rebuild the menu, so references into it are good only until the next choose() or
 * rebuilt().
 */
#include "ui/performance/QVMainMenu.h"

#include "plugin/preferences/QVPerInstrumentUserSettingsModal.h"
#include "plugin/preferences/QVPreferencesModal.h"
#include "library/database/QVDatabase.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "shared/QVIdentifiers.h"
#include "QVMessagePump.h"
#include "QVScopedEnvironment.h"
#include "ui/foundation/QVEngineStatusModal.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVSimpleMessageModal.h"
#include "ui/performance/QVAudioProcessorEditor.h"
#include "ui/performance/QVEditorTestHelpers.h"
#include "ui/performance/QVMainMenuCommands.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    // A flat copy of what the tests compare about one menu item. The text and the flags are the
    // line's own, but subMenu is borrowed from the menu that was read and dangles once that menu
    // is gone.
    struct Line
    {
        juce::String text;
        int id = 0;
        bool enabled = true, ticked = false, separator = false;
        const juce::PopupMenu* subMenu = nullptr;
    };

    // Reads one level only: the iterator does not descend unless asked to, so the items of a
    // sub-menu are reached through the subMenu pointer of their line.
    std::vector<Line> linesOf (const juce::PopupMenu& menu)
    {
        std::vector<Line> lines;

        for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        {
            const auto& item = items.getItem();
            lines.push_back ({ item.text, item.itemID, item.isEnabled, item.isTicked, item.isSeparator, item.subMenu.get() });
        }

        return lines;
    }

    // Separators become "---", so that one comparison checks names, order and grouping together.
    juce::StringArray textsOf (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;

        for (const auto& line : linesOf (menu))
            texts.add (line.separator ? "---" : line.text);

        return texts;
    }

    // Finds a sub-menu by the name of the item that opens it. An item with the right name but no
    // sub-menu does not match. The result is a reference into the given menu, not a copy.
    const juce::PopupMenu& subMenu (const juce::PopupMenu& menu, const juce::String& name)
    {
        for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
            if (items.getItem().text == name && items.getItem().subMenu != nullptr)
                return *items.getItem().subMenu;

        // Static, because the function returns a reference, which must outlive the call even when
        // nothing was found.
        static juce::PopupMenu missing;
        // ADD_FAILURE records the failure without leaving the test, so the caller goes on with an
        // empty menu instead of crashing.
        ADD_FAILURE() << "no sub-menu " << name;
        return missing;
    }

    // Returns the first item with exactly this text. If there is none the test is marked as failed
    // and the caller gets a default line, whose id is 0.
    Line lineNamed (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (const auto& line : linesOf (menu))
            if (line.text == text)
                return line;

        ADD_FAILURE() << "no item " << text;
        return {};
    }

    // A preset of one sine zone with four knobs and a label on its first tab.
    constexpr const char* knobsUi = R"(<ui width="812" height="375"><tab name="main">
        <label text="Title"/>
        <labeled-knob label="Cutoff"/>
        <labeled-knob parameterName="Resonance"/>
        <labeledKnob label=""/>
        <control/>
      </tab></ui>)";

    // Opens an editor on the base fixture's processor and offers shortcuts for loading presets,
    // rebuilding the menu and choosing from it.
    struct MainMenuFixture : qvtest::PresetLoadingFixture
    {
        void SetUp() override
        {
            // The base class goes first, since the folder, the file manager and the processor used
            // below come from it.
            PresetLoadingFixture::SetUp();
            sine = qvtest::writeSineWav (folder / "Samples/sine.wav", 440.0, 0.1);

            // The settings file and the database are shared by every test of the run: start
            // without recent files and favourites.
            fileManager.getRecentFiles().clearRecentFiles();
            auto& database = processor->getDatabase();

            // There is only a toggle, no call that clears. It works here because the rows listed
            // are exactly those that are favourites now, so one toggle turns each of them off.
            for (const auto& row : database.getFavoriteSampleLibraries())
                database.toggleSampleLibraryFavorite (row.sample_library_id);

            for (const auto& row : database.getFavoritePresets())
                database.togglePresetFavorite (row.preset_id);

            // Opened last, so that the editor starts from the emptied lists.
            editor = qvtest::openEditor (*processor);
        }

        void TearDown() override
        {
            // The editor was opened on the processor, so it has to go before the base class takes
            // down its own part.
            editor.reset();

            // The settings file outlives the test: a default window size stored here would
            // scale every editor the later tests of the run open.
            if (auto* settings = processor->getUserSettings())
                settings->removeValue ("defaultWindowScale");

            PresetLoadingFixture::TearDown();
        }

        // Writes and opens a new preset with the given interface, then waits until it is loaded.
        // The files are named menu-1, menu-2 and so on, so two loads in one test count as two
        // recent files. A failed ASSERT leaves only this helper, not the test that called it.
        void load (const juce::String& ui)
        {
            auto preset = writePreset ("menu-" + juce::String (++presets) + ".qvpreset",
                                       qvtest::presetWithZones ({ sine.getFullPathName() }, ui));
            open (preset);
            ASSERT_TRUE (waitForLoad());
            // The end of the load is not enough: messages posted by then still have to be
            // delivered before the screen and the menu are looked at.
            qvtest::dispatchPosted();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        QVMainViewScreen& screen()         { return editor->getMainViewScreen(); }
        // Rebuilds before reading, so the menu reflects changes made behind its back, such as a
        // deleted folder or a new editor size.
        const juce::PopupMenu& rebuilt()   { screen().rebuildMainMenu(); return screen().getMainMenu().getMenu(); }

        // Maps the next controller to the target, as a controller message does while learning.
        void learn (juce::ValueTree target, QVAudioProcessor::MidiLearnType type, int controller)
        {
            // The order matters: the target has to be armed before a controller is reported, as
            // the report itself does not name a target.
            processor->startMidiLearn (target, type);
            processor->midiControllerLearned (1, controller, 64);
        }

        // Acts as if the user had picked the item with this text. The id is read out of the menu
        // before the handler runs, so it does not matter that the command may replace the very
        // menu that was passed in.
        void choose (const juce::PopupMenu& menu, const juce::String& text)
        {
            screen().handleMainMenuResult (lineNamed (menu, text).id);
        }

        juce::File sine;
        qvtest::OpenEditor editor;
        // Counts the presets written by load(), which keeps their file names distinct within a
        // test.
        int presets = 0;
    };
}

TEST_F (MainMenuFixture, TopLevelOrderRecentFilesAndTheEmptyFavoritesExplanation)
{
    const auto& menu = rebuilt();

    EXPECT_EQ (textsOf (menu), juce::StringArray ({ "Load...", "Open .qvbundle Folder...", "Load Recent", "Favorites", "Reload",
                                                    "Browse Presets...", "Open Samples Directory...", "Rescan Samples Folder", "---",
                                                    "Login...", "---",
                                                    "MIDI Learn", "MIDI Input Settings...", "Tuning Settings", "Window Size",
                                                    "Preferences...", "About...", "---", "Developer Tools" }));
    // A popup returns 0 when it is dismissed without a choice, so an item that can be chosen needs
    // an id other than 0.
    EXPECT_EQ (lineNamed (menu, "Reload").id > 0, true);

    // Nothing opened yet: only "Clear Menu", never a separator first.
    EXPECT_EQ (textsOf (subMenu (menu, "Load Recent")), juce::StringArray ({ "Clear Menu" }));

    // No favourite rows: three explanatory lines without ids.
    const auto favorites = linesOf (subMenu (menu, "Favorites"));
    // ASSERT rather than EXPECT, because the lines below index into the vector.
    ASSERT_EQ (favorites.size(), 3u);
    EXPECT_EQ (favorites[0].text, "There are no favorites yet. Press BROWSE,");
    EXPECT_EQ (favorites[1].text, "then go to the FILE BROWSER tab. From");
    EXPECT_EQ (favorites[2].text, "there you can mark some libraries as favorites.");

    for (const auto& line : favorites)
        EXPECT_FALSE (line.enabled);

    // Opened presets come newest first, each once, and "Clear Menu" empties the list.
    load ({});
    load ({});
    const auto& withRecent = rebuilt();
    // The entries carry the file names without their extension, and the separator appears only now
    // that there is something above it.
    EXPECT_EQ (textsOf (subMenu (withRecent, "Load Recent")), juce::StringArray ({ "menu-2", "menu-1", "---", "Clear Menu" }));

    choose (subMenu (withRecent, "Load Recent"), "Clear Menu");
    // Read without rebuilt(), which shows that the command has rebuilt the menu itself.
    EXPECT_EQ (textsOf (subMenu (screen().getMainMenu().getMenu(), "Load Recent")), juce::StringArray ({ "Clear Menu" }));
    // The emptied list has reached the user settings too, where the count is stored as text.
    EXPECT_EQ (processor->getUserSettings()->getValue ("numRecentFiles"), "0");
}

TEST_F (MainMenuFixture, FavoritesAreSortedByNameAndThoseWhoseFilesAreGoneAreLeftOut)
{
    auto& database = processor->getDatabase();
    // Adds a library and marks it at once. A new row is not a favourite yet, so a single toggle
    // makes it one.
    const auto addLibrary = [&] (const juce::String& name, const juce::File& where)
    {
        const auto id = database.addSampleLibrary (name, juce::URL (where), {}, {}, {}, QVVersion (1, 0, 0));
        database.toggleSampleLibraryFavorite (id);
    };

    (folder / "strings.qvbundle").createDirectory();
    (folder / "brass.qvbundle").createDirectory();
    addLibrary ("strings", folder / "strings.qvbundle");
    // This folder is never created, which makes it the one favourite of the four that must not be
    // listed.
    addLibrary ("Zither", folder / "gone.qvbundle");
    addLibrary ("brass", folder / "brass.qvbundle");
    addLibrary ("Organ", folder / "organ.qvbundle");
    (folder / "organ.qvbundle").createDirectory();

    // Case-sensitive order: capitals first.
    const auto favorites = linesOf (subMenu (rebuilt(), "Favorites"));
    // Four favourites less the one without a folder. By character code "O" (79) comes before "b"
    // (98) and "s" (115), so Organ leads although it was added last.
    ASSERT_EQ (favorites.size(), 3u);
    EXPECT_EQ (favorites[0].text, "Organ");
    EXPECT_EQ (favorites[1].text, "brass");
    EXPECT_EQ (favorites[2].text, "strings");

    // Choosing one opens its URL.
    const auto action = screen().getMainMenu().getAction (favorites[1].id);
    EXPECT_EQ (action.kind, QVMainMenu::loadUrl);
    EXPECT_EQ (action.url, juce::URL (folder / "brass.qvbundle"));

    // Rows left whose files are all gone: an empty sub-menu, not the explanation.
    for (const auto* name : { "strings.qvbundle", "brass.qvbundle", "organ.qvbundle" })
        (folder / name).deleteRecursively();

    // The rows are still favourites in the database, only their folders are gone.
    EXPECT_EQ (subMenu (rebuilt(), "Favorites").getNumItems(), 0);
}

TEST_F (MainMenuFixture, MidiLearnListsTheGlobalsAndEachKnobWithItsMappings)
{
    load (knobsUi);
    auto& instrument = processor->getInstrument();
    // The mappings below are made on children of this tab, so the positions used with getChild()
    // count the label as well.
    const auto tab = instrument.uiTree.getChildWithName (QVIdentifiers::tab);

    // The number is the child's position in the tab plus one. The label at position 0 is not
    // listed but still counts, so Cutoff at position 1 becomes #2. The name comes from the label,
    // or from parameterName when there is no label, as for Resonance. With an empty label or no
    // attributes at all the number stands alone.
    EXPECT_EQ (textsOf (subMenu (rebuilt(), "MIDI Learn")),
               juce::StringArray ({ "Global Volume", "Global Tuning", "Control #2: Cutoff", "Control #3: Resonance", "Control #4",
                                    "Control #5" }));

    // Two controllers on the knob at position 2: a sub-menu, its removals indexing the table.
    learn (tab.getChild (2), QVAudioProcessor::learnControl, 20);
    // A second controller on the same knob adds a mapping and leaves the first in place.
    learn (tab.getChild (2), QVAudioProcessor::learnControl, 21);

    const auto& learnMenu = subMenu (rebuilt(), "MIDI Learn");
    const auto& mappings = subMenu (learnMenu, "Control #3: Resonance");
    EXPECT_EQ (textsOf (mappings), juce::StringArray ({ "Begin MIDI Learn", "Remove MIDI Mapping: CC# 20", "Remove MIDI Mapping: CC# 21" }));

    const auto& menu = screen().getMainMenu();
    // The id leads to an action whose argument is an index into the assignments table. Both must
    // come from the same rebuild, or the index would point at another row.
    const auto removal = menu.getAction (lineNamed (mappings, "Remove MIDI Mapping: CC# 21").id);
    EXPECT_EQ (removal.kind, QVMainMenu::removeMidiMapping);
    EXPECT_EQ (menu.getMidiAssignments()[removal.argument].controllerNumber, 21);

    // Removing one mapping can be undone.
    choose (mappings, "Remove MIDI Mapping: CC# 21");
    EXPECT_EQ (processor->getMidiLearnAssignments (QVAudioProcessor::learnControl, tab.getChild (2)).size(), 1);
    processor->getUndoManager().undo();
    EXPECT_EQ (processor->getMidiLearnAssignments (QVAudioProcessor::learnControl, tab.getChild (2)).size(), 2);

    // Learning shows on the target and adds "Cancel MIDI Learn", which ends it. (Every
    // command rebuilds the menu: what was read of the old one is gone.)
    choose (subMenu (rebuilt(), "MIDI Learn"), "Global Tuning");
    // Global tuning has no knob of its own. Its target is the groups tree, and the learn type
    // tells it apart from other uses of that tree.
    EXPECT_EQ (processor->getMidiLearnTarget(), instrument.groupsTree);
    EXPECT_EQ (processor->getMidiLearnType(), QVAudioProcessor::learnGlobalTuning);

    // Choosing the item has already rebuilt the menu, so it is read here as it stands.
    const auto& learning = subMenu (screen().getMainMenu().getMenu(), "MIDI Learn");
    EXPECT_EQ (textsOf (learning)[1], "Global Tuning (learn in progress)");
    EXPECT_EQ (textsOf (learning)[textsOf (learning).size() - 1], "Cancel MIDI Learn");

    choose (learning, "Cancel MIDI Learn");
    EXPECT_FALSE (processor->isMidiLearnArmed());

    // An index that the last rebuild never handed out only reaches the log.
    QVMainMenu::Action stale;
    // Built by hand with an index far beyond the table, which holds two mappings at this point.
    // Performing it must neither remove one of them nor read past the end.
    stale.kind = QVMainMenu::removeMidiMapping;
    stale.argument = 99;
    screen().getMainMenuCommands().perform (stale, screen().getMainMenu().getMidiAssignments());
    EXPECT_EQ (processor->getMidiLearnAssignments (QVAudioProcessor::learnControl, tab.getChild (2)).size(), 2);
}

TEST_F (MainMenuFixture, WindowSizesTickTheNearestPercentageAndTheDefaultIsStoredToTwoDecimals)
{
    struct Case { int width; const char* ticked; };

    // The base width is 812: 1.24 ticks 125 %, 1.23 ticks nothing.
    for (const auto& c : { Case { 812, "100%" }, Case { 1007, "125%" }, Case { 999, "" }, Case { 1624, "200%" } })
    {
        // The height follows the width at 812 to 375 in whole pixels: a width of 1007 gives 377625
        // / 812 = 465.
        editor->setSize (c.width, 375 * c.width / 812);
        juce::StringArray ticked;

        for (const auto& line : linesOf (subMenu (rebuilt(), "Window Size")))
            if (line.ticked)
                ticked.add (line.text);

        // Joining the ticked texts covers three outcomes at once: an empty string means no tick, a
        // single name one tick, and a comma would show that two sizes were ticked together.
        EXPECT_EQ (ticked.joinIntoString (","), c.ticked) << c.width;
    }

    const auto sizes = linesOf (subMenu (screen().getMainMenu().getMenu(), "Window Size"));
    // The last line only informs, so it is disabled and cannot be chosen.
    EXPECT_EQ (sizes.back().text, "New windows open at 100%");
    EXPECT_FALSE (sizes.back().enabled);

    // 1015 / 812 is exactly 1.25, and 375 * 1.25 = 468.75 is rounded up to 469.
    editor->setSize (1015, 469);
    choose (subMenu (screen().getMainMenu().getMenu(), "Window Size"), "Make Current Size the Default");
    EXPECT_DOUBLE_EQ (processor->getUserSettings()->getDoubleValue ("defaultWindowScale"), 1.25);
    EXPECT_EQ (textsOf (subMenu (rebuilt(), "Window Size"))[6], "New windows open at 125%");

    // A size chosen away from the player changes nothing.
    processor->currentScreen = 3;
    choose (subMenu (rebuilt(), "Window Size"), "150%");
    // Still the width set above, so the choice made on the other screen was ignored.
    EXPECT_EQ (editor->getWidth(), 1015);
    processor->currentScreen = 1;
    choose (subMenu (rebuilt(), "Window Size"), "150%");
    // The percentage applies to the base width and not to the current one: 812 * 1.5 = 1218,
    // whereas 150 % of 1015 would be about 1522.
    EXPECT_EQ (editor->getWidth(), 1218);
}

TEST_F (MainMenuFixture, TicksFollowTheFlagsTheirItemsToggle)
{
    auto& sampler = processor->getSampler();

    // Pairs an item with a function that reads the state behind it, so the tick is compared with
    // the real flag and not with another view of the menu.
    struct Case { const char* subMenuName; const char* item; std::function<bool()> flag; };
    const std::vector<Case> cases {
        { "Developer Tools", "Show Voice Count", [this] { return screen().getVoiceCountOverlay().isVisible(); } },
        { "Developer Tools", "Show Bounding Boxes", [this] { return screen().getPerformanceView().showBoundingBoxes; } },
        { "Developer Tools", "Disable Global Effects", [&sampler] { return sampler.disableGlobalEffects.load(); } },
        { "Developer Tools", "Disable Voice-Level Effects", [&sampler] { return sampler.disableVoiceLevelEffects.load(); } },
        { "Tuning Settings", "Select samples based on scale tuning", [this] { return processor->selectSamplesBasedOnAdjustedTuning; } },
    };

    for (const auto& c : cases)
    {
        // Taken before the command runs. The test expects a change from whatever the flag was, so
        // a case does not depend on its default.
        const auto before = c.flag();
        EXPECT_EQ (lineNamed (subMenu (rebuilt(), c.subMenuName), c.item).ticked, before) << c.item;

        // The command rebuilds the menu itself.
        choose (subMenu (screen().getMainMenu().getMenu(), c.subMenuName), c.item);
        EXPECT_EQ (c.flag(), ! before) << c.item;
        EXPECT_EQ (lineNamed (subMenu (screen().getMainMenu().getMenu(), c.subMenuName), c.item).ticked, ! before) << c.item;
    }

    // The tuning flag is stored in the settings as well. The fallback is false, so a key that was
    // never written would fail here.
    EXPECT_TRUE (processor->getUserSettings()->getBoolValue ("selectSamplesBasedOnAdjustedTuning", false));
}

TEST_F (MainMenuFixture, TheExtraSaveCommandsExistOnlyForTheConfiguredAccount)
{
    // Rebuilds at each call, so a setting changed between two calls can have its effect on the
    // menu.
    const auto tools = [this] { return textsOf (subMenu (rebuilt(), "Developer Tools")); };

    EXPECT_FALSE (tools().contains ("Save as .qvbundle..."));

    // Nobody is logged in, and an empty setting names nobody.
    processor->getUserSettings()->setValue (QVMainMenu::developerAccountKey, "dev@example.com");
    EXPECT_FALSE (tools().contains ("Save as SFZ..."));
    // Asks the rule directly, without going through the menu: a configured account alone is not
    // enough, somebody has to be logged in under it.
    EXPECT_FALSE (QVMainMenu::isDeveloperAccount (*processor));
}

TEST_F (MainMenuFixture, EngineStatusRescanAndTheSamplesFolderAreReachable)
{
    auto& manager = editor->getModalManager();

    // The developer tools open the live voice counts over what is open, at 300 x 190.
    manager.showMessage ("kept");
    const auto tools = textsOf (subMenu (rebuilt(), "Developer Tools"));
    // "Engine Status..." must follow "Log Console..." directly. If it were absent, indexOf would
    // give -1, which the right side can never equal, as it is at least 0.
    EXPECT_EQ (tools.indexOf ("Engine Status..."), tools.indexOf ("Log Console...") + 1);
    choose (subMenu (screen().getMainMenu().getMenu(), "Developer Tools"), "Engine Status...");
    // Two modals: the message shown first is still there, with the new dialog on top of it.
    ASSERT_EQ (manager.getNumModals(), 2);
    auto* status = dynamic_cast<QVEngineStatusModal*> (manager.getTopModal());
    ASSERT_NE (status, nullptr);
    EXPECT_EQ (status->getBounds().getWidth(), 300);
    EXPECT_EQ (status->getBounds().getHeight(), 190);
    // The text is filled in while messages are being handled, so the loop has to run until it
    // appears. The pointer is good only as long as the modal is open, which is why the modals are
    // closed after the last use.
    qvtest::pumpUntil ([status] { return status->getVoicesValue().getText().isNotEmpty(); }, 5000);
    EXPECT_EQ (status->getVoicesValue().getText(), "0 + 0 = 0");
    manager.closeAllModals();

    // The scan command builds the index of what the library folder holds.
    auto& database = processor->getDatabase();
    const auto libraryFolder = folder / "Scanned Libraries";
    // The scan looks in this folder, so it must be set before the command is chosen.
    fileManager.sampleLibraryDirectory = libraryFolder;
    writePreset ("Scanned Libraries/Marimba.qvbundle/Soft Mallets.qvpreset", "<Quorvantelisk/>");
    // Makes sure the preset is not indexed beforehand. Otherwise the search after the scan would
    // prove nothing.
    ASSERT_TRUE (database.searchIndexedPresets ("Soft Mallets", QVDatabase::presetKind, libraryFolder).isEmpty());

    choose (rebuilt(), "Rescan Samples Folder");
    // The scan does not finish within the command, so its result is polled for while messages are
    // handled.
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return database.searchIndexedPresets ("Soft Mallets", QVDatabase::presetKind,
                                                                                libraryFolder).size() == 1; }, 10000));

    // ... and says, once done, what it found.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return dynamic_cast<QVSimpleMessageModal*> (manager.getTopModal()) != nullptr; }, 10000));
    // With a count of one, both nouns stand in the singular.
    EXPECT_EQ (dynamic_cast<QVSimpleMessageModal*> (manager.getTopModal())->getMessageLabel().getText(),
               "Rescanned the samples folder " + libraryFolder.getFullPathName() + ": found 1 library and 1 preset.");
    manager.closeAllModals();

    // Without any program to open folders, the user is told so, and where the folder is.
    qvtest::TempFolder emptyPath;
    // With PATH set to an empty folder, no program can be found by its name. The folder is
    // declared first and so destroyed last, after the object that holds the variable.
    qvtest::ScopedEnvironmentVariable path ("PATH", emptyPath.get().getFullPathName());
    choose (rebuilt(), "Open Samples Directory...");
    auto* message = dynamic_cast<QVSimpleMessageModal*> (manager.getTopModal());
    ASSERT_NE (message, nullptr);
    // Only the beginning and the end are fixed, which leaves the wording between them free.
    EXPECT_TRUE (message->getMessageLabel().getText().startsWith ("No program to open folders with is installed"));
    EXPECT_TRUE (message->getMessageLabel().getText().endsWith (libraryFolder.getFullPathName()));
}

// The two settings dialogs belong to the application; the menu reaches them through the
// processor, and each item must open its own dialog over what is open.
TEST_F (MainMenuFixture, TheSettingsItemsOpenTheApplicationsOwnDialogs)
{
    auto& manager = editor->getModalManager();

    // The expected dialog is given as a predicate, because a dynamic_cast needs its type at
    // compile time and a type cannot be stored in a table.
    struct Case
    {
        const char* item;
        std::function<bool (QVModal*)> isExpected;
    };

    const Case cases[] {
        { "Preferences...", [] (QVModal* m) { return dynamic_cast<QVPreferencesModal*> (m) != nullptr; } },
        { "MIDI Input Settings...", [] (QVModal* m) { return dynamic_cast<QVPerInstrumentUserSettingsModal*> (m) != nullptr; } },
    };

    for (const auto& c : cases)
    {
        // Names the item in any failure of this round, as the assertions themselves are the same
        // for both cases.
        SCOPED_TRACE (c.item);
        manager.showMessage ("kept");
        choose (rebuilt(), c.item);
        ASSERT_EQ (manager.getNumModals(), 2);
        EXPECT_TRUE (c.isExpected (manager.getTopModal()));
        // Closes the message and the dialog, so that the next round counts from zero again.
        manager.closeAllModals();
    }
}

TEST_F (MainMenuFixture, RemapA4TakesFiftyToTwelveThousandHertzOnly)
{
    auto& tuning = processor->getTuningManager();
    auto& commands = screen().getMainMenuCommands();

    // passedOn is what remapA4() returns, and frequency is what the tuning holds afterwards. The
    // two differ on purpose: the command and the tuning have different limits.
    struct Case { const char* typed; bool passedOn; float frequency; };

    // The tuning itself takes 50 to 1000 Hz: 12000 is passed on and changes nothing there.
    for (const auto& c : { Case { "49.9", false, 440.0f }, Case { "12001", false, 440.0f }, Case { "abc", false, 440.0f },
                           Case { "1000", true, 1000.0f }, Case { "12000", true, 1000.0f }, Case { "50", true, 50.0f } })
    {
        // The rows build on each other. The three refused inputs leave the initial 440, 1000 is
        // taken by both, 12000 returns true while the tuning stays at 1000 from the row before,
        // and 50 is the lowest value that still gets through.
        EXPECT_EQ (commands.remapA4 (c.typed), c.passedOn) << c.typed;
        EXPECT_FLOAT_EQ (tuning.a4Frequency, c.frequency) << c.typed;
    }

    // The item asks with a text field prefilled with 440.0 at 300 x 110.
    choose (subMenu (rebuilt(), "Tuning Settings"), "Remap A4 (Midi Note 69) to frequency...");
    auto& manager = editor->getModalManager();
    ASSERT_EQ (manager.getNumModals(), 1);
    EXPECT_EQ (manager.getTopModal()->getWidth(), 300);
    EXPECT_EQ (manager.getTopModal()->getHeight(), 110);
}

TEST_F (MainMenuFixture, AFolderOpensAsABundleOnlyWhenItIsOneOrDirectlyHoldsAPreset)
{
    auto& commands = screen().getMainMenuCommands();
    auto& manager = editor->getModalManager();
    // The full text, since the message is compared as a whole.
    const auto refusal = "The selected folder does not appear to be a .qvbundle. Please select a folder with a .qvbundle extension "
                         "or one that contains a .qvpreset file.";

    // Presets only in a sub-folder: refused with the explanation.
    const auto nested = folder / "Nested";
    (folder / "Nested/Inner").createDirectory();
    (folder / "Nested/Inner/a.qvpreset").replaceWithText (qvtest::presetWithZones ({ sine.getFullPathName() }));
    // Called on the commands object directly, because the menu item would first ask for a folder.
    commands.openBundleFolder (nested);
    ASSERT_EQ (manager.getNumModals(), 1);
    auto* message = dynamic_cast<QVSimpleMessageModal*> (manager.getTopModal());
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getMessageLabel().getText(), refusal);
    manager.closeAllModals();

    // A preset directly inside: opened like a bundle.
    const auto direct = folder / "Direct";
    direct.createDirectory();
    (folder / "Direct/b.qvpreset").replaceWithText (qvtest::presetWithZones ({ sine.getFullPathName() }));
    commands.openBundleFolder (direct);
    ASSERT_TRUE (waitForLoad());
    // The URL is that of the preset inside, not of the folder that was chosen.
    EXPECT_EQ (fileManager.presetUrl, juce::URL (folder / "Direct/b.qvpreset"));
}

TEST_F (MainMenuFixture, ScreenshotsAreTwiceThePlayersSizeAndThePngHasNoBackground)
{
    load (R"(<ui width="812" height="375" bgColor="FF336699"><tab name="main"/></ui>)");
    // Fixes the size on which the expected 1624 x 750 pixels, twice as much in both directions,
    // are based.
    editor->setSize (812, 375);
    auto& commands = screen().getMainMenuCommands();

    const auto jpeg = folder / "shot.jpg";
    jpeg.replaceWithText ("an older, longer file that the picture replaces entirely");
    ASSERT_TRUE (commands.saveScreenshot (jpeg, false));
    const auto photo = juce::ImageFileFormat::loadFrom (jpeg);
    EXPECT_EQ (photo.getWidth(), 1624);
    EXPECT_EQ (photo.getHeight(), 750);
    // Checks the bytes and not the extension: the file must really hold a JPEG.
    EXPECT_TRUE (juce::JPEGImageFormat().canUnderstand (*jpeg.createInputStream()));

    // Without the background the player's colour is not painted: the area under the
    // interface stays transparent.
    const auto png = folder / "shot.png";
    ASSERT_TRUE (commands.saveScreenshot (png, true));
    const auto bare = juce::ImageFileFormat::loadFrom (png);
    EXPECT_EQ (bare.getWidth(), 1624);
    // The bounds are in screen units and the picture has two pixels per unit, hence the factor 2.
    const auto inside = screen().getPerformanceView().getBounds().getCentre() * 2;
    EXPECT_EQ (bare.getPixelAt (inside.x, inside.y).getAlpha(), 0);
    // The background colour has a blue part of 0x99. JPEG does not keep colours exactly, so only a
    // lower limit is checked.
    EXPECT_EQ (photo.getPixelAt (inside.x, inside.y).getBlue() > 0x80, true);
    // Leaving out the background was for the picture only, and the screen paints it again
    // afterwards.
    EXPECT_FALSE (screen().hideBackground);
}

TEST_F (MainMenuFixture, TheLibraryPresetMenuTicksTheCurrentPresetAndDropsEmptyMenus)
{
    const auto a = folder / "Lib/A.qvpreset", b = folder / "Lib/Sub/B.qvpreset", c = folder / "Lib/C.qvpreset";

    // The tree holds A, a menu "Sub" with B, a menu "Empty" and C, in this order.
    QVPresetMenuNode root;
    root.children.push_back (QVPresetMenuNode::makePreset (a));
    auto sub = QVPresetMenuNode::makeMenu ("Sub");
    sub.children.push_back (QVPresetMenuNode::makePreset (b));
    root.children.push_back (sub);
    auto empty = QVPresetMenuNode::makeMenu ("Empty");
    // This preset is in the tree but not in the list passed below, so it gets no item and its menu
    // ends up with nothing to show.
    empty.children.push_back (QVPresetMenuNode::makePreset (folder / "Lib/NotListed.qvpreset"));
    root.children.push_back (empty);
    root.children.push_back (QVPresetMenuNode::makePreset (c));

    juce::PopupMenu menu;
    // An item's id is its position in this list plus one, whatever its place in the tree: C gets
    // 1, A gets 2 and B gets 3. The last argument is the preset that is open now.
    QVMainMenu::addPresetMenuItems (menu, root, { juce::URL (c), juce::URL (a), juce::URL (b) }, juce::URL (a));

    const auto lines = linesOf (menu);
    ASSERT_EQ (lines.size(), 3u);
    EXPECT_EQ (lines[0].text, "A");
    EXPECT_EQ (lines[0].id, 2);
    // The open preset is ticked and at the same time disabled, so it cannot be chosen again.
    EXPECT_TRUE (lines[0].ticked);
    EXPECT_FALSE (lines[0].enabled);
    EXPECT_EQ (lines[1].text, "Sub");
    ASSERT_NE (lines[1].subMenu, nullptr);
    EXPECT_EQ (linesOf (*lines[1].subMenu)[0].id, 3);
    EXPECT_EQ (lines[2].text, "C");
    EXPECT_EQ (lines[2].id, 1);
    EXPECT_TRUE (lines[2].enabled);
}
