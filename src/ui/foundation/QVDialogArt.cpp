/*
 * Draws the dialogs' pictures into in-memory images and applies the shared look to close buttons
 * and titles. The picture functions build a new image on each call and keep nothing, so a caller
 * owns what it gets. The two marks take the bold typeface from the font set and pass a null
 * typeface on when there is no set.
 */
#include "ui/foundation/QVDialogArt.h"

#include "ui/foundation/QVFontSet.h"
#include "ui/foundation/QVLabel.h"

namespace QVDialogArt
{
    juce::Image createCloseIcon()
    {
        // The last argument clears the image, which keeps the area around the cross transparent.
        juce::Image image (juce::Image::ARGB, 46, 36, true);
        juce::Graphics g (image);

        // A 14-pixel cross in the middle, thick enough to read on the light dialogs.
        juce::Path cross;
        // The strokes run from 16 to 30 across and 11 to 25 down, so they cross at (23, 18), the
        // centre of the 46 x 36 image.
        cross.startNewSubPath (16.0f, 11.0f);
        cross.lineTo (30.0f, 25.0f);
        cross.startNewSubPath (30.0f, 11.0f);
        cross.lineTo (16.0f, 25.0f);

        g.setColour (juce::Colour (0xe61a1a1a));
        g.strokePath (cross, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return image;
    }

    juce::Image createWordMark()
    {
        juce::Image image (juce::Image::ARGB, 1489, 226, true);
        juce::Graphics g (image);

        const auto* fonts = QVFontSet::getInstance();
        g.setFont (makeFontWithHeight (fonts != nullptr ? fonts->boldTypeface : nullptr, 190.0f));
        g.setColour (juce::Colour (0xff1a1a1a));
        // The name stays on one line and may be squeezed to half its width before it is cut short.
        g.drawFittedText ("QUORVANTELISK", image.getBounds(), juce::Justification::centred, 1, 0.5f);
        return image;
    }

    std::unique_ptr<juce::Drawable> createSmallMark()
    {
        // The inner block ends the Graphics object's life before the image is handed to the
        // drawable, so drawing has finished by then.
        juce::Image image (juce::Image::ARGB, 60, 57, true);

        {
            juce::Graphics g (image);
            g.setColour (juce::Colour (0xff2f86a6));
            g.fillRoundedRectangle (image.getBounds().toFloat(), 12.0f);

            const auto* fonts = QVFontSet::getInstance();
            g.setFont (makeFontWithHeight (fonts != nullptr ? fonts->boldTypeface : nullptr, 44.0f));
            g.setColour (juce::Colours::white);
            g.drawText ("Q", image.getBounds(), juce::Justification::centred, false);
        }

        auto drawable = std::make_unique<juce::DrawableImage>();
        drawable->setImage (image);
        return drawable;
    }

    void makeCloseButton (juce::ImageButton& button)
    {
        const auto icon = createCloseIcon();
        // The first flag leaves the button's size alone, so the bounds set by its owner stand; the
        // next two scale the icon to those bounds and keep its proportions. The transparent
        // overlays add no tint.
        button.setImages (false, true, true,
                          icon, 1.0f, juce::Colours::transparentBlack,
                          icon, 1.0f, juce::Colours::transparentBlack,
                          icon, 1.0f, juce::Colours::transparentBlack);
    }

    void styleTitle (QVLabel& title, float fontHeight)
    {
        title.setStyle (2);
        title.setFixedFontSize (fontHeight);
        title.setJustificationType (juce::Justification::centred);
        // The same colour as the close icon's cross, so change both together.
        title.setColour (juce::Label::textColourId, juce::Colour (0xe61a1a1a));
    }
}
