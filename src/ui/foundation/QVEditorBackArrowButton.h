#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The preset editor's back arrow: the image's shape filled with the theme's outline-button
// text colour, fainter while hovered or pressed. It starts with the program's left chevron.
class QVEditorBackArrowButton : public juce::Button
{
public:
    explicit QVEditorBackArrowButton (const juce::String& name = {});

    // Only the image's alpha channel is used. Callers may replace it and repaint.
    juce::Image image;

    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEditorBackArrowButton)
};
