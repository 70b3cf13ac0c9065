/*
 * Ties a vertical slider to the shared wheel state. Moving the bar sends its value through
 * valueChanged; a change reported by the state only sets a flag, and the regular call to
 * followState then reads the state and moves the bar.
 */
#include "ui/performance/widgets/QVModWheelSlider.h"

#include <juce_audio_utils/juce_audio_utils.h>

QVModWheelSlider::QVModWheelSlider (QVPitchBendModWheelState& wheelState)
    : juce::Slider (juce::Slider::LinearBarVertical, juce::Slider::NoTextBox), state (&wheelState)
{
    setRange (0.0, 1.0);
    setValue (0.0, juce::dontSendNotification);
    setPopupDisplayEnabled (false, false, nullptr);
    // These two colours are looked up once, at construction, whereas paint looks up the background
    // each time.
    setColour (juce::Slider::trackColourId,
               getLookAndFeel().findColour (juce::KeyboardComponentBase::upDownButtonArrowColourId).withAlpha (0.4f));
    setColour (juce::Slider::textBoxOutlineColourId,
               getLookAndFeel().findColour (juce::MidiKeyboardComponent::keySeparatorLineColourId));

    state->addListener (this);
}

QVModWheelSlider::~QVModWheelSlider()
{
    state->removeListener (this);
}

void QVModWheelSlider::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::KeyboardComponentBase::upDownButtonBackgroundColourId));
    juce::Slider::paint (g);
}

void QVModWheelSlider::valueChanged()
{
    state->sendModWheel ((float) getValue());
}

void QVModWheelSlider::modWheelChanged (QVPitchBendModWheelState& changed, int, float)
{
    if (&changed == state)
        dirty = true;
}

bool QVModWheelSlider::followState()
{
    // The flag is cleared before the state is read, so a change arriving in between sets it again
    // and is picked up by the next call.
    if (! dirty.exchange (false))
        return false;

    const auto position = (double) state->getModWheel();

    // The result is true even when the bar already stands there, since it reports the flag and not
    // a movement.
    if (position != getValue())
        setValue (position, juce::sendNotificationAsync);

    return true;
}
