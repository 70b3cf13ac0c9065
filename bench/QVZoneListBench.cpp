#include "QVBenchHome.h"
#include "editor/QVSampleEditorGroupListBox.h"
#include "editor/QVSampleEditorSampleListBox.h"
#include "engine/processor/QVAudioProcessor.h"
#include "model/QVIdentifiers.h"
#include "model/QVLogger.h"
#include "ui/foundation/QVModalManager.h"

#include <benchmark/benchmark.h>

#include <memory>

// The preset editor's zone list at a large preset's size, 16 groups of 128 sample zones:
// showing all 16 groups (2,048 rows, each zone marked with its group's index, the header
// texts) must stay under 10 ms, and re-reading the rows after one zone was added under 5 ms.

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
