/*
 * Times the map, the table and the group inspector of one zone list, all on a single fixture of
 * 2,048 zones that the first benchmark to run builds and the later ones reuse. Because that
 * fixture is shared, benchmarks that swap the stage's data source, switch the view or select
 * regions put these back before they end. Most of them check the outcome after the timed loop and
 * report an error if the work did not really happen. The fixture lives inside the scope of JUCE's
 * GUI initialiser in main, which destroys it explicitly before that scope ends.
 */
#include "QVBenchHome.h"
#include "editor/QVSampleEditorGroupListBox.h"
#include "editor/QVSampleEditorSampleListBox.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"
#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVNumericInput.h"

#include <benchmark/benchmark.h>

#include <memory>

// The zone list's two views at a large preset's size, 16 groups of 128 zones (2,048), each
// group a velocity layer of one-note zones. The map: placing every region from none under
// 30 ms, again with the count unchanged under 5 ms, selecting every zone under 10 ms, one
// region placed again at most 0.1 ms, painting the whole 1200 x 500 stage with its regions in
// the software renderer under 33 ms. The table: scrolling one page and painting the visible
// cells under 8 ms. The group panel: a slider move with 16 groups selected under 5 ms.

namespace
{
    namespace id = QVIdentifiers;

    constexpr int groupCount = 16, zonesPerGroup = 128, zoneCount = groupCount * zonesPerGroup;

    // Hands the zone list's zones to the stage, or none.
    struct SwitchableSource : QVSampleEditorSampleMapperStage::DataSource
    {
        explicit SwitchableSource (QVSampleEditorSampleListBox& list) : zoneList (list) {}

        // Reporting zero zones makes the stage's next refresh drop its regions, without touching
        // the list's own selection of groups.
        int getNumZones() override  { return shown ? zoneList.getNumZones() : 0; }
        QVSampleEditorSampleMapperStage::ZoneInfo getZoneLabel (int index) override  { return zoneList.getZoneLabel (index); }
        void zoneBoundsChanged (int index, QVSampleEditorSampleMapperStage::ZoneInfo& info) override  { zoneList.zoneBoundsChanged (index, info); }
        // Selection changes end here, so while this source is attached none of them is passed on
        // to the zone list.
        void zoneSelectionChanged (int) override {}

        QVSampleEditorSampleListBox& zoneList;
        bool shown = true;
    };

    struct Views
    {
        Views()
        {
            processor.stopTimer();
            auto& groups = processor.getInstrument().groupsTree;

            for (int g = 0; g < groupCount; ++g)
            {
                juce::ValueTree group (id::group, { { id::name, "Layer " + juce::String (g) } });
                // A ValueTree is a handle to shared data, so zones appended below still land in
                // the group already in the instrument. The null undo manager keeps the setup out
                // of the undo history.
                groups.appendChild (group, nullptr);

                // Zone z covers just key z, and group g the velocities g * 8 + 1 to g * 8 + 8:
                // group 0 has 1 to 8, group 2 has 17 to 24. No two zones share both key and
                // velocity, so each region has its own place on the map.
                for (int z = 0; z < zonesPerGroup; ++z)
                    group.appendChild (juce::ValueTree (id::sample, { { id::path, "Samples/l" + juce::String (g) + "_" + juce::String (z) + ".wav" },
                                                                      { id::rootNote, z }, { id::loNote, z }, { id::hiNote, z },
                                                                      { id::loVel, g * 8 + 1 }, { id::hiVel, g * 8 + 8 } }),
                                       nullptr);

                allGroups.add (g);
            }

            look.applyTheme (QVEditorTheme::dark());
            zoneList.setLookAndFeel (&look);
            zoneList.attachToGroups();
            zoneList.setBounds (0, 0, 1500, 760);
            // This selection stays in force for the whole run; the map, table and group panel
            // benchmarks rely on it and do not select groups themselves.
            zoneList.setSelectedGroups (allGroups);

            for (int i = 0; i < zoneCount; ++i)
                everyZone.add (i);
        }

        // The body runs before any member is destroyed, so the list lets go of the look while both
        // still exist.
        ~Views()  { zoneList.setLookAndFeel (nullptr); }

        QVSampleEditorSampleMapperStage& stage()  { return zoneList.getMapBox().getStage(); }

        QVEditorLookAndFeel look;
        // Must stay declared above the two lists: they are built from references into the
        // processor, and members are destroyed in reverse order.
        QVAudioProcessor processor;
        QVModalManager manager;
        QVSampleEditorGroupListBox groupList { manager, processor.getInstrument(), processor.getUndoManager() };
        QVSampleEditorSampleListBox zoneList { manager, processor.getFormatManager(), processor.getSampler(),
                                               processor.getInstrument(), processor.getWaveCache(), processor.getUndoManager(),
                                               processor.getFileManager(), processor.getKeyboardState(), groupList };
        juce::Array<int> allGroups, everyZone;
    };

    std::unique_ptr<Views> views;

    // Built on first use, not at static initialisation, because components need the JUCE
    // initialiser that main creates first.
    Views& getViews()
    {
        if (views == nullptr)
            views = std::make_unique<Views>();

        return *views;
    }
}

static void mapRegionsFromNone (benchmark::State& state)
{
    auto& v = getViews();
    SwitchableSource source (v.zoneList);
    // The source is a local object, so the stage must get the zone list back before this function
    // returns or it would keep a dangling pointer. A failed check does not return early, so the
    // line at the end still runs.
    v.stage().setDataSource (&source);

    for (auto _ : state)
    {
        state.PauseTiming();
        source.shown = false;
        v.stage().refreshRegions();
        source.shown = true;
        state.ResumeTiming();

        v.stage().refreshRegions();
    }

    if (v.stage().getNumRegions() != zoneCount)
        state.SkipWithError ("not every zone has its region");

    v.stage().setDataSource (&v.zoneList);
}
BENCHMARK (mapRegionsFromNone)->Unit (benchmark::kMillisecond)->Iterations (20);

static void mapRegionsCountUnchanged (benchmark::State& state)
{
    auto& v = getViews();
    // One untimed refresh brings the regions up to the full count, so even the first timed pass
    // finds it unchanged.
    v.stage().refreshRegions();

    for (auto _ : state)
        v.stage().refreshRegions();

    if (v.stage().getNumRegions() != zoneCount)
        state.SkipWithError ("not every zone has its region");
}
BENCHMARK (mapRegionsCountUnchanged)->Unit (benchmark::kMillisecond)->Iterations (50);

static void mapSelectEveryZone (benchmark::State& state)
{
    auto& v = getViews();

    for (auto _ : state)
    {
        // Clearing is left out of the time; without it, every pass after the first would select
        // what is already selected.
        state.PauseTiming();
        v.stage().setSelectedZones ({}, false);
        state.ResumeTiming();

        v.stage().setSelectedZones (v.everyZone, false);
    }

    if (! v.stage().getRegion (zoneCount - 1)->isSelected())
        state.SkipWithError ("the last zone is not selected");

    v.stage().setSelectedZones ({}, false);
}
BENCHMARK (mapSelectEveryZone)->Unit (benchmark::kMillisecond)->Iterations (50);

static void mapUpdateOneRegion (benchmark::State& state)
{
    auto& v = getViews();
    int index = 0;

    for (auto _ : state)
    {
        v.stage().updateRegion (index);
        // 97 shares no factor with 2,048, so every index comes up once before one repeats: 0, 97,
        // 194 and so on to 2037, then 86. Neighbouring zones are not updated in a row.
        index = (index + 97) % zoneCount;
    }
}
BENCHMARK (mapUpdateOneRegion)->Unit (benchmark::kMicrosecond);

static void mapPaintWholeStage (benchmark::State& state)
{
    auto& v = getViews();
    auto& stage = v.stage();
    // The parent's height includes the keyboard strip, so it is added to leave 500 for the stage
    // itself. The width is kept and only checked below; an error reported there keeps the timed
    // loop from running.
    stage.getParentComponent()->setSize (stage.getParentComponent()->getWidth(), 500 + QVSampleEditorSampleMapper::keyboardHeight);
    juce::Image image (juce::Image::ARGB, stage.getWidth(), stage.getHeight(), true, juce::SoftwareImageType());

    if (stage.getWidth() != 1200 || stage.getHeight() != 500)
        state.SkipWithError ("the stage is not 1200 x 500");

    for (auto _ : state)
    {
        juce::Graphics g (image);
        stage.paintEntireComponent (g, true);
    }
}
BENCHMARK (mapPaintWholeStage)->Unit (benchmark::kMillisecond)->Iterations (30);

static void listScrollOnePage (benchmark::State& state)
{
    auto& v = getViews();
    // The view is switched before the table's size is read for the image, and switched back after
    // the loop for the benchmarks that use the map.
    v.zoneList.getMenuBar().getViewSwitch().onSelectionChanged (1);
    auto& table = v.zoneList.getTable();
    auto* viewport = table.getViewport();
    juce::Image image (juce::Image::ARGB, table.getWidth(), table.getHeight(), true, juce::SoftwareImageType());
    const auto page = viewport->getViewHeight();
    int y = 0;

    for (auto _ : state)
    {
        // Moves by whole pages and wraps to the top when the next position would leave less than a
        // page below it. With a page of 100 in content of 1,000, y goes 100, 200, up to 900, then
        // 0.
        y = y + page > viewport->getViewedComponent()->getHeight() - page ? 0 : y + page;
        viewport->setViewPosition (0, y);
        juce::Graphics g (image);
        table.paintEntireComponent (g, true);
    }

    v.zoneList.getMenuBar().getViewSwitch().onSelectionChanged (0);

    if (table.getNumRows() != zoneCount)
        state.SkipWithError ("not every zone is listed");
}
BENCHMARK (listScrollOnePage)->Unit (benchmark::kMillisecond)->Iterations (100);

// The group panel's "Attack" slider moved with all 16 groups selected: 16 writes, and both
// property panels refreshed after each.
static void groupPanelSliderMove (benchmark::State& state)
{
    auto& v = getViews();
    auto& panel = v.zoneList.getInspector().getGroupPanel();
    auto* field = panel.findField ("Amp envelope", "Attack");

    if (field == nullptr || panel.getTargets().size() != groupCount)
    {
        state.SkipWithError ("the panel does not edit the 16 groups");
        return;
    }

    // The cast is unchecked: the field found above has to be a QVNumericInput.
    auto& slider = static_cast<QVNumericInput&> (*field->component).getSlider();
    double value = 0.1;

    for (auto _ : state)
    {
        // The value must differ on each pass, since a JUCE slider notifies nobody when it is set
        // to the value it has. Synchronous notification runs the listeners inside the call, so
        // their work is timed.
        value = value > 1.0 ? 0.1 : value + 0.01;
        slider.setValue (value, juce::sendNotificationSync);
    }

    // Compared with the slider's value, not the local one, as a slider may round or limit what it
    // is given.
    if ((double) v.processor.getInstrument().groupsTree.getChild (groupCount - 1).getProperty (id::attack) != slider.getValue())
        state.SkipWithError ("the last group was not written");
}
BENCHMARK (groupPanelSliderMove)->Unit (benchmark::kMillisecond)->Iterations (100);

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

        // A namespace-scope object would otherwise live until after main, when the GUI initialiser
        // is already gone.
        views.reset();
        QVLogger::deleteInstance();
    }

    return 0;
}
