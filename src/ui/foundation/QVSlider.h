#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's slider. Owners set the drawing fields directly and repaint; the look and
// feel reads them when it draws.
class QVSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    // Size factor of the rotary drawing's inset and arc thickness.
    float rotaryScale = 1.0f;

    // Opacity of the rotary fill and thumb while disabled.
    float disabledAlpha = 0.5f;

    // The linear fill starts at the far end.
    bool inverted = false;

    // Linear bars: 0 fill from the start, 1 fill from the centre, 2 a line at the value only.
    int trackFillMode = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSlider)
};
