/*
 * Turns pointer positions into bar values and draws the bars. A press and a drag both end in edit,
 * which finds the bar and its value and hands them to valueWriter; the repaint that follows asks
 * valueReader for every bar again. Editing and painting both take their geometry from getBarArea,
 * which keeps the pointer and the drawn bars aligned.
 */
#include "ui/performance/widgets/QVDrawbars.h"

namespace
{
    constexpr int margin = 4, labelRow = 12;
}

juce::Rectangle<float> QVDrawbars::getBarArea() const
{
    // A component 100 pixels high leaves 80 for the bars with the number row and 92 without. A
    // tiny one gives zero or less, so callers check the height before using it.
    const auto height = getHeight() - 2 * margin - (labelInterval > 0 ? labelRow : 0);
    return { (float) margin, (float) margin, (float) (getWidth() - 2 * margin), (float) height };
}

void QVDrawbars::mouseDown (const juce::MouseEvent& e)
{
    if (gestureStart)
        gestureStart();

    edit (e.position);
}

void QVDrawbars::mouseDrag (const juce::MouseEvent& e)
{
    edit (e.position);
}

void QVDrawbars::edit (juce::Point<float> position)
{
    const auto area = getBarArea();

    // Width and height are divisors below, and the index limit needs at least one bar.
    if (! valueWriter || area.getHeight() <= 0.0f || getWidth() <= 2 * margin || numBars <= 0)
        return;

    // With 8 bars across 160 pixels, x = 50 gives 46 / 160 * 8 = 2.3, so bar 2. A pointer dragged
    // past either end keeps setting the first or last bar.
    const auto index = juce::jlimit (0, numBars - 1, (int) ((position.x - (float) margin) / area.getWidth() * (float) numBars));
    // With an 80-pixel area, y = 4 gives 1, y = 84 gives 0 and y = 24 gives 60 / 80 = 0.75.
    const auto value = juce::jlimit (0.0f, 1.0f, (area.getHeight() + (float) margin - position.y) / area.getHeight());

    valueWriter (index, value);
    repaint();
}

void QVDrawbars::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff0f0f1e));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (juce::Colour (0xff333355));
    g.drawRoundedRectangle (bounds, 6.0f, 1.0f);

    const auto area = getBarArea();
    const auto H = (int) area.getHeight();

    if (H < 1 || getWidth() < 2 * margin + 1 || numBars <= 0)
        return;

    g.setColour (juce::Colour (0x33ffffff));

    // Grid lines at the quarters: for H = 80 they lie at y = 24, 44 and 64.
    for (int k = 1; k < 4; ++k)
        g.fillRect (area.getX(), (float) (margin + k * H / 4), area.getWidth(), 1.0f);

    const auto barWidth = area.getWidth() / (float) numBars;
    const auto bottom = (float) (margin + H);
    // The gradient spans the whole area and not the single bar, so a colour stands for a height
    // and a low bar shows only the lower colours.
    const juce::ColourGradient gradient (juce::Colour (0xff4fc3f7), 0.0f, bottom, juce::Colour (0xffba68c8), 0.0f, (float) margin, false);

    for (int i = 0; i < numBars; ++i)
    {
        const auto v = valueReader ? valueReader (i) : 0.0f;
        const auto filled = v < 0.0f ? 0.0f : (v > 1.0f ? (float) H : v * (float) H);
        const auto x = (float) margin + (float) i * barWidth;
        // One pixel is left free on each side; very narrow bars still get a width of 1.
        const juce::Rectangle<float> bar (x + 1.0f, bottom - filled, juce::jmax (barWidth - 2.0f, 1.0f), filled);

        // Set again for each bar, because the white cap below replaces the current fill.
        g.setGradientFill (gradient);
        g.fillRect (bar);

        // Even an empty bar shows where it is.
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.fillRect (bar.withHeight (filled <= 1.0f ? 1.0f : juce::jmin (filled, 2.0f)).withY (filled <= 1.0f ? bottom - 1.0f : bar.getY()));
    }

    if (labelInterval <= 0)
        return;

    g.setFont (9.0f);
    g.setColour (juce::Colour (0xff808080));

    // With 16 bars and an interval of 8 the numbers are 1 and 9. Each may spread over its whole
    // interval, with at least 12 pixels.
    for (int i = 0; i < numBars; i += labelInterval)
        g.drawText (juce::String (i + 1), (int) ((float) margin + (float) i * barWidth), margin + H,
                    juce::jmax ((int) ((float) labelInterval * barWidth), 12), labelRow,
                    juce::Justification::centredLeft, true);
}
