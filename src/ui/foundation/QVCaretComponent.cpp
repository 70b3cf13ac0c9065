#include "ui/foundation/QVCaretComponent.h"

QVCaretComponent::QVCaretComponent (juce::Component* keyFocusOwner)
    : juce::CaretComponent (keyFocusOwner),
      owner (keyFocusOwner)
{
}

QVCaretComponent::~QVCaretComponent()
{
    blink.stopTimer();
}

void QVCaretComponent::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    // The base's version would start its own endless timer: this one is placed and shown
    // here, and blinks only while it may be seen.
    const auto shown = shouldBeShown();
    setVisible (shown);
    setBounds (characterArea.withWidth (2));

    if (owner == nullptr || owner->hasKeyboardFocus (false))
        blink.startTimer (blinkIntervalMs);
    else
        blink.stopTimer();
}

bool QVCaretComponent::shouldBeShown() const
{
    return owner == nullptr
        || (owner->hasKeyboardFocus (false) && ! owner->isCurrentlyBlockedByAnotherModalComponent());
}

void QVCaretComponent::blinkNow()
{
    // The field lost the focus without placing its caret again: nothing to blink for.
    if (owner != nullptr && ! owner->hasKeyboardFocus (false))
    {
        setVisible (false);
        blink.stopTimer();
        return;
    }

    setVisible (shouldBeShown() && ! isVisible());
}
