#include "ui/foundation/QVGenericGraph.h"

#include <cmath>

void QVGenericGraph::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    // With fewer than four points the grid step would be 0 (an endless loop) and a
    // single point would divide by zero.
    const auto points = juce::jmax (minimumCount, numPoints);
    const auto ySteps = juce::jmax (minimumCount, numYSteps);

    g.fillAll (juce::Colour (0x8c000000));
    g.setColour (juce::Colours::white);

    if (title.isNotEmpty())
    {
        g.setFont (14.0f);
        g.drawText (title, 0, 8, w, 20, juce::Justification::centred, true);
    }

    g.drawLine ((float) 10, (float) (h - 10), (float) (w - 10), (float) (h - 10), 1.0f);
    g.drawLine ((float) 10, (float) 10, (float) 10, (float) (h - 10), 1.0f);

    g.setFont (12.0f);

    if (xAxisLabel.isNotEmpty())
        g.drawText (xAxisLabel, w / 2 - 50, h - 30, 100, 20, juce::Justification::centred, true);

    if (yAxisLabel.isNotEmpty())
        g.drawText (yAxisLabel, 14, 10, 100, 20, juce::Justification::centredLeft, true);

    // The last grid lines fall just beyond the plot edges: k reaches the count while the
    // divisor is the count minus one.
    g.setColour (juce::Colour (0xff555555));

    for (int k = 0; k <= points; k += points / 4)
    {
        const auto x = (w - 20) * k / (points - 1) + 10;
        g.drawLine ((float) x, (float) (h - 10), (float) x, 10.0f, 0.5f);
    }

    for (int k = 0; k <= ySteps; k += ySteps / 4)
    {
        const auto y = (20 - h) * k / (ySteps - 1) + (h - 10);
        g.drawLine (10.0f, (float) y, (float) (w - 10), (float) y, 0.5f);
    }

    if (! graphFunction)
        return;

    g.setColour (juce::Colours::yellow);
    juce::Point<float> previous;
    bool havePrevious = false;

    for (int i = 0; i < points; ++i)
    {
        const auto xv = xMin + (xMax - xMin) * (float) i / (float) (points - 1);
        const auto yv = graphFunction (xv);

        const auto px = (w - 20) * i / (points - 1) + 10;
        const auto pyExact = (yv - yMin) * (float) (10 - (h - 10)) / (yMax - yMin) + (float) (h - 10);

        // A value the function cannot give (or an empty y range) leaves a gap in the curve.
        if (! std::isfinite (pyExact) || std::abs (pyExact) > 1.0e6f)
        {
            havePrevious = false;
            continue;
        }

        const auto py = (int) pyExact;
        const juce::Point<float> point ((float) px, (float) py);

        if (drawAsLine)
        {
            if (havePrevious)
                g.drawLine ({ previous, point }, 2.0f);
        }
        else
        {
            g.fillEllipse ((float) (px - 1), (float) (py - 1), 2.0f, 2.0f);
        }

        previous = point;
        havePrevious = true;
    }
}
