/*
 * Paints a filled, optionally bordered rectangle from values held in atomics. setValueTree reads
 * them first, then valueTreePropertyChanged refreshes them on whichever thread writes the tree.
 * Visibility and repainting wait for handleAsyncUpdate, even when the change came from the message
 * thread.
 */
#include "ui/performance/elements/QVRectangleUIElement.h"

#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"

namespace id = QVIdentifiers;

QVRectangleUIElement::QVRectangleUIElement (bool& showBoxes) : QVUIElement (showBoxes)
{
    elementKind = rectangleKind;
    setInterceptsMouseClicks (false, false);
}

QVRectangleUIElement::~QVRectangleUIElement()
{
    cancelPendingUpdate();

    if (tree.isValid())
        tree.removeListener (this);
}

// Both attributes are read again whichever one changed, so writing color has no effect while
// fillColor is set, and emptying fillColor brings color back. The grey default applies only when
// color is missing, not when it is empty.
void QVRectangleUIElement::readFill()
{
    auto text = tree.getProperty (id::fillColor).toString();

    if (text.isEmpty())
        text = tree.getProperty (id::color, "#808080").toString();

    fillColour = parseColourString (text);
}

void QVRectangleUIElement::setValueTree (const juce::ValueTree& newTree)
{
    if (tree.isValid())
        tree.removeListener (this);

    tree = newTree;
    readFill();
    borderColour = parseColourString (tree.getProperty (id::borderColor, "#00000000").toString());
    borderThickness = (float) (double) tree.getProperty (id::borderThickness, 0.0);
    tree.addListener (this);
}

void QVRectangleUIElement::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    if (! changed.hasType (id::rectangle))
        return;

    // Changes to position, size and visible store nothing here but still request the update; other
    // properties end at the return.
    if (property == id::color || property == id::fillColor)
        readFill();
    else if (property == id::borderColor)
        borderColour = parseColourString (changed.getProperty (id::borderColor, "#00000000").toString());
    else if (property == id::borderThickness)
        borderThickness = (float) (double) changed.getProperty (id::borderThickness, 0.0);
    else if (property != id::x && property != id::y && property != id::width && property != id::height && property != id::visible)
        return;

    // Several changes before the message thread gets round to it share one update.
    triggerAsyncUpdate();
}

void QVRectangleUIElement::handleAsyncUpdate()
{
    // Visibility is read from the tree at this point, so the latest value wins.
    setVisible ((bool) tree.getProperty (id::visible, true));
    repaint();
}

// The thickness is cut down to an integer: 2.7 draws a border of 2 pixels and 0.9 draws none.
void QVRectangleUIElement::paint (juce::Graphics& g)
{
    QVUIElement::paint (g);

    g.setColour (juce::Colour (fillColour.load()));
    g.fillRect (getLocalBounds());

    // Whole pixels only, inside the bounds.
    if (const auto border = (int) borderThickness.load(); border > 0)
    {
        g.setColour (juce::Colour (borderColour.load()));
        g.drawRect (getLocalBounds(), border);
    }
}
