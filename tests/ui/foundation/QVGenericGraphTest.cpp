#include "ui/foundation/QVGenericGraph.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    bool isYellowish (juce::Colour c)  { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() < 100 && c.getAlpha() > 200; }

    // Some pixel within one pixel of (x, y) is yellow: antialiasing spreads a 2-pixel line.
    bool yellowNear (const juce::Image& image, int x, int y)
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (isYellowish (image.getPixelAt (x + dx, y + dy)))
                    return true;

        return false;
    }

    // The grid's dark grey drawn half a pixel wide shows as a faint grey over the fill.
    bool hasGreyInColumn (const juce::Image& image, int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        return c.getRed() > 8 && std::abs (c.getRed() - c.getGreen()) <= 2 && std::abs (c.getGreen() - c.getBlue()) <= 2;
    }

    struct GraphCase
    {
        const char* name;
        int numPoints, numYSteps;
    };
}

TEST (QVGenericGraphTest, TheIdentityCurveRunsCornerToCornerOverTheGrid)
{
    QVGenericGraph graph;
    graph.setSize (200, 100);
    graph.numPoints = 128;
    graph.numYSteps = 128;
    graph.drawAsLine = true;
    graph.graphFunction = [] (float x) { return x; };

    const auto image = qvtest::snapshot (graph, "generic-graph-identity");

    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (100, 3), juce::Colour (0x8c000000)));

    // First point (10, 90), last (190, 10), and the line between them.
    EXPECT_TRUE (yellowNear (image, 10, 90));
    EXPECT_TRUE (yellowNear (image, 190, 10));
    EXPECT_TRUE (yellowNear (image, 100, 50));
    EXPECT_FALSE (yellowNear (image, 100, 80));
    EXPECT_FALSE (yellowNear (image, 8, 92));
    EXPECT_FALSE (yellowNear (image, 193, 7));

    // Vertical grid lines at x 10, 55, 100, 146 and 191 (the last one past the plot edge);
    // between them the fill shows.
    for (int x : { 55, 146, 191 })
        EXPECT_TRUE (hasGreyInColumn (image, x, 40) || hasGreyInColumn (image, x - 1, 40)) << "x " << x;

    for (int x : { 35, 75, 165, 180 })
        EXPECT_FALSE (hasGreyInColumn (image, x, 40) || isYellowish (image.getPixelAt (x, 40))) << "x " << x;

    // Horizontal grid lines at y 90, 70, 50, 30 and 10 (k = 0, 32, 64, 96, 128).
    for (int y : { 70, 50, 30 })
        EXPECT_TRUE (hasGreyInColumn (image, 40, y) || hasGreyInColumn (image, 40, y - 1)) << "y " << y;

    EXPECT_FALSE (hasGreyInColumn (image, 40, 60));

    // The white axes along the left and the bottom.
    EXPECT_TRUE (image.getPixelAt (10, 30).getBrightness() > 0.5f || image.getPixelAt (9, 30).getBrightness() > 0.5f);
    EXPECT_TRUE (image.getPixelAt (60, 90).getBrightness() > 0.5f || image.getPixelAt (60, 89).getBrightness() > 0.5f);
}

TEST (QVGenericGraphTest, DotsMarkEachSampleAndTheTitleSitsOnTop)
{
    QVGenericGraph graph;
    graph.setSize (200, 100);
    graph.numPoints = 5;
    graph.drawAsLine = false;
    graph.title = "Velocity";
    graph.graphFunction = [] (float) { return 0.5f; };

    const auto image = qvtest::snapshot (graph, "generic-graph-dots");

    // Five dots at y 50: x = 180 * i / 4 + 10.
    for (int x : { 10, 55, 100, 145, 190 })
        EXPECT_TRUE (yellowNear (image, x, 50)) << "x " << x;

    EXPECT_FALSE (yellowNear (image, 77, 50));

    // The title's white text lies within its row (0, 8, 200, 20).
    bool whiteTitle = false;

    for (int y = 8; y < 28; ++y)
        for (int x = 60; x < 140; ++x)
            whiteTitle = whiteTitle || image.getPixelAt (x, y).getBrightness() > 0.8f;

    EXPECT_TRUE (whiteTitle);
}

TEST (QVGenericGraphTest, CountsBelowFourDrawAsFour)
{
    // Steps of 0 would never end and a single point divides by zero.
    const GraphCase cases[] = { { "zero", 0, 0 }, { "one", 1, 1 }, { "three", 3, -5 }, { "negative", -1, 2 } };

    QVGenericGraph reference;
    reference.setSize (120, 80);
    reference.numPoints = 4;
    reference.numYSteps = 4;
    reference.graphFunction = [] (float x) { return x * x; };
    const auto expected = qvtest::snapshot (reference, "generic-graph-four");

    for (const auto& c : cases)
    {
        QVGenericGraph graph;
        graph.setSize (120, 80);
        graph.numPoints = c.numPoints;
        graph.numYSteps = c.numYSteps;
        graph.graphFunction = reference.graphFunction;

        const auto image = qvtest::snapshot (graph, juce::String ("generic-graph-") + c.name);
        bool same = true;

        for (int y = 0; y < 80 && same; ++y)
            for (int x = 0; x < 120 && same; ++x)
                same = image.getPixelAt (x, y) == expected.getPixelAt (x, y);

        EXPECT_TRUE (same) << c.name;
    }
}
