/*
 * Paints the button in three layers: the look-and-feel's background, the caption, then a chevron
 * scaled down from one image that is drawn on first use and shared by every button. The caption
 * gets only the width that the two indents and the 18 pixel chevron leave over.
 */
#include "editor/QVSampleEditorMenuBarButton.h"

const juce::Image& QVSampleEditorMenuBarButton::getChevronImage()
{
    static const juce::Image chevron = []
    {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        juce::Path path;
        path.startNewSubPath (22.0f, 36.0f);
        path.lineTo (50.0f, 64.0f);
        path.lineTo (78.0f, 36.0f);
        g.setColour (juce::Colours::white);
        g.strokePath (path, juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return image;
    }();

    return chevron;
}

void QVSampleEditorMenuBarButton::paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    auto& lf = getLookAndFeel();
    const auto background = findColour (getToggleState() ? buttonOnColourId : buttonColourId);
    lf.drawButtonBackground (g, *this, background, isMouseOverButton, isButtonDown);

    const auto font = lf.getTextButtonFont (*this, getHeight());
    const auto width = getWidth(), height = getHeight();
    const auto yIndent = juce::jmin (4, juce::roundToInt ((float) height * 0.3f));
    const auto cornerSize = juce::jmin (width, height) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    // A side joined to a neighbouring button gets the smaller indent. At 100 x 24 the corner size
    // is 12, so a free side takes 2 + 12 / 2 = 8 and a joined one 2 + 12 / 4 = 5, unless the
    // scaled font height is less.
    const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (isConnectedOnRight() ? 4 : 2));
    const auto textWidth = width - leftIndent - rightIndent - 18;

    if (textWidth > 0)
    {
        g.setFont (font);
        g.setColour (findColour (getToggleState() ? textColourOnId : textColourOffId)
                         .withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
        g.drawFittedText (getButtonText(), leftIndent, yIndent, textWidth, height - yIndent * 2,
                          juce::Justification::centred, 2);
    }

    // The x position equals the width less the right indent and 18, so the chevron keeps its place
    // even when textWidth is negative and no caption is drawn.
    g.drawImageWithin (getChevronImage(), leftIndent + textWidth, (height - 18) / 2, 18, 18,
                       juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}
