/*
 * Drives the zone list through its own calls and checks what its menu bar, map, table and
 * inspector show afterwards. Except for the layout test, each test fills the `groups` tree with
 * addGroups, picks groups with setSelectedGroups and reads back rows, titles, selections or
 * properties. Edits made straight on the trees pass nullptr for the undo manager, so they still
 * notify listeners but add no undo step. Results are read right after the call that causes them,
 * so the list must have finished updating when that call returns. Row numbers run on across the
 * selected groups, in the order the groups were given.
 */
#include "editor/QVSampleEditorSampleListBox.h"

#include "QVMessagePump.h"
#include "editor/QVZoneListFixture.h"
#include "editor/QVGroupIndex.h"
#include "shared/QVLogger.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

TEST_F (ZoneListFixture, ListsTheZonesOfTheSelectedGroupsAndSumsThemUpInTheHeader)
{
    // The first list names the groups, the second gives the number of zones in each. The third
    // group has no name, so its title is built from its index plus one: 2 becomes "Group 3".
    addGroups ({ "Bass", "Keys", {} }, { 1, 0, 5 });
    // Both are reset after the setup, so that the checks below see only what selecting a group
    // does.
    undo().clearUndoHistory();
    processor.getInstrument().hasUnsavedChanges = false;

    zoneList.setSelectedGroups ({ 2 });
    EXPECT_EQ (zoneList.getMenuBar().getTitle(), "Group 3");
    EXPECT_EQ (zoneList.getMenuBar().getSubtitle(), juce::String (juce::CharPointer_UTF8 ("5 zones \xc2\xb7 none selected")));
    ASSERT_EQ (zoneList.getZones().size(), 5);

    // Listing writes _groupIndex into each zone, and that write must neither be undoable nor mark
    // the instrument as changed.
    for (const auto& zone : zoneList.getZones())
        EXPECT_EQ ((int) zone.getProperty (id::_groupIndex), 2);

    EXPECT_FALSE (undo().canUndo());
    EXPECT_FALSE (processor.getInstrument().hasUnsavedChanges);

    struct Case
    {
        juce::Array<int> groupIndices;
        const char* title;
        const char* subtitle;
        int rows;
    };

    // Zones are counted over all selected groups: 2 and 0 together hold 5 + 1 = 6. One group shows
    // its name, several show their number, and a group without zones still gets a subtitle.
    const Case cases[] {
        { {}, "Zones", "", 0 },
        { { 0 }, "Bass", "1 zone \xc2\xb7 none selected", 1 },
        { { 1 }, "Keys", "0 zones \xc2\xb7 none selected", 0 },
        { { 2, 0 }, "2 groups", "6 zones \xc2\xb7 none selected", 6 },
    };

    for (const auto& c : cases)
    {
        zoneList.setSelectedGroups (c.groupIndices);
        EXPECT_EQ (zoneList.getMenuBar().getTitle(), c.title);
        EXPECT_EQ (zoneList.getMenuBar().getSubtitle(), juce::String (juce::CharPointer_UTF8 (c.subtitle)));
        EXPECT_EQ (zoneList.getNumRows(), c.rows);
        EXPECT_EQ (zoneList.getMapBox().getStage().getNumRegions(), c.rows);
    }

    // In selection order, with each zone marked by its own group.
    EXPECT_EQ ((int) zoneList.getZones()[0].getProperty (id::_groupIndex), 2);
    // Group 2 was given first, so its five zones are rows 0 to 4 and the single zone of group 0 is
    // row 5.
    EXPECT_EQ ((int) zoneList.getZones()[5].getProperty (id::_groupIndex), 0);

    // Renaming the one group shown retitles at once.
    zoneList.setSelectedGroups ({ 0 });
    findGroupByIndex (groups(), 0).setProperty (id::name, "Sub", nullptr);
    EXPECT_EQ (zoneList.getMenuBar().getTitle(), "Sub");
}

TEST_F (ZoneListFixture, TheInspectorGetsTheGroupsWithAShortTitle)
{
    addGroups ({ "A", "B", "C", "D" }, {});

    struct Case
    {
        juce::Array<int> groupIndices;
        const char* title;
    };

    // Three names are still written out, in the order given and not by index. With four, two names
    // stay and the other 4 - 2 = 2 are counted.
    const Case cases[] {
        { { 0, 1, 2, 3 }, "A, B and 2 more" },
        { { 2, 0, 1 }, "C, A, B" },
        { { 3 }, "D" },
    };

    for (const auto& c : cases)
    {
        zoneList.setSelectedGroups (c.groupIndices);
        EXPECT_EQ (zoneList.getInspector().groupTitle, c.title);
        EXPECT_EQ (zoneList.getInspector().selectedGroups.size(), c.groupIndices.size());
    }

    EXPECT_EQ (zoneList.getInspector().scope, 1);
    // The target is the one parent tree, although only group D is selected at this point.
    EXPECT_EQ (zoneList.getInspector().getAllGroupsPanel().getTargets(), juce::Array<juce::ValueTree> ({ groups() }));
}

TEST_F (ZoneListFixture, AMissingGroupIsLoggedAndListsNothing)
{
    addGroups ({ "A" }, { 2 });
    auto* logger = QVLogger::getInstance();
    ASSERT_NE (logger, nullptr);
    const auto logFile = logger->getLogFile();

    // Only index 0 exists. The title is still formed from the index asked for, 7 + 1 = 8.
    zoneList.setSelectedGroups ({ 7 });
    EXPECT_TRUE (logFile.loadFileAsString().contains ("Unable to find group with index 7. This should never happen."));
    EXPECT_EQ (zoneList.getNumRows(), 0);
    EXPECT_EQ (zoneList.getMenuBar().getTitle(), "Group 8");

    // The missing group is skipped and does not stop the two zones of group 0 from being listed.
    zoneList.setSelectedGroups ({ 7, 0 });
    EXPECT_EQ (zoneList.getNumRows(), 2);
}

TEST_F (ZoneListFixture, MapResizesAreOneUndoStepAndOutOfRangeIndicesAreIgnored)
{
    addGroups ({ "A" }, { 2 });
    zoneList.setSelectedGroups ({ 0 });
    auto zone = zoneList.getZones()[0];
    undo().clearUndoHistory();

    // This has to be a named variable, because zoneBoundsChanged takes the info by non-const
    // reference.
    QVSampleEditorSampleMapperStage::ZoneInfo moved { .label = {}, .loVel = 5, .hiVel = 90, .loNote = 10, .hiNote = 20 };
    zoneList.zoneBoundsChanged (0, moved);
    EXPECT_EQ (undo().getUndoDescription(), "Resize zone");
    EXPECT_EQ ((int) zone.getProperty (id::loNote), 10);
    EXPECT_EQ ((int) zone.getProperty (id::hiNote), 20);
    EXPECT_EQ ((int) zone.getProperty (id::loVel), 5);
    EXPECT_EQ ((int) zone.getProperty (id::hiVel), 90);

    EXPECT_TRUE (undo().undo());
    // The zone had none of these properties before the resize, so undoing must remove them, not
    // set defaults. With nothing left to undo afterwards, all four writes were one step.
    EXPECT_FALSE (zone.hasProperty (id::loNote));
    EXPECT_FALSE (zone.hasProperty (id::hiVel));
    EXPECT_FALSE (undo().canUndo());

    // The group has rows 0 and 1, so index 2 is just past the end.
    zoneList.zoneBoundsChanged (2, moved);
    EXPECT_FALSE (undo().canUndo());

    // The map reads only the zone's own values; a high value below the low one is raised.
    zone.setProperty (id::loNote, 30, nullptr).setProperty (id::hiNote, 10, nullptr);
    const auto info = zoneList.getZoneLabel (0);
    // The low note wins: 30 with a high note of 10 reads as 30 to 30. The undo removed the
    // velocities, so the high one falls back to 127.
    EXPECT_EQ (info.loNote, 30);
    EXPECT_EQ (info.hiNote, 30);
    EXPECT_EQ (info.hiVel, 127);
    EXPECT_TRUE (info.isOscillator);
    EXPECT_EQ (zoneList.getZoneLabel (2).label, "");

    // An oscillator is named by the waveform it plays, inherited from its group or `groups`.
    struct Case
    {
        const char* zoneWaveform;
        const char* groupWaveform;
        const char* groupsWaveform;
        const char* label;
    };

    // The nearest level that has a waveform decides: in the third case the group's pluck1 beats
    // the fm of `groups`. With none at any level, or an unknown one, the label is Sine.
    const Case cases[] {
        { "", "", "", "Sine" },
        { "saw", "formant", "", "Saw" },
        { "", "pluck1", "fm", "Pluck" },
        { "", "", "fm", "FM (6-Operator)" },
        { "noise", "", "", "White Noise" },
        { "harmonic_snapshot", "", "", "Harmonic Snapshot" },
        { "unknown", "", "", "Sine" },
    };

    auto group = zone.getParent();

    for (const auto& c : cases)
    {
        const std::pair<juce::ValueTree*, const char*> levels[] { { &zone, c.zoneWaveform }, { &group, c.groupWaveform },
                                                                  { &groups(), c.groupsWaveform } };

        for (const auto& [tree, waveform] : levels)
        {
            // Removing the property lets the next level up decide. It also clears what the case
            // before has set, since all cases share these trees.
            if (*waveform == 0)
                tree->removeProperty (id::waveform, nullptr);
            else
                tree->setProperty (id::waveform, waveform, nullptr);
        }

        EXPECT_EQ (zoneList.getZoneLabel (0).label, c.label) << c.zoneWaveform << "/" << c.groupWaveform << "/" << c.groupsWaveform;
    }
}

TEST_F (ZoneListFixture, SelectionFollowsTheViewAndSurvivesOnlyTheSameGroups)
{
    addGroups ({ "A", "B" }, { 4, 3 });
    zoneList.setSelectedGroups ({ 0, 1 });

    // List view: rows 0 to 2 and 5 are the first three zones of A and the second of B.
    zoneList.getMenuBar().getViewSwitch().onSelectionChanged (1);
    ASSERT_EQ (zoneList.getViewMode(), 2);
    EXPECT_TRUE (zoneList.getTable().isVisible());
    EXPECT_FALSE (zoneList.getMapBox().isVisible());

    juce::SparseSet<int> rows;
    // The end of a range is not included: 0 to 3 covers rows 0, 1 and 2.
    rows.addRange ({ 0, 3 });
    rows.addRange ({ 5, 6 });
    zoneList.getTable().setSelectedRows (rows);

    const auto a = findGroupByIndex (groups(), 0), b = findGroupByIndex (groups(), 1);
    // Child numbers are not row numbers, because child 1 of these groups is not listed as a zone.
    // Rows 0, 1 and 2 are children 0, 2 and 3 of A; A ends at row 3, so row 5 is child 2 of B.
    const juce::Array<juce::ValueTree> expected { a.getChild (0), a.getChild (2), a.getChild (3), b.getChild (2) };
    EXPECT_EQ (zoneList.getSelectedZoneIndices(), juce::Array<int> ({ 0, 1, 2, 5 }));
    EXPECT_EQ (zoneList.getSelectedZones(), expected);
    EXPECT_TRUE (zoneList.getSelectedSamples().isEmpty());
    EXPECT_EQ (zoneList.getMenuBar().getSubtitle(), juce::String (juce::CharPointer_UTF8 ("7 zones \xc2\xb7 4 selected")));

    // The same groups again keep the four rows. Other groups clear them, since the row numbers
    // would then stand for different zones.
    zoneList.setSelectedGroups ({ 0, 1 });
    EXPECT_EQ (zoneList.getTable().getNumSelectedRows(), 4);

    zoneList.setSelectedGroups ({ 1 });
    EXPECT_EQ (zoneList.getTable().getNumSelectedRows(), 0);

    // Map view: its own selection, cleared the same way.
    zoneList.getMenuBar().getViewSwitch().onSelectionChanged (0);
    zoneList.getMapBox().getStage().setSelectedZones ({ 1, 2 }, true);
    EXPECT_EQ (zoneList.getSelectedZoneIndices(), juce::Array<int> ({ 1, 2 }));
    zoneList.setSelectedGroups ({ 0 });
    EXPECT_TRUE (zoneList.getMapBox().getStage().getSelectedZones().isEmpty());
}

TEST_F (ZoneListFixture, ChildrenAddedOrRemovedBelowGroupsRebuildTheRows)
{
    addGroups ({ "A", "B" }, { 2, 2 });
    zoneList.setSelectedGroups ({ 0 });

    auto a = findGroupByIndex (groups(), 0);
    a.appendChild (juce::ValueTree (id::oscillator), nullptr);
    EXPECT_EQ (zoneList.getNumRows(), 3);
    EXPECT_EQ ((int) zoneList.getZones()[2].getProperty (id::_groupIndex), 0);

    // Group B is not selected, so its new zone adds no row.
    findGroupByIndex (groups(), 1).appendChild (juce::ValueTree (id::oscillator), nullptr);
    EXPECT_EQ (zoneList.getNumRows(), 3);

    a.removeChild (0, nullptr);
    EXPECT_EQ (zoneList.getNumRows(), 2);

    // A root note out of range marks no key and fails nothing.
    zoneList.getZones()[0].setProperty (id::rootNote, 200, nullptr);
    EXPECT_EQ (std::count (zoneList.getMapBox().rootNoteMarks.begin(), zoneList.getMapBox().rootNoteMarks.end(), true), 0);
}

TEST_F (ZoneListFixture, LayoutGivesTheInspectorItsStripAndTheMenuBarTheTop)
{
    // The list is 556 + 280 = 836 wide. Collapsed, the inspector keeps 36 at the right edge and
    // the rest grows to 800.
    EXPECT_EQ (zoneList.getInspector().getBounds(), juce::Rectangle<int> (556, 0, 280, 714));
    EXPECT_EQ (zoneList.getMenuBar().getBounds(), juce::Rectangle<int> (0, 0, 556, 40));
    EXPECT_EQ (zoneList.getMapBox().getY(), 40);
    EXPECT_EQ (zoneList.getWaveformPanel().getBottom(), 714);

    bool reported = false;
    zoneList.onInspectorCollapsedChanged = [&reported] (bool collapsed) { reported = collapsed; };
    zoneList.getInspector().setCollapsed (true);
    EXPECT_TRUE (reported);
    EXPECT_EQ (zoneList.getInspector().getBounds(), juce::Rectangle<int> (800, 0, 36, 714));
    EXPECT_EQ (zoneList.getMenuBar().getWidth(), 800);
}

TEST_F (ZoneListFixture, SelectingZonesFindsTheirVeryTreesInEitherView)
{
    addGroups ({ "A", "B" }, { 3, 2 });
    auto a = findGroupByIndex (groups(), 0), b = findGroupByIndex (groups(), 1);
    zoneList.setSelectedGroups ({ 0, 1 });

    // The map: B's first zone, then A's last (rows 3 and 2); an equal copy and a zone of
    // no listed group count for nothing.
    juce::ValueTree elsewhere (id::group);
    elsewhere.appendChild (juce::ValueTree (id::oscillator), nullptr);
    groups().appendChild (elsewhere, nullptr);

    // Two of the four trees match: the copy has equal content but is another tree, and `elsewhere`
    // is not selected. The order given is kept, 3 before 2, and the first becomes the current
    // zone.
    zoneList.selectZones ({ b.getChild (0), a.getChild (3).createCopy(), a.getChild (3), elsewhere.getChild (0) });
    EXPECT_EQ (zoneList.getMapBox().getStage().getSelectedZones(), juce::Array<int> ({ 3, 2 }));
    EXPECT_EQ (zoneList.getMapBox().getStage().getCurrentZone(), 3);
    EXPECT_EQ (zoneList.getLastSelectedZones(), juce::Array<juce::ValueTree> ({ b.getChild (0), a.getChild (3) }));

    // Nothing listed: the selection stays.
    zoneList.selectZones ({ elsewhere.getChild (0) });
    EXPECT_EQ (zoneList.getMapBox().getStage().getSelectedZones(), juce::Array<int> ({ 3, 2 }));

    // The table: exactly the rows found, handed on.
    showView (2);
    auto added = juce::ValueTree (id::oscillator);
    b.appendChild (added, nullptr);
    zoneList.selectZones ({ a.getChild (0), added });
    // A has rows 0 to 2 and B now has rows 3 to 5, so the zone just added is row 5.
    EXPECT_EQ (zoneList.getSelectedZoneIndices(), juce::Array<int> ({ 0, 5 }));
    EXPECT_EQ (zoneList.getLastSelectedZones(), juce::Array<juce::ValueTree> ({ a.getChild (0), added }));
}
