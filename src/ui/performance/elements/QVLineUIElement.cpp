/*
 * Draws one straight line whose geometry, colour and thickness are copied out of a value tree.
 * setValueTree fills the atomics at first and valueTreePropertyChanged refreshes them, on
 * whichever thread the write happens; the asynchronous update then applies visibility and
 * repaints. paint works from those copies and does not touch the tree.
 */
#include "ui/performance/elements/QVLineUIElement.h"

#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"

#include <cmath>

namespace id = QVIdentifiers;

QVLineUIElement::QVLineUIElement (bool& showBoxes) : QVUIElement (showBoxes)
{
    elementKind = lineKind;
    setInterceptsMouseClicks (false, false);
}

QVLineUIElement::~QVLineUIElement()
{
    cancelPendingUpdate();

    if (tree.isValid())
        tree.removeListener (this);
}

// Fractions are cut towards zero, so 10.7 becomes 10, and a missing coordinate is 0.
void QVLineUIElement::readEndPoints()
{
    x1 = (int) (double) tree.getProperty (id::x1, 0);
    y1 = (int) (double) tree.getProperty (id::y1, 0);
    x2 = (int) (double) tree.getProperty (id::x2, 0);
    y2 = (int) (double) tree.getProperty (id::y2, 0);
}

void QVLineUIElement::setValueTree (const juce::ValueTree& newTree)
{
    if (tree.isValid())
        tree.removeListener (this);

    tree = newTree;
    readEndPoints();
    lineColour = parseColourString (tree.getProperty (id::lineColor, "#000000").toString());
    lineThickness = (float) (double) tree.getProperty (id::lineThickness, 1.0);
    tree.addListener (this);
}

void QVLineUIElement::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    if (! changed.hasType (id::line))
        return;

    if (property == id::lineColor)
        lineColour = parseColourString (changed.getProperty (id::lineColor, "#000000").toString());
    else if (property == id::lineThickness)
        lineThickness = (float) (double) changed.getProperty (id::lineThickness, 1.0);
    else if (property == id::x1 || property == id::y1 || property == id::x2 || property == id::y2)
        readEndPoints();
    else if (property != id::visible)
        return;

    // Visibility is not copied: the update reads it from the tree when it runs.
    triggerAsyncUpdate();
}

void QVLineUIElement::handleAsyncUpdate()
{
    setVisible ((bool) tree.getProperty (id::visible, true));
    repaint();
}

void QVLineUIElement::paint (juce::Graphics& g)
{
    QVUIElement::paint (g);

    const auto t = lineThickness.load();

    if (t <= 0.0f)
        return;

    // The atomics are copied once, so the box and the line drawn in it are computed from the same
    // numbers.
    const int ax = x1, ay = y1, bx = x2, by = y2;
    const auto m = (int) std::ceil (t / 2.0f);
    const auto left = juce::jmin (ax, bx), top = juce::jmin (ay, by);
    const auto declaredWidth = std::abs (bx - ax) + 2 * m;
    const auto declaredHeight = std::abs (by - ay) + 2 * m;

    // The longer side of the declared box sets the scale, so a thin line keeps its
    // proportions whichever way the view rounds the element's short side.
    const auto wide = declaredWidth >= declaredHeight;
    // A line from 10, 10 to 110, 10 with thickness 3 has m = 2 and a declared box of 104 by 4. It
    // is drawn from 2, 2 to 102, 2; in an element 208 wide the scale is 2, which makes it 6 pixels
    // thick.
    const auto actual = (float) (wide ? getWidth() : getHeight());
    const auto declared = (float) (wide ? declaredWidth : declaredHeight);

    juce::Graphics::ScopedSaveState state (g);

    if (actual > 0.0f && declared > 0.0f)
        g.addTransform (juce::AffineTransform::scale (actual / declared));

    g.setColour (juce::Colour (lineColour.load()));
    g.drawLine ((float) (ax - left + m), (float) (ay - top + m), (float) (bx - left + m), (float) (by - top + m), t);
}
