/*
 * Drives the whole inspector column with real panels and checks which of them appear, how they
 * stack, what the header paints and how the collapsed strip behaves. The inputs are the public
 * scope and zoneKind plus the selected groups; updateVisiblePanels turns them into visibility and
 * layout, while setSelectedGroups may change the scope by itself. Layout is checked through
 * bounds, painting by looking for theme colours in snapshots.
 */
#include "editor/QVSampleEditorInspector.h"

#include "editor/panels/QVSampleEditorOscillatorDetails.h"
#include "editor/panels/QVSampleEditorRegionEditBar.h"
#include "editor/panels/QVSampleEditorSampleDetails.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVDefaultEditorLook.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    // Member order matters here: the panels hold references to the undo manager and to parts of
    // the processor, and the inspector refers to the panels. Being declared last, it is built last
    // and destroyed first.
    struct InspectorFixture : ::testing::Test
    {
        InspectorFixture()
        {
            for (int i = 0; i < 2; ++i)
                groups.appendChild (juce::ValueTree (id::group), nullptr);

            inspector.setLookAndFeel (&look);
            inspector.setSize (280, 700);
        }

        ~InspectorFixture() override  { inspector.setLookAndFeel (nullptr); }

        // Takes the first count groups, so count may be at most 2, the number the constructor
        // adds. The title is the same for one group and for two.
        void selectGroups (int count)
        {
            juce::Array<juce::ValueTree> selected;

            for (int i = 0; i < count; ++i)
                selected.add (groups.getChild (i));

            inspector.setSelectedGroups (selected, count == 0 ? juce::String() : "Strings, Brass", groups);
        }

        // Whether some pixel of the area is near the colour of the theme slot.
        bool shows (const juce::Image& image, int slot, juce::Rectangle<int> area)
        {
            return qvtest::containsColourNear (image, look.getTheme().colours[(size_t) slot], area, 24);
        }

        qvtest::DefaultEditorLook defaultLook;
        QVEditorLookAndFeel& look = defaultLook.look;
        juce::ValueTree groups { id::groups };
        juce::UndoManager undo;
        QVSampleEditorRegionEditBar editBar { undo };
        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        QVSampleEditorSampleDetails sampleDetails { processor->getFormatManager(), processor->getSampler(), undo,
                                                    processor->getWaveCache(), processor->getFileManager() };
        QVSampleEditorOscillatorDetails oscillatorDetails { undo, processor->getFileManager() };
        juce::Label note;
        QVSampleEditorInspector inspector { editBar, sampleDetails, oscillatorDetails, note, undo };
    };
}

TEST_F (InspectorFixture, ScopeAndSelectionDecideThePanelsShown)
{
    // The column keeps 1 pixel at its left and 82 at the top for the header: 280 - 1 = 279 wide
    // and 700 - 82 = 618 high. Content above 618 brings in the scroll bar.
    EXPECT_EQ (inspector.getViewport().getBounds(), juce::Rectangle<int> (1, 82, 279, 618));
    EXPECT_EQ (inspector.getHideButton().getBounds(), juce::Rectangle<int> (246, 4, 26, 26));

    struct Case
    {
        const char* what;
        int scope, zoneKind, groupsSelected;
        bool editBar, samples, oscillators, note, groupPanel, allGroupsPanel;
        int contentHeight;
    };

    // The scope is 0 for zones, 1 for the selected groups and 2 for all groups. The zone kind is 0
    // for none, 1 for samples, 2 for oscillators and 3 for both. It matters only in the zone
    // scope: the row with kind 1 and scope 1 shows nothing. Heights add the edit bar's 182, the
    // panel below it and a bottom margin of 8.
    const Case cases[] {
        { "nothing", 0, 0, 0, false, false, false, false, false, false, 8 },
        { "samples", 0, 1, 0, true, true, false, false, false, false, 182 + 564 + 8 },
        { "oscillators", 0, 2, 2, true, false, true, false, false, false, 182 + 418 + 8 },
        { "both kinds", 0, 3, 2, true, false, false, true, false, false, 182 + 8 + 72 + 8 },
        { "group scope without groups", 1, 1, 0, false, false, false, false, false, false, 8 },
        { "group scope", 1, 0, 2, false, false, false, false, true, false, 772 + 8 },
        { "all groups", 2, 0, 0, false, false, false, false, false, true, 480 + 8 },
    };

    for (const auto& c : cases)
    {
        inspector.zoneKind = c.zoneKind;
        // Must come before the scope is assigned, because selecting groups while no zone is
        // selected switches the scope to 1 and would override the case.
        selectGroups (c.groupsSelected);
        inspector.scope = c.scope;
        inspector.updateVisiblePanels();

        EXPECT_EQ (editBar.isVisible(), c.editBar) << c.what;
        EXPECT_EQ (sampleDetails.isVisible(), c.samples) << c.what;
        EXPECT_EQ (oscillatorDetails.isVisible(), c.oscillators) << c.what;
        EXPECT_EQ (note.isVisible(), c.note) << c.what;
        EXPECT_EQ (inspector.getGroupPanel().isVisible(), c.groupPanel) << c.what;
        EXPECT_EQ (inspector.getAllGroupsPanel().isVisible(), c.allGroupsPanel) << c.what;
        EXPECT_EQ (inspector.getContent().getHeight(), c.contentHeight) << c.what;
    }

    // The mixed selection's note sits 12 in, 8 below the bar.
    inspector.scope = 0;
    inspector.zoneKind = 3;
    inspector.updateVisiblePanels();
    EXPECT_EQ (note.getBounds(), juce::Rectangle<int> (12, 182 + 8, 279 - 24, 72));

    // Taller than the column: every panel narrows by the 10-pixel scroll bar.
    inspector.scope = 1;
    inspector.updateVisiblePanels();
    EXPECT_EQ (inspector.getGroupPanel().getWidth(), 279 - 10);
    EXPECT_EQ (inspector.getViewport().getViewPositionY(), 0);
}

TEST_F (InspectorFixture, TheOscillatorPanelStacksAtItsRealHeightAndReflowsWhenItsRowsChange)
{
    juce::ValueTree zone (id::oscillator);
    groups.getChild (0).appendChild (zone, nullptr);
    oscillatorDetails.setZones ({ zone });
    inspector.scope = 0;
    inspector.zoneKind = 2;
    inspector.updateVisiblePanels();

    EXPECT_EQ (editBar.getBounds(), juce::Rectangle<int> (0, 0, 279, 182));
    // 182 + 418 + 8 = 608 still fits into the 618 of the view, so the panels keep the full 279.
    EXPECT_EQ (oscillatorDetails.getBounds(), juce::Rectangle<int> (0, 182, 279, 418)) << "a sine has no rows of its own";
    EXPECT_EQ (inspector.getContent().getHeight(), 182 + 418 + 8);

    // Switching to harmonic adds its section; the column re-flows at once and, now taller
    // than the view, narrows every panel by the scroll bar.
    oscillatorDetails.applyMenuResult (QVSampleEditorOscillatorDetails::Menu::waveform, 8);
    // The new section adds 34 for its header and gap, four rows of 28 and one part of 140,
    // together 286, which makes the panel 704 high. The content becomes 894, so the scroll bar
    // takes 10 from the width. No call to updateVisiblePanels is made here: the panel's own change
    // must reach the inspector.
    EXPECT_EQ (oscillatorDetails.getBounds(), juce::Rectangle<int> (0, 182, 279 - 10, 418 + 34 + 4 * 28 + 140));
    EXPECT_EQ (editBar.getWidth(), 279 - 10);
    EXPECT_EQ (inspector.getContent().getBounds().getHeight(), 182 + 704 + 8);

    inspector.getViewport().setViewPosition (0, 60);
    // Confirms that the view really scrolled; otherwise the check for 0 after the scope change
    // would pass without proving anything.
    ASSERT_EQ (inspector.getViewport().getViewPositionY(), 60);
    inspector.scope = 1;
    inspector.updateVisiblePanels();
    EXPECT_EQ (inspector.getViewport().getViewPositionY(), 0) << "a scope change starts at the top";

    inspector.scope = 0;
    inspector.updateVisiblePanels();
    oscillatorDetails.clearZones();
    // The menu's choice went through the shared undo manager, so one undo takes it back on the
    // tree even though the panel has let go of the zone.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (zone[id::waveform].toString(), "");
}

TEST_F (InspectorFixture, SelectingAGroupWithoutZonesShowsTheGroupScopeAndItsTargets)
{
    inspector.zoneKind = 0;
    selectGroups (2);
    // The selection alone changes the scope; nothing else is called in between.
    EXPECT_EQ (inspector.scope, 1);
    EXPECT_EQ (inspector.getGroupPanel().getTargets().size(), 2);
    EXPECT_EQ (inspector.getAllGroupsPanel().getTargets(), juce::Array<juce::ValueTree> ({ groups }));

    inspector.scope = 0;
    inspector.zoneKind = 1;
    selectGroups (1);
    EXPECT_EQ (inspector.scope, 0) << "a selected zone keeps the zone scope";
}

TEST_F (InspectorFixture, HeaderNamesWhatIsEditedAndHelpsWhenNothingIs)
{
    // Both boxes are in the inspector's coordinates. The title box holds two lines, a caption in
    // its first 16 pixels and a title from 18 down, which is why the checks below cut it into
    // parts.
    const juce::Rectangle<int> titleBox (13, 41, 255, 33), helpBox (24, 114, 232, 120);

    selectGroups (0);
    auto image = qvtest::snapshot (inspector, "editor-inspector-no-zone");
    EXPECT_TRUE (shows (image, 10, titleBox)) << "NO ZONE SELECTED";
    EXPECT_TRUE (shows (image, 11, helpBox.withHeight (16)));
    EXPECT_TRUE (shows (image, 11, helpBox.withTrimmedTop (30).withHeight (40))) << "the second paragraph";

    inspector.scope = 1;
    inspector.updateVisiblePanels();
    image = qvtest::snapshot (inspector, "editor-inspector-no-group");
    EXPECT_FALSE (shows (image, 9, titleBox)) << "no title without a group";
    EXPECT_TRUE (shows (image, 11, helpBox.withHeight (16)));

    selectGroups (2);
    image = qvtest::snapshot (inspector, "editor-inspector-two-groups");
    EXPECT_TRUE (shows (image, 11, titleBox.withHeight (16))) << "2 GROUPS";
    EXPECT_TRUE (shows (image, 9, titleBox.withTrimmedTop (18))) << "the group title";

    inspector.scope = 0;
    inspector.zoneKind = 3;
    inspector.zoneCount = 4;
    inspector.updateVisiblePanels();
    image = qvtest::snapshot (inspector, "editor-inspector-mixed-zones");
    // The square is a flat fill, so one pixel is compared exactly instead of searching an area for
    // a near colour.
    EXPECT_EQ (qvtest::argbAt (image, 18, 57), look.getTheme().colours[11].getARGB()) << "the both-kinds square";
}

TEST_F (InspectorFixture, CollapsedItShowsVerticalTabsThatExpandOnTheirScope)
{
    bool reported = false;
    inspector.onCollapsedChanged = [&reported] (bool collapsed) { reported = collapsed; };

    inspector.setCollapsed (true);
    EXPECT_TRUE (reported);
    EXPECT_FALSE (inspector.getViewport().isVisible());
    EXPECT_FALSE (inspector.getHideButton().isVisible());
    EXPECT_TRUE (inspector.getShowButton().isVisible());
    // The tab at index 2 belongs to scope 2. Its bounds are already valid while the inspector
    // still has its expanded width.
    EXPECT_EQ (inspector.getTabBounds()[2], juce::Rectangle<int> (4, 186, 29, 92));

    // Collapsing leaves the size alone; the owner has to narrow the component, here to 36.
    inspector.setSize (36, 700);
    const auto image = qvtest::snapshot (inspector, "editor-inspector-collapsed");
    EXPECT_TRUE (shows (image, 15, { 4, 46, 29, 64 })) << "the current tab's fill";
    EXPECT_TRUE (shows (image, 10, { 4, 186, 29, 92 })) << "the vertical caption";

    {
        qvtest::MouseDriver mouse (inspector);
        // The point lies inside the tab at index 2, which spans x from 4 to 33 and y from 186 to
        // 278.
        mouse.click ({ 18, 230 });
    }

    EXPECT_FALSE (inspector.isCollapsed());
    // The flag was true after collapsing, so false shows that the callback ran again when the
    // click expanded the column.
    EXPECT_FALSE (reported);
    EXPECT_EQ (inspector.scope, 2);
    EXPECT_TRUE (inspector.getAllGroupsPanel().isVisible());
}
