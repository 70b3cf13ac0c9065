/*
 * Connects a set of drawbars to level attributes in the tree. The widget fetches each level
 * through valueReader and stores it through valueWriter, so no copy of the levels is kept here.
 * Bar count and enablement go through atomics, which the listener fills and
 * applyBarCountAndEnablement hands to the widget.
 */
#include "ui/performance/elements/QVDrawbarsUIElement.h"

#include "shared/QVIdentifiers.h"

namespace id = QVIdentifiers;

QVDrawbarsUIElement::QVDrawbarsUIElement (bool& showBoxes) : QVUIElement (showBoxes)
{
    elementKind = drawbarsKind;

    drawbars.valueReader = [this] (int index)
    {
        const auto level = tree.getProperty (levelName (index), defaultLevel (index));
        // A level that is not a number reads as 0.
        return level.isString() ? level.toString().getFloatValue() : (float) (double) level;
    };

    drawbars.valueWriter = [this] (int index, float level)
    {
        tree.setProperty (levelName (index), (double) level, nullptr);
    };

    addAndMakeVisible (drawbars);
}

QVDrawbarsUIElement::~QVDrawbarsUIElement()
{
    cancelPendingUpdate();

    if (tree.isValid())
        tree.removeListener (this);
}

juce::Identifier QVDrawbarsUIElement::levelName (int barIndex)
{
    return "level" + juce::String (barIndex + 1);
}

void QVDrawbarsUIElement::setValueTree (const juce::ValueTree& newTree)
{
    if (tree.isValid())
        tree.removeListener (this);

    tree = newTree;
    // At least one bar remains: a count of 0, a negative one or a text that is no number all give
    // 1.
    pendingBars = juce::jmax (1, (int) tree.getProperty (id::numBars, 9));
    pendingEnabled = (bool) tree.getProperty (id::enabled, true);
    applyBarCountAndEnablement();

    for (int i = 0; i < pendingBars; ++i)
        if (! tree.hasProperty (levelName (i)))
            tree.setProperty (levelName (i), (double) defaultLevel (i), nullptr);

    // Added only after the missing levels are written, so those writes do not call back into this
    // object.
    tree.addListener (this);
    repaint();
}

void QVDrawbarsUIElement::applyBarCountAndEnablement()
{
    if (pendingBars != drawbars.numBars)
    {
        drawbars.numBars = pendingBars;
        drawbars.repaint();
    }

    drawbars.setEnabled (pendingEnabled);
}

void QVDrawbarsUIElement::resized()
{
    drawbars.setBounds (getLocalBounds());
}

void QVDrawbarsUIElement::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // Compares identity, not content: only this element's own node counts, not its children.
    if (changed != tree)
        return;

    if (property == id::numBars)
        pendingBars = juce::jmax (1, (int) changed.getProperty (id::numBars, 9));
    else if (property == id::enabled)
        pendingEnabled = (bool) changed.getProperty (id::enabled, true);
    else if (! property.toString().startsWith ("level"))
        return;

    updateNowOrLater (*this);
}

void QVDrawbarsUIElement::handleAsyncUpdate()
{
    applyBarCountAndEnablement();
    // Needed even when the bar count is unchanged, since a level may be all that changed.
    drawbars.repaint();
}
