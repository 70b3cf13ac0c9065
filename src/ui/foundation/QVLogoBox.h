#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The program's logo in the main view's header; a press runs onClick.
class QVLogoBox : public juce::Component
{
public:
    QVLogoBox() = default;

    // Set by the owner; nothing happens on a press while it is empty.
    std::function<void()> onClick;

    // Where the logo is drawn: a 26 x 25 area in the middle, the logo shrunk to fit it.
    juce::Rectangle<int> getLogoArea() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLogoBox)
};
