/*
 * Draws buttons, popup menus, combo boxes, sliders, tooltips and tabs in a flat style with square
 * fills. The constructor fills the colour table, and the draw methods read it back with
 * findColour, mostly through the widget, so a colour set on one widget wins over the table. Text
 * takes its faces from the shared QVFontSet, often at a height worked out from the widget's size.
 * Where a widget turns out to be one of the program's own classes, a dynamic_cast gives access to
 * its extra settings; a plain JUCE widget gets fixed defaults instead.
 */
#include "ui/foundation/QVLookAndFeel.h"

#include "ui/foundation/QVCaretComponent.h"
#include "ui/foundation/QVFontSet.h"
#include "ui/foundation/QVImageButton.h"
#include "ui/foundation/QVSlider.h"
#include "ui/foundation/QVTextButton.h"
#include "ui/foundation/QVWebLinkButton.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
    // The player's widgets fill their background with this.
    const juce::Colour playerWidgetFill (0x8c000000);

    // The player's dialogs: a translucent grey fill without outline, white text and buttons,
    // a lighter dim behind them and no shadow.
    void applyPlayerDialogColours (juce::LookAndFeel& look)
    {
        look.setColour (QVThemeColourIds::modalBackground, juce::Colour (0xff555555).withAlpha (0.95f));
        look.setColour (QVThemeColourIds::modalOutline, juce::Colour (0x00000000));
        look.setColour (QVThemeColourIds::modalText, juce::Colour (0xffffffff));
        look.setColour (QVThemeColourIds::modalOutlineButtonOutline, juce::Colours::white.withAlpha (0.6f));
        look.setColour (QVThemeColourIds::modalOutlineButtonText, juce::Colour (0xffffffff));
        look.setColour (QVThemeColourIds::modalPrimaryButtonBackground, juce::Colour (0xffffffff));
        look.setColour (QVThemeColourIds::modalPrimaryButtonText, juce::Colour (0xff000000));
        look.setColour (QVThemeColourIds::modalDim, juce::Colours::black.withAlpha (0.5f));
        look.setColour (QVThemeColourIds::modalShadow, juce::Colour (0x00000000));
    }

    const QVFontSet& fonts()
    {
        // Only a call from inside the set's own construction gets null, and no look-and-feel
        // is made there.
        auto* set = QVFontSet::getInstance();
        jassert (set != nullptr);
        return *set;
    }

    // Works on a copy, so the font kept in the shared set retains its own height.
    juce::Font fontWithHeight (const juce::Font& font, float height)
    {
        return font.withHeight (height);
    }

    // Gives the factor that a disabled button's colours are multiplied by. The background and the
    // text both ask here, so the two fade by the same amount.
    float disabledAlphaOf (const juce::Button& button)
    {
        if (auto* textButton = dynamic_cast<const QVTextButton*> (&button))
            return textButton->disabledOpacity;

        return 0.5f;
    }

    // Text takes 0.6 of the component's height, capped at 16: a 20 pixel button gets 12, and from
    // 27 pixels upwards (0.6 * 27 = 16.2) the height stays at 16. Buttons and combo boxes share
    // this rule, so they match when placed side by side at one height.
    float buttonTextHeight (int componentHeight)
    {
        return juce::jmin (16.0f, 0.6f * (float) componentHeight);
    }

    // Multiplies the alpha rather than replacing it, so a colour that is already translucent keeps
    // its proportion: alpha 0.8 with a factor of 0.5 becomes 0.4.
    juce::Colour enabledOr (juce::Colour colour, bool enabled, float disabledAlpha)
    {
        return colour.withMultipliedAlpha (enabled ? 1.0f : disabledAlpha);
    }
}

// Builds the finished layout without drawing it, so its size can be read before there is anything
// to paint on. Measuring and drawing must both go through here, or the wrapped text would no
// longer match the size it was measured at.
juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour)
{
    constexpr float tooltipFontHeight = 13.0f;
    constexpr float maximumTooltipWidth = 400.0f;

    // No face of the default family is called "plain": the family's regular face is used.
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, juce::Font (juce::Font::getDefaultSansSerifFontName(), "plain", tooltipFontHeight), colour);

    juce::TextLayout layout;
    // The 400 is an upper limit. Balancing tries narrower widths when the text wraps, so that a
    // long tip does not end in a line with one stray word.
    layout.createLayoutWithBalancedLineLengths (s, maximumTooltipWidth);
    return layout;
}

// Fills the colour table once; ids that are not set here keep the value given by the base class.
QVLookAndFeel::QVLookAndFeel()
{
    // Text in the default font is drawn in DejaVu Sans wherever the machine has it, so it
    // does not depend on which other fonts are installed.
    setDefaultSansSerifTypefaceName ("DejaVu Sans");

    setColour (juce::TextButton::buttonColourId, playerWidgetFill);
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xffe3e3e3));
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xffb2b2b2));
    // A transparent thumb means that sliders show just their track or arc, unless a slider sets a
    // thumb colour of its own. The thumbs are still drawn, so setting that colour is enough to
    // make one appear.
    setColour (juce::Slider::thumbColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff808080));
    setColour (juce::ComboBox::backgroundColourId, playerWidgetFill);
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::KeyboardComponentBase::upDownButtonBackgroundColourId, juce::Colour (0xffd9d9d9));
    // darker() leaves this fill as it is, since black cannot get darker and the alpha is kept.
    // brighter() lifts it to a dark grey, and that difference is what makes the highlighted row
    // visible.
    setColour (juce::PopupMenu::backgroundColourId, playerWidgetFill.darker());
    setColour (juce::PopupMenu::highlightedBackgroundColourId, playerWidgetFill.brighter());
    setColour (juce::ListBox::backgroundColourId, playerWidgetFill);

    setThemeColours (QVEditorTheme::dark());
    // Has to follow setThemeColours, so that the player's dialog colours win wherever both write
    // the same id. A later call of setThemeColours does not apply them again.
    applyPlayerDialogColours (*this);
}

// The caller takes ownership of the new caret.
juce::CaretComponent* QVLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    return new QVCaretComponent (keyFocusOwner);
}

// The base class picks the face and the font set then wraps it with its fallback. A lookup made
// while the set is still being built gets a null set, and the base class's face goes back
// unchanged; calling fonts() here instead would trip its assertion.
juce::Typeface::Ptr QVLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    auto face = juce::LookAndFeel_V4::getTypefaceForFont (font);

    if (auto* set = QVFontSet::getInstance())
        return set->withFallback (face);

    return face;
}

// Colour i of the theme goes to the id first + i, so the order of the theme's array and the order
// of the ids must stay the same. A colour inserted in just one of them shifts those behind it.
// Nothing is repainted here; widgets pick the colours up the next time they paint.
void QVLookAndFeel::setThemeColours (const QVEditorTheme& theme)
{
    for (int i = 0; i < QVEditorTheme::numColours; ++i)
        setColour (QVThemeColourIds::first + i, theme.colours[(size_t) i]);
}

//==============================================================================
void QVLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Keyboard focus shows as a stronger saturation, which is visible in coloured fills alone, as
    // black and greys have a saturation of 0. Focus inside a child component counts too.
    auto colour = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                                  .withMultipliedAlpha (button.isEnabled() ? 1.0f : disabledAlphaOf (button));

    // The pressed state is tested first because a pressed button is normally under the mouse as
    // well, and the stronger change has to win. contrasting() moves dark fills towards white and
    // light ones towards black, so the feedback works on both.
    if (shouldDrawButtonAsDown)
        colour = colour.contrasting (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.contrasting (0.05f);

    g.setColour (colour);
    g.fillRect (button.getLocalBounds().toFloat());
}

// Web links get the regular face with an underline, other text buttons the bold face.
// drawButtonText takes its font from here as well, so a change to the rule reaches the drawn text.
juce::Font QVLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const auto height = buttonTextHeight (buttonHeight);

    if (dynamic_cast<QVWebLinkButton*> (&button) != nullptr)
    {
        auto font = fontWithHeight (fonts().regularFont, height);
        font.setUnderline (true);
        return font;
    }

    return fontWithHeight (fonts().boldFont, height);
}

void QVLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);

    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour (enabledOr (button.findColour (colourId), button.isEnabled(), disabledAlphaOf (button)));

    // Indents shrink with the button so that small ones keep room for text. An 80 x 24 button has
    // a 14.4 font, so fontHeight is 9, cornerSize 12 and yIndent 4. Each free side is indented by
    // min (9, 2 + 12 / 2) = 8, which leaves 64 x 16 for the text. A side connected to a neighbour
    // gets min (9, 2 + 12 / 4) = 5.
    const auto height = button.getHeight();
    const auto yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const auto cornerSize = juce::jmin (height, button.getWidth()) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto textWidth = button.getWidth() - leftIndent - rightIndent;

    // On a very narrow button the indents can use up the whole width; the text is then left out.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, height - yIndent * 2,
                          juce::Justification::centred, 2);
}

//==============================================================================
void QVLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                        const juce::PopupMenu::Options& options)
{
    // A menu opened for a component takes that component's background, as its items do, while the
    // frame below uses this look-and-feel's own text colour.
    const auto* target = options.getTargetComponent();
    const auto background = target != nullptr ? target->findColour (juce::PopupMenu::backgroundColourId)
                                              : findColour (juce::PopupMenu::backgroundColourId);
    g.fillAll (background);
    g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (0.6f));
    g.drawRect (0, 0, width, height);
}

void QVLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                                  const juce::PopupMenu::Item& item, const juce::PopupMenu::Options& options)
{
    // A default-constructed colour stands for an item without a colour of its own.
    auto textColour = item.colour != juce::Colour() ? item.colour : findColour (juce::PopupMenu::textColourId);
    auto highlightFill = findColour (juce::PopupMenu::highlightedBackgroundColourId);
    auto highlightText = findColour (juce::PopupMenu::highlightedTextColourId);

    // A menu shown for a component takes that component's colours, even over an item's own.
    if (const auto* target = options.getTargetComponent())
    {
        textColour = target->findColour (juce::PopupMenu::textColourId);
        highlightFill = target->findColour (juce::PopupMenu::highlightedBackgroundColourId);
        highlightText = target->findColour (juce::PopupMenu::highlightedTextColourId);
    }

    // An item without an id counts as a submenu even when that submenu is empty. An item that has
    // an id can be chosen itself, so it gets the arrow only if its submenu holds something besides
    // separators.
    const auto hasSubMenu = [&item]
    {
        if (item.subMenu == nullptr)
            return false;

        if (item.itemID == 0)
            return true;

        for (juce::PopupMenu::MenuItemIterator it (*item.subMenu); it.next();)
            if (! it.getItem().isSeparator)
                return true;

        return false;
    }();

    if (item.isSeparator)
    {
        // The line goes in the middle of the row: from a height of 9, round (4.5 - 0.5) = 4 rows
        // are cut from the top, the next one is filled and 4 remain below. The early return keeps
        // separators away from the text and icon code.
        auto r = area.reduced (5, 0);
        r.removeFromTop (juce::roundToInt ((float) r.getHeight() * 0.5f - 0.5f));
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (0.3f));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    auto r = area.reduced (1);

    // A disabled item never shows the highlight, even under the mouse; it keeps its normal colour
    // at half strength. The colour set here also serves the tick, the submenu arrow and the text
    // below.
    if (item.isEnabled && isHighlighted)
    {
        g.setColour (highlightFill);
        g.fillRect (r);
        g.setColour (highlightText);
    }
    else
    {
        g.setColour (item.isEnabled ? textColour : textColour.withMultipliedAlpha (0.5f));
    }

    // The side margin is a twentieth of the width, at most 5: a 60 pixel row gets 3, rows of 100
    // or more get 5.
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

    auto font = getPopupMenuFont();
    // Leaves some air above and below the text. A row 28 high is 26 after the 1 pixel inset, which
    // allows a font of 26 / 1.3 = 20. A taller menu font is cut down to that, while a smaller one
    // is not enlarged.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // The icon column is taken off whether or not the item has an icon or tick, so that the texts
    // of items without images line up. With the 20 from above the column is 20 wide, and an image
    // adds a gap of 10 after it.
    const auto iconArea = r.removeFromLeft (juce::roundToInt (maxFontHeight)).toFloat();

    // An image takes the place of the tick, so a ticked item with an image shows just the image.
    if (item.image != nullptr)
    {
        item.image->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    }
    else if (item.isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5.0f, 0.0f), true));
    }

    if (hasSubMenu)
    {
        // The arrow's strip is cut from the row before any text is placed, which keeps both the
        // item text and the shortcut clear of it. Its size follows the ascent of the menu font
        // before that was cut down to the row.
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto halfH = (float) r.getCentreY();

        juce::Path path;
        path.startNewSubPath (x, halfH - arrowH * 0.5f);
        path.lineTo (x + arrowH * 0.6f, halfH);
        path.lineTo (x, halfH + arrowH * 0.5f);
        g.strokePath (path, juce::PathStrokeType (2.0f));
    }

    r.removeFromRight (3);
    g.drawFittedText (item.text, r, juce::Justification::centredLeft, 1);

    // The shortcut shares the text's rectangle and is set from the right end, at three quarters of
    // the text height: 15 beside a text of 20.
    if (item.shortcutKeyDescription.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (item.shortcutKeyDescription, r, juce::Justification::centredRight, true);
    }
}

// Uses just the parent that was set in the options. With none set, the menu opens as a window of
// its own.
juce::Component* QVLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    return options.getParentComponent();
}

//==============================================================================
void QVLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRect (0, 0, width, height);

    // x is the arrow's centre. Right-aligned text would meet an arrow at the right edge, so the
    // arrow then moves to the left, centred 12 pixels in. Otherwise a 100 pixel box has it centred
    // at 85, reaching from 81 to 89.
    const auto x = box.getJustificationType().testFlags (juce::Justification::right) ? 12.0f : (float) (width - 15);
    const auto y0 = (float) (height / 2);

    juce::Path arrow;
    arrow.startNewSubPath (x - 4.0f, y0 - 2.0f);
    arrow.lineTo (x, y0 + 2.0f);
    arrow.lineTo (x + 4.0f, y0 - 2.0f);

    // withAlpha replaces the alpha of the arrow colour, so the arrow cannot be hidden by giving it
    // a transparent colour.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
}

juce::Font QVLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return fontWithHeight (fonts().boldFont, buttonTextHeight (box.getHeight()));
}

void QVLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text may run under the arrow.
    label.setBounds (1, 1, box.getWidth() - 1, box.getHeight() - 2);
    // The font depends on the box height, so it is set together with the bounds.
    label.setFont (getComboBoxFont (box));
}

void QVLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    drawNothingSelectedText (g, box, label, getComboBoxFont (box));
}

// The font is a parameter so that a caller can show the hint in another font than getComboBoxFont
// gives. The colour comes from this look-and-feel at full alpha, not from the box, so a text
// colour set on a single box does not reach its hint.
void QVLookAndFeel::drawNothingSelectedText (juce::Graphics& g, juce::ComboBox& box, juce::Label& label, const juce::Font& font)
{
    g.setColour (findColour (juce::ComboBox::textColourId).withAlpha (1.0f));
    g.setFont (font);

    const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    // Allows as many whole lines as fit, and at least one: an area 40 high with a 16 font gives 2
    // lines, one 12 high still gives 1.
    g.drawFittedText (box.getTextWhenNothingSelected(), textArea, label.getJustificationType(),
                      juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

//==============================================================================
void QVLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                      juce::Slider& slider)
{
    // A plain juce::Slider has none of the extra settings, so it is drawn with mode 0 and not
    // inverted.
    const auto* own = dynamic_cast<const QVSlider*> (&slider);
    const auto inverted = own != nullptr && own->inverted;
    const auto fillMode = own != nullptr ? own->trackFillMode : 0;
    const auto horizontal = slider.isHorizontal();
    const auto alpha = slider.isEnabled() ? 1.0f : 0.5f;

    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    // A bar from 0 to 100 with the value at 30 fills 0 to 30 in the normal case and 30 to 100 when
    // inverted. Mode 1 fills between the middle and the value, 30 to 50, and mode 2 draws a 3
    // pixel marker from 28.5 to 31.5. Modes 1 and 2 are tested first, so they ignore inverted.
    // Vertical bars swap the axes, and their normal fill runs from the value down to the bottom,
    // because y grows downwards.
    if (slider.isBar())
    {
        juce::Rectangle<float> bar;

        if (fillMode == 1)
        {
            const auto c = horizontal ? fx + fw / 2.0f : fy + fh / 2.0f;
            // Ordering the two ends keeps the size from going negative when the value lies below
            // the middle.
            const auto from = juce::jmin (c, sliderPos), to = juce::jmax (c, sliderPos);
            bar = horizontal ? juce::Rectangle<float> (from, fy + 0.5f, to - from, fh - 1.0f)
                             : juce::Rectangle<float> (fx + 0.5f, from, fw - 1.0f, to - from);
        }
        else if (fillMode == 2)
        {
            bar = horizontal ? juce::Rectangle<float> (sliderPos - 1.5f, fy + 0.5f, 3.0f, fh - 1.0f)
                             : juce::Rectangle<float> (fx + 0.5f, sliderPos - 1.5f, fw - 1.0f, 3.0f);
        }
        else if (inverted)
        {
            bar = horizontal ? juce::Rectangle<float> (sliderPos, fy + 0.5f, fx + fw - sliderPos, fh - 1.0f)
                             : juce::Rectangle<float> (fx + 0.5f, fy, fw - 1.0f, sliderPos - fy);
        }
        else
        {
            bar = horizontal ? juce::Rectangle<float> (fx, fy + 0.5f, sliderPos - fx, fh - 1.0f)
                             : juce::Rectangle<float> (fx + 0.5f, sliderPos, fw - 1.0f, fy + fh - sliderPos);
        }

        g.setColour (slider.findColour (juce::Slider::trackColourId).withMultipliedAlpha (alpha));
        g.fillRect (bar);

        // JUCE 7 has no separate outline step for bar sliders: they draw no outline.
        return;
    }

    const auto isTwoVal = style == juce::Slider::TwoValueVertical || style == juce::Slider::TwoValueHorizontal;
    const auto isThreeVal = style == juce::Slider::ThreeValueVertical || style == juce::Slider::ThreeValueHorizontal;

    // The track is a quarter of the slider's thickness, at most 6: 5 for a slider 20 high, 6 from
    // 24 upwards. It runs from start, the left or bottom end, to end, the right or top one.
    const auto trackWidth = juce::jmin (6.0f, 0.25f * (horizontal ? fh : fw));
    const juce::Point<float> start (horizontal ? fx : fx + fw * 0.5f, horizontal ? fy + fh * 0.5f : fy + fh);
    const juce::Point<float> end (horizontal ? fx + fw : start.x, horizontal ? start.y : fy);
    const juce::PathStrokeType stroke (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path backgroundTrack;
    backgroundTrack.startNewSubPath (start);
    backgroundTrack.lineTo (end);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId).withMultipliedAlpha (alpha));
    g.strokePath (backgroundTrack, stroke);

    juce::Point<float> fillStart, valuePoint, thumbPoint;

    if (isTwoVal || isThreeVal)
    {
        fillStart = { horizontal ? minSliderPos : fw * 0.5f, horizontal ? fh * 0.5f : minSliderPos };

        if (isThreeVal)
            thumbPoint = { horizontal ? sliderPos : fw * 0.5f, horizontal ? fh * 0.5f : sliderPos };

        valuePoint = { horizontal ? maxSliderPos : fw * 0.5f, horizontal ? fh * 0.5f : maxSliderPos };
    }
    else
    {
        valuePoint = horizontal ? juce::Point<float> (sliderPos, start.y) : juce::Point<float> (start.x, sliderPos);
        // Mode 1 fills from the middle of the track. Otherwise the fill begins at the low end, or
        // at the high end when the slider is inverted.
        fillStart = fillMode == 1 ? (start + end) * 0.5f : (inverted ? end : start);
    }

    // Mode 2 leaves a single-value slider with the bare track and its thumb. Sliders with two or
    // three values ignore the mode: their fill starts at the minimum and runs to the maximum with
    // two values, or to the middle thumb with three.
    if (fillMode != 2 || isTwoVal || isThreeVal)
    {
        juce::Path valueTrack;
        valueTrack.startNewSubPath (fillStart);
        valueTrack.lineTo (isThreeVal ? thumbPoint : valuePoint);
        g.setColour (slider.findColour (juce::Slider::trackColourId).withMultipliedAlpha (alpha));
        g.strokePath (valueTrack, stroke);
    }

    const auto thumbColour = slider.findColour (juce::Slider::thumbColourId).withMultipliedAlpha (alpha);

    if (! isTwoVal)
    {
        // The result of getSliderThumbRadius serves as the full width of the circle, so 12 draws a
        // thumb 12 pixels across.
        const auto diameter = (float) getSliderThumbRadius (slider);
        g.setColour (thumbColour);
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (isThreeVal ? thumbPoint : valuePoint));
    }

    if (isTwoVal || isThreeVal)
    {
        const auto sr = juce::jmin (trackWidth, (horizontal ? fh : fw) * 0.4f);

        // The two pointers sit on opposite sides of the track, so both stay visible when the
        // minimum and maximum meet. In a slider 40 high with a 6 pixel track each is 12 in size:
        // the minimum's covers y 8 to 20, the maximum's 20 to 32. Vertical sliders put the minimum
        // left of the track and the maximum right of it.
        if (horizontal)
        {
            drawPointer (g, minSliderPos - sr, juce::jmax (0.0f, fy + fh * 0.5f - trackWidth * 2.0f),
                         trackWidth * 2.0f, thumbColour, 2);
            drawPointer (g, maxSliderPos - trackWidth, juce::jmin (fy + fh - trackWidth * 2.0f, fy + fh * 0.5f),
                         trackWidth * 2.0f, thumbColour, 4);
        }
        else
        {
            drawPointer (g, juce::jmax (0.0f, fx + fw * 0.5f - trackWidth * 2.0f), minSliderPos - trackWidth,
                         trackWidth * 2.0f, thumbColour, 1);
            drawPointer (g, juce::jmin (fx + fw - trackWidth * 2.0f, fx + fw * 0.5f), maxSliderPos - sr,
                         trackWidth * 2.0f, thumbColour, 3);
        }
    }
}

void QVLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto* own = dynamic_cast<const QVSlider*> (&slider);
    const auto scale = own != nullptr ? own->rotaryScale : 1.0f;
    const auto alpha = slider.isEnabled() ? 1.0f : (own != nullptr ? own->disabledAlpha : 0.5f);

    // The outline is not faded, so a disabled knob keeps its full background arc while the value
    // arc and the thumb fade.
    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId).withMultipliedAlpha (alpha);

    const auto inset = 10.0f * scale;
    const auto w = juce::jmax (0.0f, (float) width - 2.0f * inset);
    const auto h = juce::jmax (0.0f, (float) height - 2.0f * inset);
    const juce::Point<float> centre ((float) x + inset + w / 2.0f, (float) y + inset + h / 2.0f);

    const auto toAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto radius = juce::jmin (w, h) / 2.0f;
    const auto lineW = juce::jmin (8.0f, radius * 0.5f) * scale;
    const auto arcRadius = radius - lineW / 2.0f;

    // A knob no larger than the two insets has a radius of 0, and there is no arc to draw.
    if (arcRadius > 0.0f)
    {
        const juce::PathStrokeType stroke (lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        juce::Path backgroundArc;
        backgroundArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
        g.setColour (outline);
        g.strokePath (backgroundArc, stroke);

        juce::Path valueArc;
        valueArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, toAngle, true);
        g.setColour (fill);
        g.strokePath (valueArc, stroke);
    }

    // JUCE measures arc angles clockwise from the top, but cos and sin start at the right, hence
    // the quarter turn taken off. Angle 0 gives cos = 0 and sin = -1, a point straight above the
    // centre.
    const juce::Point<float> thumbPoint (centre.x + arcRadius * std::cos (toAngle - juce::MathConstants<float>::halfPi),
                                         centre.y + arcRadius * std::sin (toAngle - juce::MathConstants<float>::halfPi));
    g.setColour (slider.findColour (juce::Slider::thumbColourId).withMultipliedAlpha (alpha));
    g.fillEllipse (juce::Rectangle<float> (lineW * 2.0f, lineW * 2.0f).withCentre (thumbPoint));
}

// Keeps the base class's label and replaces its font, at the height stored in the font set and not
// fitted to the box. The caller owns the label.
juce::Label* QVLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (fonts().regularFont);
    return label;
}

//==============================================================================
void QVLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    drawTooltipWithTextColour (g, text, width, height, juce::Colour (0xff454545));
}

// Lays the text out again on each paint with the shared function. The text colour is a parameter
// because the standard drawTooltip passes a fixed grey and reads no colour id for it.
void QVLookAndFeel::drawTooltipWithTextColour (juce::Graphics& g, const juce::String& text, int width, int height,
                                               juce::Colour textColour)
{
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (0, 0, width, height);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (0, 0, width, height, 1);

    layoutTooltipText (text, textColour).draw (g, { (float) width, (float) height });
}

void QVLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto activeArea = button.getActiveArea();
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    const auto background = button.getTabBackgroundColour();

    // The selected tab is filled flat. The others get a gradient that is lightest at p1, the bar's
    // outer edge, and darkest at p2, the edge next to the content.
    if (button.getToggleState())
    {
        g.setColour (background);
    }
    else
    {
        juce::Point<int> p1, p2;

        switch (orientation)
        {
            case juce::TabbedButtonBar::TabsAtBottom:  p1 = activeArea.getBottomLeft(); p2 = activeArea.getTopLeft();    break;
            case juce::TabbedButtonBar::TabsAtTop:     p1 = activeArea.getTopLeft();    p2 = activeArea.getBottomLeft(); break;
            case juce::TabbedButtonBar::TabsAtRight:   p1 = activeArea.getTopRight();   p2 = activeArea.getTopLeft();    break;
            case juce::TabbedButtonBar::TabsAtLeft:    p1 = activeArea.getTopLeft();    p2 = activeArea.getTopRight();   break;
            default: break;
        }

        g.setGradientFill (juce::ColourGradient (background.brighter (0.2f), p1.toFloat(),
                                                 background.darker (0.1f), p2.toFloat(), false));
    }

    g.fillRect (activeArea);

    g.setColour (button.findColour (juce::TabbedButtonBar::tabOutlineColourId));
    auto r = activeArea;

    // Each test leaves out the edge that faces the content, so the outline stays open there and
    // the tab seems joined to its page: tabs at the top have no bottom line, tabs at the left no
    // right one.
    if (orientation != juce::TabbedButtonBar::TabsAtBottom)  g.fillRect (r.removeFromTop (1));
    if (orientation != juce::TabbedButtonBar::TabsAtTop)     g.fillRect (r.removeFromBottom (1));
    if (orientation != juce::TabbedButtonBar::TabsAtRight)   g.fillRect (r.removeFromLeft (1));
    if (orientation != juce::TabbedButtonBar::TabsAtLeft)    g.fillRect (r.removeFromRight (1));

    const auto alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;
    auto textColour = background.contrasting().withMultipliedAlpha (alpha);

    // A text colour set on the bar wins over one set in this look-and-feel, and both win over the
    // contrast colour. Colours found here are used as they are, without the alpha for hovering or
    // a disabled tab.
    if (auto* bar = button.findParentComponentOfClass<juce::TabbedButtonBar>())
    {
        const auto id = button.isFrontTab() ? juce::TabbedButtonBar::frontTextColourId : juce::TabbedButtonBar::tabTextColourId;

        if (bar->isColourSpecified (id))
            textColour = bar->findColour (id);
        else if (isColourSpecified (id))
            textColour = findColour (id);
    }

    const auto area = button.getTextArea().toFloat();
    auto length = area.getWidth();
    auto depth = area.getHeight();

    // The text is laid out as if horizontal and turned afterwards, so for vertical bars length has
    // to be the tall side. A 30 x 120 text area gives length 120, depth 30 and a font height of
    // 15.
    if (button.getTabbedButtonBar().isVertical())
        std::swap (length, depth);

    auto font = makeFontWithHeight (fonts().regularTypeface, depth * 0.5f);
    font.setUnderline (button.hasKeyboardFocus (false));

    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (button.getButtonText().trim(), font, textColour);

    juce::TextLayout layout;
    layout.createLayout (s, length);

    juce::AffineTransform t;

    // Rotation comes first, about the origin, and then the move to the corner where the text
    // starts. Tabs at the left read upwards from the bottom left corner, tabs at the right
    // downwards from the top right one.
    switch (orientation)
    {
        case juce::TabbedButtonBar::TabsAtLeft:   t = t.rotated (-juce::MathConstants<float>::halfPi).translated (area.getX(), area.getBottom()); break;
        case juce::TabbedButtonBar::TabsAtRight:  t = t.rotated (juce::MathConstants<float>::halfPi).translated (area.getRight(), area.getY()); break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom:
        default:                                  t = t.translated (area.getX(), area.getY()); break;
    }

    // The transform stays on g, so anything drawn after this in the method would be turned as
    // well.
    g.addTransform (t);
    layout.draw (g, { length, depth });
}

void QVLookAndFeel::drawImageButton (juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW, int imageH,
                                     const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton& button)
{
    if (image == nullptr)
        return;

    // The disabled factor multiplies the opacity passed in, so a button that is already dimmed
    // fades further.
    if (! button.isEnabled())
    {
        const auto* own = dynamic_cast<const QVImageButton*> (&button);
        imageOpacity *= own != nullptr ? own->disabledOpacity : 0.3f;
    }

    const auto t = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                       .getTransformToFit (image->getBounds().toFloat(), juce::Rectangle<int> (imageX, imageY, imageW, imageH).toFloat());

    // An opaque overlay would cover the image completely, so the image is skipped. With a
    // translucent one the image is drawn first and tinted afterwards.
    if (! overlayColour.isOpaque())
    {
        g.setOpacity (imageOpacity);
        g.drawImageTransformed (*image, t, false);
    }

    if (! overlayColour.isTransparent())
    {
        g.setColour (overlayColour);
        // The last argument uses the image's alpha as a mask, so the overlay colours the shape and
        // not the whole rectangle. imageOpacity has no effect on this step.
        g.drawImageTransformed (*image, t, true);
    }
}
