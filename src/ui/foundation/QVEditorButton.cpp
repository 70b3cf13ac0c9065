/*
 * Measures and paints a flat button whose content is an optional icon, a text and an optional
 * drop-down arrow, in that order from the left. getIdealWidth and paintButton add up the same
 * pieces using the same font, displayed text and spacing constants, so a change to the layout has
 * to be made in both. Icons are vector paths built by number in a fixed box and scaled when drawn.
 * The public fields are read afresh on each call; setting one does not repaint the button or
 * resize it.
 */
#include "ui/foundation/QVEditorButton.h"

#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVFontSet.h"

namespace
{
    struct Icon
    {
        juce::Path path;
        bool filled = false;
    };

    // The icons are drawn in a 24 x 24 box.
    Icon makeIcon (int icon)
    {
        Icon result;
        auto& p = result.path;
        constexpr auto pi = juce::MathConstants<float>::pi;

        // Each call starts a new sub-path at its first point, so several calls make separate
        // strokes. An arc or line added afterwards continues from the last point.
        const auto polyline = [&p] (std::initializer_list<juce::Point<float>> points)
        {
            auto first = true;

            for (auto point : points)
            {
                if (first)
                    p.startNewSubPath (point);
                else
                    p.lineTo (point);

                first = false;
            }
        };

        switch (icon)
        {
            case 1:  polyline ({ { 15, 6 }, { 9, 12 }, { 15, 18 } }); break;
            case 2:  polyline ({ { 9, 6 }, { 15, 12 }, { 9, 18 } }); break;
            case 3:  polyline ({ { 5, 9 }, { 12, 16 }, { 19, 9 } }); break;
            case 4:
                polyline ({ { 9, 14 }, { 4, 9 }, { 9, 4 } });
                polyline ({ { 4, 9 }, { 14, 9 } });
                // The shaft above ends at (14, 9), the top of this circle. Angles run clockwise
                // from the top, so 0 to pi bends round the right side to (14, 21), and the line
                // then closes the hook's foot leftwards.
                p.addCentredArc (14, 15, 6, 6, 0, 0, pi, false);
                p.lineTo (11, 21);
                break;
            case 5:
                polyline ({ { 15, 14 }, { 20, 9 }, { 15, 4 } });
                polyline ({ { 20, 9 }, { 10, 9 } });
                // The mirror image of undo: the negative end angle takes the arc round the left
                // side, from (10, 9) to (10, 21).
                p.addCentredArc (10, 15, 6, 6, 0, 0, -pi, false);
                p.lineTo (13, 21);
                break;
            case 6:
                polyline ({ { 12, 5 }, { 12, 19 } });
                polyline ({ { 5, 12 }, { 19, 12 } });
                break;
            case 7:  polyline ({ { 5, 12 }, { 19, 12 } }); break;
            case 8:
                p.addEllipse (3.2f, 10.2f, 3.6f, 3.6f);
                p.addEllipse (10.2f, 10.2f, 3.6f, 3.6f);
                p.addEllipse (17.2f, 10.2f, 3.6f, 3.6f);
                result.filled = true;
                break;
            case 9:
                p.addTriangle (7, 4, 20, 12, 7, 20);
                result.filled = true;
                break;
            case 10:
                p.addRectangle (6, 6, 12, 12);
                result.filled = true;
                break;
            case 11:
                p.addEllipse (3, 3, 18, 18);
                polyline ({ { 8, 12 }, { 11, 15 }, { 16, 9 } });
                break;
            case 12:
                polyline ({ { 8, 3 }, { 8, 10 } });
                // Goes from the left (1.5 pi) down to the right (0.5 pi) through the bottom,
                // joining the two prongs in a U. Its lowest point is (12, 14), where the stem
                // below starts.
                p.addCentredArc (12, 10, 4, 4, 0, 1.5f * pi, 0.5f * pi, false);
                p.lineTo (16, 3);
                polyline ({ { 12, 14 }, { 12, 21 } });
                break;
            default: break;
        }

        return result;
    }

    // Draws the icon's 24 x 24 box scaled to fit the square, centred; strokes are 2 box
    // units wide, so they scale with the icon.
    void drawIcon (juce::Graphics& g, int icon, juce::Rectangle<float> square)
    {
        const auto shape = makeIcon (icon);

        if (shape.path.isEmpty())
            return;

        // A 16-pixel square scales the box by 16 / 24, so a stroke of 2 units comes out about 1.33
        // pixels thick.
        const auto toSquare = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                  .getTransformToFit ({ 0.0f, 0.0f, 24.0f, 24.0f }, square);

        if (shape.filled)
        {
            g.fillPath (shape.path, toSquare);
            return;
        }

        // The outline of the stroke is made in box units first and scaled with the fill, which is
        // what keeps line thickness in proportion.
        juce::Path stroked;
        juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroked, shape.path);
        g.fillPath (stroked, toSquare);
    }

    // Both the measuring and the painting code use these two. arrowRoom is a 4-pixel gap plus the
    // 10-pixel arrow, matching the offsets at the end of paintButton.
    constexpr float iconGap = 4.0f;
    constexpr float arrowRoom = 14.0f;
}

// Here the path is scaled before it is stroked, so the line stays 1.5 thick at every size, unlike
// the icons. At size 10 the chevron's points run from about 2.1 to 7.9 across, counted from
// position.
void drawDropDownArrow (juce::Graphics& g, juce::Colour colour, juce::Point<float> position, float size)
{
    juce::Path chevron;
    chevron.startNewSubPath (5, 9);
    chevron.lineTo (12, 16);
    chevron.lineTo (19, 9);

    chevron.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                .getTransformToFit ({ 0.0f, 0.0f, 24.0f, 24.0f }, { position.x, position.y, size, size }));

    g.setColour (colour);
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

QVEditorButton::QVEditorButton (const juce::String& buttonText, int styleToUse, int iconToUse)
    : juce::Button (buttonText), style (styleToUse), icon (iconToUse)
{
    setButtonText (buttonText);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Font QVEditorButton::getTextFont() const
{
    auto* fonts = QVFontSet::getInstance();

    // Styles 4 to 7 have a fixed 13-high bold font and return here, so fontHeight and tightKerning
    // do not touch them.
    if (style >= 4 && style <= 7)
        return fonts != nullptr ? fonts->boldFont.withHeight (13.0f) : juce::Font (13.0f, juce::Font::bold);

    // Of the remaining styles only 3 uses the regular face. Without a font set a plain JUCE font
    // of the same height stands in.
    auto font = fonts == nullptr ? juce::Font (fontHeight)
                                 : (style == 3 ? fonts->regularFont : fonts->boldFont).withHeight (fontHeight);

    if (tightKerning)
        font.setExtraKerningFactor (0.04f);

    return font;
}

juce::String QVEditorButton::getDisplayedText() const
{
    // Capitals change the text's width, so measuring has to use this string and not the button's
    // raw text.
    return (style >= 4 && style <= 7) ? getButtonText().toUpperCase() : getButtonText();
}

// Adds up the content, then the padding. With the default padding, a 16-pixel icon and text 50
// wide give 16 + 4 + 50 = 70, plus 24 for the sides, less 4, which is 90; a drop-down arrow makes
// it 104.
int QVEditorButton::getIdealWidth() const
{
    const auto shown = getDisplayedText();
    const auto textWidth = shown.isEmpty() ? 0 : juce::roundToInt (getTextFont().getStringWidthFloat (shown));

    auto base = textWidth;

    if (icon != 0)
    {
        base = iconSize;

        if (shown.isNotEmpty())
            base = iconSize + (iconSize > 0 ? (int) iconGap : 0) + textWidth;
    }

    if (hasDropDownArrow)
        base += (int) arrowRoom;

    // Without text the default padding is 8 per side instead of 12, so a button with just a
    // 16-pixel icon comes out 32 wide.
    if (padding < 0 && shown.isEmpty())
        return base + 16;

    // An explicit padding counts once per side. The 4 is taken off only when icon and text are
    // both there.
    const auto sides = padding < 0 ? 24 : 2 * padding;
    return base + sides - ((icon != 0 && shown.isNotEmpty()) ? 4 : 0);
}

// Picks the colours in stages, each able to override the one before: style and hover, then
// toggled, then pressed, then disabled. The fill, frame and content are drawn afterwards in that
// order, so the frame lies over the fill.
void QVEditorButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    using namespace QVThemeColourIds;
    const auto c = [this] (int id) { return findColour (id); };

    // Fully transparent defaults: a style that sets no background shows whatever lies behind the
    // button until it is hovered, pressed or toggled.
    auto background = juce::Colour (0x00000000);
    auto textColour = c (textPrimary);
    auto outlineColour = juce::Colour (0x00000000);
    const auto overOrDown = over || down;

    switch (style)
    {
        case 0:
            background = c (overOrDown ? controlBackgroundHover : controlBackground);
            break;
        case 1:
            if (overOrDown) background = c (controlBackground);
            outlineColour = c (outline);
            break;
        case 2:
            background = c (accent);
            if (over) background = background.brighter (0.08f);
            textColour = c (textOnAccent);
            break;
        case 3:
            textColour = c (textSecondary);
            if (overOrDown) { background = c (controlBackground); textColour = c (textPrimary); }
            break;
        case 4:
        case 6:
            textColour = c (style == 4 ? outlineButtonText : modalOutlineButtonText);
            // The hover tint is the text colour at 8% alpha, so it follows the theme without a
            // colour of its own.
            if (overOrDown) background = textColour.withAlpha (0.08f);
            outlineColour = c (style == 4 ? outlineButtonOutline : modalOutlineButtonOutline);
            break;
        case 5:
        case 7:
            background = c (style == 5 ? primaryButtonBackground : modalPrimaryButtonBackground);
            if (over) background = background.brighter (0.08f);
            textColour = c (style == 5 ? primaryButtonText : modalPrimaryButtonText);
            break;
        default:
            break;
    }

    // A toggled button takes the selection colours in place of its hover fill. Styles 2 and 4 to 7
    // look the same whether toggled or not.
    if (getToggleState() && (style == 0 || style == 1 || style == 3 || style > 7))
    {
        background = c (selectionBackground);
        textColour = c (selectionText);
    }

    // Darkening keeps the alpha, so a fully transparent background stays invisible.
    if (down)
        background = background.darker (0.1f);

    const auto framedStyle = style >= 4 && style <= 7;
    auto alpha = 1.0f;

    if (! isEnabled())
    {
        // Styles 4 to 7 fade fill, frame and text alike to 40%. The others swap only the text
        // colour, and as this comes after the toggle step, a disabled button that is toggled on
        // keeps its selection fill.
        if (framedStyle)
        {
            textColour = textColour.withMultipliedAlpha (0.4f);
            alpha = 0.4f;
        }
        else
        {
            textColour = c (textDisabled);
        }
    }

    g.setColour (background.withMultipliedAlpha (alpha));
    g.fillRect (getLocalBounds());

    if (style == 1 || style == 4 || style == 6)
    {
        g.setColour (outlineColour.withMultipliedAlpha (alpha));
        g.drawRect (getLocalBounds(), 1);
    }

    const auto font = getTextFont();
    const auto displayed = getDisplayedText();
    const auto textWidth = displayed.isEmpty() ? 0.0f : font.getStringWidthFloat (displayed);

    auto content = textWidth;

    if (icon != 0)
        content += displayed.isEmpty() ? (float) iconSize : (float) iconSize + iconGap;

    if (hasDropDownArrow)
        content += arrowRoom;

    // Centres the content but never starts it left of 4. Content 70 wide in a button of 100 starts
    // at 15; in a button of 60 the sum gives -5, so it starts at 4 and runs over on the right.
    auto x = juce::jmax (4.0f, ((float) getWidth() - content) / 2.0f);
    const auto centreY = (float) getHeight() / 2.0f;

    if (icon != 0)
    {
        g.setColour (textColour);
        drawIcon (g, icon, { x, centreY - (float) iconSize / 2.0f, (float) iconSize, (float) iconSize });
        x += (float) iconSize + (displayed.isEmpty() ? 0.0f : iconGap);
    }

    if (displayed.isNotEmpty())
    {
        g.setColour (textColour);
        g.setFont (font);
        // The box is 2 pixels wider than the measured text, as slack for the last glyph; x moves
        // on by the measured width alone, so the arrow's place is not affected.
        g.drawText (displayed, juce::Rectangle<float> (x, 0.0f, textWidth + 2.0f, (float) getHeight()),
                    juce::Justification::centredLeft, false);
        x += textWidth;
    }

    if (hasDropDownArrow)
        drawDropDownArrow (g, textColour, { x + 4.0f, centreY - 5.0f }, 10.0f);
}
