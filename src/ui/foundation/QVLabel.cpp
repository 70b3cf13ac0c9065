/*
 * Shows a label whose font comes from the shared set and whose text can be outlined or turned on
 * its side. Style and fixed size choose the font in updateFont; without a fixed size, resized then
 * scales it to the label's height. paint turns the text into a path, so that the same shape can be
 * rotated, stroked and filled.
 */
#include "ui/foundation/QVLabel.h"

#include "ui/foundation/QVFontSet.h"

QVLabel::QVLabel (const juce::String& labelName, const juce::String& labelText)
    : juce::Label (labelName, labelText)
{
    updateFont();
}

void QVLabel::setStyle (int newStyle)
{
    style = newStyle;
    updateFont();
}

void QVLabel::setFixedFontSize (float newSize)
{
    fixedFontSize = newSize;
    updateFont();
}

void QVLabel::updateFont()
{
    if (auto* fonts = QVFontSet::getInstance())
    {
        // This is a copy, so the changes below leave the shared fonts alone. Any style other than
        // 1 or 2 gives the regular font.
        auto chosen = style == 1 ? fonts->lightFont : (style == 2 ? fonts->boldFont : fonts->regularFont);
        chosen.setUnderline (false);

        if (fixedFontSize > 0.0f)
            chosen.setHeight (fixedFontSize);

        setFont (chosen);
    }

    fontInitialised = true;
}

// A fixed size switches the scaling off. Otherwise the font takes 60 % of the height up to the
// maximum: a label 20 high asks for 12. Remembering the last height avoids setting the font again
// when only the width changes.
void QVLabel::updateFontSizeForHeight()
{
    if (fixedFontSize > 0.0f)
        return;

    const auto height = (float) getHeight();

    if (height == lastHeight)
        return;

    lastHeight = height;
    setFont (getFont().withHeight (juce::jmin (maximumFontHeight, 0.6f * height)));
}

void QVLabel::resized()
{
    if (! fontInitialised)
        updateFont();

    updateFontSizeForHeight();
    juce::Label::resized();
}

void QVLabel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::Label::backgroundColourId));

    // While editing, only background and frame are drawn, because the label's text editor shows
    // the text itself.
    if (isBeingEdited())
    {
        if (isEnabled())
            g.setColour (findColour (juce::Label::outlineColourId).withAlpha (1.0f));

        g.drawRect (getLocalBounds());
        return;
    }

    const auto alpha = isEnabled() ? 1.0f : 0.5f;
    auto& lf = getLookAndFeel();
    const auto labelFont = lf.getLabelFont (*this);
    const auto textColour = findColour (juce::Label::textColourId).withMultipliedAlpha (alpha);
    const auto area = lf.getLabelBorderSize (*this).subtractedFrom (getLocalBounds()).toFloat();
    const auto fontHeight = labelFont.getHeight();

    juce::Path path;
    juce::GlyphArrangement glyphs;

    if (orientation == 0)
    {
        // As many lines are allowed as fit whole, and at least one: an area 50 high with a
        // 14-pixel font gives 3.
        glyphs.addFittedText (labelFont, getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                              getJustificationType(), juce::jmax (1, (int) (area.getHeight() / fontHeight)), 0.0f);
        glyphs.createPath (path);
    }
    else if (orientation == 1 || orientation == 2)
    {
        // Laid out across the label's length, then turned about the centre into place.
        glyphs.addFittedText (labelFont, getText(), area.getY(), area.getX(), area.getHeight(), area.getWidth(),
                              getJustificationType(), juce::jmax (1, (int) (area.getWidth() / fontHeight)), 0.0f);
        glyphs.createPath (path);

        // Turning about the label's centre leaves the text off by half the difference of the
        // sides, which d makes up. With w = 20, h = 100 and orientation 1, the laid-out middle
        // (50, 10) turns to (-30, 10), and d = 40 brings it to the centre (10, 50). Orientation 1
        // reads upwards, 2 downwards.
        const auto w = (float) getWidth(), h = (float) getHeight();
        const auto turn = orientation == 1 ? -juce::MathConstants<float>::halfPi : juce::MathConstants<float>::halfPi;
        const auto d = orientation == 1 ? (h - w) / 2.0f : -(h - w) / 2.0f;
        path.applyTransform (juce::AffineTransform::rotation (turn, w / 2.0f, h / 2.0f).translated (d, d));
    }

    if (outlineThickness > 0.0f)
    {
        g.setColour (outlineColour.withMultipliedAlpha (alpha));
        // A stroke is centred on the glyph edge, so it is twice as wide as the outline wanted. The
        // fill must come afterwards to cover the inner half.
        g.strokePath (path, juce::PathStrokeType (2.0f * outlineThickness, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
    }

    g.setColour (textColour);
    g.fillPath (path);

    g.setColour (findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (getLocalBounds());
}
