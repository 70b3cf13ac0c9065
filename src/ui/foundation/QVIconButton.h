#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An image button of the sample and waveform panels: the image fitted inside a padding,
// dimmed while hovered (75 %), pressed (50 %) or disabled (40 %).
class QVIconButton : public juce::Button
{
public:
    explicit QVIconButton (const juce::String& name = {}) : juce::Button (name) {}

    // Callers set these directly and repaint. Nothing is drawn without an image.
    juce::Image image;
    float padding = 2.0f;

    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVIconButton)
};
