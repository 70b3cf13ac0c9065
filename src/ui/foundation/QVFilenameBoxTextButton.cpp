/*
 * Draws the name and star and sorts star clicks from button clicks. Painting and clicking are
 * linked through starBounds: paintButton records where the star was drawn, and mouseUp tests the
 * release point against it.
 */
#include "ui/foundation/QVFilenameBoxTextButton.h"

#include "ui/foundation/QVFontSet.h"
#include "ui/foundation/QVWidgetImages.h"

// The 20 is the text area's left inset. Text starting at 60 leaves a gap of 40 and puts the star
// at 5 + 35 / 2 = 22.5; text starting at 22 leaves 2, so the star stays at 5.
float QVFilenameBoxTextButton::starXForTextLeft (float textLeft)
{
    const auto gap = textLeft - 20.0f;
    return gap > 5.0f ? 5.0f + (gap - 5.0f) / 2.0f : 5.0f;
}

void QVFilenameBoxTextButton::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown() && e.mods.isLeftButtonDown() && starBounds.contains (e.position))
    {
        // The press belongs to the star: the name is not clicked (that opens the preset menu).
        listeners.call ([] (Listener& l) { l.starClicked(); });
        // The base class's mouseUp is skipped, so the pressed state must be cleared here or the
        // button would go on looking held down.
        setState (isMouseOver() ? buttonOver : buttonNormal);
        return;
    }

    juce::TextButton::mouseUp (e);
}

void QVFilenameBoxTextButton::paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    const auto fill = findColour (getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    getLookAndFeel().drawButtonBackground (g, *this, fill, isMouseOverButton, isButtonDown);

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (QVFontSet::getInstance()->regularFont.withHeight (15.0f), getButtonText(), 20.0f, 10.0f,
                        (float) juce::jmax (getWidth() - 40, 0), (float) juce::jmax (getHeight() - 20, 0),
                        juce::Justification::centred, 2, 1.0f);

    g.setColour (juce::Colours::white);
    glyphs.draw (g);

    if (! starVisible)
    {
        // An empty rectangle contains no point, so clicks then reach the button.
        starBounds = {};
        return;
    }

    // Without glyphs there is nothing to measure; 0 puts the star at its minimum of 5.
    const auto textLeft = glyphs.getNumGlyphs() > 0 ? glyphs.getBoundingBox (0, -1, true).getX() : 0.0f;
    starBounds = { starXForTextLeft (textLeft), ((float) getHeight() - starSize) / 2.0f, starSize, starSize };

    const auto star = starFilled ? QVWidgetImages::filledStar() : QVWidgetImages::outlinedStar();
    g.drawImageWithin (star, (int) starBounds.getX(), (int) starBounds.getY(), (int) starSize, (int) starSize,
                       juce::RectanglePlacement::centred);
}
