/*
 * Draws an image scaled in proportion and centred inside the padding.
 */
#include "ui/foundation/QVIconButton.h"

void QVIconButton::paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    if (! image.isValid())
        return;

    // Disabled outranks pressed and pressed outranks hovered, so a button held down under the
    // mouse gets 0.5, not 0.75.
    const auto opacity = ! isEnabled() ? 0.4f : isButtonDown ? 0.5f : isMouseOverButton ? 0.75f : 1.0f;

    g.setOpacity (opacity);
    g.drawImageWithin (image, (int) padding, (int) padding,
                       (int) juce::jmax ((float) getWidth() - 2.0f * padding, 0.0f),
                       (int) juce::jmax ((float) getHeight() - 2.0f * padding, 0.0f),
                       juce::RectanglePlacement::centred);
}
