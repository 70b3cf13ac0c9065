/*
 * Tests the property panel at both levels, once for selected groups and once for the node that
 * holds all groups. A row reads the resolved value of its targets, shows the first one and turns
 * mixed when they differ; an edit in the row is written to every target. The panels follow the
 * value tree, so the tests change properties directly and check the rows without asking for a
 * refresh. Reverting removes the targets' own properties so that the inherited value applies
 * again.
 */
#include "editor/inspector/QVSampleEditorPropertyPanel.h"

#include "QVMessagePump.h"
#include "editor/inspector/QVInspectorTextRow.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVDualTextButton.h"
#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVNumericInput.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    // Builds three groups with one sample each under a preset, and one panel per level on a shared
    // undo manager. Rows are added before the size is set, because the height needed depends on
    // them. A test has to call select first if its rows are to have targets.
    struct PanelFixture : ::testing::Test
    {
        PanelFixture()
        {
            preset.appendChild (groups, nullptr);

            for (int i = 0; i < 3; ++i)
            {
                juce::ValueTree group (id::group);
                group.appendChild (juce::ValueTree (id::sample), nullptr);
                groups.appendChild (group, nullptr);
            }

            look.applyTheme (QVEditorTheme::dark());
            groupPanel.setLookAndFeel (&look);
            allGroupsPanel.setLookAndFeel (&look);
            groupPanel.addGroupRows();
            allGroupsPanel.addAllGroupsRows();
            groupPanel.setSize (280, groupPanel.getHeightNeeded());
        }

        juce::ValueTree group (int i)  { return groups.getChild (i); }

        // Gives the group panel the chosen groups, in the order of the indices, since the first
        // one supplies the shown value. The other panel has the groups node itself as its only
        // target.
        void select (std::initializer_list<int> indices)
        {
            juce::Array<juce::ValueTree> trees;

            for (const auto i : indices)
                trees.add (group (i));

            groupPanel.setTargets (trees, groups);
            allGroupsPanel.setTargets ({ groups }, groups);
        }

        QVSampleEditorPropertyPanel::Field& field (const char* section, const char* label, QVSampleEditorPropertyPanel& panel)
        {
            auto* f = panel.findField (section, label);
            EXPECT_NE (f, nullptr) << section << " / " << label;
            return *f;
        }

        QVSampleEditorPropertyPanel::Field& field (const char* section, const char* label)  { return field (section, label, groupPanel); }
        // The casts here and in button are unchecked, so the caller must name a row whose
        // component is of that kind.
        QVNumericInput& input (QVSampleEditorPropertyPanel::Field& f)  { return static_cast<QVNumericInput&> (*f.component); }
        QVDualTextButton& button (QVSampleEditorPropertyPanel::Field& f)  { return static_cast<QVDualTextButton&> (*f.component); }

        ~PanelFixture() override
        {
            groupPanel.setLookAndFeel (nullptr);
            allGroupsPanel.setLookAndFeel (nullptr);
        }

        QVEditorLookAndFeel look;
        juce::ValueTree preset { "Quorvantelisk" }, groups { id::groups };
        juce::UndoManager undo;
        QVSampleEditorPropertyPanel groupPanel { undo }, allGroupsPanel { undo };
    };
}

TEST_F (PanelFixture, BothLevelsHaveTheirRowsInSections)
{
    EXPECT_EQ (groupPanel.getFields().size(), 20u);
    EXPECT_EQ (allGroupsPanel.getFields().size(), 12u);
    // Six sections at 34 and twenty rows at 28 plus the margin: 204 + 560 + 8 = 772. The other
    // panel has twelve rows in four sections: 136 + 336 + 8 = 480.
    EXPECT_EQ (groupPanel.getHeightNeeded(), 772);
    EXPECT_EQ (allGroupsPanel.getHeightNeeded(), 480);

    QVSampleEditorPropertyPanel empty (undo);
    EXPECT_EQ (empty.getHeightNeeded(), 8);

    juce::StringArray titles;

    for (const auto& header : groupPanel.getHeaders())
        titles.add (header.title);

    EXPECT_EQ (titles, juce::StringArray ({ "Group", "Zone defaults", "Amp envelope", "Round robin", "Trigger & tags", "Glide" }));
    // Two sections and eight rows lie above this one: 8 + 2 * 34 + 8 * 28, then 26 for its own
    // header, gives 326. The width is 280 less 12 on each side.
    EXPECT_EQ (field ("Amp envelope", "Attack").component->getBounds(), juce::Rectangle<int> (12, 326, 256, 28));

    // Two rows of one title that are not adjacent make two sections.
    empty.addToggle ("A", "1", id::enabled, false);
    empty.addToggle ("B", "2", id::enabled, false);
    empty.addToggle ("A", "3", id::enabled, false);
    EXPECT_EQ (empty.getHeightNeeded(), 8 + 3 * (34 + 28));
}

TEST_F (PanelFixture, ShownValuesComeFromTheFirstTargetAndDifferencesShowAsMixed)
{
    struct Case
    {
        const char* what;
        juce::var first, second, allGroups;   // void: not set
        bool mixed;
        double shown;
        int source;
    };

    // Resolved values are compared, not where they come from: 2.0 held by one group and 2.0
    // inherited by the other is not mixed. An unset target counts with the default, here 0.0, so
    // 0.1 beside nothing is mixed. The shown value and its source belong to the first target even
    // then, as in the third case with 0.0 and source 3.
    const Case cases[] {
        { "own, same", 0.1, 0.1, {}, false, 0.1, 0 },
        { "own and none", 0.1, {}, {}, true, 0.1, 0 },
        { "none and own", {}, 0.1, {}, true, 0.0, 3 },
        { "both inherit all groups", {}, {}, 2.0, false, 2.0, 2 },
        { "own and inherited equal", 2.0, {}, 2.0, false, 2.0, 0 },
    };

    select ({ 0, 1 });
    auto& attack = field ("Amp envelope", "Attack");

    for (const auto& c : cases)
    {
        // Each case sets or removes the property at all three places, so nothing carries over from
        // the case before. The loop's tree is a copy that refers to the same node, so the writes
        // reach the real tree.
        for (auto [tree, value] : { std::pair (group (0), c.first), std::pair (group (1), c.second), std::pair (groups, c.allGroups) })
        {
            if (value.isVoid())
                tree.removeProperty (id::attack, nullptr);
            else
                tree.setProperty (id::attack, value, nullptr);
        }

        EXPECT_EQ (input (attack).getMixed(), c.mixed) << c.what;
        EXPECT_DOUBLE_EQ (input (attack).getSlider().getValue(), c.shown) << c.what;
        EXPECT_EQ (input (attack).getValueSource(), c.source) << c.what;
    }

    // A change on a zone does not refresh; one on a group does.
    groups.removeProperty (id::attack, nullptr);
    group (0).setProperty (id::attack, 0.3, nullptr);
    group (1).setProperty (id::attack, 0.3, nullptr);
    // Set by hand as a marker: both groups hold 0.3, so the next refresh has to clear it.
    input (attack).setMixed (true);
    group (0).getChild (0).setProperty (id::attack, 0.9, nullptr);
    EXPECT_TRUE (input (attack).getMixed());
    // Neither the group nor the property belongs to the selected row's value. A change on any
    // group refreshes the panel.
    group (2).setProperty (id::name, "Other", nullptr);
    EXPECT_FALSE (input (attack).getMixed());
}

TEST_F (PanelFixture, RowsWriteTheirKindOfValueToEveryTarget)
{
    select ({ 0, 1 });
    group (0).setProperty (id::sustain, 0.5, nullptr);
    group (1).setProperty (id::sustain, 0.8, nullptr);
    auto& sustain = field ("Amp envelope", "Sustain");
    EXPECT_TRUE (input (sustain).getMixed());

    // The synchronous notification runs the row's write before the next line, as a user's drag
    // would.
    input (sustain).getSlider().setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (group (0).getProperty (id::sustain), juce::var (0.25));
    EXPECT_EQ (group (1).getProperty (id::sustain), juce::var (0.25));
    EXPECT_FALSE (input (sustain).getMixed());

    struct Case { const char* label; double moved; juce::Identifier written; juce::var stored; };
    // Each row stores its own type: volume as text with two decimals and a unit, pan as a whole
    // number (12.4 becomes 12), tuning as a double.
    const Case cases[] {
        { "Volume", -3.0, id::volume, "-3.00dB" },
        { "Pan offset", 12.4, id::groupPan, 12 },
        { "Tuning offset", 1.5, id::groupTuning, 1.5 },
    };

    select ({ 2 });

    for (const auto& c : cases)
    {
        input (field ("Group", c.label)).getSlider().setValue (c.moved, juce::sendNotificationSync);
        const auto stored = group (2).getProperty (c.written);
        EXPECT_EQ (stored, c.stored) << c.label;
        // The types are checked separately because a juce::var compares an int and a double by
        // value, so 12 and 12.0 would pass as equal.
        EXPECT_EQ (stored.isInt(), c.stored.isInt()) << c.label;
        EXPECT_EQ (stored.isDouble(), c.stored.isDouble()) << c.label;
    }

    // Without a groupVolume of its own, the group gets the plain volume property, and the other
    // one is not created.
    EXPECT_FALSE (group (2).hasProperty (id::groupVolume));

    // A group that holds groupVolume gets that one written.
    group (1).setProperty (id::groupVolume, "-1.00dB", nullptr);
    select ({ 1 });
    input (field ("Group", "Volume")).getSlider().setValue (-6.0, juce::sendNotificationSync);
    EXPECT_EQ (group (1).getProperty (id::groupVolume), juce::var ("-6.00dB"));
    EXPECT_FALSE (group (1).hasProperty (id::volume));

    // "Enabled" defaults to on: a click on a group without it turns it off.
    auto& enabled = field ("Group", "Enabled");
    EXPECT_EQ (button (enabled).getSecondaryText(), "On");
    button (enabled).triggerClick();
    // triggerClick only posts the click to the message queue, so the queue has to run before the
    // result can be checked.
    qvtest::dispatchPosted();
    // The switch is stored as the text "false", not as a bool.
    EXPECT_EQ (group (1).getProperty (id::enabled), juce::var ("false"));
    EXPECT_EQ (button (enabled).getSecondaryText(), "Off");
}

TEST_F (PanelFixture, ChoicesShowTheirNamesOrTheRawText)
{
    select ({ 0 });
    auto& mode = field ("Round robin", "Mode");
    EXPECT_EQ (button (mode).getSecondaryText(), "Off");
    EXPECT_EQ (button (mode).getValueSource(), 3);

    groups.setProperty (id::seqMode, "random", nullptr);
    // A known stored value is shown by its display name, and the change on the groups node reaches
    // the selected group's row at once.
    EXPECT_EQ (button (mode).getSecondaryText(), "Random");
    EXPECT_EQ (button (mode).getValueSource(), 2);

    group (0).setProperty (id::seqMode, "sometimes", nullptr);
    // A value outside the list of choices is shown as it is stored instead of falling back to the
    // default.
    EXPECT_EQ (button (mode).getSecondaryText(), "sometimes");
    EXPECT_EQ (button (mode).getValueSource(), 0);
}

TEST_F (PanelFixture, RevertingDropsOwnValuesInOneStep)
{
    select ({ 0, 1 });
    auto& attack = field ("Amp envelope", "Attack");
    auto& volume = field ("Group", "Volume");

    EXPECT_EQ (groupPanel.getRevertItemText (attack), "") << "nobody holds attack: no menu";
    group (1).setProperty (id::attack, 0.2, nullptr);
    // One holder among the targets is enough for a revert text, even if it is not the first
    // target.
    EXPECT_EQ (groupPanel.getRevertItemText (attack), "Use default value");
    groups.setProperty (id::attack, 0.3, nullptr);
    EXPECT_EQ (groupPanel.getRevertItemText (attack), "Use all-groups value");
    EXPECT_EQ (allGroupsPanel.getRevertItemText (field ("Amp envelope", "Attack", allGroupsPanel)), "Use default value");

    group (0).setProperty (id::groupVolume, "-2dB", nullptr).setProperty (id::volume, "0.5", nullptr);
    group (1).setProperty (id::volume, "-4dB", nullptr);
    groups.setProperty (id::volume, "-1dB", nullptr);
    // The volume on the groups node does not count for this row: a group's volume reverts to the
    // default, unlike its attack above.
    EXPECT_EQ (groupPanel.getRevertItemText (volume), "Use default value");

    undo.clearUndoHistory();
    // Removes both volume properties from every target. If only groupVolume went, the first
    // group's own volume of 0.5 would remain in force.
    groupPanel.useInheritedValue (volume);

    for (const auto i : { 0, 1 })
    {
        EXPECT_FALSE (group (i).hasProperty (id::groupVolume));
        EXPECT_FALSE (group (i).hasProperty (id::volume));
    }

    EXPECT_EQ (undo.getUndoDescription(), "Use inherited value");
    ASSERT_TRUE (undo.undo());
    // The history was cleared before the revert, so having nothing left after one undo proves that
    // all the removals form a single step.
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (group (0).getProperty (id::groupVolume), juce::var ("-2dB"));
    EXPECT_EQ (group (1).getProperty (id::volume), juce::var ("-4dB"));
}

TEST_F (PanelFixture, TextRowsStoreTrimmedTextAndAnEmptyTextInheritsAgain)
{
    select ({ 0, 1 });
    auto& tags = field ("Trigger & tags", "Tags");
    auto& row = static_cast<QVInspectorTextRow&> (*tags.component);

    row.getEditor().setText ("  drums  ", false);
    row.getEditor().onReturnKey();
    EXPECT_EQ (group (0).getProperty (id::tags), juce::var ("drums"));
    EXPECT_EQ (group (1).getProperty (id::tags), juce::var ("drums"));

    row.getEditor().setText ("", false);
    row.getEditor().onReturnKey();
    // An empty text removes the property instead of storing an empty one, which would hide the
    // inherited value. The undo step carries the same name as a revert from the menu.
    EXPECT_FALSE (group (0).hasProperty (id::tags));
    EXPECT_FALSE (group (1).hasProperty (id::tags));
    EXPECT_EQ (undo.getUndoDescription(), "Use inherited value");

    // Mixed: nothing shown but the placeholder.
    group (0).setProperty (id::tags, "drums", nullptr);
    group (1).setProperty (id::tags, "kit", nullptr);
    // The two writes above went straight to the tree, so the row turned mixed through the panel's
    // refresh and not through a commit.
    EXPECT_TRUE (row.isMixed());
    EXPECT_EQ (row.getEditor().getTextToShowWhenEmpty(), "Mixed");
    EXPECT_EQ (row.getEditor().getText(), "");
    EXPECT_EQ (undo.getUndoDescription(), "Use inherited value");
}
