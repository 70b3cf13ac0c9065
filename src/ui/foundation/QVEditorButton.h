#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The flat push button of the dialogs, the preset editor and its tool panels. It paints
// itself in one of eight colour styles (theme colours read through findColour), with an
// optional built-in vector icon and drop-down arrow, and tells its container how wide it
// wants to be.
//
// Styles: 0 control, 1 outlined, 2 accent, 3 quiet, 4 outline button, 5 primary button,
// 6 outline button in a dialog, 7 primary button in a dialog.
// Icons: 0 none, 1 chevron left, 2 chevron right, 3 chevron down, 4 undo, 5 redo, 6 plus,
// 7 minus, 8 three dots, 9 play, 10 stop, 11 circled check, 12 tuning fork.
class QVEditorButton : public juce::Button
{
public:
    QVEditorButton (const juce::String& text, int style = 0, int icon = 0);

    // The width the button's content needs plus its padding, in pixels.
    int getIdealWidth() const;

    // The font the button's text is drawn in, and the text as drawn (styles 4 to 7 write it
    // in capitals).
    juce::Font getTextFont() const;
    juce::String getDisplayedText() const;

    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

    // Callers set these directly.
    int style = 0;
    int icon = 0;
    bool hasDropDownArrow = false;
    bool tightKerning = false;   // styles 0 to 3 only
    float fontHeight = 12.0f;    // styles 0 to 3
    int iconSize = 16;
    int padding = -1;            // per side for the ideal width; -1 is the default

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEditorButton)
};

// A small downward chevron in the given colour, fitted into the square at position.
void drawDropDownArrow (juce::Graphics& g, juce::Colour colour, juce::Point<float> position, float size);
