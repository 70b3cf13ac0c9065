/*
 * Drives the waveform view with hand-made mouse events, button clicks and snapshots, and checks
 * what it reports to its listeners and what it draws. The fixture writes a small float file, shows
 * one second of it as 48 frames per pixel, and records the listener calls as text. Several tables
 * of cases work on one view without resetting it, so a case starts from where the one before left
 * off and their order matters. Clicks on the view's buttons are posted messages and take effect
 * once dispatched.
 */
#include "editor/panels/QVWaveformComponent.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
    // Everything the view tells its listeners, in order, as text.
    struct Recorder : QVWaveformComponent::Listener
    {
        void loopStartChanged (QVWaveformComponent*, int frame) override  { events.add ("loopStart " + juce::String (frame)); }
        void loopEndChanged (QVWaveformComponent*, int frame) override    { events.add ("loopEnd " + juce::String (frame)); }
        void startChanged (QVWaveformComponent*, int frame) override      { events.add ("start " + juce::String (frame)); }
        void sliceClicked (QVWaveformComponent*, int index) override      { events.add ("play " + juce::String (index)); }

        void slicesChanged (QVWaveformComponent*, const std::vector<int>& positions) override
        {
            juce::StringArray numbers;

            for (auto p : positions)
                numbers.add (juce::String (p));

            events.add ("slices " + numbers.joinIntoString (" "));
        }

        // Hands over the events so far and starts a new record, so a check sees what happened
        // since the last one.
        juce::StringArray take()  { return std::exchange (events, {}); }

        juce::StringArray events;
    };

    // A view 1000 pixels wide over a one-second file at 48 kHz: 48 frames per pixel.
    struct ViewFixture : ::testing::Test
    {
        ViewFixture()
        {
            formats.registerBasicFormats();
            view.setLookAndFeel (&look);
            view.setBounds (0, 0, 1000, 200);
            view.addListener (&recorder);
        }

        ~ViewFixture() override
        {
            // The recorder is declared after the view and so destroyed before it; it has to be
            // unregistered while both exist.
            view.removeListener (&recorder);
            view.setLookAndFeel (nullptr);
        }

        // A mono 32-bit float file whose frame i holds value (i).
        juce::File writeFile (int frames, const std::function<float (int)>& value, const juce::String& name = "audio.wav")
        {
            juce::AudioBuffer<float> audio (1, frames);

            for (int i = 0; i < frames; ++i)
                audio.setSample (0, i, value (i));

            return qvtest::writeAudioFile (juce::WavAudioFormat(), folder / name, audio, 48000.0, 32);
        }

        void showFile (int frames = 48000, const std::function<float (int)>& value = [] (int) { return 0.0f; })
        {
            view.setFile (writeFile (frames, value));
            view.setFileSampleRate (48000.0);
        }

        // The position and the mouse-down position are the same point, so a drag event made here
        // reads as no distance from its start. What the drag took hold of must come from the
        // earlier mouseDown.
        juce::MouseEvent event (float x, float y = 100.0f, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
        {
            return { juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods, juce::MouseInputSource::defaultPressure,
                     0.0f, 0.0f, 0.0f, 0.0f, &view, &view, juce::Time::getCurrentTime(), { x, y }, juce::Time::getCurrentTime(), 1,
                     false };
        }

        // Press, one move and release, with the release at the place of the move. The press stays
        // at the middle height; toY applies to the other two, which is how a marker is pulled out
        // of the view.
        void drag (float fromX, float toX, float toY = 100.0f)
        {
            view.mouseDown (event (fromX));
            view.mouseDrag (event (toX, toY));
            view.mouseUp (event (toX, toY));
        }

        void showSlices (std::vector<int> positions, bool explicitList = true, int lastFrame = 47999)
        {
            view.setMode (QVWaveformComponent::slicesMode);
            view.showSlices (positions, explicitList, lastFrame);
        }

        // Declared before the view so that the folder and the formats outlive it.
        qvtest::TempFolder folder;
        juce::AudioFormatManager formats;
        QVEditorLookAndFeel look;
        QVWaveformComponent view { formats };
        Recorder recorder;
    };
}

TEST_F (ViewFixture, MapsFramesToPixelsAndCatchesMarkersWithinSixPixels)
{
    showFile();
    EXPECT_FLOAT_EQ (view.getViewEnd(), 1.0f);
    EXPECT_FLOAT_EQ (view.frameToX (4800), 100.0f);
    EXPECT_EQ (view.xToFrame (250.0f), 12000);

    // The start marker shares the loop start's x; the loop markers win while looping.
    view.setStartMarker (4800);
    view.setLoopOn (true);
    view.setLoopMarkers (4800, 9600, 0);

    struct Case
    {
        int mode;
        bool loopOn;
        float x;
        int expected;
    };

    // The loop start lies at pixel 100 and the loop end at 200. A distance of exactly 6 still
    // catches, as 94 and 106 show, and 106.5 does not. With looping off the start marker at the
    // same place is caught instead. In slice mode the start marker is caught even with looping on,
    // and in the tuner nothing is.
    const Case cases[] {
        { QVWaveformComponent::waveformMode, true, 106.0f, QVWaveformComponent::dragLoopStart },
        { QVWaveformComponent::waveformMode, true, 94.0f, QVWaveformComponent::dragLoopStart },
        { QVWaveformComponent::waveformMode, true, 106.5f, QVWaveformComponent::dragNothing },
        { QVWaveformComponent::waveformMode, true, 195.0f, QVWaveformComponent::dragLoopEnd },
        { QVWaveformComponent::waveformMode, false, 106.0f, QVWaveformComponent::dragStart },
        { QVWaveformComponent::slicesMode, true, 100.0f, QVWaveformComponent::dragStart },
        { QVWaveformComponent::tunerMode, true, 100.0f, QVWaveformComponent::dragNothing },
    };

    for (const auto& c : cases)
    {
        view.setMode (c.mode);
        view.setLoopOn (c.loopOn);
        EXPECT_EQ (view.hitTestMarker (c.x), c.expected) << "mode " << c.mode << " x " << c.x;
    }

    // Slices 1 and 2 lie one pixel apart; on a tie the later one is taken; slice 0 never is.
    showSlices ({ 0, 4800, 4848, 24000 });
    // Frames 4800 and 4848 lie at pixels 100 and 101, so 100.5 is a tie and goes to index 2, while
    // 99 is nearer to index 1. Pixel 2 is close to slice 0 alone, which is no marker.
    EXPECT_EQ (view.hitTestSlice (100.5f), 2);
    EXPECT_EQ (view.hitTestSlice (99.0f), 1);
    EXPECT_EQ (view.hitTestSlice (2.0f), -1);
    EXPECT_EQ (view.hitTestSlice (300.0f), -1);
    showSlices ({ 0 });
    EXPECT_EQ (view.hitTestSlice (0.0f), -1);
}

TEST_F (ViewFixture, MarkerMovesStayWithinTheirLimits)
{
    showFile();
    view.setStartMarker (1000);
    view.setLoopOn (true);
    view.setLoopMarkers (4800, 9600, 0);

    struct Case
    {
        const char* what;
        std::function<void()> move;
        const char* told;
    };

    // The loop start stops one frame before the loop end, at 9599, and then at the start marker,
    // 1000. The loop end in turn stops one frame after the loop start, at 1001, and at the last
    // frame, 47999. A move that changes nothing is not reported.
    const Case cases[] {
        { "loop start past the loop end", [this] { view.moveLoopStart (100000); }, "loopStart 9599" },
        { "loop start before the start", [this] { view.moveLoopStart (-100000); }, "loopStart 1000" },
        { "loop start at its lower limit", [this] { view.moveLoopStart (-1); }, nullptr },
        { "loop end before the loop start", [this] { view.moveLoopEnd (-100000); }, "loopEnd 1001" },
        { "loop end past the file", [this] { view.moveLoopEnd (100000); }, "loopEnd 47999" },
        { "loop end at the last frame", [this] { view.moveLoopEnd (1); }, nullptr },
        { "loop end down a frame", [this] { view.getLoopEndDownButton().triggerClick(); qvtest::dispatchPosted(); }, "loopEnd 47998" },
        { "start dragged past the file", [this] { view.setLoopOn (false); drag (20.8f, 5000.0f); }, "start 47999" },
        { "start dragged before the file", [this] { drag (1000.0f, -300.0f); }, "start 0" },
    };

    // Looping is turned off for the start drags because the loop start and the start marker then
    // share frame 1000, at pixel 20.8, and the loop start would win.
    for (const auto& c : cases)
    {
        c.move();
        EXPECT_EQ (recorder.take(), c.told == nullptr ? juce::StringArray() : juce::StringArray (c.told)) << c.what;
    }

    EXPECT_EQ (view.getStartMarker(), 0);
    EXPECT_EQ (view.getLoopStartMarker(), 1000) << "the start is no limit of a loop start that is not moved";

    // A loop marker dragged with the mouse moves the same way.
    view.setLoopOn (true);
    view.setLoopMarkers (4800, 9600, 0);
    // Grabbed one pixel beside the marker, it still follows the mouse itself: pixel 150 is frame
    // 7200.
    drag (101.0f, 150.0f);
    EXPECT_EQ (recorder.take(), juce::StringArray ("loopStart 7200"));
}

TEST_F (ViewFixture, SliceMarkersAreDraggedAddedAndRemovedWithTheMouse)
{
    showFile();
    showSlices ({ 0, 12000, 24000, 36000 });

    struct Case
    {
        const char* what;
        std::function<void()> act;
        juce::StringArray told;
    };

    // Markers lie at pixels 250, 500 and 750. Dragging the one at 500 to 900 asks for frame 43200
    // but ends at 35999, one short of the next; the last may go up to 47999. A whole drag yields
    // one report, and a drag that ends where it began yields none. A case works on the list the
    // one before left, except where it shows its own.
    const Case cases[] {
        { "a marker dragged past its neighbour stops a frame short", [this] { drag (500.0f, 900.0f); }, { "slices 0 12000 35999 36000" } },
        { "the last marker stops at the slice end", [this] { drag (750.0f, 1200.0f); }, { "slices 0 12000 35999 47999" } },
        { "the first slice is no marker to drag: the start marker is",
          [this] { drag (0.0f, 100.0f); }, { "start 4800" } },
        { "released more than 12 pixels above the view it goes", [this] { drag (250.0f, 250.0f, -13.0f); },
          { "slices 0 35999 47999" } },
        { "released 12 pixels above it stays", [this] { const auto x = view.frameToX (35999); drag (x, x, -12.0f); }, {} },
        { "a double click on the first slice's frame adds nothing", [this] { view.mouseDoubleClick (event (0.0f)); }, {} },
        { "a double click at the slice end adds a slice there",
          [this] { view.showSlices ({ 0, 12000 }, true, 47999); view.mouseDoubleClick (event (view.frameToX (47999))); }, { "slices 0 12000 47999" } },
        { "a click inside a slice plays it", [this] { view.mouseDown (event (300.0f)); view.mouseUp (event (300.0f)); }, { "play 1" } },
    };

    for (const auto& c : cases)
    {
        c.act();
        EXPECT_EQ (recorder.take(), c.told) << c.what;
    }

    EXPECT_EQ (view.getSelectedSlice(), 1);
    EXPECT_TRUE (view.areSlicesExplicit());

    // While transient slices are proposed nothing is edited, but a slice still plays.
    view.showSlices ({ 0, 12000, 24000 }, true, 47999);
    view.setPendingSlices ({ 0, 6000 });
    // The press lands on the marker at 12000, but with a proposal pending it plays the slice there
    // instead of taking hold.
    drag (250.0f, 400.0f);
    view.mouseDoubleClick (event (900.0f));
    EXPECT_EQ (recorder.take(), juce::StringArray ("play 1"));

    // A new list drops a selection it no longer holds.
    view.showSlices ({ 0 }, false, 47999);
    EXPECT_EQ (view.getSelectedSlice(), -1);
}

TEST_F (ViewFixture, TheSliceMenuAddsRemovesAndPlays)
{
    showFile();
    showSlices ({ 0, 12000, 24000 });

    juce::PopupMenu shown;
    std::function<void (int)> answer;
    // The menu is captured instead of opened; the answer is given later by hand, like a popup's
    // delayed result.
    view.showMenu = [&] (const juce::PopupMenu& menu, std::function<void (int)> callback)
    {
        shown = menu;
        answer = std::move (callback);
    };

    const auto items = [&shown]
    {
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (shown); it.next();)
            if (! it.getItem().isSeparator)
                texts.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (off)") + (it.getItem().isTicked ? " (ticked)" : ""));

        return texts;
    };

    const auto rightClick = [this] (float x) { view.mouseDown (event (x, 100.0f, juce::ModifierKeys::rightButtonModifier)); };

    struct Case
    {
        float x;
        bool pending;
        juce::StringArray items;
        int choice;
        juce::StringArray told;
    };

    // Pixel 375 is frame 18000. The first case adds a slice there, so the second finds a marker at
    // the same place, can remove it and may not add another. The menu text counts slices from 1
    // while the listener gets an index from 0. In the last case the proposal has two slices, yet
    // pixel 600 is still slice 3: the number follows the applied list.
    const Case cases[] {
        { 375.0f, false, { "Add Slice Here", "Remove This Slice Marker (off)", "Play Slice 2" }, 1, { "slices 0 12000 18000 24000" } },
        { 375.0f, false, { "Add Slice Here (off)", "Remove This Slice Marker", "Play Slice 3" }, 2, { "slices 0 12000 24000" } },
        { 0.0f, false, { "Add Slice Here", "Remove This Slice Marker (off)", "Play Slice 1" }, 3, { "play 0" } },
        { 600.0f, true, { "Add Slice Here (off)", "Remove This Slice Marker (off)", "Play Slice 3" }, 0, {} },
    };

    for (const auto& c : cases)
    {
        view.setPendingSlices (c.pending ? std::vector<int> { 0, 100 } : std::vector<int>());
        rightClick (c.x);
        EXPECT_EQ (items(), c.items) << c.x;
        answer (c.choice);
        EXPECT_EQ (recorder.take(), c.told) << c.x;
    }

    EXPECT_EQ (view.getSelectedSlice(), 0);

    // A result that arrives after the view is gone does nothing.
    auto other = std::make_unique<QVWaveformComponent> (formats);
    other->setBounds (0, 0, 100, 100);
    other->setMode (QVWaveformComponent::slicesMode);
    other->showSlices ({ 0, 10 }, true, 99);
    other->showMenu = view.showMenu;
    // From here answer holds the second view's callback, so the call below runs with its view
    // already destroyed.
    other->showSliceMenu (event (10.0f));
    other.reset();
    answer (1);
    EXPECT_TRUE (recorder.take().isEmpty());
}

TEST_F (ViewFixture, ZoomsInTimeAmplitudeAndTheTunerWindow)
{
    showFile (96000);   // two seconds

    // The posted clicks run together in the dispatch below. 1.5 to the seventh is 17.09; the
    // eighth click would go beyond the upper limit and is refused.
    for (int i = 0; i < 8; ++i)
        view.getVerticalZoomInButton().triggerClick();

    qvtest::dispatchPosted();
    EXPECT_NEAR (view.getVerticalZoom(), 17.0859375f, 1e-4f) << "seven steps of 1.5, then no more";

    // Thirteen steps lead from 1.5 to the seventh down to 1.5 to the minus sixth; the other seven
    // are refused at the lower limit.
    for (int i = 0; i < 20; ++i)
        view.getVerticalZoomOutButton().triggerClick();

    qvtest::dispatchPosted();
    EXPECT_NEAR (view.getVerticalZoom(), 1.0f / (1.5f * 1.5f * 1.5f * 1.5f * 1.5f * 1.5f), 1e-5f);

    // The buttons halve and double the span about its centre, with no floor.
    view.getZoomInButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_FLOAT_EQ (view.getViewStart(), 0.5f);
    EXPECT_FLOAT_EQ (view.getViewEnd(), 1.5f);

    // Twelve more halvings leave 1/4096 s, about 0.24 ms. That is far below the wheel's floor of 5
    // ms, so the wheel step after this widens the span although it zooms in.
    for (int i = 0; i < 12; ++i)
        view.getZoomInButton().triggerClick();

    qvtest::dispatchPosted();
    EXPECT_LT (view.getViewEnd() - view.getViewStart(), 0.001f);

    // The wheel never goes below 5 ms nor past the file.
    view.wheelMoved (500.0f, 0.0f, 1.0f);
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), 0.005f, 1e-6f);

    for (int i = 0; i < 200; ++i)
        view.wheelMoved (500.0f, 0.0f, -1.0f);

    EXPECT_FLOAT_EQ (view.getViewStart(), 0.0f);
    EXPECT_FLOAT_EQ (view.getViewEnd(), 2.0f);

    // Sideways it scrolls, within the file.
    view.wheelMoved (0.0f, 0.0f, 1.0f);
    // The step in above leaves part of the file out of view, so there is room to scroll. The large
    // scroll must stop at the end of the file without shrinking the span.
    const auto span = view.getViewEnd() - view.getViewStart();
    view.wheelMoved (0.0f, -10.0f, 0.0f);
    EXPECT_FLOAT_EQ (view.getViewEnd(), 2.0f);
    EXPECT_FLOAT_EQ (view.getViewEnd() - view.getViewStart(), span);

    // In the tuner the zoom buttons set the window on each side of the seam.
    view.setMode (QVWaveformComponent::tunerMode);
    std::vector<float> windows;

    for (int i = 0; i < 5; ++i)
    {
        view.getZoomInButton().triggerClick();
        qvtest::dispatchPosted();
        windows.push_back (view.getTunerWindow());
    }

    // The window starts at 0.05 s and is halved by a click; half of 0.00625 would be 0.003125, so
    // it stops at 0.005.
    EXPECT_EQ (windows, (std::vector<float> { 0.025f, 0.0125f, 0.00625f, 0.005f, 0.005f }));

    // Doubling 0.005 gives 0.32 after six clicks; the seventh would give 0.64 and is held at 0.5,
    // as are the rest.
    for (int i = 0; i < 10; ++i)
        view.getZoomOutButton().triggerClick();

    qvtest::dispatchPosted();
    EXPECT_FLOAT_EQ (view.getTunerWindow(), 0.5f);
    EXPECT_TRUE (view.getLoopStartUpButton().isVisible());
    EXPECT_FALSE (view.getScrollBar().isVisible());
}

TEST_F (ViewFixture, LoopAudioPlaysTheLoopWithItsCrossfade)
{
    // Frame i holds i / 1000, so every value tells which frame it came from.
    view.setFile (writeFile (1000, [] (int i) { return (float) i / 1000.0f; }));
    view.setFileSampleRate (48000.0);
    view.setLoopMarkers (100, 199, 0);

    EXPECT_EQ (view.getLoopAudio().getNumSamples(), 0) << "looping off";
    view.setLoopOn (true);

    const auto plain = view.getLoopAudio();
    ASSERT_EQ (plain.getNumChannels(), 1);
    ASSERT_EQ (plain.getNumSamples(), 100);

    for (int i = 0; i < 100; ++i)
        ASSERT_FLOAT_EQ (plain.getSample (0, i), (float) (100 + i) / 1000.0f);

    // One frame of crossfade replaces only the last frame, by the one before the loop start.
    view.setLoopMarkers (100, 199, 1);
    // Output frame 99 would be file frame 199 and becomes file frame 99, so that the jump back to
    // 100 continues the file without a step.
    const auto one = view.getLoopAudio();

    for (int i = 0; i < 99; ++i)
        ASSERT_FLOAT_EQ (one.getSample (0, i), plain.getSample (0, i));

    EXPECT_FLOAT_EQ (one.getSample (0, 99), 0.099f);

    // A longer one fades with equal power from the loop's end into the frames before its start.
    view.setLoopMarkers (100, 199, 11);
    // The fade covers output frames 89 to 99, mixing file frames 189 to 199 with 89 to 99. In its
    // middle, at 94, both sides have a gain of the square root of one half, about 0.707; at the
    // last frame the loop's own part is gone.
    const auto eleven = view.getLoopAudio();
    EXPECT_FLOAT_EQ (eleven.getSample (0, 88), 0.188f);
    EXPECT_FLOAT_EQ (eleven.getSample (0, 89), 0.189f) << "the fade's first frame is the loop's own";
    EXPECT_NEAR (eleven.getSample (0, 94), 0.194f * std::sqrt (0.5f) + 0.094f * std::sqrt (0.5f), 1e-6f);
    EXPECT_FLOAT_EQ (eleven.getSample (0, 99), 0.099f);

    // A missing file or an empty loop gives nothing.
    view.setLoopMarkers (100, 100, 0);
    EXPECT_EQ (view.getLoopAudio().getNumSamples(), 0);
    view.setFile (folder / "gone.wav");
    view.setLoopMarkers (100, 199, 0);
    EXPECT_EQ (view.getLoopAudio().getNumSamples(), 0);
}

TEST_F (ViewFixture, PaintsTheFileMarkersLoopAndSlices)
{
    const auto colour = [this] (int id) { return look.findColour (id); };
    namespace ids = QVThemeColourIds;

    const auto empty = qvtest::snapshot (view, "waveform-no-file");
    EXPECT_TRUE (qvtest::containsColourNear (empty, colour (ids::textMuted), { 400, 80, 200, 40 }, 24)) << "No File Loaded";
    EXPECT_EQ (qvtest::argbAt (empty, 5, 5), colour (ids::fieldBackground).getARGB());

    // Silence draws the waveform as a thin line at the middle only.
    showFile();
    // The thumbnail is read in the background; a snapshot taken sooner might lack the waveform.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return view.getThumbnail().isFullyLoaded(); }));
    view.setStartMarker (4800);
    view.setLoopOn (true);
    view.setLoopMarkers (24000, 36000, 0);

    // The markers lie at pixels 100, 500 and 750. Row 60 is well above the middle, where the
    // silent waveform is drawn, so the plain line and background colours show there.
    const auto image = qvtest::snapshot (view, "waveform-loop");
    EXPECT_EQ (qvtest::argbAt (image, 100, 60), colour (ids::textPrimary).getARGB()) << "the start line";
    EXPECT_EQ (qvtest::argbAt (image, 500, 60), colour (ids::marker).getARGB()) << "the loop start line";
    EXPECT_EQ (qvtest::argbAt (image, 750, 60), colour (ids::marker).getARGB()) << "the loop end line";
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (600, 60), colour (ids::fieldBackground).overlaidWith (colour (ids::marker).withAlpha (0.12f)), 2))
        << "the loop is tinted";
    EXPECT_EQ (qvtest::argbAt (image, 300, 60), colour (ids::fieldBackground).getARGB()) << "outside the loop";

    // Explicit slice markers are solid orange; proposed ones dashed cyan, with gaps.
    showSlices ({ 4800, 24000 }, true, 47999);
    const auto sliced = qvtest::snapshot (view, "waveform-slices");
    EXPECT_EQ (qvtest::argbAt (sliced, 500, 60), 0xFFF0A94Bu);
    EXPECT_TRUE (qvtest::containsColourNear (sliced, juce::Colour (0xFFF0A94B), { 502, 0, 40, 16 }, 60)) << "its number";

    view.setPendingSlices ({ 4800, 12000 });
    const auto pending = qvtest::snapshot (view, "waveform-pending-slices");
    int cyan = 0;

    // The line covers 184 rows below the number strip; a solid one would give about that many cyan
    // pixels, while the dashes must give between 81 and 149.
    for (int y = 16; y < 200; ++y)
        cyan += qvtest::argbAt (pending, 250, y) == 0xFF00FFFFu ? 1 : 0;

    EXPECT_GT (cyan, 80);
    EXPECT_LT (cyan, 150) << "dashed, not solid";
    EXPECT_NE (qvtest::argbAt (pending, 500, 60), 0xFFF0A94Bu) << "the applied slices give way to the proposed ones";
}

TEST_F (ViewFixture, TheSliceMenuOpensOnTheDesktop)
{
    showFile();
    showSlices ({ 0, 12000, 24000 });

    qvtest::MouseDriver mouse (view);
    mouse.click ({ 375, 100 }, juce::ModifierKeys::rightButtonModifier);
    // No showMenu is set here, so the view opens its own popup, which appears once messages have
    // been pumped.
    ASSERT_TRUE (qvtest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));

    // The menu is a window of its own on the screen.
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (menu, nullptr);
    EXPECT_TRUE (menu->isShowing());
    EXPECT_TRUE (menu->isOnDesktop());
    EXPECT_NE (menu->getPeer(), nullptr);
    EXPECT_FALSE (menu->getScreenBounds().isEmpty());

    // The popup is closed and waited for, so that it does not reach into the next test. Its
    // dismissal must change nothing.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    qvtest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    EXPECT_TRUE (recorder.take().isEmpty());
}

TEST_F (ViewFixture, TheLoopTunerShowsTheLoopEndBesideTheLoopStartAtTheSeam)
{
    // Three levels tell which stretch of the file a column draws: -0.6 before frame 12000,
    // 0.3 up to 30000, 0.7 after. The view is 1000 x 200: each half 500 pixels wide from
    // y 16 to 200, its middle at 108 and 92 pixels per unit of amplitude.
    view.setFile (writeFile (48000, [] (int i) { return i < 12000 ? -0.6f : i < 30000 ? 0.3f : 0.7f; }));
    view.setFileSampleRate (48000.0);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return view.getThumbnail().isFullyLoaded(); }));
    view.setLoopOn (true);
    view.setMode (QVWaveformComponent::tunerMode);

    const auto curve = look.findColour (QVThemeColourIds::accent);
    // 0.7 lands on row 44, 0.3 on row 80 and -0.6 on row 163, far enough apart to be told from
    // each other.
    const auto yOf = [] (float value) { return juce::roundToInt (108.0f - value * 92.0f); };
    const auto drawsAt = [&curve] (const juce::Image& image, int x, int y)
    {
        return qvtest::containsColourNear (image, curve, { x, y - 2, 1, 5 }, 40);
    };

    struct Level
    {
        int x;
        float value;
    };

    struct Case
    {
        const char* what;
        std::function<void()> set;
        std::vector<Level> levels;   // where the curve lies in these columns, and nowhere else in them
    };

    // A half shows 0.05 s at first, 2400 frames or 4.8 per pixel, so a crossfade of 1200 frames
    // takes up the last 250 pixels before the seam: column 240 is untouched, and 498 is almost
    // wholly the -0.6 before frame 12000. The fourth case doubles the window to 0.1 s. The fifth
    // keeps its markers and goes down to 0.005 s, 240 frames for 500 pixels.
    const Case cases[] {
        { "the loop's end on the left meets its start on the right", [this] { view.setLoopMarkers (12000, 36000, 0); },
          { { 250, 0.7f }, { 497, 0.7f }, { 503, 0.3f }, { 750, 0.3f } } },
        { "a crossfade leads the end into the frames before the loop start", [this] { view.setLoopMarkers (12000, 36000, 1200); },
          { { 240, 0.7f }, { 498, -0.55f }, { 503, 0.3f } } },
        { "a moved loop start is read again", [this] { view.setLoopMarkers (30000, 36000, 0); },
          { { 250, 0.7f }, { 750, 0.7f } } },
        { "a wider window is read again across both halves", [this] { view.setLoopMarkers (12000, 36000, 0); view.getZoomOutButton().triggerClick(); qvtest::dispatchPosted(); },
          { { 20, 0.7f }, { 980, 0.3f } } },
        { "the narrowest window, fewer frames than pixels, draws a line through each",
          [this] { for (int i = 0; i < 5; ++i) view.getZoomInButton().triggerClick(); qvtest::dispatchPosted(); },
          { { 20, 0.7f }, { 250, 0.7f }, { 503, 0.3f }, { 980, 0.3f } } },
    };

    for (const auto& c : cases)
    {
        c.set();
        const auto image = qvtest::snapshot (view, "loop-tuner");

        for (const auto& level : c.levels)
        {
            EXPECT_TRUE (drawsAt (image, level.x, yOf (level.value))) << c.what << ": column " << level.x;

            // The levels lie at least 0.4 apart, so the limit of 0.2 skips the expected one, and
            // also -0.6 where -0.55 is expected.
            for (const auto other : { 0.7f, 0.3f, -0.6f })
                if (std::abs (other - level.value) > 0.2f)
                {
                    EXPECT_FALSE (drawsAt (image, level.x, yOf (other))) << c.what << ": column " << level.x << " at " << other;
                }
        }

        // The seam itself: a line 1.5 pixels wide in the loop colour centred between the halves,
        // three quarters of the right half's first pixel (below every level the curve takes).
        const auto seam = look.findColour (QVThemeColourIds::fieldBackground).overlaidWith (look.findColour (QVThemeColourIds::marker).withAlpha (0.75f));
        EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (500, 190), seam, 8)) << c.what;
    }

    // The frames were read when the loop was set, not while painting: a file gone since then
    // still draws the same curve.
    view.getFile().deleteFile();
    // The view is still in the narrowest window, so columns 20 and 980 show the same levels as in
    // the last case.
    const auto image = qvtest::snapshot (view, "loop-tuner-file-gone");
    EXPECT_TRUE (drawsAt (image, 20, yOf (0.7f)));
    EXPECT_TRUE (drawsAt (image, 980, yOf (0.3f)));
}
