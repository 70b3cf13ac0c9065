/*
 * Checks a two-channel level meter and a voice count overlay by changing a plain statistics
 * object, calling sample() and comparing the painted pixels or the text. sample() picks up the
 * current values and returns whether anything changed, so a change to the statistics needs a call
 * to it before the snapshot. In the meter tests each call also counts as one tick of the clip
 * light's hold time.
 */
#include "ui/performance/widgets/QVVoiceCountOverlay.h"
#include "ui/performance/widgets/QVVolumeMeter.h"

#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // The meter's bar columns: the left bar at x 3-6, the right one at 8-11, rows 4-45.
    const juce::Rectangle<int> leftBar { 3, 4, 4, 42 }, rightBar { 8, 4, 4, 42 };

    // Stops at the first pixel that differs from the colour by more than the tolerance of 2, which
    // leaves room for rounding in the blend. An empty area counts as filled.
    bool filledWith (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (! qvtest::nearlyEqual (juce::Colour (qvtest::argbAt (image, x, y)), colour, 2))
                    return false;

        return true;
    }

    struct MeterFixture : ::testing::Test
    {
        MeterFixture()  { meter.setSize (15, 50); }

        juce::Colour button() const  { return meter.findColour (juce::TextButton::buttonColourId); }
        // The snapshot holds blended pixels, so the expected colour is half-transparent white
        // already laid over the button colour.
        juce::Colour halfWhite() const  { return button().overlaidWith (juce::Colours::white.withAlpha (0.5f)); }

        // Must stay declared before the meter, which is constructed from it and keeps reading it;
        // members are built in this order and destroyed in reverse.
        QVLevelStatistics statistics;
        QVVolumeMeter meter { statistics };
    };
}

TEST_F (MeterFixture, SilenceShowsTwoHalfWhiteBarsAndFullScaleAnOpaqueOne)
{
    EXPECT_FALSE (meter.sample()) << "nothing changed, nothing to repaint";
    auto image = qvtest::snapshot (meter, "meter-silent");
    EXPECT_TRUE (filledWith (image, leftBar, halfWhite()));
    EXPECT_TRUE (filledWith (image, rightBar, halfWhite()));
    EXPECT_TRUE (filledWith (image, { 0, 0, 15, 4 }, button()));
    // Column 7 is the one-pixel gap between the bars and keeps the background colour.
    EXPECT_TRUE (filledWith (image, { 7, 4, 1, 42 }, button()));

    struct Case { float left, right; bool leftFull, rightEmpty; };

    // The second case lies outside 0 to 1 and has to paint like the first, yet sample() still
    // reports a change because the peaks differ.
    for (const auto c : { Case { 1.0f, 0.0f, true, true }, Case { 1.5f, -0.1f, true, true } })
    {
        statistics.peakLeft = c.left;
        statistics.peakRight = c.right;
        EXPECT_TRUE (meter.sample());
        image = qvtest::snapshot (meter, "meter-left-full");
        EXPECT_TRUE (filledWith (image, leftBar, juce::Colours::white)) << c.left;
        EXPECT_TRUE (filledWith (image, rightBar, halfWhite())) << c.right;
    }

    statistics.peakLeft = 0.5f;
    statistics.peakRight = 0.25f;
    meter.sample();
    image = qvtest::snapshot (meter, "meter-half");
    // At 0.5 the bar fills 21 of its 42 rows: rows 4 to 24 stay half white, rows 25 to 45 are
    // solid.
    EXPECT_TRUE (filledWith (image, { 3, 4, 4, 21 }, halfWhite()));
    EXPECT_TRUE (filledWith (image, { 3, 25, 4, 21 }, juce::Colours::white));
    // A quarter of 42 is 10.5 rows, so only the ten whole rows from 36 to 45 are checked and the
    // partial row 35 is left out.
    EXPECT_TRUE (filledWith (image, { 8, 36, 4, 10 }, juce::Colours::white));
}

TEST_F (MeterFixture, AClipLightsForSevenTicksAndRepeatedClippingKeepsItLit)
{
    const auto red = juce::Colour (0xffd40000);
    statistics.peakLeft = 0.5f;
    statistics.peakRight = 0.5f;
    meter.sample();

    // A clip is noticed by the counter moving on; the peak itself stays at 0.5.
    ++statistics.clipCountRight;
    int litTicks = 0;

    // Twelve ticks outlast the hold, so the loop sees the light both on and off.
    for (int tick = 0; tick < 12; ++tick)
    {
        meter.sample();
        const auto image = qvtest::snapshot (meter, "meter-clip");

        // The light covers the top eight rows of its own bar, 4 to 11; row 12 and the other
        // channel must not turn red.
        if (filledWith (image, { 8, 4, 4, 8 }, red))
        {
            ++litTicks;
            EXPECT_FALSE (filledWith (image, { 8, 12, 4, 1 }, red));
            EXPECT_FALSE (filledWith (image, { 3, 4, 4, 8 }, red));
        }
    }

    EXPECT_EQ (litTicks, 7);
    EXPECT_FALSE (meter.sample()) << "a settled meter does not repaint";

    // A new clip on each tick restarts the hold, so the time left reads full after every sample.
    for (int tick = 0; tick < 10; ++tick)
    {
        ++statistics.clipCountLeft;
        meter.sample();
        EXPECT_EQ (meter.getClipTimeLeft (0), QVVolumeMeter::clipHoldMs);
    }

    // Silence hides the lights even while they count down.
    statistics.peakLeft = 0.0f;
    statistics.peakRight = 0.0f;
    meter.sample();
    const auto image = qvtest::snapshot (meter, "meter-clip-silent");
    EXPECT_TRUE (filledWith (image, leftBar, halfWhite()));
}

TEST (QVVoiceCountOverlayTest, ShowsThePlayersInUseAndSamplesOnlyWhileVisible)
{
    QVLevelStatistics statistics;
    juce::Component parent;
    QVVoiceCountOverlay overlay (statistics);
    parent.addChildComponent (overlay);
    overlay.setBounds (0, 0, 180, 20);
    EXPECT_FALSE (overlay.isSampling());
    bool clicks = true, childClicks = true;
    overlay.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);

    statistics.wavePlayersInUse = 3;
    // The first call sees the count go from 0 to 3; the second finds nothing new.
    EXPECT_TRUE (overlay.sample());
    EXPECT_FALSE (overlay.sample());
    EXPECT_EQ (overlay.getText(), "Voices: 3/100  Osc: 0/32");

    overlay.setLimits (64, 8);
    statistics.oscillatorPlayersInUse = 2;
    overlay.sample();
    EXPECT_EQ (overlay.getText(), "Voices: 3/64  Osc: 2/8");

    overlay.setVisible (true);
    EXPECT_TRUE (overlay.isSampling());
    const auto image = qvtest::snapshot (overlay, "voice-count");
    EXPECT_TRUE (qvtest::containsColourNear (image, juce::Colours::red, {}, 40));
    // The snapshot keeps its alpha, so the corner shows the translucent backdrop itself.
    EXPECT_TRUE (qvtest::nearlyEqual (juce::Colour (qvtest::argbAt (image, 1, 1)), juce::Colours::black.withAlpha (0.6f), 2));

    overlay.setVisible (false);
    EXPECT_FALSE (overlay.isSampling());
}
