#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text button with a white downward chevron on its right, for the menu bars of the
// editor's dialogs. The look-and-feel draws its background; the text is fitted beside the
// chevron and fades to half strength while the button is disabled.
class QVSampleEditorMenuBarButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;
    void colourChanged() override  { repaint(); }

    // The chevron, white on a transparent 100 x 100 canvas; made once.
    static const juce::Image& getChevronImage();
};
