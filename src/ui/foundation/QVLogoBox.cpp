/*
 * Fills its area with translucent black, draws the logo in the middle and runs onClick on a press;
 * painting repeats getLogoArea's 26 by 25 size, so change both together.
 */
#include "ui/foundation/QVLogoBox.h"

#include "ui/foundation/QVWidgetImages.h"

juce::Rectangle<int> QVLogoBox::getLogoArea() const
{
    return { (getWidth() - 26) / 2, (getHeight() - 25) / 2, 26, 25 };
}

void QVLogoBox::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void QVLogoBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x8c000000));
    g.drawImageWithin (QVWidgetImages::logo(), getLogoArea().getX(), getLogoArea().getY(), 26, 25,
                       juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}
