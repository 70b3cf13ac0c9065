#pragma once

#include "ui/foundation/QVNumericInput.h"

// A value field of the velocity and MPE pages: a double-click on it, or an Alt-click on its
// value, returns it to its own resting value (127 for an upper velocity, 1 for a maximum),
// which the general field knows only as 0. Message thread only.
class QVSettingsNumericInput : public QVNumericInput
{
public:
    QVSettingsNumericInput() = default;

    // Captions the field, gives it a continuous range, the decimals shown, the resting value
    // and the caption size, lets the listener hear it and adds it to the page.
    void setUp (juce::Component& page, QVNumericInput::Listener& listener, const juce::String& caption,
                double minimum, double maximum, int decimals, double restingValue, int textSize);

    // Shows the value without telling the listeners.
    void show (double value);

    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    double restValue = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSettingsNumericInput)
};
