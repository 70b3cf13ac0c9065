/*
 * Checks QVSlider at three levels: snapValue() and the proportion conversions called directly,
 * real mouse input through a MouseDriver, and pixels in snapshots. The direct and the dragging
 * tests replace isShiftDown with a function of their own, so the keyboard's state cannot change a
 * result. The film strip test codes each frame's index as a grey level with greyStrip() and reads
 * it back with frameShown(), so the two must keep the same formula.
 */
#include "ui/foundation/QVSlider.h"

#include "ui/foundation/QVLookAndFeel.h"
#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Records the slider's own calls; answers double-clicks as told.
    struct RecordingListener : public QVSlider::Listener
    {
        explicit RecordingListener (bool takesDoubleClicks = false) : takes (takesDoubleClicks) {}

        void sliderValueChanged (juce::Slider*) override  { ++valueChanges; }
        void rightClicked (const QVSlider&, const juce::MouseEvent&) override  { ++rightClicks; }
        bool sliderDoubleClicked (const QVSlider&, const juce::MouseEvent&) override
        {
            // Counted even when declined, so a test can tell that a listener was asked.
            ++doubleClicks;
            return takes;
        }

        bool takes;
        int valueChanges = 0, rightClicks = 0, doubleClicks = 0;
    };

    struct SnapCase
    {
        QVSlider::SnapPointMode mode;
        double attempted, expected;
    };

    // A strip of frames stacked top to bottom, frame k filled with grey level 20 * (k + 1).
    juce::Image greyStrip (int frames, int width, int frameHeight)
    {
        juce::Image strip (juce::Image::ARGB, width, frames * frameHeight, true);
        juce::Graphics g (strip);

        for (int k = 0; k < frames; ++k)
        {
            g.setColour (juce::Colour::greyLevel ((float) (20 * (k + 1)) / 255.0f));
            g.fillRect (0, k * frameHeight, width, frameHeight);
        }

        return strip;
    }

    // A 200 x 30 horizontal bar from 0 to the maximum, in the program's look, no text box.
    // The look outlives the slider.
    struct HorizontalSlider
    {
        // Without a text box the whole 200 x 30 area belongs to the bar, which the mouse positions
        // in the tests rely on.
        explicit HorizontalSlider (double maximum)
        {
            slider.setLookAndFeel (&look);
            slider.setSliderStyle (juce::Slider::LinearHorizontal);
            slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            slider.setRange (0.0, maximum);
            slider.setSize (200, 30);
        }

        QVLookAndFeel look;
        QVSlider slider;
    };

    int frameShown (const juce::Image& snapshot)
    {
        // Undoes greyStrip's coding from the centre pixel: frame 4 is painted with grey 100, and
        // 100 / 20 - 1 = 4. The division drops the remainder, so 100 to 119 all read as frame 4,
        // but 99 reads as 3.
        return snapshot.getPixelAt (snapshot.getWidth() / 2, snapshot.getHeight() / 2).getRed() / 20 - 1;
    }
}

TEST (QVSliderTest, DragsSnapByModeAndShiftLetsTheValueThrough)
{
    QVSlider slider;
    slider.setRange (-10.0, 10.0);

    // Snapping cuts towards zero and does not round: 3.99 gives 3.9, and -2.7 gives -2.0 where
    // rounding down would give -3.0. The results come from floating-point steps, so they are
    // compared within 1e-12.
    const SnapCase cases[] = {
        { QVSlider::tenths, 3.99, 3.9 },        { QVSlider::tenths, -3.99, -3.9 },
        { QVSlider::tenths, 0.47, 0.4 },        { QVSlider::wholeNumbers, -2.7, -2.0 },
        { QVSlider::hundredths, 1.239, 1.23 },  { QVSlider::thousandths, -0.12345, -0.123 },
        { QVSlider::noSnap, 3.99, 3.99 }
    };

    for (const auto& c : cases)
    {
        slider.snapPointMode = c.mode;
        slider.isShiftDown = [] { return false; };
        EXPECT_NEAR (slider.snapValue (c.attempted, juce::Slider::absoluteDrag), c.expected, 1e-12) << c.attempted;

        // Values set from code pass unsnapped.
        EXPECT_EQ (slider.snapValue (c.attempted, juce::Slider::notDragging), c.attempted);

        slider.isShiftDown = [] { return true; };
        EXPECT_EQ (slider.snapValue (c.attempted, juce::Slider::velocityDrag), c.attempted);

        // With this off, Shift is still reported as held but no longer lets the value through. It
        // is set back at the end of the turn, or the next case's Shift check would fail.
        slider.defeatSnapWithShift = false;
        EXPECT_NEAR (slider.snapValue (c.attempted, juce::Slider::absoluteDrag), c.expected, 1e-12) << c.attempted;
        slider.defeatSnapWithShift = true;
    }

    slider.isShiftDown = [] { return false; };
    slider.snapPointMode = QVSlider::tenths;
    // The range was set without an interval, so juce::Slider does no rounding of its own and 3.99
    // must arrive unchanged despite the tenths mode.
    slider.setValue (3.99);
    EXPECT_EQ (slider.getValue(), 3.99);
}

TEST (QVSliderTest, StopPointsTakeTheNearestAndTheEarlierOnATie)
{
    QVSlider slider;
    slider.snapPointMode = QVSlider::stopPoints;
    slider.isShiftDown = [] { return false; };

    const auto snap = [&slider] (double v) { return slider.snapValue (v, juce::Slider::absoluteDrag); };

    EXPECT_EQ (snap (0.3), 0.0);   // no points: everything goes to 0

    // 0.26 lies 0.24 from 0.5 and 0.26 from 0, so it goes up. 0.25 and 0.75 are exact ties and
    // take the earlier point. 7.0 lies beyond the last point and ends there. These points are
    // exact as floats, so plain equality works.
    slider.snapPoints = { 0.0f, 0.5f, 1.0f };
    EXPECT_EQ (snap (0.26), 0.5);
    EXPECT_EQ (snap (0.25), 0.0);
    EXPECT_EQ (snap (0.75), 0.5);
    EXPECT_EQ (snap (7.0), 1.0);
}

TEST (QVSliderTest, ARealDragIsSnappedUnlessShiftIsHeld)
{
    HorizontalSlider bar (10.0);
    auto& slider = bar.slider;
    slider.snapPointMode = QVSlider::wholeNumbers;
    slider.isShiftDown = [] { return false; };

    {
        qvtest::MouseDriver mouse (slider);
        mouse.drag ({ 20, 15 }, { 117, 15 });
        // A value equal to its own truncation is whole. With the lower bound of 3 this proves a
        // snapped move without depending on how far the track is inset from the slider's edges.
        EXPECT_EQ (slider.getValue(), std::trunc (slider.getValue()));
        EXPECT_GT (slider.getValue(), 3.0);

        slider.isShiftDown = [] { return true; };
        mouse.drag ({ 117, 15 }, { 83, 15 });
        EXPECT_NE (slider.getValue(), std::trunc (slider.getValue()));
    }
}

TEST (QVSliderTest, RightClicksAndDoubleClicksGoToTheListenersFirst)
{
    HorizontalSlider bar (1.0);
    auto& slider = bar.slider;
    slider.setSliderSnapsToMousePosition (false);   // a press alone moves nothing
    // The return value differs from the 0.8 set next, so a reset can be told from no change.
    slider.setDoubleClickReturnValue (true, 0.25);
    slider.setValue (0.8);

    RecordingListener declines, takes (true);
    slider.addListener (&declines);

    {
        qvtest::MouseDriver mouse (slider);

        // A right press and release moves nothing and is reported once.
        mouse.click ({ 30, 15 }, juce::ModifierKeys::rightButtonModifier);
        EXPECT_EQ (declines.rightClicks, 1);
        EXPECT_EQ (slider.getValue(), 0.8);

        // Nobody takes the double-click: the slider resets.
        mouse.doubleClick ({ 160, 15 });
        EXPECT_EQ (declines.doubleClicks, 1);
        EXPECT_EQ (slider.getValue(), 0.25);

        // One listener takes it: both are asked, the value stays.
        slider.setValue (0.8);
        slider.addListener (&takes);
        mouse.doubleClick ({ 160, 15 });
        EXPECT_EQ (declines.doubleClicks, 2);
        EXPECT_EQ (takes.doubleClicks, 1);
        EXPECT_EQ (slider.getValue(), 0.8);
    }

    // Removing takes the listener out of both lists.
    slider.removeListener (&takes);
    slider.setValue (0.5);
    EXPECT_EQ (takes.valueChanges, 0);
    EXPECT_GT (declines.valueChanges, 0);

    // The listeners are destroyed before the slider, which was declared first, so none may stay
    // registered at the end of the test.
    slider.removeListener (&declines);
}

TEST (QVSliderTest, AFilmStripShowsTheFrameOfTheValue)
{
    QVSlider slider;
    slider.setRange (0.0, 1.0);
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setSize (100, 100);
    slider.filmStripEnabled = true;
    // Each frame is 100 x 100, the same as the slider.
    slider.filmStripImage = greyStrip (10, 100, 100);
    slider.numFilmStripFrames = 10;

    struct Case
    {
        double value;
        bool inverted;
        int frame;
    };

    // The frames follow the value times 9, cut to a whole number: 0.55 * 9 = 4.95 gives frame 4,
    // where times 10 would give 5. Inverting swaps the ends, so 0.0 shows frame 9.
    const Case cases[] = { { 1.0, false, 9 }, { 0.0, false, 0 }, { 0.55, false, 4 }, { 0.0, true, 9 }, { 1.0, true, 0 } };

    for (const auto& c : cases)
    {
        slider.inverted = c.inverted;
        slider.setValue (c.value);
        const auto image = qvtest::snapshot (slider, "slider-film-strip-" + juce::String (c.value) + (c.inverted ? "-inverted" : ""));

        // The frame fills the whole slider.
        EXPECT_EQ (frameShown (image), c.frame) << c.value << (c.inverted ? " inverted" : "");
        // Opposite corners match when one frame of a single grey reaches both; a neighbouring
        // frame showing at an edge would differ.
        EXPECT_EQ (image.getPixelAt (0, 0), image.getPixelAt (99, 99));
    }

    // Side by side works the same; a disabled strip is drawn at disabledAlpha.
    slider.inverted = false;
    slider.filmStripFramesHorizontal = true;
    juce::Image sideBySide (juce::Image::ARGB, 1000, 100, true);
    {
        // The block ends the drawing context before the image goes to the slider.
        juce::Graphics g (sideBySide);
        for (int k = 0; k < 10; ++k)
        {
            g.setColour (juce::Colour::greyLevel ((float) (20 * (k + 1)) / 255.0f));
            g.fillRect (k * 100, 0, 100, 100);
        }
    }
    slider.filmStripImage = sideBySide;
    slider.setValue (0.55);
    slider.setEnabled (false);
    slider.disabledAlpha = 0.25f;

    const auto image = qvtest::snapshot (slider, "slider-film-strip-horizontal-disabled");
    EXPECT_EQ (frameShown (image), 4);
    // 0.25 * 255 = 63.75, so 64, with one step of room for rounding.
    EXPECT_NEAR (image.getPixelAt (50, 50).getAlpha(), 64, 1);
}

TEST (QVSliderTest, AnInvertedBarStartsAtTheFarEnd)
{
    HorizontalSlider bar (1.0);
    auto& slider = bar.slider;
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::red);
    slider.inverted = true;
    slider.setValue (0.0);

    // Inverting mirrors the track in both directions: value 0 sits at 1.0 of the length, and a
    // quarter of the length means 1 - 0.25 = 0.75.
    EXPECT_EQ (slider.valueToProportionOfLength (0.0), 1.0);
    EXPECT_EQ (slider.proportionOfLengthToValue (0.25), 0.75);

    const auto image = qvtest::snapshot (slider, "slider-inverted-at-minimum");
    bool redRight = false, redLeft = false;

    // Scans the middle row for pure red, the colour given to the thumb. Just the outer quarters
    // count: red must appear right of 150 and not left of 50.
    for (int x = 0; x < 200; ++x)
    {
        const auto red = image.getPixelAt (x, 15) == juce::Colours::red;
        redRight = redRight || (red && x > 150);
        redLeft = redLeft || (red && x < 50);
    }

    EXPECT_TRUE (redRight);
    EXPECT_FALSE (redLeft);
}
