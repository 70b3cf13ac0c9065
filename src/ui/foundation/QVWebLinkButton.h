#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A link drawn as text only; the look and feel gives it an underlined regular font.
class QVWebLinkButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override
    {
        getLookAndFeel().drawButtonText (g, *this, isMouseOverButton, isButtonDown);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVWebLinkButton)
};
