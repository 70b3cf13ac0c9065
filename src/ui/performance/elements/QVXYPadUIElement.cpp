/*
 * Links a pad and a value tree in both directions. setValueTree copies the attributes onto the pad
 * and only then starts listening; from there the pad's moves go into the tree through
 * xyPadValueChanged, which leaves this listener out of the notification. Changes made by others
 * are stored in atomic fields by valueTreePropertyChanged, and handleAsyncUpdate applies those
 * fields to the pad.
 */
#include "ui/performance/elements/QVXYPadUIElement.h"

#include "shared/QVIdentifiers.h"

namespace id = QVIdentifiers;

QVXYPadUIElement::QVXYPadUIElement (bool& showBoxes) : QVUIElement (showBoxes)
{
    elementKind = xyPadKind;
    pad.addListener (this);
    addAndMakeVisible (pad);
}

QVXYPadUIElement::~QVXYPadUIElement()
{
    cancelPendingUpdate();

    if (tree.isValid())
        tree.removeListener (this);

    pad.removeListener (this);
}

void QVXYPadUIElement::setValueTree (const juce::ValueTree& newTree)
{
    if (tree.isValid())
        tree.removeListener (this);

    // A ValueTree is a handle to a shared node, so this copies nothing: what the element writes
    // later is seen by every other holder of the same node.
    tree = newTree;

    // Pad colours are plain hexadecimal AARRGGBB; an absent one keeps the pad's own.
    const auto colourOf = [this] (const juce::Identifier& name, juce::Colour& colour)
    {
        if (! tree.hasProperty (name))
            return;

        if (const auto parsed = juce::Colour::fromString (tree.getProperty (name).toString()); parsed != colour)
        {
            colour = parsed;
            pad.repaint();
        }
    };

    colourOf (id::bgColor, pad.backgroundColour);

    pendingEnabled = (bool) tree.getProperty (id::enabled, true);

    if (pendingEnabled != pad.isEnabled())
    {
        pad.setEnabled (pendingEnabled);
        pad.repaint();
    }

    if (tree.hasProperty (id::markerDiameter))
    {
        // Narrowing to float first compares like with like, so an unchanged diameter causes no
        // repaint.
        if (const auto diameter = (float) (double) tree.getProperty (id::markerDiameter); diameter != pad.markerDiameter)
        {
            pad.markerDiameter = diameter;
            pad.repaint();
        }
    }

    colourOf (id::markerOutlineColor, pad.markerOutlineColour);
    colourOf (id::markerFillColor, pad.markerFillColour);
    colourOf (id::outlineColor, pad.outlineColour);
    // An absent tooltip gives empty text, which clears the one a previous tree had set.
    pad.setTooltip (tree.getProperty (id::tooltip).toString());

    pendingVisible = (bool) tree.getProperty (id::visible, true);
    setVisible (pendingVisible);

    lastX = (float) (double) tree.getProperty (id::xValue, 0.0);
    lastY = (float) (double) tree.getProperty (id::yValue, 0.0);
    pad.setValues (lastX, lastY);

    // Listening starts last, once the pad has taken on the tree's attributes.
    tree.addListener (this);
}

void QVXYPadUIElement::resized()
{
    pad.setBounds (getLocalBounds());
}

void QVXYPadUIElement::xyPadValueChanged (QVXYPad&, float x, float y)
{
    // Keeps the stored position in step, so an update still queued sets the pad to this position
    // and does not pull the marker back to an older one.
    lastX = x;
    lastY = y;
    pendingEnabled = pad.isEnabled();

    if (! tree.isValid())
        return;

    // A value the pad clamped is written back too, so the tree says what the pad shows;
    // one it shows as it is stays as the preset wrote it (0.3 is not rewritten as the
    // pad's 0.300000012).
    const auto write = [this] (const juce::Identifier& axis, float v)
    {
        // The tree's number is narrowed before comparing: a stored 0.3 equals the pad's float and
        // is left alone, while a stored 1.4 clamped to 1.0 is replaced. An absent axis is added.
        if (! tree.hasProperty (axis) || (float) (double) tree.getProperty (axis) != v)
            tree.setPropertyExcludingListener (this, axis, (double) v, nullptr);
    };

    write (id::xValue, x);
    write (id::yValue, y);
}

void QVXYPadUIElement::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // A tree's listeners also hear of changes in its child nodes; those are not this element's
    // attributes.
    if (changed != tree)
        return;

    // Only these four attributes are followed live; colours, diameter and tooltip are read in
    // setValueTree alone.
    if (property != id::xValue && property != id::yValue && property != id::enabled && property != id::visible)
        return;

    // All four are read whichever one changed, because the update applies them together.
    lastX = (float) (double) changed.getProperty (id::xValue, 0.0);
    lastY = (float) (double) changed.getProperty (id::yValue, 0.0);
    pendingEnabled = (bool) changed.getProperty (id::enabled, true);
    pendingVisible = (bool) changed.getProperty (id::visible, true);

    updateNowOrLater (*this);
}

// Works from the newest stored values: if xValue becomes 0.2 and then 0.7 before a queued update
// runs, the marker moves once, to 0.7.
void QVXYPadUIElement::handleAsyncUpdate()
{
    if (pendingEnabled != pad.isEnabled())
    {
        pad.setEnabled (pendingEnabled);
        pad.repaint();
    }

    setVisible (pendingVisible);
    pad.setValues (lastX, lastY);
}
