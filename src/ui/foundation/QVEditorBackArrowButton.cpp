/*
 * Paints an image as a stencil: its alpha channel is filled with a theme colour, so the arrow
 * follows the theme without needing a picture for each one.
 */
#include "ui/foundation/QVEditorBackArrowButton.h"

#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVWidgetImages.h"

QVEditorBackArrowButton::QVEditorBackArrowButton (const juce::String& name)
    : juce::Button (name), image (QVWidgetImages::leftChevron())
{
}

void QVEditorBackArrowButton::paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    if (! image.isValid())
        return;

    // Pressed is tested first, because a pressed button is usually hovered as well.
    const auto alpha = isButtonDown ? 0.6f : isMouseOverButton ? 0.8f : 1.0f;
    g.setColour (findColour (QVThemeColourIds::outlineButtonText).withMultipliedAlpha (alpha));
    // The last argument fills the image's alpha with the current colour instead of drawing its
    // pixels. The placement scales the image to the button with its proportions kept.
    g.drawImageWithin (image, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred, true);
}
