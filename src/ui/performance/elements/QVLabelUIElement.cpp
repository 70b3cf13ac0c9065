/*
 * Shows a text from the preset through a child label that fills the element. build attaches the
 * tree and passes the attributes to the label once. After that, the listener stores changes to
 * text, visibility and enablement, and applies them at once on the message thread or through
 * handleAsyncUpdate from another. The text is shared between threads under textLock, the two flags
 * as atomics.
 */
#include "ui/performance/elements/QVLabelUIElement.h"

#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"

namespace id = QVIdentifiers;

QVLabelUIElement::QVLabelUIElement (bool& showBoxes) : QVUIElement (showBoxes)
{
    elementKind = labelKind;
    setInterceptsMouseClicks (false, false);

    label.setColour (juce::Label::textColourId, juce::Colour (0xff555555));
    // The same 12 as textSize starts with, so build can skip the font calls when the preset asks
    // for 12.
    label.setFixedFontSize (12.0f);
    label.maximumFontHeight = 12.0f;
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);
}

QVLabelUIElement::~QVLabelUIElement()
{
    cancelPendingUpdate();

    if (tree.isValid())
        tree.removeListener (this);
}

// A missing attribute reads as true, and so do "False", "0" and an empty text, because the
// comparison is exact.
bool QVLabelUIElement::flagOf (const juce::ValueTree& t, const juce::Identifier& name)
{
    return t.getProperty (name, "true").toString() != "false";
}

void QVLabelUIElement::setValueTree (const juce::ValueTree& newTree)
{
    if (tree.isValid())
        tree.removeListener (this);

    tree = newTree;

    {
        const juce::ScopedLock sl (textLock);
        text = tree.getProperty (id::text).toString();
    }

    enabledFlag = flagOf (tree, id::enabled);
    visibleFlag = flagOf (tree, id::visible);
    tree.addListener (this);
}

void QVLabelUIElement::build (const juce::ValueTree& elementTree)
{
    // Must come first: everything below reads from `tree`, which this call sets.
    setValueTree (elementTree);
    label.setText (tree.getProperty (id::text).toString(), juce::dontSendNotification);
    setVisible (flagOf (tree, id::visible));

    label.setTooltip (tree.getProperty (id::tooltip).toString());

    const auto orientation = tree.getProperty (id::orientation, "horizontal").toString();

    // "vertical" and "vertical_up" mean the same turn. An unknown text matches no entry and leaves
    // the label's orientation as it was.
    for (const auto& [name, code] : { std::pair { "horizontal", 0 }, { "vertical", 1 }, { "vertical_up", 1 }, { "vertical_down", 2 } })
    {
        if (orientation == name)
        {
            label.orientation = code;
            label.repaint();
        }
    }

    // Without a colour in the tree, the grey set in the constructor stays.
    if (const auto colour = tree.getProperty (id::textColor).toString(); colour.isNotEmpty())
        label.setColour (juce::Label::textColourId, juce::Colour (parseColourString (colour)));

    if (const auto size = tree.getProperty (id::textSize).toString(); size.isNotEmpty() && size.getFloatValue() != textSize)
    {
        textSize = size.getFloatValue();
        // The maximum height moves together with the fixed size; left at 12, it would still be the
        // limit for a larger text.
        label.maximumFontHeight = textSize;

        if (label.getFixedFontSize() != textSize)
            label.setFixedFontSize (textSize);
    }

    // An outline colour alone means an outline of width 1; a width alone outlines in black.
    const auto outlineColour = tree.getProperty (id::outlineColor).toString();
    // The default depends on the colour: a colour with no width gives 1, neither gives 0 and so no
    // outline. An explicit width of 0 turns the outline off even when a colour is set.
    const auto outlineWidth = (float) (double) tree.getProperty (id::outlineWidth, outlineColour.isNotEmpty() ? 1.0 : 0.0);

    if (outlineWidth > 0.0f)
    {
        label.outlineThickness = outlineWidth;
        label.outlineColour = outlineColour.isNotEmpty() ? juce::Colour (parseColourString (outlineColour)) : juce::Colours::black;
        label.repaint();
    }

    label.setJustificationType (justificationFromStrings (tree.getProperty (id::vAlign).toString(),
                                                          tree.getProperty (id::hAlign).toString()));
}

void QVLabelUIElement::paint (juce::Graphics& g)
{
    QVUIElement::paint (g);
}

void QVLabelUIElement::resized()
{
    label.setBounds (getLocalBounds());
}

void QVLabelUIElement::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // Changes in child nodes reach this listener too; only those of a `label` node are taken.
    if (! changed.hasType (id::label))
        return;

    if (property == id::text)
    {
        {
            const juce::ScopedLock sl (textLock);
            text = changed.getProperty (id::text).toString();
        }

        if (onMessageThread())
        {
            cancelPendingUpdate();
            label.setText (changed.getProperty (id::text).toString(), juce::dontSendNotification);
        }
        else
        {
            triggerAsyncUpdate();
        }
    }
    else if (property == id::visible || property == id::enabled)
    {
        // This local name hides the component's own isVisible() in this block. It tells which of
        // the two flags changed, not whether the label is showing.
        const auto isVisible = property == id::visible;
        (isVisible ? visibleFlag : enabledFlag) = flagOf (changed, property);

        if (! onMessageThread())
            triggerAsyncUpdate();
        else if (isVisible)
            setVisible (visibleFlag);
        else
            setEnabled (enabledFlag);
    }
}

void QVLabelUIElement::handleAsyncUpdate()
{
    juce::String textNow;

    {
        // The text is copied out first, so the lock is already released when the label is changed.
        const juce::ScopedLock sl (textLock);
        textNow = text;
    }

    // One update may stand for several changes, so all three values are applied without asking
    // which one triggered it.
    label.setText (textNow, juce::dontSendNotification);
    setEnabled (enabledFlag);
    setVisible (visibleFlag);
}
