#include "QVBenchHome.h"
#include "editor/QVSampleEditorGroupListBox.h"
#include "editor/QVSampleEditorSampleListBox.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"
#include "ui/foundation/QVModalManager.h"

#include <benchmark/benchmark.h>

#include <memory>

// The preset editor's zone list at a large preset's size, 16 groups of 128 sample zones:
// showing all 16 groups (2,048 rows, each zone marked with its group's index, the header
// texts) must stay under 10 ms, and re-reading the rows after one zone was added under 5 ms.
// Handing a selection of 500 zones to the panels must stay under 10 ms and of all 2,048
// under 20 ms, a root-note change of a selected zone (its keyboard mark and its one map
// region) under 1 ms, and a drop of 128 audio files (128 new zones, rows rebuilt) under 1 s.

namespace
{
    namespace id = QVIdentifiers;

    constexpr int groupCount = 16, zonesPerGroup = 128;

    struct Lists
    {
        Lists()
        {
            processor.stopTimer();
            auto& groups = processor.getInstrument().groupsTree;

            for (int g = 0; g < groupCount; ++g)
            {
                juce::ValueTree group (id::group, { { id::name, "Group " + juce::String (g) } });
                groups.appendChild (group, nullptr);

                for (int z = 0; z < zonesPerGroup; ++z)
                    group.appendChild (juce::ValueTree (id::sample, { { id::path, "Samples/g" + juce::String (g) + "_" + juce::String (z) + ".wav" },
                                                                      { id::rootNote, z },
                                                                      { id::loNote, z },
                                                                      { id::hiNote, z } }),
                                       nullptr);
            }

            zoneList.attachToGroups();
            zoneList.setBounds (0, 0, 836, 714);

            for (int g = 0; g < groupCount; ++g)
            {
                allGroups.add (g);
                allGroupsReversed.insert (0, g);
            }
        }

        // Forgets every zone's group mark, as before a preset is first shown.
        void clearGroupMarks()
        {
            for (const auto& group : processor.getInstrument().groupsTree)
                for (auto zone : group)
                    zone.removeProperty (id::_groupIndex, nullptr);
        }

        QVAudioProcessor processor;
        QVModalManager manager;
        QVSampleEditorGroupListBox groupList { manager, processor.getInstrument(), processor.getUndoManager() };
        QVSampleEditorSampleListBox zoneList { manager, processor.getFormatManager(), processor.getSampler(),
                                               processor.getInstrument(), processor.getWaveCache(), processor.getUndoManager(),
                                               processor.getFileManager(), processor.getKeyboardState(), groupList };
        juce::Array<int> allGroups, allGroupsReversed;
    };

    std::unique_ptr<Lists> lists;

    Lists& getLists()
    {
        if (lists == nullptr)
            lists = std::make_unique<Lists>();

        return *lists;
    }
}

// All 16 groups selected, each time in another order, so the rows are listed anew.
static void selectAllSixteenGroups (benchmark::State& state)
{
    auto& l = getLists();
    l.zoneList.setSelectedGroups (l.allGroups);
    bool reversed = false;

    for (auto _ : state)
    {
        reversed = ! reversed;
        l.zoneList.setSelectedGroups (reversed ? l.allGroupsReversed : l.allGroups);
    }

    if (l.zoneList.getNumRows() != groupCount * zonesPerGroup)
        state.SkipWithError ("not every zone is listed");
}
BENCHMARK (selectAllSixteenGroups)->Unit (benchmark::kMillisecond)->Iterations (50);

// The same on zones that carry no group mark yet: every zone's mark is written (and heard by
// the model's own listeners).
static void selectAllSixteenGroupsFirstTime (benchmark::State& state)
{
    auto& l = getLists();

    for (auto _ : state)
    {
        state.PauseTiming();
        l.zoneList.setSelectedGroups ({});
        l.clearGroupMarks();
        state.ResumeTiming();

        l.zoneList.setSelectedGroups (l.allGroups);
    }

    if (l.zoneList.getNumRows() != groupCount * zonesPerGroup)
        state.SkipWithError ("not every zone is listed");
}
BENCHMARK (selectAllSixteenGroupsFirstTime)->Unit (benchmark::kMillisecond)->Iterations (10);

// One zone added to a shown group: the model builds its sound and the list re-reads its rows.
static void oneZoneAddedRebuildsTheRows (benchmark::State& state)
{
    auto& l = getLists();
    l.zoneList.setSelectedGroups (l.allGroups);
    auto group = l.processor.getInstrument().groupsTree.getChild (0);

    for (auto _ : state)
    {
        group.appendChild (juce::ValueTree (id::sample, { { id::path, "Samples/new.wav" } }), nullptr);

        state.PauseTiming();
        if (l.zoneList.getNumRows() != groupCount * zonesPerGroup + 1)
            state.SkipWithError ("the new zone is not listed");
        group.removeChild (group.getNumChildren() - 1, nullptr);
        state.ResumeTiming();
    }
}
BENCHMARK (oneZoneAddedRebuildsTheRows)->Unit (benchmark::kMillisecond)->Iterations (50);

// Selects rows in the table, as a click does; the zone list hands the selection over.
static void selectRowsInTable (Lists& l, int first, int count)
{
    juce::SparseSet<int> rows;
    rows.addRange ({ first, first + count });
    l.zoneList.getTable().setSelectedRows (rows);
}

static void handOverSelection (benchmark::State& state, int count)
{
    auto& l = getLists();
    l.zoneList.setSelectedGroups (l.allGroups);
    l.zoneList.getMenuBar().getViewSwitch().onSelectionChanged (1);
    int first = 0;

    for (auto _ : state)
    {
        // Another set each time, so nothing is taken as unchanged.
        first = first == 0 ? groupCount * zonesPerGroup - count : 0;
        selectRowsInTable (l, first, count);
    }

    if (l.zoneList.getLastSelectedZones().size() != count || l.zoneList.getMapBox().regionEditBar.getSounds().size() != count
        || l.zoneList.getMapBox().regionEditBar.getSounds()[count - 1] == nullptr)
        state.SkipWithError ("the selection did not reach the panels with its sounds");

    selectRowsInTable (l, 0, 0);
    l.zoneList.getMenuBar().getViewSwitch().onSelectionChanged (0);
}

static void handOverFiveHundredZones (benchmark::State& state)  { handOverSelection (state, 500); }
BENCHMARK (handOverFiveHundredZones)->Unit (benchmark::kMillisecond)->Iterations (50);

static void handOverAllZones (benchmark::State& state)  { handOverSelection (state, groupCount * zonesPerGroup); }
BENCHMARK (handOverAllZones)->Unit (benchmark::kMillisecond)->Iterations (50);

// One zone selected on the map; its root note changes back and forth.
static void rootNoteOfASelectedZone (benchmark::State& state)
{
    auto& l = getLists();
    l.zoneList.setSelectedGroups (l.allGroups);
    l.zoneList.getMapBox().getStage().setSelectedZones ({ 700 }, true);
    auto zone = l.zoneList.getZones()[700];
    int note = 40;

    for (auto _ : state)
    {
        note = note == 40 ? 41 : 40;
        zone.setProperty (id::rootNote, note, nullptr);
    }

    if (! l.zoneList.getMapBox().rootNoteMarks[(size_t) note])
        state.SkipWithError ("the keyboard does not mark the new root note");

    l.zoneList.clearMapSelection();
}
BENCHMARK (rootNoteOfASelectedZone)->Unit (benchmark::kMicrosecond)->Iterations (200);

// 128 audio files dropped while all 16 groups are shown; they go into the first group.
static void dropOneHundredTwentyEightFiles (benchmark::State& state)
{
    auto& l = getLists();
    l.zoneList.setSelectedGroups (l.allGroups);
    auto group = l.processor.getInstrument().groupsTree.getChild (0);
    juce::StringArray files;

    for (int i = 0; i < 128; ++i)
        files.add ("/samples/drop_" + juce::String (i) + ".wav");

    const auto childrenBefore = group.getNumChildren();
    bool allListed = true;

    for (auto _ : state)
    {
        l.zoneList.filesDropped (files, 10, 10);

        state.PauseTiming();
        allListed = allListed && l.zoneList.getNumRows() == groupCount * zonesPerGroup + 128;
        while (group.getNumChildren() > childrenBefore)
            group.removeChild (group.getNumChildren() - 1, nullptr);
        state.ResumeTiming();
    }

    if (! allListed)
        state.SkipWithError ("the dropped files are not listed");
}
BENCHMARK (dropOneHundredTwentyEightFiles)->Unit (benchmark::kMillisecond)->Iterations (5);

int main (int argc, char** argv)
{
    const QVBenchHome home;
    if (! home.isValid())
        return 2;

    {
        const juce::ScopedJuceInitialiser_GUI gui;

        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        lists.reset();
        QVLogger::deleteInstance();
    }

    return 0;
}
