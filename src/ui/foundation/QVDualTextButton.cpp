/*
 * Paints a button with a main and a secondary text in one of two layouts, chosen by the display
 * mode. The setters store a value and ask for a repaint; the layout is worked out afresh from the
 * current size each time paintButton runs. The inspector row borrows its source label, box
 * background and arrow from helpers shared with other editor controls, so it lines up with them.
 */
#include "ui/foundation/QVDualTextButton.h"

#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVFontSet.h"
#include "ui/foundation/QVNumericInput.h"

QVDualTextButton::QVDualTextButton() : juce::Button ({})
{
}

void QVDualTextButton::setDisplayMode (int newMode)           { displayMode = newMode; repaint(); }
void QVDualTextButton::setHasDropDownArrow (bool shouldHave)  { hasDropDownArrow = shouldHave; repaint(); }
// The mixed state hides the secondary text without clearing it, so the stored text shows again
// once the state is switched off.
void QVDualTextButton::setMixed (bool shouldBeMixed)          { isMixed = shouldBeMixed; repaint(); }
void QVDualTextButton::setValueSource (int newSource)         { valueSource = newSource; repaint(); }
void QVDualTextButton::setMainText (const juce::String& newText)       { mainText = newText; repaint(); }
void QVDualTextButton::setSecondaryText (const juce::String& newText)  { secondaryText = newText; repaint(); }

void QVDualTextButton::paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    // A mode other than inspectorRow falls back to the two centred lines.
    if (displayMode == inspectorRow)
        paintInspectorRow (g, isMouseOverButton, isButtonDown);
    else
        paintTwoLines (g, isMouseOverButton, isButtonDown);
}

void QVDualTextButton::paintTwoLines (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    const auto fill = findColour (getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    getLookAndFeel().drawButtonBackground (g, *this, fill, isMouseOverButton, isButtonDown);

    // The font is 60% of the height, up to 16. At a height of 40 that gives 16, and lineHeight
    // below becomes round(9.6) = 10: the main text takes y 6 to 16 and the secondary text y 25 to
    // 35.
    const juce::Font plain (juce::jmin (0.6f * (float) getHeight(), 16.0f));
    const auto bold = plain.boldened();
    g.setColour (findColour (juce::TextButton::textColourOffId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));

    // The text boxes are two pixels narrower than the button, so at this width nothing is left for
    // them. The background has already been drawn.
    if (getWidth() <= 2)
        return;

    const auto lineHeight = juce::roundToInt (0.6f * plain.getHeight());

    g.setFont (bold);
    g.drawFittedText (mainText, 1, getHeight() / 2 - lineHeight - 4, getWidth() - 2, lineHeight, juce::Justification::centred, 2);

    g.setFont (plain);
    g.drawFittedText (secondaryText, 1, getHeight() / 2 + lineHeight / 2, getWidth() - 2, lineHeight, juce::Justification::centred, 2);
}

void QVDualTextButton::paintInspectorRow (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    // The same geometry as the numeric input's inspector row.
    const auto boxWidth = juce::jmin (getWidth() / 2, 132);
    // In a row of 300 x 30 the box is 132 x 24 at (168, 3), and the name gets 300 - 132 - 8 = 160
    // pixels, which leaves a gap of 8 before the box.
    const auto boxHeight = juce::jmin (getHeight(), 24);
    const juce::Rectangle<int> box (getWidth() - boxWidth, (getHeight() - boxHeight) / 2, boxWidth, boxHeight);
    const auto nameWidth = juce::jmax (getWidth() - boxWidth - 8, 0);

    const auto font = QVFontSet::getInstance()->regularFont.withHeight (12.0f);
    g.setFont (font);
    g.setColour (findColour (isEnabled() ? QVThemeColourIds::textSecondary : QVThemeColourIds::textDisabled));
    g.drawText (mainText, 0, 0, nameWidth, getHeight(), juce::Justification::centredLeft, true);

    paintInheritedValueSource (g, *this, { 0, 0, nameWidth, getHeight() }, mainText, font, valueSource);
    paintInspectorFieldBackground (g, *this, box, isMouseOverButton || isButtonDown, valueSource);

    // Disabled wins over the other states; a mixed or inherited value is muted, and only the row's
    // own value gets the primary colour.
    const auto valueColour = ! isEnabled() ? findColour (QVThemeColourIds::textDisabled)
                             : isMixed || valueSource != 0 ? findColour (QVThemeColourIds::textMuted)
                                                           : findColour (QVThemeColourIds::textPrimary);

    // The content is inset by 8 pixels on each side of the box; a box narrower than 16 leaves no
    // width for text.
    auto x = box.getX() + 8;
    auto width = juce::jmax (boxWidth - 16, 0);

    if (hasDropDownArrow)
    {
        int arrowX;

        // A box too narrow for both shows only the arrow, centred.
        if (boxWidth < 26)
        {
            // 26 is the 10-pixel arrow plus both insets. In a box 20 wide the content width is 4,
            // so the arrow starts 3 pixels left of x and sits 5 pixels from either edge.
            arrowX = x + (width - 10) / 2;
            width = 0;
        }
        else
        {
            // The arrow ends at the right inset, and the text gives up 14 pixels: 10 for the arrow
            // and 4 as a gap. A box of 132 has 116 for content, so the text keeps 102.
            arrowX = x + width - 10;
            width = juce::jmax (width - 14, 0);
        }

        drawDropDownArrow (g, findColour (QVThemeColourIds::textSecondary),
                           { (float) arrowX, (float) (box.getY() + (boxHeight - 10) / 2) }, 10.0f);
    }

    g.setFont (font);
    g.setColour (valueColour);
    g.drawText (isMixed ? juce::String ("Mixed") : secondaryText, x, box.getY(), width, boxHeight,
                juce::Justification::centredRight, true);
}
