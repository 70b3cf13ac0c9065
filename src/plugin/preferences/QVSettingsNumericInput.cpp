/*
 * Sets up a numeric field that returns to a resting value. setUp stores that value twice, in
 * restValue for double-clicks on the field itself and in the slider for clicks there.
 */
#include "plugin/preferences/QVSettingsNumericInput.h"

void QVSettingsNumericInput::setUp (juce::Component& page, QVNumericInput::Listener& listener, const juce::String& caption,
                                    double minimum, double maximum, int decimals, double restingValue, int textSize)
{
    getLabel().setText (caption, juce::dontSendNotification);
    setNormalisableRange ({ minimum, maximum });
    getSlider().setNumDecimalPlacesToDisplay (decimals);
    restValue = restingValue;
    getSlider().setDoubleClickReturnValue (true, restingValue, juce::ModifierKeys::altModifier);
    setFontSize (textSize);
    addListener (&listener);
    page.addAndMakeVisible (*this);
}

void QVSettingsNumericInput::show (double value)
{
    getSlider().setValue (value, juce::dontSendNotification);
}

void QVSettingsNumericInput::mouseDoubleClick (const juce::MouseEvent&)
{
    // Unlike show, this notifies the slider's listeners, later on the message thread; a slider
    // already at the resting value sends nothing.
    getSlider().setValue (restValue, juce::sendNotificationAsync);
}
