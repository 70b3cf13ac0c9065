#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The curve of a function of one variable over a grid, with a title and axis labels; the
// velocity and MPE settings screens draw their response curves with it. Callers set the
// fields directly and repaint. Message thread only.
class QVGenericGraph : public juce::Component
{
public:
    QVGenericGraph() = default;

    // The function drawn; the graph draws no curve without one.
    std::function<float (float)> graphFunction;

    // Joins the points with 2-pixel lines, or draws a 2 x 2 dot per point.
    bool drawAsLine = true;

    // The x range sampled, and the y values at the bottom and the top of the plot area.
    float xMin = 0.0f, xMax = 1.0f;
    float yMin = 0.0f, yMax = 1.0f;

    // Points sampled (they also space the vertical grid lines) and the spacing of the
    // horizontal grid lines. Counts below 4 are drawn as 4.
    int numPoints = 128;
    int numYSteps = 128;

    // Empty texts are not drawn.
    juce::String xAxisLabel, yAxisLabel, title;

    // Counts below this are drawn as this.
    static constexpr int minimumCount = 4;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVGenericGraph)
};
