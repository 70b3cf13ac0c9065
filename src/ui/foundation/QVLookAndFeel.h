#pragma once

#include "ui/foundation/QVEditorTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The program's look: JUCE's V4 look with the program's fonts, colours and flat drawing of
// buttons, combo boxes, popup menus, sliders, tooltips, tab bars and image buttons. One
// shared instance is the desktop's default look while a player window is open; the preset
// editor's look and the options menu's sized look derive from it. Message thread only.
class QVLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QVLookAndFeel();
    ~QVLookAndFeel() override = default;

    // Publishes the theme's 54 colours as the program's colour ids 0x3001000 + index.
    void setThemeColours (const QVEditorTheme& theme);

    // The system's face for a font named by family (the default sans-serif one included),
    // with the program's fallback for the characters it lacks (QVFontSet::withFallback).
    // While this look is the desktop's default, every font found by name goes through here.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    // A caret that blinks only while its text field has the keyboard focus.
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item& item, const juce::PopupMenu::Options&) override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;

protected:
    // Draws a combo box's text-when-nothing-selected in the given font.
    void drawNothingSelectedText (juce::Graphics&, juce::ComboBox&, juce::Label&, const juce::Font& font);

    // The tooltip frame and text, in the given text colour.
    void drawTooltipWithTextColour (juce::Graphics&, const juce::String& text, int width, int height, juce::Colour textColour);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLookAndFeel)
};

// Tooltip text laid out centred, wrapped by word with balanced line lengths at most 400
// pixels wide, in the default typeface at height 13 and the given colour.
juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);
