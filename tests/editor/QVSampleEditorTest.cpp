/*
 * Drives the preset editor through its window and checks the header, layout, themes, selection,
 * menus, file commands and undo keys. Each test runs on a new fixture, which writes the settings
 * first, then opens an editor on its own processor and switches to the editor's screen. Tests
 * change the processor's value trees or settings and read the result back from the components, or
 * act on the components and read the trees. Posted clicks, file loads and menu windows need the
 * message loop, so a test pumps it before checking their results. The two tests that send keys
 * through real windows skip themselves when DISPLAY is empty.
 */
#include "editor/QVSampleEditor.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "editor/QVEditorFonts.h"
#include "editor/QVGroupIndex.h"
#include "editor/QVSampleEditorInspector.h"
#include "editor/QVSampleEditorSampleListBox.h"
#include "editor/inspector/QVInspectorTextRow.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVFileChooser.h"
#include "ui/foundation/QVNumericInput.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/foundation/QVYesNoModal.h"
#include "ui/performance/QVEditorTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace id = QVIdentifiers;

namespace
{
    // An editor-styled dialog that counts the look-and-feel changes it is sent.
    struct CountingDialog : QVModal
    {
        // Asks the modal manager for the editor's look, which the theme test confirms by comparing
        // look-and-feel addresses before it counts anything.
        bool usesEditorLookAndFeel() const override  { return true; }
        void lookAndFeelChanged() override           { ++changes; }
        int changes = 0;
    };

    // Owns a processor and an editor window opened on it, and gives the tests short ways to the
    // editor, the settings, the group tree and the undo history.
    struct PresetEditorFixture : ::testing::Test
    {
        // The settings are written before the window opens, so that the editor starts dark and at
        // its default size of 1024 by 768 whatever the settings held. Screen 3 is the one that
        // shows the preset editor.
        PresetEditorFixture()
        {
            settings().setValue ("presetEditorTheme", "dark");
            settings().removeValue ("sampleEditorWidth");
            settings().removeValue ("sampleEditorHeight");
            window = qvtest::openEditor (processor);
            window->setCurrentScreen (3, false);
        }

        // Looks the editor up through the window on each call, so it stays right after a test
        // resets the window and opens a second one. A reference kept from before would dangle.
        QVSampleEditor& editor()               { return window->getPresetEditor(); }
        juce::PropertiesFile& settings()       { return *processor.getUserSettings(); }
        juce::ValueTree& groups()              { return processor.getInstrument().groupsTree; }
        juce::UndoManager& undo()              { return processor.getUndoManager(); }

        // Stores the setting and then has the editor read it at once, so the new colours can be
        // checked without running the message loop.
        void applyTheme (const juce::String& value)
        {
            settings().setValue ("presetEditorTheme", value);
            editor().applyThemeFromSettings();
        }

        // The editor in a desktop window of its own that holds the focus (the caller takes it
        // out again); whether the window got the focus.
        bool showInFocusedWindow (juce::Component& host)
        {
            host.setBounds (0, 0, 1024, 768);
            // The host becomes the parent but not the owner: the window still belongs to the
            // fixture.
            host.addAndMakeVisible (*window);
            host.addToDesktop (0);
            host.setVisible (true);

            return qvtest::pumpUntil ([&host]
            {
                // Asked again on each poll, because the desktop grants the focus in its own time
                // and a single early request may come to nothing.
                host.toFront (true);
                return host.getPeer() != nullptr && host.getPeer()->isFocused();
            });
        }

        // Declared before the window, so it is destroyed after it: the editor never outlives the
        // processor it works on.
        QVAudioProcessor processor;
        qvtest::OpenEditor window;
    };
}

TEST_F (PresetEditorFixture, HeaderNamesThePresetFileAndItsUnsavedChanges)
{
    // A new preset has no file, hence the name "Untitled", and no changes, hence the disabled Save
    // button.
    ASSERT_TRUE (processor.getFileManager().createNewPreset());
    editor().updateHeader();
    EXPECT_EQ (editor().getHeaderName(), "Untitled");
    EXPECT_FALSE (editor().getSaveButton().isEnabled());

    groups().appendChild (juce::ValueTree (id::group), &undo());
    // The tick is called by hand instead of waiting for the timer; it brings the header's buttons
    // up to date with the edit.
    editor().timerCallback();
    EXPECT_EQ (editor().getHeaderName(), "Untitled");   // no file, no mark
    EXPECT_TRUE (editor().getSaveButton().isEnabled());
    EXPECT_TRUE (editor().getUndoButton().isEnabled());
    EXPECT_FALSE (editor().getRedoButton().isEnabled());

    qvtest::TempFolder folder;
    ASSERT_TRUE ((folder / "Foo.qvpreset").replaceWithText ("<Quorvantelisk/>"));
    // Only the address is set and nothing is loaded, so the earlier edit still counts as unsaved
    // and the name gets its star.
    processor.getFileManager().presetUrl = juce::URL (folder / "Foo.qvpreset");
    editor().updateHeader();
    EXPECT_EQ (editor().getHeaderName(), "*Foo.qvpreset");

    // Clearing the flag alone takes the star away and disables Save; the group and the undo
    // history stay as they are.
    processor.getInstrument().hasUnsavedChanges = false;
    editor().updateHeader();
    EXPECT_EQ (editor().getHeaderName(), "Foo.qvpreset");
    EXPECT_FALSE (editor().getSaveButton().isEnabled());
}

TEST_F (PresetEditorFixture, EditsBetweenTwoTicksUndoTogether)
{
    auto group = juce::ValueTree (id::group);
    // Added without the undo manager, so the history starts empty and the undo steps below hold
    // property edits only.
    groups().appendChild (group, nullptr);
    // A tick closes the current undo step, so the next two edits begin a new one and share it.
    editor().timerCallback();

    group.setProperty (id::name, "A", &undo());
    group.setProperty (id::volume, "-3dB", &undo());
    // One undo takes back both properties, as no tick came between them.
    EXPECT_TRUE (undo().undo());
    EXPECT_FALSE (group.hasProperty (id::name));
    EXPECT_FALSE (group.hasProperty (id::volume));

    editor().timerCallback();
    group.setProperty (id::name, "A", &undo());
    // This tick separates the name from the volume: the next undo removes the volume and leaves
    // the name "A".
    editor().timerCallback();
    group.setProperty (id::volume, "-3dB", &undo());

    // Ctrl+Z undoes one step and then starts the sample loading for what came back.
    auto& fileManager = processor.getFileManager();
    // A marker value: it can only read 1.0 below if the undo key really started a load pass.
    fileManager.loadState.progress = 0.5;
    EXPECT_TRUE (editor().keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (group.hasProperty (id::volume));
    EXPECT_EQ (group.getProperty (id::name).toString(), "A");
    EXPECT_EQ ((double) fileManager.loadState.progress, 1.0);   // a load pass over no sounds ends at once

    // With Shift the same key redoes, which brings back the one step just undone.
    EXPECT_TRUE (editor().keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (group.getProperty (id::volume).toString(), "-3dB");
    // False tells the caller that the editor did not use the key, so it can be offered elsewhere.
    EXPECT_FALSE (editor().keyPressed (juce::KeyPress ('q', juce::ModifierKeys::commandModifier, 0)));

    // Without the stand-alone program's window there are no audio settings to show.
    EXPECT_FALSE (editor().keyPressed (juce::KeyPress (',', juce::ModifierKeys::commandModifier, 0)));
}

TEST_F (PresetEditorFixture, LayoutAndTheStoredSizeOnlyWhileVisible)
{
    EXPECT_EQ (editor().getBounds(), juce::Rectangle<int> (0, 0, 1024, 768));
    EXPECT_EQ (editor().getBackButton().getBounds(), juce::Rectangle<int> (10, 8, 46, 36));
    EXPECT_EQ (editor().getFileButton().getX(), 70);
    EXPECT_EQ (editor().getFileButton().getY(), 11);
    EXPECT_EQ (editor().getFileButton().getHeight(), 30);
    // Ten pixels of margin remain on the right: 1024 - 10 = 1014.
    EXPECT_EQ (editor().getSaveButton().getRight(), 1014);
    const auto groupList = editor().getGroupList().getBounds();
    EXPECT_EQ (groupList.getPosition(), juce::Point<int> (0, 54));
    // The lists fill what the header leaves: 768 - 54 = 714.
    EXPECT_EQ (groupList.getHeight(), 714);
    EXPECT_GE (groupList.getWidth(), 140);
    // A gap of 5 separates the lists and the zone list takes the rest of the width. With a group
    // list 200 wide it starts at 205 and is 1019 - 200 = 819 wide, which ends at 1024.
    EXPECT_EQ (editor().getZoneList().getBounds(), juce::Rectangle<int> (groupList.getRight() + 5, 54, 1019 - groupList.getRight(), 714));

    // The editor is visible here, so its new size goes into the settings at once.
    editor().setSize (1100, 700);
    EXPECT_EQ (settings().getIntValue ("sampleEditorWidth"), 1100);
    EXPECT_EQ (settings().getIntValue ("sampleEditorHeight"), 700);

    // Written once: the same size is not written again.
    settings().setValue ("sampleEditorWidth", 5);
    // The 5 is a marker. Laying out again at the unchanged 1100 by 700 must leave it alone; a
    // second write would put 1100 back.
    editor().resized();
    EXPECT_EQ (settings().getIntValue ("sampleEditorWidth"), 5);

    editor().setVisible (false);
    // Hidden, the editor still takes the new size but stores neither number: the marker 5 and the
    // old height 700 remain, not 900 and 650.
    editor().setSize (900, 650);
    EXPECT_EQ (settings().getIntValue ("sampleEditorWidth"), 5);
    EXPECT_EQ (settings().getIntValue ("sampleEditorHeight"), 700);
}

TEST_F (PresetEditorFixture, ThemesRecolourTheEditorAndItsOpenDialogsOnce)
{
    // The test shares the dialog with the modal manager, so its counter can still be read whatever
    // the manager does with its own reference.
    auto dialog = std::make_shared<CountingDialog>();
    window->getModalManager().showModal (dialog, 200, 100);
    ASSERT_EQ (&dialog->getLookAndFeel(), &editor().getModalLookAndFeel());
    // Drops whatever showing the dialog has already sent, so the counts below start at the first
    // theme change.
    dialog->changes = 0;

    // The colours expected after one setting is applied, and the total of changes the dialog has
    // received up to then, not the number for that row alone.
    struct Case
    {
        const char* setting;
        juce::uint32 background, title, dialogControl;
        int changes;
    };

    // The order of the rows matters, as the totals run on. From dark, the first "light" sends 1
    // and the second none; "dark" makes 2 and "light" 3. The unknown name "blue" shows the dark
    // colours and makes 4.
    const Case cases[] {
        { "light", 0xffececec, 0xe61a1a1a, 0xffe5e5e5, 1 },
        { "light", 0xffececec, 0xe61a1a1a, 0xffe5e5e5, 1 },   // already shown: nothing sent
        { "dark", 0xff18191c, 0xffebebeb, 0xff383b41, 2 },
        { "light", 0xffececec, 0xe61a1a1a, 0xffe5e5e5, 3 },
        { "blue", 0xff18191c, 0xffebebeb, 0xff383b41, 4 },
    };

    for (const auto& c : cases)
    {
        applyTheme (c.setting);
        EXPECT_EQ (editor().findColour (0x3001000).getARGB(), c.background) << c.setting;
        EXPECT_EQ (editor().findColour (0x3001029).getARGB(), c.title) << c.setting;
        // Looked up on the dialog, not the editor, so this also shows that the look lent to open
        // dialogs was recoloured.
        EXPECT_EQ (dialog->findColour (0x3001004).getARGB(), c.dialogControl) << c.setting;
        EXPECT_EQ (dialog->changes, c.changes) << c.setting;
    }

    // "system" follows the desktop, and only it does.
    editor().isDesktopDark = [] { return false; };
    // Written without applyTheme: the notification on the next line has to make the editor read
    // the setting itself.
    settings().setValue ("presetEditorTheme", "system");
    editor().darkModeSettingChanged();
    EXPECT_EQ (editor().findColour (0x3001000).getARGB(), 0xffecececu);

    // Swapping the function stands for the user changing the desktop's mode, so the test does not
    // depend on the machine it runs on.
    editor().isDesktopDark = [] { return true; };
    editor().darkModeSettingChanged();
    EXPECT_EQ (editor().findColour (0x3001000).getARGB(), 0xff18191cu);

    settings().setValue ("presetEditorTheme", "light");
    // Brings the editor to the light theme while the desktop still reports dark, which leaves a
    // real change for the step below.
    editor().darkModeSettingChanged();
    editor().isDesktopDark = [] { return false; };
    settings().setValue ("presetEditorTheme", "dark");
    // The desktop now reports light but the setting says dark, and the setting wins. The first of
    // the two notifications switches the theme and the second finds it already shown, so the
    // dialog gets one change and not two.
    const auto before = dialog->changes;
    editor().darkModeSettingChanged();
    editor().darkModeSettingChanged();
    EXPECT_EQ (dialog->changes, before + 1);

    // Hidden, the editor lends its look to no dialog.
    editor().setVisible (false);
    EXPECT_EQ (window->getModalManager().getEditorLookAndFeel(), nullptr);
    // The dialog is still open at this point, so it must have fallen back to another look by
    // itself.
    EXPECT_NE (&dialog->getLookAndFeel(), &editor().getModalLookAndFeel());
    window->getModalManager().closeAllModals();
}

TEST_F (PresetEditorFixture, PaintsTheHeaderInTheThemesColours)
{
    struct Case
    {
        const char* setting;
        juce::uint32 header, separator;
    };

    const Case cases[] {
        { "dark", 0xff121316, 0xff2f3237 },
        { "light", 0xffffffff, 0xffb8b8b8 },
    };

    for (const auto& c : cases)
    {
        applyTheme (c.setting);
        const auto image = qvtest::snapshot (editor(), juce::String ("preset-editor-") + c.setting);
        ASSERT_EQ (image.getWidth(), 1024);
        ASSERT_EQ (image.getHeight(), 768);
        // Both samples lie at x 5, left of the Back button, which starts at 10. Row 20 is inside
        // the header, and row 53 is its last row, just above the lists at 54.
        EXPECT_EQ (qvtest::argbAt (image, 5, 20), c.header) << c.setting;
        EXPECT_EQ (qvtest::argbAt (image, 5, 53), c.separator) << c.setting;

        // The title's label is drawn somewhere in its area, in its own colour.
        const auto title = juce::Colour (c.header).overlaidWith (editor().findColour (0x3001029));
        // The light theme's title colour is not fully opaque, so the colour to look for is the
        // title blended over the header. The tolerance of 24 allows for the softened edges of the
        // letters.
        EXPECT_TRUE (qvtest::containsColourNear (image, title, editor().getTitleArea(), 24)) << c.setting;
    }
}

TEST_F (PresetEditorFixture, ShowingTheEditorSelectsTheFirstGroupAndBackReturnsToThePlayer)
{
    // Two groups with one oscillator each, added without undo because only the selection matters
    // here.
    for (const auto* name : { "A", "B" })
    {
        juce::ValueTree group (id::group, { { id::name, name } });
        group.appendChild (juce::ValueTree (id::oscillator), nullptr);
        groups().appendChild (group, nullptr);
    }

    // Selects row 0, and the selection passes on from the group list to the zone list and its menu
    // bar title.
    editor().resetZoneSelection();
    EXPECT_EQ (editor().getGroupList().getSelectedGroupRows(), juce::Array<int> ({ 0 }));
    EXPECT_EQ (editor().getZoneList().getSelectedGroupIndices(), juce::Array<int> ({ 0 }));
    EXPECT_EQ (editor().getZoneList().getMenuBar().getTitle(), "A");

    // Both ends of the range count, so 0 to 1 selects both groups.
    editor().getGroupList().getTable().selectRangeOfRows (0, 1);
    EXPECT_EQ (editor().getZoneList().getSelectedGroupIndices(), juce::Array<int> ({ 0, 1 }));
    editor().getGroupList().getTable().deselectAllRows();
    EXPECT_TRUE (editor().getZoneList().getSelectedGroupIndices().isEmpty());

    // Set by hand as if a sample were being auditioned; leaving the editor has to stop it.
    processor.getSampler().previewPlaying = true;
    // A triggered click is only posted, so nothing has happened until the messages are dispatched
    // on the next line.
    editor().getBackButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_FALSE (processor.getSampler().previewPlaying.load());
    EXPECT_FALSE (editor().isVisible());
    EXPECT_EQ (processor.currentScreen, 1);
}

TEST_F (PresetEditorFixture, TheInspectorsCollapsedStateIsKeptInTheSettings)
{
    EXPECT_FALSE (editor().getZoneList().getInspector().isCollapsed());
    editor().getZoneList().getInspector().setCollapsed (true);
    // The default is the opposite of the expected value, here and in the last check, so a key that
    // was never written fails the test.
    EXPECT_TRUE (settings().getBoolValue ("presetEditorInspectorCollapsed", false));

    // A new editor starts collapsed; expanding it is stored as well.
    window.reset();
    // The old editor is gone before the new one opens, so the collapsed state can only have come
    // through the settings.
    window = qvtest::openEditor (processor);
    EXPECT_TRUE (editor().getZoneList().getInspector().isCollapsed());
    editor().getZoneList().getInspector().setCollapsed (false);
    EXPECT_FALSE (settings().getBoolValue ("presetEditorInspectorCollapsed", true));
}

TEST_F (PresetEditorFixture, SaveAndOpenKeysGoThroughTheFileChooserOnlyWhenNeeded)
{
    qvtest::TempFolder folder;
    const auto target = folder / "Song.qvpreset";
    juce::Array<QVFileChooser::Request> requests;
    juce::File answer = target;
    // Stands in for the file dialog while it is in scope. It records each request and captures the
    // answer by reference, so assigning to answer below changes what the next dialog returns.
    QVFileChooser::ScopedAnswerer answerer ([&] (const QVFileChooser::Request& request) { requests.add (request); return answer; });

    const juce::KeyPress save ('s', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress saveAs ('s', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
    const juce::KeyPress open ('o', juce::ModifierKeys::commandModifier, 0);

    ASSERT_TRUE (processor.getFileManager().createNewPreset());
    EXPECT_TRUE (editor().keyPressed (save));   // nothing to save: nothing asked
    EXPECT_TRUE (requests.isEmpty());

    // An edit through the undo manager counts as an unsaved change. The preset has no file yet, so
    // this save must ask for one.
    groups().appendChild (juce::ValueTree (id::group, { { id::name, "First" } }), &undo());
    EXPECT_TRUE (editor().keyPressed (save));
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0].title, "Choose a preset file name...");
    EXPECT_EQ (requests[0].filter, "*.qvpreset");
    EXPECT_TRUE (requests[0].forSaving);
    ASSERT_TRUE (target.existsAsFile());
    EXPECT_EQ (editor().getHeaderName(), "Song.qvpreset");
    EXPECT_FALSE (editor().getSaveButton().isEnabled());

    // The preset has its file now: saved over it without asking.
    groups().appendChild (juce::ValueTree (id::group, { { id::name, "Second" } }), &undo());
    // The save left the button disabled and no tick has run since the new edit. It is enabled by
    // hand because a disabled button ignores the click.
    editor().getSaveButton().setEnabled (true);
    editor().getSaveButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_EQ (requests.size(), 1);
    EXPECT_TRUE (target.loadFileAsString().contains ("Second"));

    // Save As asks even though the preset has a file, and the chooser starts from that file.
    EXPECT_TRUE (editor().keyPressed (saveAs));
    EXPECT_EQ (requests.size(), 2);
    EXPECT_EQ (requests[1].start, target);

    // Open: the chosen file is loaded; a cancelled chooser changes nothing.
    answer = juce::File();
    // Cancelling still counts as using the key, so true is returned, but no file is loaded.
    EXPECT_TRUE (editor().keyPressed (open));
    ASSERT_EQ (requests.size(), 3);
    EXPECT_EQ (requests[2].title, "Select a preset file...");
    EXPECT_FALSE (requests[2].forSaving);

    // Emptied without undo, so the two groups can only come back from the file, which holds
    // "First" and "Second".
    groups().removeAllChildren (nullptr);
    answer = target;
    EXPECT_TRUE (editor().keyPressed (open));
    // The load finishes on the message loop, so the result is waited for.
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return countGroups (processor.getInstrument().groupsTree) == 2; }));
}

TEST_F (PresetEditorFixture, ATitleAreaWithoutRoomForTheNameShowsOnlyTheLabelCentred)
{
    qvtest::TempFolder folder;
    const auto file = folder / "A rather long preset name for a narrow window.qvpreset";
    ASSERT_TRUE (file.replaceWithText ("<Quorvantelisk/>"));
    processor.getFileManager().presetUrl = juce::URL (file);
    editor().updateHeader();

    const auto labelWidth = juce::roundToInt (makeEditorTextFont (true, 18.0f).getStringWidthFloat ("PRESET EDITOR"));
    const auto wide = editor().getTitleArea().getWidth();
    // Narrowing the window narrows the title area by the same amount, which leaves it the label's
    // width plus 30. With an area of 500 and a label of 140, the window becomes 694 wide and the
    // area 170.
    editor().setSize (1024 - wide + labelWidth + 30, 768);
    const auto area = editor().getTitleArea();
    // Confirms the setup before anything is painted: about 30 - 8 = 22 pixels remain beside the
    // label, too few for the name.
    ASSERT_LT (area.getWidth() - labelWidth - 8, 40);

    const auto image = qvtest::snapshot (editor(), "preset-editor-narrow-title");
    const auto dark = QVEditorTheme::dark();
    EXPECT_FALSE (qvtest::containsColourNear (image, dark.colours[42], area, 6));   // no name

    // Starts fully transparent. Each pixel of the title area that differs from the background
    // colour is then marked white, so the painted bounds are those of the label.
    juce::Image titlePixels (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            if (image.getPixelAt (area.getX() + x, area.getY() + y) != dark.colours[37])
                titlePixels.setPixelAt (x, y, juce::Colours::white);

    const auto drawn = qvtest::paintedBounds (titlePixels);
    ASSERT_FALSE (drawn.isEmpty());
    // The copied pixels count from the area's own left edge, so the centre is compared with half
    // the width. A few pixels are allowed because letter shapes do not fill their advance widths
    // evenly.
    EXPECT_NEAR (drawn.getCentreX(), area.getWidth() / 2, 3);
}

namespace
{
    // A plain copy of what a test compares about a menu item, so it stays valid after the menu is
    // gone.
    struct MenuEntry
    {
        int id;
        juce::String text;
        bool enabled;
        juce::String shortcut;
    };

    // The entries of a menu level in order; separators read as id 0 with no text.
    std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> entries;

        // The iterator does not go down into sub-menus unless told to, so only one level is
        // listed.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            entries.push_back ({ item.itemID, item.text, item.isEnabled, item.shortcutKeyDescription });
        }

        return entries;
    }

    // The pointer belongs to the menu passed in, which must outlive it. Null means that no item
    // has this name or that the item has no sub-menu.
    const juce::PopupMenu* subMenuNamed (const juce::PopupMenu& menu, const juce::String& name)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == name)
                return it.getItem().subMenu.get();

        return nullptr;
    }
}

TEST_F (PresetEditorFixture, TheFileMenuListsItsCommandsWithTheirKeysAndTheRecentFiles)
{
    const auto menu = QVSampleEditorFileMenu::createMenu (false, {});
    const auto entries = entriesOf (menu);
    ASSERT_EQ (entries.size(), 8u);

    // Id 0 stands for entries that send no command: the separators and the sub-menu's own entry.
    const std::pair<int, const char*> expected[] { { 1, "New" }, { 2, "Load..." }, { 0, "Load Recent" }, { 0, "" },
                                                   { 3, "Save" }, { 7, "Save As..." }, { 0, "" }, { 5, "Show Preset XML..." } };

    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].id, expected[i].first) << i;
        EXPECT_EQ (entries[i].text, expected[i].second) << i;
    }

    // Entry 4 is Save, which follows the flag given to createMenu.
    EXPECT_FALSE (entries[4].enabled);
    EXPECT_TRUE (entriesOf (QVSampleEditorFileMenu::createMenu (true, {}))[4].enabled);
    // The expected text is built from the key itself, because the name of the command key differs
    // between platforms.
    EXPECT_EQ (entries[0].shortcut, juce::KeyPress ('N', juce::ModifierKeys::commandModifier, 0).getTextDescription());
    EXPECT_EQ (entries[5].shortcut, juce::KeyPress ('S', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0).getTextDescription());
    EXPECT_EQ (entries[7].shortcut, juce::KeyPress (juce::KeyPress::F11Key).getTextDescription());

    // No recent files: only "Clear Menu".
    const auto* recent = subMenuNamed (menu, "Load Recent");
    ASSERT_NE (recent, nullptr);
    const auto noFiles = entriesOf (*recent);
    ASSERT_EQ (noFiles.size(), 1u);
    EXPECT_EQ (noFiles[0].id, 999);
    EXPECT_EQ (noFiles[0].text, "Clear Menu");

    juce::Array<QVRecentFileEntry> files;
    files.add ({ "Strings", juce::URL (juce::File ("/a/Strings.qvpreset")), {} });
    files.add ({ "Drums", juce::URL (juce::File ("/a/Drums.qvpreset")), {} });
    // Kept in a variable because the sub-menu looked up next is a pointer into it.
    const auto withFiles = QVSampleEditorFileMenu::createMenu (false, files);
    const auto listed = entriesOf (*subMenuNamed (withFiles, "Load Recent"));
    ASSERT_EQ (listed.size(), 4u);
    // A recent file's id is 1000 plus its place in the list, so "Drums" at place 1 has 1001. A
    // separator and "Clear Menu" follow.
    EXPECT_EQ (listed[0].id, 1000);
    EXPECT_EQ (listed[0].text, "Strings");
    EXPECT_EQ (listed[1].id, 1001);
    EXPECT_EQ (listed[1].text, "Drums");
    EXPECT_EQ (listed[2].id, 0);
    EXPECT_EQ (listed[3].id, 999);
}

TEST_F (PresetEditorFixture, FileMenuResultsOpenTheCopiedRecentFileOrClearTheList)
{
    qvtest::TempFolder folder;
    const auto preset = folder / "Recent.qvpreset";
    ASSERT_TRUE (preset.replaceWithText ("<Quorvantelisk><groups><group name=\"Remembered\"/></groups></Quorvantelisk>"));

    auto& recentFiles = processor.getFileManager().getRecentFiles();
    recentFiles.clearRecentFiles();
    // The live list deliberately differs from the shown one, so opening the wrong entry would be
    // noticed.
    recentFiles.addRecentFile ("Other", juce::URL (folder / "Other.qvpreset"), {});
    juce::Array<QVRecentFileEntry> shown;
    shown.add ({ "Recent", juce::URL (preset), {} });

    // Results the menu cannot have sent, a dismissed menu and indices outside the copied
    // list change nothing.
    groups().removeAllChildren (nullptr);
    // The shown list has one entry, so 1000 is the only valid file result. 1001 already means
    // place 1, which does not exist, and 998 lies just below "Clear Menu" at 999.
    for (const auto result : { 0, 16, 998, 1001, 1010, 4999 })
        editor().handleMenuCommand (result, shown);

    qvtest::pumpFor (30);   // time for a change that must not come
    EXPECT_EQ (recentFiles.getEntries().size(), 1);
    EXPECT_EQ (countGroups (groups()), 0);

    // Entry 0 of the list the menu showed, whatever the live list holds now.
    editor().handleMenuCommand (1000, shown);
    // Place 0 is "Recent" in the shown list but "Other" in the live one; the remembered group
    // proves that the shown list was used.
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return findGroupByIndex (groups(), 0).getProperty (id::name) == "Remembered"; }));

    // Clearing acts on the live list, not on the copy handed in.
    editor().handleMenuCommand (999, shown);
    EXPECT_TRUE (recentFiles.getEntries().isEmpty());

    // A result that arrives after the editor went is dropped.
    int handled = 0;
    // Any component can own the callback. While it lives the result gets through; once it is
    // deleted the same call does nothing, so the count stays at 1.
    auto owner = std::make_unique<juce::Component>();
    const auto callback = QVSampleEditorFileMenu::makeResultCallback (*owner, shown, [&handled] (int, const juce::Array<QVRecentFileEntry>&) { ++handled; });
    callback (1);
    EXPECT_EQ (handled, 1);
    owner.reset();
    callback (1);
    EXPECT_EQ (handled, 1);

    // New makes a blank preset that offers the first drop.
    editor().handleMenuCommand (1, shown);
    EXPECT_TRUE (processor.getInstrument().isNewPreset);
    EXPECT_EQ (countGroups (groups()), 0);
}

namespace
{
    // Searches depth first: a child is tested before its own children, and a whole branch before
    // the next sibling. Returns the first match of the wanted type, or null.
    template <typename Type>
    Type* findDescendant (juce::Component& parent, const std::function<bool (Type&)>& wanted)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* found = dynamic_cast<Type*> (child); found != nullptr && wanted (*found))
                return found;

            if (auto* below = findDescendant<Type> (*child, wanted))
                return below;
        }

        return nullptr;
    }

    // The darkest and the brightest level of the text field's pixels.
    juce::Range<float> fieldLevels (QVInspectorTextRow& row, const juce::String& name)
    {
        const auto image = qvtest::snapshot (row, name);
        const auto field = row.getEditor().getBounds();
        juce::Range<float> levels (1.0f, 0.0f);

        for (int y = field.getY(); y < field.getBottom(); ++y)
            for (int x = field.getX(); x < field.getRight(); ++x)
            {
                const auto level = image.getPixelAt (x, y).getBrightness();
                levels = { std::min (levels.getStart(), level), std::max (levels.getEnd(), level) };
            }

        return levels;
    }
}

TEST_F (PresetEditorFixture, AThemeChangeRecoloursTextAlreadyInTheInspectorsNameField)
{
    groups().appendChild (juce::ValueTree (id::group, { { id::name, "Strings" } }), nullptr);
    editor().resetZoneSelection();

    const auto findNameRow = [this]
    {
        return findDescendant<QVInspectorTextRow> (editor(), [] (QVInspectorTextRow& row)
        {
            // The text is compared as well as the caption, so a row that has not been filled yet
            // is not accepted.
            return row.getCaption() == "Name" && row.getEditor().getText() == "Strings";
        });
    };

    // The inspector fills itself on the message loop.
    qvtest::pumpUntil ([&findNameRow] { return findNameRow() != nullptr; });
    // Searched for again because the result of the wait is not kept; if the wait ran out, the
    // pointer is null and the assertion below stops the test.
    auto* nameRow = findNameRow();
    ASSERT_NE (nameRow, nullptr);
    ASSERT_GT (nameRow->getEditor().getWidth(), 0);

    // Typed in the dark theme: light letters. After the switch, the same letters are dark.
    EXPECT_GT (fieldLevels (*nameRow, "inspector-name-dark").getEnd(), 0.75f);
    applyTheme ("light");
    // The same row is painted again without a new search or any new text, so the letters already
    // in it have to be recoloured in place.
    const auto light = fieldLevels (*nameRow, "inspector-name-light");
    EXPECT_LT (light.getStart(), 0.3f);
    applyTheme ("dark");
    EXPECT_GT (fieldLevels (*nameRow, "inspector-name-dark-again").getEnd(), 0.75f);

    // An editor that opens in the light theme shows the name dark from the start.
    settings().setValue ("presetEditorTheme", "light");
    window.reset();
    // The first editor was destroyed with its rows, so nameRow points to nothing until it is
    // looked up again below.
    window = qvtest::openEditor (processor);
    window->setCurrentScreen (3, false);
    editor().resetZoneSelection();
    qvtest::pumpUntil ([&findNameRow] { return findNameRow() != nullptr; });
    nameRow = findNameRow();
    ASSERT_NE (nameRow, nullptr);
    EXPECT_LT (fieldLevels (*nameRow, "inspector-name-light-from-start").getStart(), 0.3f);
}

namespace
{
    // The colour most pixels of the image have: a menu window's background.
    juce::Colour commonestColour (const juce::Image& image)
    {
        std::map<juce::uint32, int> counts;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];

        // If two colours are equally common, the one with the lower ARGB value wins, as the map is
        // sorted and the first maximum is returned.
        const auto most = std::max_element (counts.begin(), counts.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });
        // An image without pixels gives transparent black.
        return most == counts.end() ? juce::Colour() : juce::Colour (most->first);
    }

    // Counts only fully opaque pixels, so soft edges and see-through corners of a menu window are
    // left out.
    int pixelsWhere (const juce::Image& image, const std::function<bool (float brightness)>& wanted)
    {
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() == 255 && wanted (pixel.getBrightness()))
                    ++count;

        return count;
    }
}

// The TOOLS menu opened from the header as the user does, its Templates sub-menu opened with
// the keys, and that window painted: it must follow the theme chosen since the editor opened
// (a sub-menu has no target component and used to keep the player's dark look).
TEST_F (PresetEditorFixture, TheToolsMenusTemplatesWindowFollowsTheTheme)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (the test shards run under Xvfb)";

    auto& desktop = juce::Desktop::getInstance();
    // Lists the desktop's windows at one moment. A menu's window has no name to look for, so it is
    // found as the one missing from an earlier list.
    const auto desktopWindows = [&desktop]
    {
        juce::Array<juce::Component*> windows;

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            windows.add (desktop.getComponent (i));

        return windows;
    };

    // A menu closes itself when none of the program's windows has the keyboard: the editor
    // gets a window of its own that holds the focus.
    juce::Component host;
    ASSERT_TRUE (showInFocusedWindow (host));

    // Opens TOOLS and its Templates sub-menu and returns the painted sub-menu. A failure is
    // reported and gives an invalid image, which the callers assert on.
    const auto openTemplates = [&] (const juce::String& theme) -> juce::Image
    {
        const auto before = desktopWindows();
        const auto newWindow = [&]() -> juce::Component*
        {
            for (auto* c : desktopWindows())
                if (! before.contains (c) && c != &host)
                    return c;

            return nullptr;
        };

        editor().getToolsCommands().showMenu (editor().getToolsButton());
        juce::Component* menuWindow = nullptr;

        if (! qvtest::pumpUntil ([&] { return (menuWindow = newWindow()) != nullptr && menuWindow->isShowing(); }))
        {
            // A fatal assertion cannot be used here, because it returns without a value and this
            // lambda has to return an image.
            ADD_FAILURE() << "the TOOLS menu did not open in the " << theme << " theme";
            return {};
        }

        // Down to "Templates" over the entries the keys can reach, then Right opens it.
        int downs = 0;

        // Built again only to count its entries, so the count is right as long as it has the same
        // entries as the menu on screen.
        const auto toolsMenu = editor().getToolsCommands().buildMenu();

        for (juce::PopupMenu::MenuItemIterator it (toolsMenu); it.next();)
        {
            const auto& item = it.getItem();

            // The Down key passes over separators and disabled entries, so they must not be
            // counted.
            if (item.isSeparator || ! item.isEnabled)
                continue;

            // Counts "Templates" itself, as the first Down moves from no entry to the first one.
            // With one enabled entry, a separator and then "Templates", two presses are needed.
            ++downs;

            if (item.text == "Templates")
                break;
        }

        for (int i = 0; i < downs; ++i)
            menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

        // Taken after TOOLS has opened and before Right is pressed, so the only new window
        // afterwards is the sub-menu's.
        const auto menuWindows = desktopWindows();
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
        juce::Component* subMenu = nullptr;

        const auto opened = qvtest::pumpUntil ([&]
        {
            for (auto* c : desktopWindows())
                if (! menuWindows.contains (c))
                    subMenu = c;

            // A window can be on the desktop before it has its final size, so a usable height is
            // waited for as well.
            return subMenu != nullptr && subMenu->isShowing() && subMenu->getHeight() > 40;
        });

        juce::Image image;

        if (opened)
        {
            // Compares addresses: the sub-menu must use the editor's own look object, not just one
            // with similar colours.
            EXPECT_EQ (&subMenu->getLookAndFeel(), static_cast<juce::LookAndFeel*> (&editor().getEditorLookAndFeel())) << theme;
            image = qvtest::snapshot (*subMenu, "tools-templates-" + theme);
        }
        else
        {
            ADD_FAILURE() << "TOOLS > Templates did not open in the " << theme << " theme";
        }

        juce::PopupMenu::dismissAllActiveMenus();
        // Waits until the menu windows are gone; a leftover one would be in the next call's first
        // list and upset its comparisons.
        qvtest::pumpUntil ([&] { return desktopWindows().size() == before.size(); });
        return image;
    };

    const auto dark = openTemplates ("dark");
    ASSERT_TRUE (dark.isValid());
    EXPECT_LT (commonestColour (dark).getBrightness(), 0.3f);
    EXPECT_GT (pixelsWhere (dark, [] (float level) { return level > 0.7f; }), 100);   // light letters

    applyTheme ("light");
    const auto light = openTemplates ("light");
    ASSERT_TRUE (light.isValid());
    // The expected colour comes from the look itself, painted on a small image and sampled in the
    // middle, away from any border.
    const auto lightBackground = qvtest::paintImage (40, 40, "tools-menu-background-light", [this] (juce::Graphics& g)
    {
        editor().getEditorLookAndFeel().drawPopupMenuBackgroundWithOptions (g, 40, 40, juce::PopupMenu::Options());
    });
    EXPECT_EQ (commonestColour (light).getARGB(), qvtest::argbAt (lightBackground, 20, 20));
    EXPECT_GT (commonestColour (light).getBrightness(), 0.8f);
    EXPECT_GT (pixelsWhere (light, [] (float level) { return level < 0.35f; }), 100);   // dark letters

    // The host is local to the test while the window belongs to the fixture and lives on, so the
    // window is taken out before the host goes.
    host.removeChildComponent (window.get());
    host.removeFromDesktop();
}

// A number typed into an inspector field and committed with Return is an edit of the preset:
// Ctrl+Z undoes it and Ctrl+Shift+Z redoes it, also when the commit rebuilt the field's text
// box (a value that was inherited becomes the group's own and changes colour).
TEST_F (PresetEditorFixture, TheUndoKeysUndoANumberCommittedInTheInspector)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (the test shards run under Xvfb)";

    // Added without undo, so the number typed below is the first thing the undo key can take back.
    groups().appendChild (juce::ValueTree (id::group, { { id::name, "Strings" } }), nullptr);
    // A second handle to the same group, not a copy, so it shows what the inspector writes.
    const auto group = groups().getChild (0);
    editor().resetZoneSelection();

    juce::Component host;
    ASSERT_TRUE (showInFocusedWindow (host));

    auto& panel = editor().getZoneList().getInspector().getGroupPanel();
    // The panel is filled on the message loop, so the field may be missing at first or not yet on
    // screen.
    ASSERT_TRUE (qvtest::pumpUntil ([&panel] { auto* f = panel.findField ("Group", "Volume"); return f != nullptr && f->component->isShowing(); }));
    auto& input = static_cast<QVNumericInput&> (*panel.findField ("Group", "Volume")->component);

    // Keys enter through the host's native window, so the keyboard focus decides which component
    // gets them, as with a real keyboard.
    const auto press = [&host] (const juce::KeyPress& key) { return host.getPeer()->handleKeyPress (key); };
    const auto type = [&press] (const juce::String& text)
    {
        for (auto c : text)
            press (juce::KeyPress ((int) c, {}, c));
    };

    // The value box's text field, opened as a click on it opens it.
    auto* valueBox = findDescendant<juce::Label> (input.getSlider(), [] (juce::Label&) { return true; });
    ASSERT_NE (valueBox, nullptr);
    valueBox->showEditor();
    ASSERT_NE (valueBox->getCurrentTextEditor(), nullptr);
    // Without the focus the typed characters would go to another component, so it is waited for
    // before any key is sent.
    ASSERT_TRUE (qvtest::pumpUntil ([valueBox] { auto* e = valueBox->getCurrentTextEditor(); return e != nullptr && e->hasKeyboardFocus (false); }));
    qvtest::dispatchPosted();

    // Selects the old number so that the typed one replaces it instead of being added to it.
    valueBox->getCurrentTextEditor()->selectAll();
    type ("-3");
    press (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (qvtest::pumpUntil ([&group] { return group.hasProperty (id::groupVolume) || group.hasProperty (id::volume); }));
    qvtest::dispatchPosted();
    // The commit may write either property, so the one found is remembered and the undo and redo
    // checks look at that one.
    const auto written = group.hasProperty (id::groupVolume) ? id::groupVolume : id::volume;
    const auto committed = group[written];

    press (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
    // The group had no volume of its own before the commit, so undo has to remove the property,
    // not set it back to a number.
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return ! group.hasProperty (written); }, 5000)) << "Ctrl+Z left " << group[written].toString();

    press (juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    // Redo must bring back exactly the value that was committed, compared as stored and not as the
    // text that was typed.
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return group[written] == committed; }, 5000)) << "Ctrl+Shift+Z left " << group[written].toString();

    host.removeChildComponent (window.get());
    host.removeFromDesktop();
}
