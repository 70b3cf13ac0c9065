/*
 * Sets the button's grey palette and paints it in three layers: background, text, outline. The
 * current look draws the first two.
 */
#include "ui/foundation/QVOutlineButton.h"

QVOutlineButton::QVOutlineButton (const juce::String& buttonText) : juce::TextButton (buttonText)
{
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xff555555));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xff808080));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd3d3d3));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xffffffff));
    setColour (outlineColourId, juce::Colour (0xff808080));
}

void QVOutlineButton::paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    auto& look = getLookAndFeel();
    // The toggle state alone picks the fill; hover and press are passed on to the look.
    const auto fill = findColour (getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);

    look.drawButtonBackground (g, *this, fill, isMouseOverButton, isButtonDown);
    look.drawButtonText (g, *this, isMouseOverButton, isButtonDown);

    // Drawn last so the background cannot cover it.
    g.setColour (findColour (outlineColourId));
    g.drawRect (getLocalBounds(), 1);
}
