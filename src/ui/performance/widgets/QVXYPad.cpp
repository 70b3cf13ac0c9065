/*
 * Maps mouse positions to a pair of values and back to a marker. Mouse presses and drags go
 * through moveTo to setValues, the one place that stores, repaints and notifies; paint applies the
 * inverse mapping.
 */
#include "ui/performance/widgets/QVXYPad.h"

void QVXYPad::setValues (float newX, float newY)
{
    newX = juce::jlimit (0.0f, 1.0f, newX);
    newY = juce::jlimit (0.0f, 1.0f, newY);

    // Compared after clamping, so dragging on beyond an edge notifies nobody, and a listener that
    // sets the same values again causes no loop.
    if (newX == xValue && newY == yValue)
        return;

    xValue = newX;
    yValue = newY;
    repaint();
    listeners.call ([this] (Listener& l) { l.xyPadValueChanged (*this, xValue, yValue); });
}

float QVXYPad::xForPosition (float px) const
{
    const auto r = markerDiameter / 2.0f;
    const auto span = (float) getWidth() - 2.0f * r;

    // No room for the marker to move: the axis keeps its value.
    if (span <= 0.0f)
        return xValue;

    // With a width of 110 and a marker of 10, r is 5 and span 100, so px 30 gives 0.25 and px 2
    // gives 0.
    return (juce::jmin (juce::jmax (px, r), (float) getWidth() - r) - r) / span;
}

float QVXYPad::yForPosition (float py) const
{
    const auto r = markerDiameter / 2.0f;
    const auto h = (float) getHeight();
    const auto span = h - 2.0f * r;

    if (span <= 0.0f)
        return yValue;

    // Measured up from the bottom because pixel rows count downwards: at height 110, py 5 gives 1
    // and py 105 gives 0.
    return ((h - r) - juce::jmin (juce::jmax (py, r), h - r)) / span;
}

void QVXYPad::moveTo (juce::Point<float> position)
{
    // Disabling blocks the mouse alone; setValues still works from code.
    if (! isEnabled())
        return;

    setValues (xForPosition (position.x), yForPosition (position.y));
}

void QVXYPad::mouseDown (const juce::MouseEvent& e)
{
    moveTo (e.position);
}

void QVXYPad::mouseDrag (const juce::MouseEvent& e)
{
    moveTo (e.position);
}

void QVXYPad::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.fillAll (backgroundColour);
    g.setColour (outlineColour);
    g.drawRect (getLocalBounds(), 1);

    const auto r = markerDiameter / 2.0f;
    const auto cx = r + xValue * (w - 2.0f * r);
    const auto cy = (h - r) - yValue * (h - 2.0f * r);
    const auto alpha = isEnabled() ? 1.0f : 0.5f;
    const juce::Rectangle<float> marker (cx - r, cy - r, markerDiameter, markerDiameter);

    g.setColour (markerOutlineColour.withAlpha (alpha));
    g.drawEllipse (marker, 1.0f);
    g.setColour (markerFillColour.withAlpha (alpha));
    g.fillEllipse (marker);
}
