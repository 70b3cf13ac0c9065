#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The image variant of the performance view's button element: a juce::ImageButton that
// carries how opaque the look and feel draws its image while it is disabled.
class QVImageButton : public juce::ImageButton
{
public:
    using juce::ImageButton::ImageButton;

    // Factor on the image opacity while disabled.
    float disabledOpacity = 0.5f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVImageButton)
};
