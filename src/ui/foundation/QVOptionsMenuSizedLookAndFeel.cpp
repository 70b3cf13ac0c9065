/*
 * Routes the menu font, the combo box font, the label and the empty-selection text through one
 * sizedFont(), so they cannot differ in size.
 */
#include "ui/foundation/QVOptionsMenuSizedLookAndFeel.h"

#include "ui/foundation/QVFontSet.h"

juce::Font QVOptionsMenuSizedLookAndFeel::sizedFont() const
{
    if (auto* fonts = QVFontSet::getInstance())
        return fonts->boldFont.withHeight (textSize);

    // Without a font set, the default bold font keeps the same size.
    return juce::Font (textSize, juce::Font::bold);
}

juce::Font QVOptionsMenuSizedLookAndFeel::getPopupMenuFont()
{
    return sizedFont();
}

juce::Font QVOptionsMenuSizedLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return sizedFont();
}

void QVOptionsMenuSizedLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // A box of 100 x 24 gives a label of 99 x 22.
    label.setBounds (1, 1, box.getWidth() - 1, box.getHeight() - 2);
    label.setFont (sizedFont());
}

void QVOptionsMenuSizedLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    drawNothingSelectedText (g, box, label, sizedFont());
}
