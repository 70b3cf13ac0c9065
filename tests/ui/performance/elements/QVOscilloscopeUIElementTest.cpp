#include "ui/performance/elements/QVOscilloscopeUIElement.h"

#include "QVMessagePump.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    constexpr int ringSize = 2048;

    // Rings as the processor keeps them, filled by the test.
    struct Rings
    {
        Rings()
        {
            std::fill (std::begin (left), std::end (left), 0.0f);
            std::fill (std::begin (right), std::end (right), 0.0f);
        }

        QVOscilloscopeUIElement::Rings source()
        {
            return { lock, left, right, [this] { return writeIndex.load(); }, ringSize };
        }

        juce::CriticalSection lock;
        float left[ringSize], right[ringSize];
        std::atomic<int> writeIndex { 0 };
    };

    std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
    {
        std::vector<juce::Point<float>> points;

        for (juce::Path::Iterator it (path); it.next();)
            points.push_back ({ it.x1, it.y1 });

        return points;
    }

    juce::ValueTree scopeTree (const juce::String& attributes = {})
    {
        return juce::ValueTree::fromXml ("<oscilloscope " + attributes + "/>");
    }
}

TEST (QVOscilloscopeTest, TheTraceShowsTheNewestSamplesOnePerPixelStep)
{
    Rings rings;

    // Sample i of the ring holds i / 4096 on both channels; the ring has wrapped, the next
    // write goes to 100.
    for (int i = 0; i < ringSize; ++i)
        rings.left[i] = rings.right[i] = (float) i / 4096.0f;

    rings.writeIndex = 100;
    bool boxes = false;

    struct Case
    {
        int width, points;
        int oldest;
    };

    const Case cases[] = {
        { 300, 300, ringSize + 100 - 300 },
        { 4000, 2048, 100 },
        { 1, 1, 99 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        QVOscilloscopeUIElement scope (boxes, rings.source());
        scope.setValueTree (scopeTree());
        scope.setSize (c.width, 100);
        qvtest::snapshot (scope, "oscilloscope-" + juce::String (c.width));

        const auto points = pointsOf (scope.getTrace());
        ASSERT_EQ ((int) points.size(), c.points);

        const auto step = c.points > 1 ? (float) c.width / (float) (c.points - 1) : (float) c.width;

        for (int i : { 0, c.points / 2, c.points - 1 })
        {
            const auto sample = (float) ((c.oldest + i) % ringSize) / 4096.0f;
            EXPECT_NEAR (points[(size_t) i].x, (float) i * step, 1.0e-3f) << i;
            EXPECT_NEAR (points[(size_t) i].y, 50.0f - sample * 45.0f, 1.0e-3f) << i;
        }
    }
}

TEST (QVOscilloscopeTest, SilenceAndOpposedChannelsDrawAFlatLineAtMidHeight)
{
    Rings rings;
    bool boxes = false;
    const auto green = juce::Colour (0xff00ff00);

    QVOscilloscopeUIElement scope (boxes, rings.source());
    scope.setValueTree (scopeTree());
    scope.setSize (300, 100);
    EXPECT_FALSE (scope.showsCentreLine());

    // A 1.5-pixel line along y = 50 covers three quarters of the rows on either side.
    const auto midLine = juce::Colours::black.interpolatedWith (green, 0.75f);
    const auto silent = qvtest::snapshot (scope, "oscilloscope-silent");
    EXPECT_TRUE (qvtest::nearlyEqual (juce::Colour (qvtest::argbAt (silent, 150, 49)), midLine, 3));
    EXPECT_TRUE (qvtest::nearlyEqual (juce::Colour (qvtest::argbAt (silent, 150, 50)), midLine, 3));
    EXPECT_EQ (qvtest::argbAt (silent, 150, 47), 0xff000000u);
    EXPECT_EQ (qvtest::argbAt (silent, 150, 52), 0xff000000u);

    // Left 1 and right -1 average to nothing.
    for (int i = 0; i < ringSize; ++i)
    {
        rings.left[i] = 1.0f;
        rings.right[i] = -1.0f;
    }

    const auto opposed = qvtest::snapshot (scope, "oscilloscope-opposed");
    EXPECT_TRUE (qvtest::nearlyEqual (juce::Colour (qvtest::argbAt (opposed, 150, 50)), midLine, 3));
    EXPECT_EQ (qvtest::argbAt (opposed, 150, 5), 0xff000000u);

    // Full scale reaches 90 % of the half height; the centre line shows under it at a quarter
    // of the wave's colour.
    std::fill (std::begin (rings.right), std::end (rings.right), 1.0f);
    QVOscilloscopeUIElement lined (boxes, rings.source());
    lined.setValueTree (scopeTree (R"(showCenterLine="1" waveColor="#FFFF00" backgroundColor="#102030" lineThickness="3")"));
    lined.setSize (300, 100);
    EXPECT_TRUE (lined.showsCentreLine());

    const auto full = qvtest::snapshot (lined, "oscilloscope-centre-line");
    EXPECT_EQ (qvtest::argbAt (full, 150, 5), 0xffffff00u);
    EXPECT_EQ (qvtest::argbAt (full, 150, 10), 0xff102030u);
    EXPECT_TRUE (qvtest::nearlyEqual (juce::Colour (qvtest::argbAt (full, 150, 50)),
                                      juce::Colour (0xff102030).interpolatedWith (juce::Colour (0xffffff00), 0.25f), 2));

    // Only exactly "true" or "1" shows it.
    for (const auto* text : { "true", "1", "yes", "TRUE", "0", "" })
    {
        lined.setValueTree (scopeTree ("showCenterLine=\"" + juce::String (text) + "\""));
        EXPECT_EQ (lined.showsCentreLine(), juce::String (text) == "true" || juce::String (text) == "1") << text;
    }
}

TEST (QVOscilloscopeTest, ItDrawsAgainOnlyWhenTheSamplesItShowsChange)
{
    Rings rings;
    bool boxes = false;
    QVOscilloscopeUIElement scope (boxes, rings.source());
    scope.setValueTree (scopeTree());
    scope.setSize (300, 100);

    EXPECT_TRUE (scope.hasNewSamples());   // never drawn
    qvtest::snapshot (scope, "oscilloscope-before-change");
    EXPECT_FALSE (scope.hasNewSamples());

    // More silence: the same picture.
    rings.writeIndex = 256;
    EXPECT_FALSE (scope.hasNewSamples());

    // A sample among the newest, on either channel.
    rings.right[100] = 0.5f;
    EXPECT_TRUE (scope.hasNewSamples());
    qvtest::snapshot (scope, "oscilloscope-after-change");
    EXPECT_FALSE (scope.hasNewSamples());

    // A sample older than the element shows does not count; a new width does.
    rings.left[1500] = 0.5f;
    EXPECT_FALSE (scope.hasNewSamples());
    scope.setSize (200, 100);
    EXPECT_TRUE (scope.hasNewSamples());
}

// A second without a change and the element stops its own timer for the idle watch; the
// first changed sample makes it draw again and look twenty times a second once more.
TEST (QVOscilloscopeTest, AnUnchangedTraceIsLeftToTheIdleWatchUntilTheSamplesChange)
{
    Rings rings;
    bool boxes = false;
    QVOscilloscopeUIElement scope (boxes, rings.source());
    scope.setValueTree (scopeTree());
    scope.setSize (300, 100);
    qvtest::snapshot (scope, "oscilloscope-silent");

    ASSERT_TRUE (qvtest::pumpUntil ([&] { return scope.isWatched(); }, 10000));

    rings.left[2000] = 0.5f;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! scope.isWatched(); }, 10000));
}
