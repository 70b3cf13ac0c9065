/*
 * Shows the four sample-mapping dialogs in a modal manager and checks their layout, the values
 * they pass to their callbacks, and how they close. The ToolDialogs fixture owns the look and the
 * manager. Each test opens dialogs through it, sets the controls directly, dispatches clicks and
 * compares what the callback captured. The expected rectangles are in the dialog's own coordinates
 * and hold only for the width and height passed in when it is shown.
 */
#include "editor/tools/QVAutoMapZonesModal.h"
#include "editor/tools/QVDistributeSamplesModal.h"
#include "editor/tools/QVMapFromFilenameModal.h"
#include "editor/tools/QVSetLoopFromPercentagesModal.h"

#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
    using Rect = juce::Rectangle<int>;

    // A dialog manager in the editor's dark look, as the preset editor shows tool dialogs.
    struct ToolDialogs : ::testing::Test
    {
        ToolDialogs()
        {
            // The theme goes into the look first, so the colour the paint test reads back from it
            // is the one the dialogs are drawn with.
            look.applyTheme (QVEditorTheme::dark());
            dialogs.manager.setEditorLookAndFeel (&look);
        }

        ~ToolDialogs() override
        {
            // Dialogs a failed test left open are closed while the look still exists; only then
            // does the manager let go of it.
            dialogs.manager.closeAllModals();
            dialogs.manager.setEditorLookAndFeel (nullptr);
        }

        // The argument is usually a temporary pointer, so the returned reference is good only
        // while the manager holds the dialog. After Apply or Cancel the tests look at the captured
        // values and the modal count, not at the dialog.
        template <typename Dialog>
        Dialog& show (std::shared_ptr<Dialog> dialog, int width, int height)
        {
            dialogs.manager.showModal (dialog, width, height, true);
            return *dialog;
        }

        // Declared before the manager and therefore destroyed after it, since members go in
        // reverse order.
        QVEditorLookAndFeel look;
        qvtest::LookedDialogManager dialogs { 1200, 900 };
    };

    // Row 0 is "Soft" and row 4 is "vel2". Results count tokens from the end, so "vel2" is entry 0
    // there.
    const juce::StringArray fiveTokens { "Soft", "Piano", "C3", "rr1", "vel2" };
}

TEST_F (ToolDialogs, AutoMapZonesLaysOutItsRowsFromTheTopAndReadsTheRolesFromTheEnd)
{
    // Stays empty until the callback runs, which tells "not called" apart from a result full of
    // zeros.
    std::optional<QVAutoMapZonesModal::Result> applied;
    auto& dialog = show (std::make_shared<QVAutoMapZonesModal> (fiveTokens, [&] (const auto& r) { applied = r; }), 460, 402);

    EXPECT_EQ (dialog.getTitleLabel().getText(), "Auto Map Zones");
    EXPECT_EQ (dialog.getTitleLabel().getStyle(), 2);
    EXPECT_EQ (dialog.getTitleLabel().getBounds(), Rect (10, 10, 440, 24));

    const char* const labels[] { "Root Note:", "Round Robin:", "Velocity Layer:", "Note Range:" };
    // The order matters: item ids run from 1 and the result holds the id less one, so moving an
    // entry changes what a choice means.
    const juce::StringArray items[] {
        { "Leave As-Is", "From Audio File Metadata", "From Filename (below)" },
        { "None", "From Filename (below)" },
        { "None", "From Filename (below)" },
        { "Don't Change", "Root At Top Of Range", "Root At Middle Of Range", "Root At Bottom Of Range" },
    };

    for (int i = 0; i < 4; ++i)
    {
        auto& box = dialog.getOptionBox (i);
        EXPECT_EQ (dialog.getOptionLabel (i).getText(), labels[i]);
        // Option rows are 32 pixels apart: row 3 starts at 40 + 32 * 3 = 136 and ends at 162, ten
        // pixels above the caption.
        EXPECT_EQ (dialog.getOptionLabel (i).getBounds(), Rect (10, 40 + 32 * i, 120, 26));
        EXPECT_EQ (box.getBounds(), Rect (130, 40 + 32 * i, 320, 26));
        EXPECT_EQ (box.getSelectedId(), 1);
        // A wrong count ends the test here, because the loop below runs to the box's own count and
        // not to the expected one.
        ASSERT_EQ (box.getNumItems(), items[i].size());

        for (int item = 0; item < box.getNumItems(); ++item)
        {
            EXPECT_EQ (box.getItemId (item), item + 1);
            EXPECT_EQ (box.getItemText (item), items[i][item]);
        }
    }

    EXPECT_EQ (dialog.getCaptionLabel().getText(), "Filename tokens (used by any \"From Filename\" option above):");
    EXPECT_EQ (dialog.getCaptionLabel().getBounds(), Rect (10, 172, 440, 30));

    for (int row = 0; row < 5; ++row)
    {
        EXPECT_EQ (dialog.getTokenLabel (row).getText(), fiveTokens[row]);
        EXPECT_EQ (dialog.getTokenLabel (row).getBounds(), Rect (10, 206 + 30 * row, 280, 26));
        EXPECT_EQ (dialog.getTokenRoleBox (row).getBounds(), Rect (290, 206 + 30 * row, 160, 26));
        EXPECT_EQ (dialog.getTokenRoleBox (row).getText(), "Ignore");
    }

    // The last token row ends at 206 + 30 * 4 + 26 = 352. The buttons start ten pixels lower and
    // end at 392, which leaves the same margin inside the height of 402.
    EXPECT_EQ (dialog.getCancelButton().getBounds(), Rect (280, 362, 80, 30));
    EXPECT_EQ (dialog.getApplyButton().getBounds(), Rect (370, 362, 80, 30));
    EXPECT_EQ (dialog.getCancelButton().style, 6);
    EXPECT_EQ (dialog.getApplyButton().style, 7);

    // Each choice becomes its number; the token rows from the last to the first.
    dialog.getOptionBox (0).setSelectedId (2);
    // Box 2, the velocity layer, is left alone on purpose, so its result must stay 0.
    dialog.getOptionBox (1).setSelectedId (2);
    dialog.getOptionBox (3).setSelectedId (4);
    dialog.getTokenRoleBox (1).setSelectedId (4);
    dialog.getTokenRoleBox (2).setSelectedId (2);
    dialog.getTokenRoleBox (3).setSelectedId (3);
    qvtest::clickAndDispatch (dialog.getApplyButton());

    ASSERT_TRUE (applied.has_value());
    EXPECT_EQ (applied->rootNoteSource, 1);
    EXPECT_EQ (applied->roundRobinSource, 1);
    EXPECT_EQ (applied->velocityLayerSource, 0);
    EXPECT_EQ (applied->noteRangeMode, 3);
    // Rows 0 to 4 hold the ids 1, 4, 2, 3, 1, which are the numbers 0, 3, 1, 2, 0; read from the
    // last row they give 0, 2, 1, 3, 0.
    EXPECT_EQ (applied->tokenRoles, juce::Array<int> ({ 0, 2, 1, 3, 0 }));
    EXPECT_EQ (dialogs.manager.getNumModals(), 0);

    // Piano, C3 and rr1 as Ignore, Root Note and Round Robin.
    QVAutoMapZonesModal three ({ "Piano", "C3", "rr1" }, nullptr);
    // This dialog is never shown. getResult reads the boxes directly, and the null callback is not
    // reached because Apply is not clicked.
    three.getTokenRoleBox (1).setSelectedId (2);
    three.getTokenRoleBox (2).setSelectedId (3);
    EXPECT_EQ (three.getResult().tokenRoles, juce::Array<int> ({ 2, 1, 0 }));
    EXPECT_EQ (three.getResult().rootNoteSource, 0);
    EXPECT_EQ (three.getResult().noteRangeMode, 0);
}

TEST_F (ToolDialogs, MapFromFilenameLetsAtMostOnePartNameTheGroup)
{
    std::optional<QVMapFromFilenameModal::Result> applied;
    auto& dialog = show (std::make_shared<QVMapFromFilenameModal> (fiveTokens, [&] (const auto& r) { applied = r; }), 480, 324);

    EXPECT_EQ (dialog.getTitleLabel().getText(), "Map From Filename");
    EXPECT_EQ (dialog.getTitleLabel().getBounds(), Rect (10, 10, 460, 24));
    EXPECT_EQ (dialog.getDescriptionLabel().getText(),
               "Assign a meaning to each underscore-separated part of the filename (example below).");
    EXPECT_EQ (dialog.getDescriptionLabel().getBounds(), Rect (10, 34, 460, 40));

    for (int row = 0; row < 5; ++row)
    {
        // The columns meet at 10 + 182 = 192 for the role box; the toggle ends at 360 + 110 = 470,
        // the right margin of a 480 wide dialog.
        const auto y = 78 + 32 * row;
        EXPECT_EQ (dialog.getTokenLabel (row).getBounds(), Rect (10, y, 182, 28));
        EXPECT_EQ (dialog.getTokenRoleBox (row).getBounds(), Rect (192, y, 160, 28));
        EXPECT_EQ (dialog.getGroupNameToggle (row).getBounds(), Rect (360, y, 110, 28));
        EXPECT_EQ (dialog.getGroupNameToggle (row).getButtonText(), "Group Name");
        EXPECT_EQ (dialog.getTokenRoleBox (row).getNumItems(), 4);
    }

    // The buttons follow the rows; the dialog's spare height stays below them.
    EXPECT_EQ (dialog.getCancelButton().getBounds(), Rect (300, 244, 80, 30));
    // The fifth row ends at 78 + 32 * 4 + 28 = 234, so the buttons start at 244 and end at 274 of
    // 324.
    EXPECT_EQ (dialog.getApplyButton().getBounds(), Rect (390, 244, 80, 30));

    // Asks the open dialog afresh on each call, so the state after each click can be checked
    // without applying.
    const auto groupToken = [&] { return dialog.getResult().groupNameToken; };

    // Row 0 of five is token 4 counted from the end.
    qvtest::clickAndDispatch (dialog.getGroupNameToggle (0));
    EXPECT_EQ (groupToken(), 4);
    // Turning on row 2 must release row 0. The middle row has the same index from either end, so
    // it is token 2.
    qvtest::clickAndDispatch (dialog.getGroupNameToggle (2));
    EXPECT_FALSE (dialog.getGroupNameToggle (0).getToggleState());
    EXPECT_TRUE (dialog.getGroupNameToggle (2).getToggleState());
    EXPECT_EQ (groupToken(), 2);
    EXPECT_EQ (dialogs.manager.getNumModals(), 1) << "the toggles keep the dialog open";

    // A second click on the lit toggle turns it off, unlike a radio group that keeps one choice;
    // -1 means that no part names the group.
    qvtest::clickAndDispatch (dialog.getGroupNameToggle (2));
    EXPECT_EQ (groupToken(), -1);

    qvtest::clickAndDispatch (dialog.getGroupNameToggle (1));
    dialog.getTokenRoleBox (2).setSelectedId (2);
    dialog.getTokenRoleBox (4).setSelectedId (4);
    qvtest::clickAndDispatch (dialog.getApplyButton());

    ASSERT_TRUE (applied.has_value());
    // The ids 1, 1, 2, 1, 4 become 0, 0, 1, 0, 3 and are reversed; the toggle in row 1 becomes
    // token 3.
    EXPECT_EQ (applied->tokenRoles, juce::Array<int> ({ 3, 0, 1, 0, 0 }));
    EXPECT_EQ (applied->groupNameToken, 3);
    EXPECT_EQ (dialogs.manager.getNumModals(), 0);
}

TEST_F (ToolDialogs, TheNumberDialogsHandTheirValuesOnAndCancelOnlyCloses)
{
    std::optional<std::pair<int, int>> notes;
    auto& distribute = show (std::make_shared<QVDistributeSamplesModal> ([&] (int low, int high) { notes = { low, high }; }), 360, 220);

    EXPECT_EQ (distribute.getTitleLabel().getBounds(), Rect (10, 10, 340, 24));
    EXPECT_EQ (distribute.getDescriptionLabel().getBounds(), Rect (10, 38, 340, 40));
    EXPECT_EQ (distribute.getLowNoteInput().getBounds(), Rect (10, 88, 340, 30));
    EXPECT_EQ (distribute.getHighNoteInput().getBounds(), Rect (10, 128, 340, 30));
    EXPECT_EQ (distribute.getApplyButton().getBounds(), Rect (270, 180, 80, 30));
    EXPECT_EQ (distribute.getLowNoteInput().getLabel().getText(), "Low Note");
    EXPECT_EQ (distribute.getHighNoteInput().getSlider().getMaximum(), 127.0);
    EXPECT_EQ (distribute.getHighNoteInput().getSlider().getInterval(), 1.0);

    // Set without notification, so no listener hears of it: Apply has to read the sliders itself.
    distribute.getLowNoteInput().getSlider().setValue (90.0, juce::dontSendNotification);
    distribute.getHighNoteInput().getSlider().setValue (30.0, juce::dontSendNotification);
    qvtest::clickAndDispatch (distribute.getApplyButton());
    // The low note was set above the high one, and the callback gets the pair in ascending order.
    EXPECT_EQ (notes, std::make_optional (std::pair { 30, 90 }));

    std::optional<std::pair<double, double>> percentages;
    auto& loop = show (std::make_shared<QVSetLoopFromPercentagesModal> ([&] (double s, double e) { percentages = { s, e }; }), 360, 220);

    EXPECT_EQ (loop.getTitleLabel().getText(), "Set Loop From Percentages");
    EXPECT_EQ (loop.getNoteLabel().getText(), "Percentages are of each sample's total file length, not its trimmed region.");
    EXPECT_EQ (loop.getNoteLabel().getBounds(), Rect (10, 38, 340, 32));
    EXPECT_EQ (loop.getLoopStartInput().getBounds(), Rect (10, 84, 340, 30));
    EXPECT_EQ (loop.getLoopEndInput().getBounds(), Rect (10, 124, 340, 30));
    EXPECT_EQ (loop.getLoopStartInput().getSlider().getValue(), 0.0);
    EXPECT_EQ (loop.getLoopEndInput().getSlider().getValue(), 100.0);
    EXPECT_EQ (loop.getLoopEndInput().getLabel().getText(), "Loop End %");

    // Cancel: no call.
    qvtest::clickAndDispatch (loop.getCancelButton());
    EXPECT_FALSE (percentages.has_value());
    // Zero also shows that the distribute dialog above was closed by its own Apply.
    EXPECT_EQ (dialogs.manager.getNumModals(), 0);

    auto& again = show (std::make_shared<QVSetLoopFromPercentagesModal> ([&] (double s, double e) { percentages = { s, e }; }), 360, 220);
    again.getLoopStartInput().getSlider().setValue (80.0, juce::dontSendNotification);
    again.getLoopEndInput().getSlider().setValue (20.0, juce::dontSendNotification);
    qvtest::clickAndDispatch (again.getApplyButton());
    // Unlike the notes, a start above the end is handed on as it stands, without swapping.
    EXPECT_EQ (percentages, std::make_optional (std::pair { 80.0, 20.0 }));
}

TEST_F (ToolDialogs, EachDialogPaintsTheRoundedDialogBackgroundAndAnOutsideClickClosesItUnanswered)
{
    int calls = 0;
    // These pointers keep the dialogs alive after the manager closes them. Each rectangle gives
    // both the size to show and the area that must be painted.
    const std::pair<std::shared_ptr<QVModal>, Rect> shown[] {
        { std::make_shared<QVAutoMapZonesModal> (fiveTokens, [&] (const auto&) { ++calls; }), { 0, 0, 460, 402 } },
        { std::make_shared<QVMapFromFilenameModal> (fiveTokens, [&] (const auto&) { ++calls; }), { 0, 0, 480, 324 } },
        { std::make_shared<QVDistributeSamplesModal> ([&] (int, int) { ++calls; }), { 0, 0, 360, 220 } },
        { std::make_shared<QVSetLoopFromPercentagesModal> ([&] (double, double) { ++calls; }), { 0, 0, 360, 220 } },
    };

    const auto background = look.findColour (QVThemeColourIds::modalBackground);
    int index = 0;

    for (const auto& [dialog, size] : shown)
    {
        // Nothing is closed between rounds, so the count climbs from 1 to 4.
        dialogs.manager.showModal (dialog, size.getWidth(), size.getHeight(), true);
        EXPECT_EQ (dialogs.manager.getNumModals(), ++index) << "stacked";
        EXPECT_EQ (&dialog->getLookAndFeel(), &look);

        const auto image = qvtest::snapshot (*dialog, "mapping-dialog-" + juce::String (index));
        EXPECT_EQ (qvtest::paintedBounds (image), size);
        // The top byte of an ARGB value is its alpha; 0 means that nothing was painted there.
        EXPECT_EQ (qvtest::argbAt (image, 0, 0) >> 24, 0u) << "rounded corner";
        // Five pixels in at half height lies in the side margin, clear of the controls and the
        // rounded corners.
        EXPECT_EQ (qvtest::argbAt (image, 5, size.getHeight() / 2), background.getARGB());
    }

    // One click outside must close all four stacked dialogs, not just the topmost.
    qvtest::clickBackdrop (dialogs.manager);
    EXPECT_EQ (dialogs.manager.getNumModals(), 0);
    EXPECT_EQ (calls, 0);
}
