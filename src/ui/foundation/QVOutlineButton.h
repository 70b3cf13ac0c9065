#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text button in greys with a one-pixel outline in every state: white, light grey when
// toggled on, grey text (dark grey when on). The library browser and the editor panels use it.
class QVOutlineButton : public juce::TextButton
{
public:
    enum ColourIds
    {
        outlineColourId = 0x2000100
    };

    explicit QVOutlineButton (const juce::String& buttonText = {});

    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVOutlineButton)
};
