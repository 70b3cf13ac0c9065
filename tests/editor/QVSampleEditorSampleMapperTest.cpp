/*
 * Checks how the zone map turns note and velocity ranges into pixel rectangles, and turns clicks,
 * drags and rubber bands back into ranges and selections. FakeSource plays the zone list: the
 * stage reads its zones from there and reports moves and selection changes to it. MapFixture joins
 * the two at a fixed size, so expected values can be worked out by hand: about 28/3 pixels for a
 * note and 4 for a velocity. Its tests call show before they touch a region, because regions are
 * made from the source's zones. One further test runs the real zone list to follow moves into the
 * undo history.
 */
#include "editor/QVSampleEditorSampleMapperBox.h"

#include "editor/QVSampleEditorGroupListBox.h"
#include "editor/QVSampleEditorSampleListBox.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    using ZoneInfo = QVSampleEditorSampleMapperStage::ZoneInfo;

    // Takes notes before velocities, while ZoneInfo holds the label, then velocities, then notes,
    // so the return line reorders them. The final false means that the zone is no oscillator.
    ZoneInfo zoneInfo (int loNote, int hiNote, int loVel, int hiVel, const juce::String& label = {})
    {
        return { label, loVel, hiVel, loNote, hiNote, false };
    }

    // Zones in a list; a reported move is written back and the region placed again, as the
    // zone list does.
    struct FakeSource : QVSampleEditorSampleMapperStage::DataSource
    {
        int getNumZones() override  { return (int) zones.size(); }

        ZoneInfo getZoneLabel (int index) override
        {
            // An index outside the list gives a default ZoneInfo instead of reading past the end.
            return juce::isPositiveAndBelow (index, (int) zones.size()) ? zones[(size_t) index] : ZoneInfo();
        }

        void zoneBoundsChanged (int index, ZoneInfo& info) override
        {
            // The zone must be stored before updateRegion, so that the region is placed by the new
            // values. The index is used unchecked and has to be that of an existing zone.
            reports.push_back (info);
            zones[(size_t) index] = info;
            stage->updateRegion (index);
        }

        void zoneSelectionChanged (int current) override  { selectionReports.push_back (current); }

        std::vector<ZoneInfo> zones;
        std::vector<ZoneInfo> reports;
        std::vector<int> selectionReports;
        // Not owned. MapFixture sets it before any zones are shown, and zoneBoundsChanged relies
        // on it.
        QVSampleEditorSampleMapperStage* stage = nullptr;
    };

    // A stage 1200 wide and 508 high: every velocity band is 4 pixels.
    struct MapFixture : ::testing::Test
    {
        // The stage is reached through the mapper, so its address is taken here, when all members
        // exist. Adding keyboardHeight leaves the stage its 508 pixels, which are 127 velocities
        // of 4 pixels.
        MapFixture()
        {
            source.stage = &stage();
            look.applyTheme (QVEditorTheme::dark());
            mapper.setLookAndFeel (&look);
            mapper.setSize (mapper.getFullWidth(), stageHeight + QVSampleEditorSampleMapper::keyboardHeight);
        }

        // Replaces all zones. The source is filled first, since refreshRegions creates the regions
        // from it.
        void show (std::vector<ZoneInfo> zones)
        {
            source.zones = std::move (zones);
            stage().setDataSource (&source);
            stage().refreshRegions();
        }

        QVSampleEditorSampleMapperStage& stage()  { return mapper.getStage(); }
        juce::Rectangle<int> regionBounds (int i)  { return stage().getRegion (i)->getBounds(); }

        // Stage coordinates are the mapper's: the stage sits at its top left.
        static constexpr int stageHeight = 508;

        ~MapFixture() override  { mapper.setLookAndFeel (nullptr); }

        // The order of these members matters: mapper is built with keyboardState, which must exist
        // by then. Members are destroyed in reverse, so look and keyboardState outlive mapper.
        QVEditorLookAndFeel look;
        juce::MidiKeyboardState keyboardState;
        QVSampleEditorSampleMapper mapper { keyboardState };
        FakeSource source;
    };
}

TEST_F (MapFixture, ColumnsFollowTheKeyboardAndBandsTheStageHeight)
{
    EXPECT_EQ (mapper.getFullWidth(), 1200);
    EXPECT_EQ (stage().getBounds(), juce::Rectangle<int> (0, 0, 1200, stageHeight));

    // There are 128 left edges and one closing right edge. Twelve notes take 112 pixels, so note
    // 60 begins near 60 * 28 / 3 = 560.
    const auto& edges = stage().getKeyLeftEdges();
    ASSERT_EQ (edges.size(), 129);
    EXPECT_FLOAT_EQ (edges[1] - edges[0], 28.0f / 3.0f - 0.5f);
    EXPECT_FLOAT_EQ (edges[60], 560.5f);
    EXPECT_FLOAT_EQ (edges[128], 1120.0f + 8.0f * 28.0f / 3.0f);
    ASSERT_EQ (stage().getVelocityTops().size(), 128);

    struct Case { const char* what; ZoneInfo zone; juce::Rectangle<int> bounds; };
    // Regions cover whole pixels: the last edge, 1194.67, is rounded up, so note 127 ends at 1185
    // + 10 = 1195. The top of a velocity is (127 - velocity) * 4, so hiVel 100 gives 108, and
    // loVel 1 ends at 508, a height of 400. Velocity 0 has no band and shares that of 1.
    const Case cases[] {
        { "one note, middle C", zoneInfo (60, 60, 1, 127), { 560, 0, 10, stageHeight } },
        { "from note 0", zoneInfo (0, 0, 1, 127), { 0, 0, 10, stageHeight } },
        { "loVel 0 reaches the bottom", zoneInfo (10, 20, 0, 100), { 93, 108, 104, 400 } },
        { "loVel 1 reaches the bottom", zoneInfo (10, 20, 1, 100), { 93, 108, 104, 400 } },
        { "a band of its own", zoneInfo (127, 127, 64, 64), { 1185, 252, 10, 4 } },
    };

    std::vector<ZoneInfo> zones;

    for (const auto& c : cases)
        zones.push_back (c.zone);

    show (zones);
    ASSERT_EQ (stage().getNumRegions(), (int) std::size (cases));

    for (int i = 0; i < stage().getNumRegions(); ++i)
        EXPECT_EQ (regionBounds (i), cases[i].bounds) << cases[i].what;

    // Fewer zones drop the surplus regions; a zone past the regions is ignored.
    source.zones.resize (2);
    // The stage learns of the shorter list only through this call.
    stage().refreshRegions();
    EXPECT_EQ (stage().getNumRegions(), 2);
    stage().updateRegion (4);
}

TEST (MapBox, TheMapKeepsItsFullWidthAndScrollsSideways)
{
    juce::MidiKeyboardState keyboardState;
    juce::UndoManager undo;
    QVSampleEditorSampleMapperBox box (keyboardState, undo);

    // One width is narrower than the map and one is wider, and the mapper stays at 1200 in both.
    // Its height leaves room for the scroll bar even at 1400, where the viewport of 1372 shows the
    // whole map. The stage gets what remains above the 56 pixels of the keyboard.
    for (const auto width : { 500, 1400 })
    {
        box.setSize (width, 400);
        EXPECT_EQ (box.getViewport().getBounds(), juce::Rectangle<int> (28, 0, width - 28, 400));
        EXPECT_EQ (box.getMapper().getWidth(), 1200);
        EXPECT_EQ (box.getMapper().getHeight(), 400 - box.getViewport().getScrollBarThickness());
        EXPECT_EQ (box.getStage().getHeight(), box.getMapper().getHeight() - 56);
    }
}

TEST_F (MapFixture, ClicksShiftClicksAndTheBackgroundChangeTheSelection)
{
    // The highest note used is 59, which ends near pixel 560, so the point (900, 300) clicked
    // below is background.
    show ({ zoneInfo (0, 11, 1, 127), zoneInfo (24, 35, 1, 127), zoneInfo (48, 59, 1, 127) });
    qvtest::MouseDriver mouse (mapper);
    const auto centre = [this] (int i) { return regionBounds (i).getCentre(); };
    const juce::ModifierKeys shiftClick (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);

    struct Step { const char* what; int region; bool shift; juce::Array<int> selection; int current; };
    // Each step starts from the selection the one before has left. Adding with Shift does not move
    // the current zone, which stays 1 until the plain click on 2.
    const Step steps[] {
        { "click", 1, false, { 1 }, 1 },
        { "shift adds", 2, true, { 1, 2 }, 1 },
        { "shift on a selected one keeps all", 1, true, { 1, 2 }, 1 },
        { "plain click on a selected one keeps only it", 2, false, { 2 }, 2 },
        { "shift on the background keeps them", -1, true, { 2 }, 2 },
        { "background clears", -1, false, {}, -1 },
    };

    for (const auto& step : steps)
    {
        source.selectionReports.clear();
        const auto at = step.region >= 0 ? centre (step.region) : juce::Point<int> (900, 300);
        mouse.click (at, step.shift ? shiftClick : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (stage().getSelectedZones(), step.selection) << step.what;
        EXPECT_EQ (stage().getCurrentZone(), step.current) << step.what;

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (stage().getRegion (i)->isSelected(), step.selection.contains (i)) << step.what;

        // Comparing with a list of one element checks the value and that there was just one
        // report. The Shift click on the background is left out, so the test does not settle
        // whether that one reports.
        if (step.region >= 0 || step.selection.isEmpty())
        {
            EXPECT_EQ (source.selectionReports, std::vector<int> ({ step.current })) << step.what << ": reported once";
        }
    }

    // A press without a move leaves the zone where it was.
    EXPECT_TRUE (source.reports.empty());
}

TEST_F (MapFixture, RubberBandSelectsWhatItTouchesAndShiftKeepsWhatItTouched)
{
    // The zones span roughly 0 to 112, 224 to 336 and 448 to 560 pixels. All of them reach the top
    // of the stage, so a band between y 10 and 20 crosses every zone within its width.
    show ({ zoneInfo (0, 11, 1, 127), zoneInfo (24, 35, 1, 127), zoneInfo (48, 59, 1, 127) });
    // The events are built by hand and sent straight to the stage. Shift is passed only here, by
    // modifierKeysChanged and the press; the drag events carry no modifiers.
    const auto down = [this] (juce::Point<float> p, bool shift)
    {
        const auto mods = shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
        stage().modifierKeysChanged (mods);
        stage().mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                             &stage(), &stage(), juce::Time(), p, juce::Time(), 1, false));
    };
    const auto dragTo = [this] (juce::Point<float> from, juce::Point<float> to)
    {
        stage().mouseDrag (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), to, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                             &stage(), &stage(), juce::Time(), from, juce::Time(), 1, true));
    };

    const juce::Point<float> start (1195.0f, 10.0f);
    down (start, false);
    dragTo (start, { 400.0f, 20.0f });   // over zone 2 only
    EXPECT_EQ (stage().getSelectedZones(), juce::Array<int> ({ 2 }));
    dragTo (start, { 230.0f, 20.0f });   // zones 1 and 2
    EXPECT_EQ (stage().getSelectedZones(), juce::Array<int> ({ 1, 2 }));
    // Without Shift the selection follows the band as it is now, so zone 1 drops out when the band
    // no longer reaches it.
    dragTo (start, { 500.0f, 20.0f });   // back to zone 2 alone
    EXPECT_EQ (stage().getSelectedZones(), juce::Array<int> ({ 2 }));
    // The pointer is left of the press point, and the band is still a positive rectangle: 1195 -
    // 500 = 695 wide and 20 - 10 = 10 high.
    EXPECT_EQ (stage().getRubberBand(), juce::Rectangle<float> (500.0f, 10.0f, 695.0f, 10.0f));

    // This release is placed at the origin, yet the selection stays as the last drag left it:
    // letting go removes the band and selects nothing more.
    stage().mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &stage(), &stage(), juce::Time(), {}, juce::Time(), 1, true));
    EXPECT_TRUE (stage().getRubberBand().isEmpty());
    EXPECT_EQ (stage().getSelectedZones(), juce::Array<int> ({ 2 }));

    // With Shift, the first zone joins, and what the band touched stays when it shrinks.
    down (start, true);
    dragTo (start, { 230.0f, 20.0f });
    dragTo (start, { 500.0f, 20.0f });
    // Zone 2 was selected before the press and stays first; zone 1 is added behind it.
    EXPECT_EQ (stage().getSelectedZones(), juce::Array<int> ({ 2, 1 }));
}

TEST_F (MapFixture, DragsSnapToNotesAndBandsWithinTheFullRange)
{
    struct Case
    {
        const char* what;
        ZoneInfo zone;
        juce::Point<int> grab;     // relative to the region's top left; negative: from its bottom right
        juce::Point<int> offset;
        int loNote, hiNote, loVel, hiVel;   // the last report
    };

    // A grab 40 pixels inside moves the zone, one 2 pixels from an edge resizes it. A move stopped
    // by a limit keeps the size: 12 notes end at 116 to 127, and 41 bands at 1 to 41. Sideways, 37
    // pixels are 3.96 notes and snap to 4, while 30 pixels are 3.2 and snap to 3.
    const Case cases[] {
        { "12 notes moved far right", zoneInfo (12, 23, 40, 80), { 40, 40 }, { 1100, 0 }, 116, 127, 40, 80 },
        { "moved down keeps its bands", zoneInfo (60, 70, 40, 80), { 40, 40 }, { 0, 400 }, 60, 70, 1, 41 },
        { "moved with loVel 0 writes 1", zoneInfo (60, 70, 0, 127), { 40, 40 }, { 30, 0 }, 63, 73, 1, 127 },
        { "bottom edge to the stage bottom", zoneInfo (60, 70, 40, 80), { 40, -2 }, { 0, 300 }, 60, 70, 1, 80 },
        { "top edge to the stage top", zoneInfo (60, 70, 40, 80), { 40, 2 }, { 0, -300 }, 60, 70, 40, 127 },
        { "right edge by four notes", zoneInfo (60, 70, 40, 80), { -2, 40 }, { 37, 0 }, 60, 74, 40, 80 },
        { "left edge past the right stops at the last note", zoneInfo (60, 61, 40, 80), { 2, 40 }, { 100, 0 }, 61, 61, 40, 80 },
    };

    for (const auto& c : cases)
    {
        show ({ c.zone });
        source.reports.clear();
        const auto before = regionBounds (0);
        {
            qvtest::MouseDriver mouse (mapper);
            const auto grab = before.getTopLeft() + juce::Point<int> (c.grab.x >= 0 ? c.grab.x : before.getWidth() + c.grab.x,
                                                                      c.grab.y >= 0 ? c.grab.y : before.getHeight() + c.grab.y);
            mouse.drag (grab, grab + c.offset, 8);
        }

        if (c.loNote == c.zone.loNote && c.hiNote == c.zone.hiNote && c.loVel == c.zone.loVel && c.hiVel == c.zone.hiVel)
        {
            for (const auto& r : source.reports)
                EXPECT_TRUE (r.loNote == c.loNote && r.hiNote == c.hiNote && r.loVel == c.loVel && r.hiVel == c.hiVel) << c.what;

            continue;
        }

        ASSERT_FALSE (source.reports.empty()) << c.what;
        // A drag may report several times on its way, so only the last report is compared.
        const auto& last = source.reports.back();
        EXPECT_EQ (last.loNote, c.loNote) << c.what;
        EXPECT_EQ (last.hiNote, c.hiNote) << c.what;
        EXPECT_EQ (last.loVel, c.loVel) << c.what;
        EXPECT_EQ (last.hiVel, c.hiVel) << c.what;
        EXPECT_EQ (stage().getSelectedZones(), juce::Array<int> ({ 0 })) << c.what;
    }
}

TEST_F (MapFixture, ResizingNeverMakesAZoneLessThanTwoBandsHigh)
{
    show ({ zoneInfo (60, 70, 40, 80), zoneInfo (60, 70, 50, 50) });
    const auto previous = regionBounds (0);

    // The top edge proposed 1.5 bands above the bottom stays where it was.
    auto proposed = previous.withTop (previous.getBottom() - 6);
    // checkBounds corrects the proposal in place. The flags say which edge is stretched, in the
    // order top, left, bottom, right; all false means a move. Two bands are 8 pixels, so a height
    // of 6 is turned down and the previous bounds return.
    stage().checkBounds (proposed, previous, {}, true, false, false, false);
    EXPECT_EQ (proposed, previous);

    // A one-band zone can grow by its top edge but not shrink by its bottom.
    const auto thin = regionBounds (1);
    ASSERT_EQ (thin.getHeight(), 4);
    // Growing by 8 gives 4 + 8 = 12 pixels, or three bands, which is accepted as proposed.
    proposed = thin.withTop (thin.getY() - 8);
    stage().checkBounds (proposed, thin, {}, true, false, false, false);
    EXPECT_EQ (proposed, thin.withTop (thin.getY() - 8));
    proposed = thin.withBottom (thin.getBottom() - 2);
    stage().checkBounds (proposed, thin, {}, false, false, true, false);
    EXPECT_EQ (proposed, thin);

    // A one-note zone moved far right stops at note 127.
    show ({ zoneInfo (60, 60, 40, 80) });
    auto* region = stage().getRegion (0);
    // Unlike checkBounds alone, this also applies the corrected bounds and so leads to a report.
    // The zone would land near 560 + 900 = 1460, past the end of the map, and is held at the last
    // note.
    stage().setBoundsForComponent (region, region->getBounds().translated (900, 0), false, false, false, false);
    ASSERT_FALSE (source.reports.empty());
    EXPECT_EQ (source.reports.back().loNote, 127);
    EXPECT_EQ (source.reports.back().hiNote, 127);
    EXPECT_EQ (region->getRight(), 1195);

    // A move proposed where the region already is changes nothing.
    proposed = previous;
    stage().checkBounds (proposed, previous, {}, false, false, false, false);
    EXPECT_EQ (proposed, previous);
}

TEST (MapRegionsOfTheZoneList, EveryReportedMoveIsItsOwnResizeStep)
{
    QVAudioProcessor processor;
    QVModalManager manager;
    // The zone list is built with groupList, so groupList must be declared first and is destroyed
    // last of the two.
    QVSampleEditorGroupListBox groupList { manager, processor.getInstrument(), processor.getUndoManager() };
    QVSampleEditorSampleListBox zoneList { manager, processor.getFormatManager(), processor.getSampler(),
                                           processor.getInstrument(), processor.getWaveCache(), processor.getUndoManager(),
                                           processor.getFileManager(), processor.getKeyboardState(), groupList };
    auto& groups = processor.getInstrument().groupsTree;
    // Leaves the instrument with just the group added below, so index 0 is certain to be that one.
    groups.removeAllChildren (nullptr);
    juce::ValueTree group (id::group);
    group.appendChild (juce::ValueTree (id::sample, { { id::loNote, 60 }, { id::hiNote, 60 }, { id::loVel, 1 }, { id::hiVel, 127 } }), nullptr);
    groups.appendChild (group, nullptr);
    zoneList.attachToGroups();
    zoneList.setBounds (0, 0, 1000, 700);
    zoneList.setSelectedGroups ({ 0 });
    auto& undo = processor.getUndoManager();
    undo.clearUndoHistory();

    auto& stage = zoneList.getMapBox().getStage();
    // The same pointer serves both moves, so a reported move has to place this region again and
    // must not replace it.
    auto* region = stage.getRegion (0);
    ASSERT_NE (region, nullptr);

    // The distances round to 19 and 47 pixels. The second move starts where the first one snapped,
    // so the low note goes from 60 to 62 and then to 67.
    for (const auto notes : { 2, 5 })
    {
        const auto previous = region->getBounds();
        stage.setBoundsForComponent (region, previous.translated (juce::roundToInt (notes * 28.0f / 3.0f), 0), false, false, false, false);
    }

    const auto zone = group.getChild (0);
    EXPECT_EQ ((int) zone.getProperty (id::loNote), 67);
    EXPECT_EQ (region->getX(), (int) stage.getKeyLeftEdges()[67]);

    // The moves are undone in reverse, 67 to 62 and then 62 to 60. If they shared one undo step,
    // the first undo would already give 60.
    for (const auto loNote : { 62, 60 })
    {
        EXPECT_EQ (undo.getUndoDescription(), "Resize zone");
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ ((int) zone.getProperty (id::loNote), loNote);
    }
}

TEST_F (MapFixture, RegionsPaintTheirZoneKindAndSelectionInTheDarkTheme)
{
    // The third zone is written in ZoneInfo's own order: velocities 70 to 127, notes 60 to 80, and
    // true for an oscillator.
    show ({ zoneInfo (12, 23, 1, 60, "Piano C1"), zoneInfo (36, 47, 1, 60, "Piano C3"),
            { "Saw", 70, 127, 60, 80, true } });
    stage().setSelectedZones ({ 1 }, false);

    const auto image = qvtest::snapshot (stage(), "editor-map-stage");
    // Velocities 1 to 60 cover y 268 to 508, with the centre at 388, close to the grid line at
    // velocity 32. Going 20 down to 408 keeps clear of it.
    const auto inside = [this] (int i) { return regionBounds (i).getCentre().translated (0, 20); };

    // Inside, away from the grid lines (every 28/3 px across, at velocities 32, 64 and 96).
    auto plain = inside (0);
    // The middle of notes 12 to 23 is at pixel 168, where note 18 begins and a grid line runs.
    // Four pixels into note 17 is near the middle of a column.
    plain.x = (int) stage().getKeyLeftEdges()[17] + 4;
    EXPECT_TRUE (qvtest::nearlyEqual (juce::Colour (qvtest::argbAt (image, plain.x, plain.y)), juce::Colour (31, 59, 54), 2))
        << juce::String::toHexString ((int) qvtest::argbAt (image, plain.x, plain.y));

    const auto selected = regionBounds (1);
    EXPECT_EQ (qvtest::argbAt (image, inside (1).x, inside (1).y), 0xff4cc9a8u);

    // The bottom right corner lies just outside the region, so its last pixel is one back. White
    // on the first two pixels and the fill colour on the third make the frame two pixels wide.
    for (const auto& p : { selected.getTopLeft(), selected.getTopLeft().translated (1, 1), selected.getBottomRight().translated (-1, -1),
                           selected.getBottomRight().translated (-2, -2) })
        EXPECT_EQ (qvtest::argbAt (image, p.x, p.y), 0xffffffffu);

    EXPECT_EQ (qvtest::argbAt (image, selected.getX() + 2, inside (1).y), 0xff4cc9a8u);
}

TEST_F (MapFixture, ASelectionWithoutTheCurrentZoneMakesItsFirstCurrent)
{
    show ({ zoneInfo (0, 11, 1, 127), zoneInfo (12, 23, 1, 127), zoneInfo (24, 35, 1, 127), zoneInfo (36, 47, 1, 127) });

    struct Step
    {
        juce::Array<int> indices;
        bool notify;
        int current;
    };

    // Each step follows on from the one before. The current zone changes only if the new selection
    // lacks it, so 2 survives { 0, 2 } although 0 is given first; an empty selection gives -1.
    const Step steps[] {
        { { 2, 1 }, true, 2 },
        { { 0, 2 }, true, 2 },      // still among them: kept
        { { 3, 0 }, false, 3 },     // not: the first given
        { {}, true, -1 },
    };

    for (const auto& step : steps)
    {
        source.selectionReports.clear();
        stage().setSelectedZones (step.indices, step.notify);
        EXPECT_EQ (stage().getSelectedZones(), step.indices);
        EXPECT_EQ (stage().getCurrentZone(), step.current);

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (stage().getRegion (i)->isSelected(), step.indices.contains (i));

        // Without notify the current zone still changes, here to 3, but the source gets no report.
        EXPECT_EQ (source.selectionReports, step.notify ? std::vector<int> { step.current } : std::vector<int>());
    }
}
