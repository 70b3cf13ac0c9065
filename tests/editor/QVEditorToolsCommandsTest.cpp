/*
 * Runs the editor's tool menu commands against a real processor and an open editor window, then
 * checks what each one leaves behind: dialogs, preset tree changes, stored settings and files on
 * disk. The tests go through the same steps: perform a command by its id, take the top dialog by
 * its type, click its buttons, and let posted messages run before looking at the result. The
 * settings file and the templates folder outlive a single test, so the fixture puts the former
 * back and empties the latter. File choosers are answered by a callback and the trash is
 * redirected into a temporary folder.
 */
#include "editor/QVEditorToolsCommands.h"

#include "QVMessagePump.h"
#include "QVScopedEnvironment.h"
#include "QVTestEnvironment.h"
#include "editor/QVSampleEditor.h"
#include "editor/dialogs/QVPresetEditorPreferencesModal.h"
#include "editor/dialogs/QVPresetMenuEditorModal.h"
#include "editor/dialogs/QVSaveAsTemplateModal.h"
#include "editor/tools/QVAutoMapZonesModal.h"
#include "library/browser/QVLibraryCleanupModal.h"
#include "shared/QVIdentifiers.h"
#include "model/QVTemplates.h"
#include "ui/foundation/QVFileChooser.h"
#include "ui/foundation/QVSimpleMessageModal.h"
#include "ui/foundation/QVSimpleTextboxModal.h"
#include "ui/foundation/QVYesNoModal.h"
#include "ui/performance/QVEditorTestHelpers.h"

#include <gtest/gtest.h>

#include <optional>

namespace id = QVIdentifiers;

namespace
{
    // Opens the editor on a fresh processor for each test. The constructor sets the settings and
    // empties the templates folder, and the destructor undoes this in an order that matters, since
    // the accessors reach through the window and the processor.
    struct EditorTools : ::testing::Test
    {
        EditorTools()
        {
            // The default "\x01" marks a key that was absent, so the destructor can tell it from
            // one stored with an ordinary value, even an empty one.
            for (const auto* key : { "presetEditorTheme", "showFirstDropWizard", "sampleEditorWidth", "sampleEditorHeight" })
                saved.set (key, settings().getValue (key, "\x01"));

            // Set before the window opens, so the editor starts from known values. The preferences
            // test counts on the dark theme and on the wizard being switched on.
            settings().setValue ("presetEditorTheme", "dark");
            settings().setValue ("showFirstDropWizard", true);
            window = qvtest::openEditor (processor);
            window->setCurrentScreen (3, false);
            // Templates left by an earlier test would add menu items and move the ids that are
            // counted from the first user template.
            getTemplatesDirectory().deleteRecursively();
        }

        ~EditorTools() override
        {
            // The dialogs are reached through the window, so they are closed while it still
            // exists. The window then goes before the processor it was opened on.
            window->getModalManager().closeAllModals();
            window.reset();
            getTemplatesDirectory().deleteRecursively();

            // Later tests of the run read the shared settings file.
            for (const auto& key : saved.getAllKeys())
            {
                // A key that was absent is removed again rather than stored as the marker, so
                // later readers get their own defaults.
                if (saved[key] == "\x01")
                    settings().removeValue (key);
                else
                    settings().setValue (key, saved[key]);
            }

            settings().saveIfNeeded();
        }

        // These accessors go through the window on each call, so they hold only from the moment it
        // is opened in the constructor until the destructor resets it.
        QVSampleEditor& editor()            { return window->getPresetEditor(); }
        QVEditorToolsCommands& tools()      { return editor().getToolsCommands(); }
        QVModalManager& dialogs()           { return window->getModalManager(); }
        juce::PropertiesFile& settings()    { return *processor.getUserSettings(); }
        juce::ValueTree preset()            { return processor.getPresetTree(); }

        // Gives null when the top dialog is of another type, so a test has to check the result
        // before using it.
        template <typename Dialog>
        Dialog* top()
        {
            return dynamic_cast<Dialog*> (dialogs().getTopModal());
        }

        juce::String topMessage()
        {
            if (auto* message = top<QVSimpleMessageModal>())
                return message->getMessageLabel().getText();

            // A visible placeholder rather than an empty string, so a failed comparison shows that
            // no message was on top.
            return "<no message>";
        }

        // Answers the yes/no question on top. The assertion returns only from this helper: without
        // a question the test is marked as failed but runs on.
        void answerTop (bool yes)
        {
            auto* question = top<QVYesNoModal>();
            ASSERT_NE (question, nullptr);
            (yes ? question->getYesButton() : question->getNoButton()).triggerClick();
            // triggerClick only posts the click, so the button's handler has not run until the
            // posted messages are dispatched.
            qvtest::dispatchPosted();
        }

        // Changes only the address the preset is taken to live at. Nothing is loaded, so the
        // preset tree keeps what the test has put in it.
        void setPresetFile (const juce::File& file)
        {
            processor.getFileManager().presetUrl = juce::URL (file);
        }

        juce::StringPairArray saved;
        QVAudioProcessor processor;
        // Declared after the processor, so even without the explicit reset it would be destroyed
        // before it.
        qvtest::OpenEditor window;
    };

    // Flattens a menu into one line per item, in menu order and with submenus included. Separators
    // become "---", and an id follows the text as " #9"; an item with id 0, such as "Templates",
    // stands without a number.
    juce::StringArray menuTexts (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            texts.add (item.isSeparator ? juce::String ("---") : item.text + (item.itemID != 0 ? " #" + juce::String (item.itemID) : juce::String()));
        }

        return texts;
    }

    // Creates the parent folders first, because replaceWithText needs an existing folder. As in
    // answerTop, a failed assertion ends this helper and not the calling test.
    void write (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
    }
}

TEST_F (EditorTools, TheMenuListsTheUserTemplatesFoundWhenItIsBuilt)
{
    // With the templates folder gone, only the built-in set is offered for applying. The whole
    // list is compared, so a new, moved or renumbered command has to be entered here too.
    EXPECT_EQ (menuTexts (tools().buildMenu()),
               juce::StringArray ({ "Validate Preset... #9", "Collect Samples... #10", "Clean Up Sample Library... #11", "---",
                                    "Auto Map Zones... #16", "---", "Sequence Manager... #6", "Manage Preset Menu... #15", "Templates",
                                    "Apply \"Standard Controls & Effects\" template to current preset #8", "---",
                                    "Save current preset as template... #12", "Manage Templates... #13", "---",
                                    "Preset Editor Preferences... #14", "Reset Window Size #4" }));

    // Written with "pads" first, while "Lead" is expected to get the first id. The ids thus follow
    // the names and not the order of creation: Lead is 5000 and pads is 5001.
    write (getTemplatesDirectory().getChildFile ("pads.qvtemplate"), "<QuorvanteliskTemplate/>");
    write (getTemplatesDirectory().getChildFile ("Lead.qvtemplate"), "<QuorvanteliskTemplate/>");
    const auto texts = menuTexts (tools().buildMenu());
    EXPECT_TRUE (texts.contains ("Apply \"Lead\" template to current preset #5000"));
    EXPECT_TRUE (texts.contains ("Apply \"pads\" template to current preset #5001"));
    // A distance of 2 leaves room for exactly one entry, the separator, so the last user template
    // closes the block of apply items.
    EXPECT_EQ (texts.indexOf ("Save current preset as template... #12") - texts.indexOf ("Apply \"pads\" template to current preset #5001"), 2);

    getTemplatesDirectory().getChildFile ("Lead.qvtemplate").deleteFile();
    // Called for its side effect: building the menu also refreshes the file list that template ids
    // are looked up in. After the deletion only "pads" is left, at index 0, and index 1 is past
    // the end.
    tools().buildMenu();
    EXPECT_EQ (tools().getTemplateFiles(), juce::StringArray (getTemplatesDirectory().getChildFile ("pads.qvtemplate").getFullPathName()));

    // An id past the list does nothing.
    tools().perform (QVEditorToolsCommands::firstUserTemplate + 1);
    EXPECT_EQ (dialogs().getNumModals(), 0);
}

TEST_F (EditorTools, AutoMapZonesMapsTheZoneListsSelectedSamples)
{
    // Builds a new menu on each call, because the item's enabled state is settled at that time.
    // The item is returned as a copy, since the menu it belongs to is gone when the lambda
    // returns.
    const auto findAutoMap = [this]
    {
        const auto menu = tools().buildMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == QVEditorToolsCommands::autoMapZones)
                return std::optional<juce::PopupMenu::Item> (it.getItem());

        return std::optional<juce::PopupMenu::Item>();
    };

    // Child 0 is an oscillator and child 1 a sample, so the selections below can tell zones that
    // can be mapped from those that cannot.
    juce::ValueTree group (id::group, { { id::name, "Keys" } });
    group.appendChild (juce::ValueTree (id::oscillator, { { id::waveform, "saw" } }), nullptr);
    group.appendChild (juce::ValueTree (id::sample, { { id::path, "Samples/Piano_C3_rr1.wav" } }), nullptr);
    processor.getInstrument().groupsTree.appendChild (group, nullptr);
    editor().resetZoneSelection();
    auto& zoneList = editor().getZoneList();

    // Nothing selected, or only the oscillator: greyed out, and nothing opens when run anyway.
    for (const auto& selection : { juce::Array<juce::ValueTree>(), juce::Array<juce::ValueTree> ({ group.getChild (0) }) })
    {
        zoneList.selectZones (selection);
        ASSERT_TRUE (findAutoMap().has_value()) << selection.size();
        EXPECT_EQ (findAutoMap()->text, "Auto Map Zones...");
        EXPECT_FALSE (findAutoMap()->isEnabled) << selection.size();
        tools().perform (QVEditorToolsCommands::autoMapZones);
        EXPECT_EQ (dialogs().getNumModals(), 0) << selection.size();
    }

    // With the sample selected the dialog offers its name's parts, and Apply maps it.
    zoneList.selectZones ({ group.getChild (0), group.getChild (1) });
    // Two zones are selected but only one counts, as the oscillator is left out. A mixed selection
    // therefore still enables the command.
    ASSERT_EQ (zoneList.getSelectedSamples().size(), 1);
    EXPECT_TRUE (findAutoMap()->isEnabled);
    tools().perform (QVEditorToolsCommands::autoMapZones);
    auto* dialog = top<QVAutoMapZonesModal>();
    ASSERT_NE (dialog, nullptr);
    // "Piano_C3_rr1.wav" splits at the underscores into Piano, C3 and rr1; the extension makes no
    // row of its own.
    ASSERT_EQ (dialog->getNumTokenRows(), 3);
    EXPECT_EQ (dialog->getBounds().getWidth(), 460);
    dialog->getOptionBox (0).setSelectedId (3);   // root note from the file name
    // Row 1 is the second part of the name, "C3", counting from 0.
    dialog->getTokenRoleBox (1).setSelectedId (2);
    dialog->getApplyButton().triggerClick();
    // The dialog closing is the sign that mapping is done, so the test waits for it before reading
    // the zone.
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return dialogs().getNumModals() == 0; }));
    // The C3 in the file name becomes note 60, which means octaves are numbered here so that
    // middle C is C3.
    EXPECT_EQ ((int) group.getChild (1).getProperty (id::rootNote), 60);
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Auto Map Zones");
}

TEST_F (EditorTools, PreferencesWriteOnlyWhatTheUserChangesAndRestyleTheEditor)
{
    // Saving first puts the fixture's values on disk and clears the pending flag. Otherwise the
    // comparison with "before" and the needsToBeSaved check would see the fixture's changes
    // instead of the dialog's.
    ASSERT_TRUE (settings().save());
    const auto file = settings().getFile();
    const auto before = file.loadFileAsString();

    tools().perform (QVEditorToolsCommands::editorPreferences);
    auto* dialog = top<QVPresetEditorPreferencesModal>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds().getWidth(), 420);
    EXPECT_EQ (dialog->getBounds().getHeight(), 230);
    EXPECT_EQ (dialog->getThemeMenu().getText(), "Dark");
    EXPECT_TRUE (dialog->getWizardToggle().getToggleState());
    // The button ends at x = 330 + 80 = 410 and y = 190 + 30 = 220, which leaves 10 pixels to the
    // right and bottom edges of the 420 by 230 dialog.
    EXPECT_EQ (dialog->getCloseButton().getBounds(), juce::Rectangle<int> (330, 190, 80, 30));

    dialog->getCloseButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_EQ (dialogs().getNumModals(), 0);
    // Opening and closing the dialog must not write back the values it shows: the file stays the
    // same and no change is left waiting.
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_FALSE (settings().needsToBeSaved());

    // "Match system" on a light desktop: stored, saved, and the editor turns light at once.
    editor().isDesktopDark = [] { return false; };
    // The desktop query was replaced just above, so the outcome of "system" does not depend on the
    // machine running the test.
    tools().perform (QVEditorToolsCommands::editorPreferences);
    dialog = top<QVPresetEditorPreferencesModal>();
    ASSERT_NE (dialog, nullptr);
    ASSERT_TRUE (editor().getEditorLookAndFeel().getTheme().isDark);
    // The synchronous notification runs the change handler before this call returns, so the checks
    // follow directly. The toggle below is clicked by a posted message and needs a dispatch first.
    dialog->getThemeMenu().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (settings().getValue ("presetEditorTheme"), "system");
    EXPECT_FALSE (settings().needsToBeSaved());
    EXPECT_FALSE (editor().getEditorLookAndFeel().getTheme().isDark);

    dialog->getWizardToggle().triggerClick();
    qvtest::dispatchPosted();
    // The default is true, so a missing key fails this check as well; only a stored false passes.
    EXPECT_FALSE (settings().getBoolValue ("showFirstDropWizard", true));
    EXPECT_TRUE (file.loadFileAsString().contains ("showFirstDropWizard"));
}

TEST_F (EditorTools, ResetWindowSizeGivesTheLaptopSize)
{
    // Starts from a size that differs from the target in both directions, so a command that did
    // nothing would be noticed.
    window->setSize (1200, 900);
    tools().perform (QVEditorToolsCommands::resetWindowSize);
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (0, 0, 1024, 668));
    // The reset must also reach the stored size, not just the window.
    EXPECT_EQ (settings().getIntValue ("sampleEditorHeight"), 668);
    EXPECT_EQ (settings().getIntValue ("sampleEditorWidth"), 1024);
}

TEST_F (EditorTools, TheStandardSetAsksOnlyWhenThePresetHasControlsOrEffects)
{
    auto ui = preset().getOrCreateChildWithName (id::ui, nullptr);
    // A keyboard alone does not count as a control: the first run below must go through without a
    // question.
    ui.appendChild (juce::ValueTree (id::keyboard), nullptr);

    tools().perform (QVEditorToolsCommands::applyStandardSet);
    EXPECT_EQ (dialogs().getNumModals(), 0);
    // The number of effects one run adds, kept as the unit for the counts further down.
    const auto effects = preset().getChildWithName (id::effects).getNumChildren();
    EXPECT_GT (effects, 0);

    // The effects from the first run are now the existing content, so the same command has to ask
    // this time.
    tools().perform (QVEditorToolsCommands::applyStandardSet);
    auto* question = top<QVYesNoModal>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getMessageLabel().getText(),
               "This preset already has some effects and/or UI controls. The standard set will be added alongside them (not replacing "
               "anything), which may visually overlap existing controls. Continue?");
    EXPECT_EQ (question->getWidth(), 340);
    EXPECT_EQ (question->getHeight(), 170);
    EXPECT_EQ (question->getYesButton().getButtonText(), "Yes");
    EXPECT_FALSE (question->getYesButton().hasKeyboardFocus (false));

    answerTop (false);
    EXPECT_EQ (preset().getChildWithName (id::effects).getNumChildren(), effects);

    tools().perform (QVEditorToolsCommands::applyStandardSet);
    answerTop (true);
    // Accepting adds a second full set beside the first, hence twice the count; nothing is
    // replaced or merged by type.
    EXPECT_EQ (preset().getChildWithName (id::effects).getNumChildren(), 2 * effects);
}

TEST_F (EditorTools, UserTemplatesAskBeforeMergingIntoContentAndTellAFailure)
{
    // One template applied to a preset that always has one group and one tag. Because of that tag,
    // a template with tags has to ask whatever the group holds.
    struct Case
    {
        const char* templateText;
        bool presetGroupHasEffects;
        bool asks;
    };

    // Group effects ask only when some group has effects of its own.
    for (const auto& c : { Case { "<QuorvanteliskTemplate><groupEffects><effect type=\"gain\"/></groupEffects></QuorvanteliskTemplate>", false, false },
                           Case { "<QuorvanteliskTemplate><groupEffects><effect type=\"gain\"/></groupEffects></QuorvanteliskTemplate>", true, true },
                           Case { "<QuorvanteliskTemplate><tags><tag name=\"x\"/></tags></QuorvanteliskTemplate>", false, true } })
    {
        auto root = preset();
        // Clears what the previous case merged in, so the counts at the end of each round start
        // from the same preset.
        root.removeAllChildren (nullptr);
        juce::ValueTree group (id::group), groupEffects (id::effects);

        if (c.presetGroupHasEffects)
            groupEffects.appendChild (juce::ValueTree (id::effect), nullptr);

        // The effects node is attached even when it is empty. The first case thereby shows that an
        // empty node is not taken for content.
        group.appendChild (groupEffects, nullptr);
        juce::ValueTree groups (id::groups), tags (id::tags);
        groups.appendChild (group, nullptr);
        tags.appendChild (juce::ValueTree (id::tag), nullptr);
        root.appendChild (groups, nullptr);
        root.appendChild (tags, nullptr);

        write (getTemplatesDirectory().getChildFile ("T.qvtemplate"), c.templateText);
        // Refreshes the template list so that the first user id points at the file just written;
        // without this the first round would have no template to apply.
        tools().buildMenu();
        tools().perform (QVEditorToolsCommands::firstUserTemplate);

        if (c.asks)
        {
            auto* question = top<QVYesNoModal>();
            ASSERT_NE (question, nullptr) << c.templateText;
            EXPECT_EQ (question->getMessageLabel().getText(),
                       "This preset already has content in one or more sections this template affects. It will be merged in alongside "
                       "the existing content, not replacing it. Continue?");
            answerTop (true);
        }

        EXPECT_EQ (dialogs().getNumModals(), 0) << c.templateText;
        // Sums group effects and tags, which covers both kinds of template. The three cases give 0
        // + 1 + 1 = 2, 1 + 1 + 1 = 3 and 0 + 1 + 1 = 2: existing effects, the existing tag, and
        // the one item merged in.
        EXPECT_EQ (preset().getChildWithName (id::groups).getChild (0).getChildWithName (id::effects).getNumChildren()
                       + preset().getChildWithName (id::tags).getNumChildren(),
                   (c.presetGroupHasEffects ? 1 : 0) + 1 + 1) << c.templateText;
    }

    // Well-formed XML with the wrong root element, so the failure comes from the content and not
    // from parsing.
    write (getTemplatesDirectory().getChildFile ("T.qvtemplate"), "<NotATemplate/>");
    tools().buildMenu();
    tools().perform (QVEditorToolsCommands::firstUserTemplate);
    EXPECT_EQ (topMessage(), "Unable to apply that template.");
}

TEST_F (EditorTools, SavingATemplateOffersTheSelectedGroupAndTellsTheResult)
{
    auto groups = preset().getOrCreateChildWithName (id::groups, nullptr);
    groups.removeAllChildren (nullptr);

    // No group at all: the dialog gets none.
    tools().perform (QVEditorToolsCommands::saveAsTemplate);
    auto* dialog = top<QVSaveAsTemplateModal>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getWidth(), 420);
    EXPECT_EQ (dialog->getHeight(), 360);
    // With no group to take effects from, the caption has no "from" part; compare the captions
    // below.
    EXPECT_EQ (dialog->getSectionToggle (8).getButtonText(), "Group Effects");
    dialogs().closeAllModals();

    for (const auto* name : { "Pad", "Lead" })
    {
        juce::ValueTree group (id::group), effects (id::effects);
        group.setProperty (id::name, name, nullptr);
        effects.appendChild (juce::ValueTree (id::effect), nullptr);
        group.appendChild (effects, nullptr);
        groups.appendChild (group, nullptr);
    }

    editor().resetZoneSelection();
    // Rows count from 0, so this selects "Lead". Taking the first group regardless of the
    // selection would show "Pad" and fail.
    editor().getGroupList().getTable().selectRow (1);
    tools().perform (QVEditorToolsCommands::saveAsTemplate);
    dialog = top<QVSaveAsTemplateModal>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getSectionToggle (8).getButtonText(), "Group Effects (from \"Lead\")");

    // The spaces around the name must be gone from both the message and the file name.
    dialog->getNameEditor().setText ("  Pads  ", true);
    dialog->getSaveButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_EQ (topMessage(), "Template \"Pads\" saved.");
    EXPECT_TRUE (getTemplatesDirectory().getChildFile ("Pads.qvtemplate").existsAsFile());

    // Two rows selected: the first group.
    editor().getGroupList().getTable().selectRangeOfRows (0, 1);
    // The message about the saved template has not been closed, so the new dialog has to come up
    // above it.
    tools().perform (QVEditorToolsCommands::saveAsTemplate);
    dialog = top<QVSaveAsTemplateModal>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getSectionToggle (8).getButtonText(), "Group Effects (from \"Pad\")");
}

TEST_F (EditorTools, ManagePresetMenuNamesANewLibraryBeforeTheEditorOpens)
{
    qvtest::TempFolder temp;
    write (temp / "Lib/A.qvpreset", "<Quorvantelisk/>");
    setPresetFile (temp / "Lib/A.qvpreset");

    QVFileChooser::Request asked;
    auto answer = temp / "Lib";
    // The callback reads "answer" when it is called, so assigning to it later changes the next
    // reply. An empty File stands for a cancelled chooser.
    QVFileChooser::ScopedAnswerer answerer ([&] (const QVFileChooser::Request& request)
    {
        asked = request;
        return answer;
    });

    // Cancelled naming writes nothing.
    tools().perform (QVEditorToolsCommands::managePresetMenu);
    EXPECT_EQ (asked.title, "Select the instrument's overarching directory (containing all of its presets), or a .qvbundle...");
    // The chooser starts in the folder of the current preset file, which is why the test sets that
    // address first.
    EXPECT_EQ (asked.start, temp / "Lib");
    EXPECT_EQ (asked.filter, "*.qvbundle");
    EXPECT_EQ (asked.selects, QVFileChooser::Selects::filesOrFolders);
    auto* prompt = top<QVSimpleTextboxModal>();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getMessageLabel().getText(), "This folder doesn't have a QVLibraryInfo.xml yet. Enter a name for this library:");
    EXPECT_EQ (prompt->getWidth(), 320);
    EXPECT_EQ (prompt->getHeight(), 110);
    // OK is clicked with nothing typed. That counts as cancelling: the prompt closes, no
    // information file is written and no menu editor opens.
    prompt->getOkButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_EQ (dialogs().getNumModals(), 0);
    EXPECT_FALSE ((temp / "Lib/QVLibraryInfo.xml").exists());

    tools().perform (QVEditorToolsCommands::managePresetMenu);
    prompt = top<QVSimpleTextboxModal>();
    ASSERT_NE (prompt, nullptr);
    prompt->getTextField().setText ("My Lib");
    prompt->getOkButton().triggerClick();
    qvtest::dispatchPosted();

    const auto info = juce::parseXML (temp / "Lib/QVLibraryInfo.xml");
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->getStringAttribute ("name"), "My Lib");
    // The prompt asks only for a name; a new library gets this version by itself.
    EXPECT_EQ (info->getStringAttribute ("version"), "1.0.0");

    auto* menuEditor = top<QVPresetMenuEditorModal>();
    ASSERT_NE (menuEditor, nullptr);
    // The dialog takes a third of the editor's width after 40 pixels are taken off. An editor 1024
    // wide would give (1024 - 40) / 3 = 328.
    EXPECT_EQ (menuEditor->getWidth(), (editor().getWidth() - 40) / 3);
    EXPECT_EQ (menuEditor->getHeight(), editor().getHeight() - 40);
    dialogs().closeAllModals();

    // With its information file the folder opens at once; a cancelled chooser opens nothing.
    tools().perform (QVEditorToolsCommands::managePresetMenu);
    EXPECT_NE (top<QVPresetMenuEditorModal>(), nullptr);
    dialogs().closeAllModals();
    answer = juce::File();
    tools().perform (QVEditorToolsCommands::managePresetMenu);
    EXPECT_EQ (dialogs().getNumModals(), 0);
}

TEST_F (EditorTools, CollectSamplesAsksThenReports)
{
    qvtest::TempFolder temp;
    write (temp / "Lib/A.qvpreset", "<Quorvantelisk/>");
    write (temp / "Other/C3.wav", "c3");

    juce::ValueTree group (id::group), zone (id::sample);
    // An absolute path outside the preset's folder, which is what makes this sample one to
    // collect.
    zone.setProperty (id::path, (temp / "Other/C3.wav").getFullPathName(), nullptr);
    group.appendChild (zone, nullptr);
    preset().getOrCreateChildWithName (id::groups, nullptr).appendChild (group, nullptr);

    // Unsaved, without any address: nothing to collect.
    processor.getFileManager().presetUrl = {};
    processor.getFileManager().canonicalUrl = {};
    tools().perform (QVEditorToolsCommands::collectSamples);
    auto* question = top<QVYesNoModal>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getWidth(), 380);
    EXPECT_EQ (question->getHeight(), 190);
    EXPECT_EQ (question->getYesButton().getButtonText(), "Collect");
    // The question comes before any look at the samples, so even a preset without an address is
    // asked about first and only then told there is nothing to do.
    answerTop (true);
    EXPECT_EQ (topMessage(), "Nothing to collect - every sample already lives inside this preset's own folder.");
    dialogs().closeAllModals();

    setPresetFile (temp / "Lib/A.qvpreset");
    tools().perform (QVEditorToolsCommands::collectSamples);
    answerTop (false);
    EXPECT_EQ (dialogs().getNumModals(), 0);
    // Refusing must leave no trace, not even an empty Samples folder.
    EXPECT_FALSE ((temp / "Lib/Samples").exists());

    tools().perform (QVEditorToolsCommands::collectSamples);
    answerTop (true);
    EXPECT_EQ (topMessage(), "1 sample(s) collected.");
    // The path is now relative to the preset's folder. A ValueTree is a handle to shared data, so
    // the local "zone" shows the change made through the preset tree.
    EXPECT_EQ (zone.getProperty (id::path).toString(), "Samples/C3.wav");
}

TEST_F (EditorTools, CleanUpTellsWhyItStopsAndMovesConfirmedFilesToTheDesktopTrash)
{
    qvtest::TempFolder temp;
    // The desktop trash lives under this variable's folder, so the moved files land in the
    // temporary folder and not in the trash of whoever runs the test.
    qvtest::ScopedEnvironmentVariable dataHome ("XDG_DATA_HOME", (temp / "data").getFullPathName());
    const auto lib = temp / "Lib";
    // This reference keeps bg.png from being an orphan, although B.qvpreset does not mention it:
    // one preset using a file is enough.
    write (lib.getChildFile ("A.qvpreset"), "<Quorvantelisk><ui bgImage=\"bg.png\"/></Quorvantelisk>");
    write (lib.getChildFile ("B.qvpreset"), "<Quorvantelisk/>");
    write (lib.getChildFile ("bg.png"), "png");

    QVFileChooser::Request asked;
    QVFileChooser::ScopedAnswerer answerer ([&] (const QVFileChooser::Request& request)
    {
        asked = request;
        return lib;
    });

    tools().perform (QVEditorToolsCommands::cleanUpSampleLibrary);
    EXPECT_EQ (asked.title, "Select the instrument's overarching directory (containing all of its presets)...");
    EXPECT_EQ (asked.selects, QVFileChooser::Selects::folders);
    EXPECT_EQ (topMessage(), "Scanned 2 preset(s) in this directory - no orphaned files found.");
    dialogs().closeAllModals();

    // Two orphans, one in a subfolder and one beside the presets, so the scan has to cover both
    // places.
    write (lib.getChildFile ("Samples/x.wav"), "xx");
    write (lib.getChildFile ("y.jpg"), "yyy");
    tools().perform (QVEditorToolsCommands::cleanUpSampleLibrary);
    auto* cleanup = top<QVLibraryCleanupModal>();
    ASSERT_NE (cleanup, nullptr);
    EXPECT_EQ (cleanup->getWidth(), editor().getWidth() - 40);
    EXPECT_EQ (cleanup->getHeight(), editor().getHeight() - 40);
    cleanup->getMoveButton().triggerClick();
    qvtest::dispatchPosted();

    EXPECT_EQ (topMessage(), "2 of 2 file(s) moved to the Trash.");
    EXPECT_FALSE ((lib.getChildFile ("Samples/x.wav")).exists());
    EXPECT_TRUE ((lib.getChildFile ("bg.png")).existsAsFile());
    // The trash holds the file by its bare name, without the Samples folder it came from.
    EXPECT_TRUE ((temp / "data/Trash/files/x.wav").existsAsFile());
    // The desktop trash keeps one information file for each trashed item, so two moved files make
    // two.
    EXPECT_EQ ((temp / "data/Trash/info").findChildFiles (juce::File::findFiles, false, "*.trashinfo").size(), 2);

    // A file that cannot be moved is only counted.
    dialogs().closeAllModals();
    // gone.wav was never created, while bg.png exists, which gives 1 of 2. Called directly, this
    // moves bg.png although a preset uses it: the check for use belongs to the scan, not to the
    // move.
    tools().moveToTrash (juce::Array<juce::File> { lib.getChildFile ("gone.wav"), lib.getChildFile ("bg.png") });
    EXPECT_EQ (topMessage(), "1 of 2 file(s) moved to the Trash.");

    dialogs().closeAllModals();
    // Put in a subfolder, so the search for these files must go below the chosen folder. Finding
    // one ends the command with an explanation in place of the cleanup dialog.
    write (lib.getChildFile ("Deep/P.qvproduct"), "x");
    tools().perform (QVEditorToolsCommands::cleanUpSampleLibrary);
    EXPECT_TRUE (topMessage().startsWith ("This directory contains 1 encrypted .qvproduct file(s)."));
}
