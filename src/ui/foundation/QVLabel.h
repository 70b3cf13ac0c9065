#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's text label: its font comes from the font set by a style number, its font
// height follows the component height (0.6 of it, capped) unless a size is fixed, and it
// can draw its text with an outline and turned by a quarter turn.
class QVLabel : public juce::Label
{
public:
    QVLabel (const juce::String& labelName = {}, const juce::String& labelText = {});

    // 0 regular, 1 light, 2 bold; any other value behaves as 0.
    void setStyle (int newStyle);
    int getStyle() const noexcept  { return style; }

    // Above 0: the font height, and the height rule is off. -1 turns the rule back on.
    void setFixedFontSize (float newSize);
    float getFixedFontSize() const noexcept  { return fixedFontSize; }

    // Applies the style's font (at the fixed size when one is set). The height rule is
    // applied only by the next height change.
    void updateFont();

    // Applies the height rule when the height changed since it was last applied. Layouts
    // that place a label themselves call it after setting its bounds.
    void updateFontSizeForHeight();

    void resized() override;
    void paint (juce::Graphics& g) override;

    // Callers set these directly and repaint.
    juce::Colour outlineColour { 0xff000000 };
    float outlineThickness = 0.0f;       // half width in pixels; 0 or less draws no outline
    float maximumFontHeight = 16.0f;     // cap of the height rule
    int orientation = 0;                 // 0 horizontal, 1 reads bottom to top, 2 reads top to bottom

private:
    int style = 0;
    float lastHeight = 0.0f;
    float fixedFontSize = -1.0f;
    bool fontInitialised = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLabel)
};
