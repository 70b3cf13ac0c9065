/*
 * Holds what the elements share: their tree node, the translucent red overlay painted while the
 * referenced flag is set, and the choice between applying a change now or later.
 */
#include "ui/performance/elements/QVUIElement.h"

QVUIElement::QVUIElement (bool& showBoxes) : showBoundingBoxes (showBoxes)
{
}

QVUIElement::~QVUIElement() = default;

void QVUIElement::setLabelScale (float newScale)
{
    if (newScale != labelScale)
        labelScale = newScale;
}

void QVUIElement::setValueTree (const juce::ValueTree& newTree)
{
    tree = newTree;
}

juce::ValueTree QVUIElement::getValueTree() const
{
    return tree;
}

void QVUIElement::paint (juce::Graphics& g)
{
    if (showBoundingBoxes)
        g.fillAll (juce::Colour (0xffff0000).withAlpha (0.5f));
}

bool QVUIElement::onMessageThread()
{
    // Without a message manager the answer is false, so the update stays queued.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}

void QVUIElement::updateNowOrLater (juce::AsyncUpdater& updater)
{
    // Triggering comes first because handleUpdateNowIfNeeded runs only an update that is already
    // pending.
    updater.triggerAsyncUpdate();

    if (onMessageThread())
        updater.handleUpdateNowIfNeeded();
}
