#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The text variant of the performance view's button element: a juce::TextButton that carries
// how opaque the look and feel draws it while it is disabled.
class QVTextButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    // Factor on fill and text opacity while disabled.
    float disabledOpacity = 0.5f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVTextButton)
};
