#include "ui/performance/widgets/QVDrawbars.h"

#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    // Drawbars over a plain array of values, as an owner keeps them.
    struct Bars
    {
        explicit Bars (int count, int width = 412, int height = 120)
        {
            values.assign ((size_t) count, 0.0f);
            bars.numBars = count;
            bars.valueReader = [this] (int i) { return values[(size_t) i]; };
            bars.valueWriter = [this] (int i, float v) { values[(size_t) i] = v; ++writes; };
            bars.setSize (width, height);
        }

        QVDrawbars bars;
        std::vector<float> values;
        int writes = 0;
    };
}

TEST (QVDrawbarsTest, PaintsTheBarsFromTheOwnersValues)
{
    Bars b (4, 412, 120);
    b.values = { 1.3f, -0.2f, 0.5f, 1.0f };
    b.bars.labelInterval = 0;

    const auto image = qvtest::snapshot (b.bars, "drawbars-levels");
    // Bar area (4, 4, 404, 112); bars 101 wide, filled from x + 1 for 99 pixels.
    const int H = 112, bottom = 4 + H;

    EXPECT_EQ (qvtest::argbAt (image, 2, 60), 0xff0f0f1eu);              // the fill beside the bars
    EXPECT_GT (juce::Colour (qvtest::argbAt (image, 206, 0)).getBlue(), 0x1e);   // the lighter outline
    // The grid's faint lines at each quarter of the bar area.
    for (int k = 1; k < 4; ++k)
    {
        EXPECT_NE (qvtest::argbAt (image, 150, 4 + k * H / 4), 0xff0f0f1eu) << k;
        EXPECT_EQ (qvtest::argbAt (image, 150, 4 + k * H / 4 + 2), 0xff0f0f1eu) << k;
    }

    // Gradient: blue at the bottom, violet at the top of the bar area.
    EXPECT_TRUE (qvtest::nearlyEqual (juce::Colour (qvtest::argbAt (image, 50, bottom - 3)), juce::Colour (0xff4fc3f7), 8));
    EXPECT_TRUE (qvtest::nearlyEqual (juce::Colour (qvtest::argbAt (image, 50, 8)), juce::Colour (0xffba68c8), 8));

    // 1.3 draws full, like 1.0; -0.2 only its 1-pixel cap at the bottom.
    for (int y : { 10, 60, 100 })
        EXPECT_EQ (qvtest::argbAt (image, 50, y), qvtest::argbAt (image, 50 + 303, y)) << y;

    EXPECT_NE (qvtest::argbAt (image, 155, bottom - 1), 0xff0f0f1eu);
    EXPECT_EQ (qvtest::argbAt (image, 155, bottom - 2), 0xff0f0f1eu);
    EXPECT_EQ (qvtest::argbAt (image, 155, 50), 0xff0f0f1eu);

    // Half: filled from the middle down, its cap white-ish at the top.
    EXPECT_EQ (qvtest::argbAt (image, 255, bottom - H / 2 - 3), 0xff0f0f1eu);
    EXPECT_NE (qvtest::argbAt (image, 255, bottom - H / 2 + 4), 0xff0f0f1eu);
}

TEST (QVDrawbarsTest, NumbersEveryIntervalUnderTheBars)
{
    // 64 bars every 8: the numbers 1, 9, ..., 57, each at its bar's left edge.
    Bars b (64, 8 + 64 * 8, 120);
    b.bars.labelInterval = 8;
    const auto image = qvtest::snapshot (b.bars, "drawbars-64-numbers");
    const auto grey = juce::Colour (0xff808080);

    for (int k = 0; k < 8; ++k)
    {
        const juce::Rectangle<int> slot (4 + k * 64, 104, 64, 12);
        SCOPED_TRACE (k);
        EXPECT_TRUE (qvtest::containsColourNear (image, grey, slot.withWidth (20), 40));
        EXPECT_FALSE (qvtest::containsColourNear (image, grey, slot.withTrimmedLeft (30), 40));
    }

    // No numbers: the bars reach 4 pixels above the bottom.
    b.bars.labelInterval = 0;
    EXPECT_EQ (b.bars.getBarArea(), juce::Rectangle<float> (4.0f, 4.0f, 512.0f, 112.0f));
}

TEST (QVDrawbarsTest, ClicksAndDragsSetTheBarsUnderThePointer)
{
    Bars b (4, 412, 132);   // bar area 404 x 112, number row below
    qvtest::MouseDriver mouse (b.bars);
    int gestures = 0;
    b.bars.gestureStart = [&gestures] { ++gestures; };

    struct Case
    {
        juce::Point<int> click;
        int bar;
        float value;
    };

    const Case cases[] = {
        { { 1, 60 },     0, 0.5f },    // left of the first bar
        { { 411, 4 },    3, 1.0f },    // right of the last, at the top
        { { 200, 0 },    1, 1.0f },    // above the area
        { { 300, 130 },  2, 0.0f },    // below it
        { { 120, 88 },   1, 0.25f },
    };

    for (const auto& c : cases)
    {
        mouse.click (c.click);
        EXPECT_FLOAT_EQ (b.values[(size_t) c.bar], c.value) << c.click.toString();
    }

    EXPECT_EQ (gestures, (int) std::size (cases));

    // A drag across sets every bar it passes, with one gesture.
    b.values = { 0, 0, 0, 0 };
    mouse.drag ({ 10, 32 }, { 400, 32 }, 12);
    EXPECT_EQ (gestures, (int) std::size (cases) + 1);

    for (auto v : b.values)
        EXPECT_FLOAT_EQ (v, 0.75f);

    // Without a writer the press still opens a gesture and nothing else happens.
    b.bars.valueWriter = nullptr;
    mouse.click ({ 10, 100 });
    EXPECT_EQ (gestures, (int) std::size (cases) + 2);
    EXPECT_FLOAT_EQ (b.values[0], 0.75f);
}
