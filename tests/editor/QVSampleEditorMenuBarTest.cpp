/*
 * Checks the menu bar used for both the group list and the zone list: which entries its menus hold
 * and enable, what it reports to listeners, and how it lays itself out and paints. A bar first
 * gets its selection and clipboard counts, then builds a menu from them, which the tests search
 * without showing it. Clicks and menu results are fed in by direct calls, and a recording listener
 * keeps what comes out. The limits at which the zone bar changes its layout are computed from
 * widths the bar reports, so they do not rest on fixed font metrics.
 */
#include "editor/QVSampleEditorMenuBar.h"
#include "editor/QVSampleEditorMenuBarButton.h"

#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    using Bar = QVSampleEditorMenuBar;

    struct Recorder : Bar::Listener
    {
        void sampleEditorMenuOptionSelected (Bar*, Bar::MenuType type, Bar::QVSampleEditorMenuBarMenuOptions option) override
        {
            types.add ((int) type);
            options.add ((int) option);
        }

        void sampleEditorViewModeChanged (Bar*, int mode) override  { modes.add (mode); }

        juce::Array<int> types, options, modes;
    };

    // The entry with this text anywhere in the menu or its submenus; null when absent.
    const juce::PopupMenu::Item* findEntry (const juce::PopupMenu& menu, const juce::String& text)
    {
        // The returned pointer leads into the menu, so it is valid just as long as that menu
        // lives. Callers keep the menu in a local or use the entry within the same expression.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text)
                return &it.getItem();

        return nullptr;
    }

    // Section 0 gives the compact menu, which holds the entries of sections 1 to 5 together.
    juce::PopupMenu zoneMenu (Bar& bar, int section = 0)
    {
        juce::PopupMenu menu;
        bar.addMenuItems (menu, section);
        return menu;
    }
}

TEST (QVSampleEditorMenuBarTest, ZoneMenusNameTheSelectionAndEnableByItsCounts)
{
    struct Case
    {
        // The samples are part of the selected count and the rest are oscillators. So 3 with 2 is
        // a mixed selection called "Zones", 1 with 0 is "Oscillator", and an empty selection falls
        // back to "Samples".
        int selected, samples, clipboard;
        const char* entry;
        bool enabled;
    };

    const Case cases[] {
        { 0, 0, 0, "Copy Samples", false },
        { 0, 0, 0, "Paste Samples", false },
        { 0, 0, 0, "Delete Samples...", false },
        { 0, 0, 0, "Select All", true },
        { 0, 0, 0, "Add Sample", true },
        { 0, 0, 0, "Sine", true },
        { 0, 0, 0, "Set Root Note", false },
        { 0, 0, 0, "Loop", false },
        { 1, 0, 0, "Copy Oscillator", true },
        { 1, 0, 0, "Paste Oscillator", false },
        { 1, 0, 0, "Experimental", true },
        { 1, 0, 0, "Extend Range Upward...", false },
        { 1, 1, 0, "Delete Sample...", true },
        { 1, 1, 0, "Distribute Evenly Across Range...", false },
        { 1, 1, 0, "Generate In-Between Notes...", false },
        { 1, 1, 0, "Set Velocity Layer From Audio Loudness", false },
        { 2, 1, 0, "Distribute Evenly Across Range...", true },
        { 3, 2, 0, "Copy Zones", true },
        { 3, 2, 0, "Generate In-Between Notes...", true },
        { 3, 2, 0, "Set Velocity Layer From Audio Loudness", true },
        { 3, 2, 0, "Auto Loop Detection", true },
        { 2, 0, 3, "Paste Oscillators", true },   // the selection's noun, whatever the clipboard holds
    };

    Bar bar (Bar::zoneList);

    for (const auto& c : cases)
    {
        bar.setSelectionCounts (c.selected, c.samples);
        bar.setClipboardCount (c.clipboard);
        const auto menu = zoneMenu (bar);
        const auto* entry = findEntry (menu, c.entry);
        ASSERT_NE (entry, nullptr) << c.entry << " with " << c.selected << ", " << c.samples << ", " << c.clipboard;
        EXPECT_EQ (entry->isEnabled, c.enabled) << c.entry << " with " << c.selected << ", " << c.samples << ", " << c.clipboard;
    }
}

TEST (QVSampleEditorMenuBarTest, EachSectionHoldsItsOwnEntriesAndTheCompactMenuHoldsThemAll)
{
    Bar bar (Bar::zoneList);
    bar.setSelectionCounts (2, 2);

    const auto count = [] (const juce::PopupMenu& menu)
    {
        // Separators, headers and entries that just open a submenu have the ID 0, so this counts
        // the entries that can be chosen.
        int ids = 0;

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID != 0)
                ++ids;

        return ids;
    };

    int sum = 0;

    for (int section = 1; section <= 5; ++section)
        sum += count (zoneMenu (bar, section));

    // An entry added to a section but not to the compact menu, or the reverse, makes the totals
    // differ.
    EXPECT_EQ (count (zoneMenu (bar, 0)), sum);
    EXPECT_EQ (findEntry (zoneMenu (bar, 1), "Add Sample"), nullptr);
    ASSERT_NE (findEntry (zoneMenu (bar, 4), "Set Loop From Percentages..."), nullptr);
    EXPECT_EQ (findEntry (zoneMenu (bar, 4), "Set Loop From Percentages...")->itemID, Bar::optionSetLoopFromPercentages);
    EXPECT_EQ (findEntry (zoneMenu (bar, 2), "FM (6-Operator)")->itemID, Bar::optionAddFmOscillator);

    // Auto Map Zones is the preset editor's TOOLS menu's: no section of the bar sends it.
    for (int section = 0; section <= 5; ++section)
    {
        const auto menu = zoneMenu (bar, section);

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            EXPECT_NE (it.getItem().itemID, Bar::optionAutoMapZones) << it.getItem().text << " in section " << section;
    }

    // The keys are only shown beside the entries.
    const auto copyKey = juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0).getTextDescription();
    EXPECT_EQ (findEntry (zoneMenu (bar, 1), "Copy Samples")->shortcutKeyDescription, copyKey);
}

TEST (QVSampleEditorMenuBarTest, GroupMenuFollowsTheSelectionAndTheClipboard)
{
    struct Case
    {
        int selected, clipboard;
        const char* entry;
        bool enabled;
    };

    // Copy and Delete take their noun from the selection, but Paste takes it from the clipboard:
    // with one group copied and nothing selected it reads "Paste Group". The zone menu differs, as
    // its Paste uses the selection's noun.
    const Case cases[] {
        { 0, 0, "Add Group", true },
        { 0, 0, "Rename...", false },
        { 1, 0, "Rename...", true },
        { 2, 0, "Rename...", false },
        { 1, 0, "Duplicate", true },
        { 1, 0, "Merge Groups...", false },
        { 2, 0, "Merge Groups...", true },
        { 0, 0, "Copy Groups", false },
        { 1, 0, "Copy Group", true },
        { 1, 0, "Delete Group...", true },
        { 3, 0, "Delete Groups...", true },
        { 0, 0, "Paste Groups", false },
        { 0, 1, "Paste Group", true },
        { 3, 2, "Paste Groups", true },
        { 0, 0, "Select All", true },
    };

    Bar bar (Bar::groupList);

    for (const auto& c : cases)
    {
        bar.setSelectionCounts (c.selected, c.selected);
        bar.setClipboardCount (c.clipboard);
        const auto menu = bar.createGroupMenu();
        const auto* entry = findEntry (menu, c.entry);
        ASSERT_NE (entry, nullptr) << c.entry << " with " << c.selected << ", " << c.clipboard;
        EXPECT_EQ (entry->isEnabled, c.enabled) << c.entry << " with " << c.selected << ", " << c.clipboard;
    }

    EXPECT_EQ (findEntry (bar.createGroupMenu(), "Add Group")->itemID, Bar::optionAddGroup);
}

TEST (QVSampleEditorMenuBarTest, ButtonsAndTheSwitchReportToEveryListener)
{
    // Declared before the bar, so the recorders are still alive when the bar that holds them as
    // listeners is destroyed.
    Recorder first, second;

    Bar groups (Bar::groupList);
    groups.addListener (&first);
    groups.addListener (&second);
    groups.buttonClicked (&groups.getAddGroupButton());
    groups.menuResultChosen (0);   // a dismissed menu
    groups.menuResultChosen (Bar::optionMergeGroups);

    for (auto* recorder : { &first, &second })
    {
        // 101 comes from the add button and 108 from the merge entry; the 0 between them was not
        // reported. Literal numbers make the test fail if the options are renumbered.
        EXPECT_EQ (recorder->options, juce::Array<int> ({ 101, 108 }));
        EXPECT_EQ (recorder->types, juce::Array<int> ({ 0, 0 }));
    }

    Recorder zones;
    Bar zoneBar (Bar::zoneList);
    zoneBar.addListener (&zones);
    auto& viewSwitch = zoneBar.getViewSwitch();
    // The switch counts positions from 0 while the bar reports modes from 1, so position 1 arrives
    // as mode 2 and position 0 as mode 1.
    viewSwitch.onSelectionChanged (1);
    viewSwitch.onSelectionChanged (0);
    EXPECT_EQ (zones.modes, juce::Array<int> ({ 2, 1 }));
    EXPECT_EQ (zoneBar.getViewMode(), 1);

    zoneBar.menuResultChosen (Bar::optionAddSawOscillator);
    EXPECT_EQ (zones.types, juce::Array<int> ({ 1 }));
    EXPECT_EQ (zones.options, juce::Array<int> ({ 41 }));
}

TEST (QVSampleEditorMenuBarTest, ANarrowingZoneBarDropsTheSubtitleThenTurnsCompact)
{
    Bar bar (Bar::zoneList);
    bar.setTitles ("Strings Long", juce::String (juce::CharPointer_UTF8 ("128 zones \xc2\xb7 none selected")));

    int sections = 0;

    for (int i = 0; i < 5; ++i)
        sections += bar.getSectionButton (i).getIdealWidth();

    const auto switchWidth = bar.getViewSwitch().getIdealWidth();
    const auto actionsWidth = bar.getActionsButton().getIdealWidth();
    // Adds what surrounds the title and buttons. The tightest full layout is 12 + title + 6 +
    // sections + 8 + switch + 8.
    const auto widthFor = [&] (int space) { return space + switchWidth + 8 + 20; };   // content margins 12 + 8

    struct Case
    {
        int width;
        bool textMode, subtitle;
    };

    // The widths sit at a limit or one pixel below it. With 6 pixels between title and sections
    // the subtitle fits; with 5 it is dropped. One pixel short even for the bare title, the single
    // actions button replaces the sections, which frees enough room for the subtitle to return.
    // The last width is one pixel short for it in that compact layout too.
    const Case cases[] {
        { widthFor (bar.getTitleWidth (true) + sections + 6), true, true },
        { widthFor (bar.getTitleWidth (true) + sections + 5), true, false },
        { widthFor (bar.getTitleWidth (false) + sections + 5), false, true },
        { widthFor (bar.getTitleWidth (true) + actionsWidth + 5), false, false },
    };

    for (const auto& c : cases)
    {
        bar.setBounds (0, 0, c.width, 40);
        EXPECT_EQ (bar.getSectionButton (0).isVisible(), c.textMode) << c.width;
        EXPECT_EQ (bar.getActionsButton().isVisible(), ! c.textMode) << c.width;
        EXPECT_EQ (bar.isShowingSubtitle(), c.subtitle) << c.width;
    }

    // The switch keeps the right end: 28 high, centred in the 39-pixel row.
    bar.setBounds (0, 0, 900, 40);
    // The right margin puts the end of the switch at 900 - 8 = 892, and (39 - 28) / 2 rounds down
    // to 5. The section buttons, 26 high, start at y 6 by the same rule.
    EXPECT_EQ (bar.getViewSwitch().getBounds(), juce::Rectangle<int> (892 - switchWidth, 5, switchWidth, 28));
    EXPECT_EQ (bar.getTitleArea(), juce::Rectangle<int> (12, 0, bar.getTitleWidth (true), 39));
    EXPECT_EQ (bar.getSectionButton (0).getBounds(),
               juce::Rectangle<int> (12 + bar.getTitleWidth (true) + 6, 6, bar.getSectionButton (0).getIdealWidth(), 26));
}

TEST (QVSampleEditorMenuBarTest, GroupBarPlacesItsButtonsAtTheRightAndDrawsItsLine)
{
    QVEditorLookAndFeel look;
    look.applyTheme (QVEditorTheme::dark());

    Bar bar (Bar::groupList);
    bar.setLookAndFeel (&look);
    bar.setItemCount (12);
    bar.setBounds (0, 0, 188, 40);

    // Placed from the right: the actions button ends at 188 - 8 = 180 and so starts at 154, and
    // the add button touches it from 128. The title keeps the rest from the left margin, 128 - 12
    // = 116.
    EXPECT_EQ (bar.getActionsButton().getBounds(), juce::Rectangle<int> (154, 6, 26, 26));
    EXPECT_EQ (bar.getAddGroupButton().getBounds(), juce::Rectangle<int> (128, 6, 26, 26));
    EXPECT_EQ (bar.getTitleArea(), juce::Rectangle<int> (12, 0, 116, 39));

    const auto image = qvtest::snapshot (bar, "editor-group-bar");
    // The bar is 40 high and its content uses 39, so the line is in the last pixel row, y 39.
    EXPECT_EQ (qvtest::argbAt (image, 50, 39), QVEditorTheme::dark().colours[7].getARGB());
    EXPECT_TRUE (qvtest::containsColourNear (image, QVEditorTheme::dark().colours[10], { 12, 0, 60, 39 }, 8));

    // Narrower than its buttons: both overlap near the left edge and no label has room.
    bar.setBounds (0, 0, 40, 40);
    // The margins leave 20 pixels for a button of 26, so centring puts it 3 pixels left of the
    // margin, at x 9. The title width stops at 0 instead of going negative.
    EXPECT_EQ (bar.getActionsButton().getX(), 12 + (20 - 26) / 2);
    EXPECT_EQ (bar.getTitleArea().getWidth(), 0);
    bar.setLookAndFeel (nullptr);
}

TEST (QVSampleEditorMenuBarTest, MenuBarButtonDrawsItsTextBesideAWhiteChevron)
{
    QVEditorLookAndFeel look;
    look.applyTheme (QVEditorTheme::dark());

    QVSampleEditorMenuBarButton button ("Notes");
    button.setLookAndFeel (&look);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff0000));
    button.setBounds (0, 0, 120, 26);

    // White left of x 94 would mean that the chevron ran into the text or that the text lost its
    // own colour, so both checks are needed.
    const auto chevronBox = [] (const juce::Image& image)
    {
        // The chevron sits in the 18 x 18 box right of the text (at 8 + 86), vertically
        // centred; scaled down from its canvas, its stroke is a light grey at most.
        return qvtest::containsColourNear (image, juce::Colours::white, { 94, 4, 18, 18 }, 100)
               && ! qvtest::containsColourNear (image, juce::Colours::white, { 0, 0, 94, 26 }, 100);
    };

    auto image = qvtest::snapshot (button, "editor-menu-bar-button");
    EXPECT_TRUE (chevronBox (image));
    EXPECT_TRUE (qvtest::containsColourNear (image, juce::Colour (0xffff0000), { 0, 0, 88, 26 }, 40));

    // Disabled, the text is drawn at half strength.
    button.setEnabled (false);
    image = qvtest::snapshot (button, "editor-menu-bar-button-disabled");
    EXPECT_TRUE (chevronBox (image));
    // Half-strength red over black is near 128 of 255, well past the tolerance of 40, while the
    // chevron has to stay as bright as before.
    EXPECT_FALSE (qvtest::containsColourNear (image, juce::Colour (0xffff0000), { 0, 0, 88, 26 }, 40));
    button.setLookAndFeel (nullptr);
}

TEST (QVSampleEditorMenuBarTest, AMenuAnsweringAfterItsBarWentFindsTheBarGone)
{
    auto bar = std::make_unique<Bar> (Bar::zoneList);
    // A menu can answer after its bar is destroyed. A weak reference turns null then, where a
    // plain pointer would dangle. The check before the reset shows that it was live to begin with.
    const juce::WeakReference<Bar> answerTarget (bar.get());
    ASSERT_EQ (answerTarget.get(), bar.get());

    bar.reset();
    EXPECT_EQ (answerTarget.get(), nullptr);
}
