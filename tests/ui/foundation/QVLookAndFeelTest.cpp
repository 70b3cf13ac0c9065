/*
 * Renders buttons, sliders, combo boxes, menu items, tooltips and scroll thumbs through the plain,
 * editor and options-menu looks, then checks fonts, bounds and single pixels. A look is either
 * attached to a component that is drawn with qvtest::snapshot, or its draw method is called
 * directly inside qvtest::paintImage. Each component that was given a look gets nullptr before its
 * test ends, so none still points at the look when that is destroyed.
 */
#include "ui/foundation/QVLookAndFeel.h"

#include "QVTestEnvironment.h"
#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVFontSet.h"
#include "ui/foundation/QVImageButton.h"
#include "ui/foundation/QVOptionsMenuSizedLookAndFeel.h"
#include "ui/foundation/QVSlider.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/foundation/QVTextButton.h"
#include "ui/foundation/QVWebLinkButton.h"

#include <gtest/gtest.h>

using qvtest::argbAt;

TEST (QVLookAndFeelTest, TextButtonsUseTheBoldFontAtSixTenthsOfTheirHeightCappedAtSixteen)
{
    QVLookAndFeel look;
    auto* fonts = QVFontSet::getInstance();
    juce::TextButton button ("b");
    QVWebLinkButton link ("link");

    struct Case { int height; float expected; };

    // The factor gives 24, 12 and 6 for heights 40, 20 and 10; only the first passes the cap of 16
    // and is cut to it.
    for (const auto& c : { Case { 40, 16.0f }, Case { 20, 12.0f }, Case { 10, 6.0f } })
    {
        const auto font = look.getTextButtonFont (button, c.height);
        EXPECT_FLOAT_EQ (font.getHeight(), c.expected) << c.height;
        EXPECT_EQ (font.getTypefacePtr(), fonts->boldTypeface);
        EXPECT_FALSE (font.isUnderlined());
    }

    const auto linkFont = look.getTextButtonFont (link, 20);
    EXPECT_FLOAT_EQ (linkFont.getHeight(), 12.0f);
    EXPECT_EQ (linkFont.getTypefacePtr(), fonts->regularTypeface);
    EXPECT_TRUE (linkFont.isUnderlined());

    juce::ComboBox box;
    box.setSize (100, 40);
    EXPECT_FLOAT_EQ (look.getComboBoxFont (box).getHeight(), 16.0f);

    // "Default font" text comes from DejaVu Sans.
    EXPECT_EQ (look.getTypefaceForFont (juce::Font (13.0f))->getName(), "DejaVu Sans");
}

TEST (QVLookAndFeelTest, ADisabledButtonFillsAtItsOwnOpacityOrAtHalf)
{
    QVLookAndFeel look;
    QVTextButton own ("Own");
    juce::TextButton plain ("Plain");

    // This field belongs to QVTextButton; a plain juce::TextButton has no such setting, so the
    // look falls back to half for it.
    own.disabledOpacity = 0.2f;

    struct Case { juce::TextButton& button; const char* name; juce::uint32 enabledFill; juce::uint32 disabledFill; };

    // The enabled fill is black at alpha 0x8c, which is 140. Times 0.2 that is 28, or 0x1c, and
    // times 0.5 it is 70, or 0x46.
    for (const auto& c : { Case { own, "text-button-disabled-0.2", 0x8c000000, 0x1c000000 },
                           Case { plain, "plain-text-button-disabled", 0x8c000000, 0x46000000 } })
    {
        c.button.setLookAndFeel (&look);
        c.button.setBounds (0, 0, 120, 40);

        const auto enabled = qvtest::snapshot (c.button, juce::String (c.name) + "-enabled");
        EXPECT_EQ (argbAt (enabled, 2, 2), c.enabledFill) << c.name;

        c.button.setEnabled (false);
        const auto disabled = qvtest::snapshot (c.button, c.name);
        // Both points keep clear of the centred text. The second is the last pixel of the 120 x 40
        // button, so the fill must reach the very corner.
        EXPECT_EQ (argbAt (disabled, 2, 2), c.disabledFill) << c.name;
        EXPECT_EQ (argbAt (disabled, 119, 39), c.disabledFill) << c.name;

        c.button.setLookAndFeel (nullptr);
    }
}

TEST (QVLookAndFeelTest, ButtonTextIsFittedBetweenIndentsInTheButtonsTextColour)
{
    QVLookAndFeel look;
    QVTextButton button ("OK");
    button.setLookAndFeel (&look);
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff0000));
    button.setBounds (0, 0, 100, 40);

    const auto image = qvtest::snapshot (button, "text-button-ok");
    // Measured with the font the look itself gives a 40-pixel button, so the expected width
    // follows the typeface instead of being a fixed number.
    const auto textWidth = juce::roundToInt (look.getTextButtonFont (button, 40).getStringWidthFloat ("OK"));
    EXPECT_TRUE (qvtest::containsColour (image, juce::Colour (0xffff0000)));

    // Centred: the red glyphs sit in the middle, as wide as the measured text.
    juce::Rectangle<int> glyphs;
    // Grows a box around the fully opaque red pixels. The button's fill is translucent, so a glyph
    // edge that covers a pixel only in part stays below alpha 255 and is left out, which the
    // tolerance of 3 on the width allows for.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            if (image.getPixelAt (x, y).getRed() > 128 && image.getPixelAt (x, y).getAlpha() == 255)
                glyphs = glyphs.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : glyphs.getUnion ({ x, y, 1, 1 });

    EXPECT_NEAR (glyphs.getCentreX(), 50, 2);
    EXPECT_NEAR (glyphs.getWidth(), textWidth, 3);
    button.setLookAndFeel (nullptr);
}

TEST (QVLookAndFeelTest, ARotarySliderAtHalfScaleHasInsetFiveAndAFourPixelArc)
{
    QVLookAndFeel look;
    QVSlider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&look);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff00ff00));
    slider.rotaryScale = 0.5f;
    slider.setBounds (0, 0, 100, 100);
    // At the minimum the value arc has no length, so the pixels read below can only belong to the
    // outline.
    slider.setValue (slider.getMinimum());

    // Inset 5, radius 45, line 4: the top of the arc is the band y 5 to 9 around y 7.
    const auto image = qvtest::snapshot (slider, "rotary-scale-0.5");
    EXPECT_EQ (argbAt (image, 50, 7), 0xff00ff00u);
    EXPECT_EQ (image.getPixelAt (50, 3).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (50, 11).getAlpha(), 0);

    // At scale 1: inset 10, radius 40, line 8, band y 10 to 18.
    slider.rotaryScale = 1.0f;
    const auto full = qvtest::snapshot (slider, "rotary-scale-1");
    EXPECT_EQ (argbAt (full, 50, 14), 0xff00ff00u);
    EXPECT_EQ (full.getPixelAt (50, 7).getAlpha(), 0);

    // The value arc is filled over the outline at the disabled alpha; the default thumb
    // stays invisible.
    slider.setValue (slider.getMaximum());
    // At the maximum the value arc covers the top of the ring, where the outline alone was read
    // before. Alpha 0.25 is 64 of 255, or 0x40; grey 0x80 over pure green then gives about 32,
    // 223, 32, and nearlyEqual leaves room for rounding.
    slider.disabledAlpha = 0.25f;
    slider.setEnabled (false);
    const auto disabled = qvtest::snapshot (slider, "rotary-disabled-0.25");
    EXPECT_TRUE (qvtest::nearlyEqual (disabled.getPixelAt (50, 14), juce::Colour (0xff00ff00).overlaidWith (juce::Colour (0x40808080))));
    slider.setLookAndFeel (nullptr);
}

TEST (QVLookAndFeelTest, LinearBarsFillByTheirFillMode)
{
    QVLookAndFeel look;
    QVSlider slider (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&look);
    slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff0000ff));
    slider.setRange (0.0, 1.0);
    slider.setBounds (0, 0, 200, 20);

    // The columns of row 10 in the track colour (JUCE frames a bar without a text box in
    // a one-pixel outline of its own).
    const auto filled = [] (const juce::Image& image)
    {
        std::vector<int> columns;
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, 10) == juce::Colour (0xff0000ff))
                columns.push_back (x);
        return columns;
    };

    slider.setValue (0.5);
    // Mode 1 fills from the centre to the value. With 0.5 in a range of 0 to 1 the two coincide,
    // so no column is filled.
    slider.trackFillMode = 1;
    EXPECT_TRUE (filled (qvtest::snapshot (slider, "bar-centre-mode-at-centre")).empty());

    // Mode 2 draws a thin line at the value: 0.5 x 200 puts it at column 100, at most 3 columns
    // wide.
    slider.trackFillMode = 2;
    const auto line = filled (qvtest::snapshot (slider, "bar-line-mode"));
    // This has to end the test on failure, because front() and back() are undefined on an empty
    // vector.
    ASSERT_FALSE (line.empty());
    EXPECT_LE (line.back() - line.front() + 1, 3);
    EXPECT_NEAR ((line.front() + line.back()) / 2.0, 100.0, 1.5);

    // Mode 0 fills from the range start to the value: 0.25 x 200 = 50, so columns 1 to 49 are
    // filled, column 0 being the frame.
    slider.trackFillMode = 0;
    slider.setValue (0.25);
    const auto fromStart = filled (qvtest::snapshot (slider, "bar-from-start"));
    ASSERT_FALSE (fromStart.empty());
    EXPECT_EQ (fromStart.front(), 1);
    EXPECT_NEAR (fromStart.back(), 49, 1);

    slider.inverted = true;
    const auto fromEnd = filled (qvtest::snapshot (slider, "bar-inverted"));
    ASSERT_FALSE (fromEnd.empty());
    EXPECT_EQ (fromEnd.back(), 198);
    // Inverted, the right end shows the range start: 0.25 sits three quarters along and
    // the fill runs from there to the far end.
    EXPECT_NEAR (fromEnd.front(), 150, 1);
    slider.setLookAndFeel (nullptr);
}

TEST (QVLookAndFeelTest, TooltipsAreDarkGreyOnLightGreyInAGreyFrameAndWrapAtFourHundredPixels)
{
    QVLookAndFeel look;
    const auto image = qvtest::paintImage (160, 30, "tooltip", [&] (juce::Graphics& g) { look.drawTooltip (g, "Volume", 160, 30); });

    EXPECT_EQ (argbAt (image, 0, 0), 0xffb2b2b2u);
    EXPECT_EQ (argbAt (image, 159, 29), 0xffb2b2b2u);
    EXPECT_EQ (argbAt (image, 3, 3), 0xffe3e3e3u);
    EXPECT_TRUE (qvtest::containsColour (image, juce::Colour (0xff454545)));

    const auto text = juce::String::repeatedString ("Turns the sound of every zone in this group up or down. ", 6);
    const auto layout = layoutTooltipText (text, juce::Colours::black);
    EXPECT_GT (layout.getNumLines(), 2);
    EXPECT_LE (layout.getWidth(), 400.0f);

    for (int i = 0; i < layout.getNumLines(); ++i)
        EXPECT_LE (layout.getLine (i).getLineBoundsX().getLength(), 400.0f);
}

TEST (QVLookAndFeelTest, TheComboArrowSitsLeftWhenTheTextIsRightJustified)
{
    QVLookAndFeel look;
    juce::ComboBox box;
    box.setLookAndFeel (&look);
    box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffffffff));
    box.setBounds (0, 0, 100, 30);

    // The chevron's lowest point is (x, 17).
    const auto arrowAt = [] (const juce::Image& image, int x) { return image.getPixelAt (x, 17).getBrightness() > 0.4f; };

    // Columns 85 and 12 are where the tip falls in the two layouts. Each picture is tested at
    // both, so an arrow drawn on both sides would fail as well.
    const auto left = qvtest::snapshot (box, "combo-arrow-default");
    EXPECT_TRUE (arrowAt (left, 85));
    EXPECT_FALSE (arrowAt (left, 12));

    box.setJustificationType (juce::Justification::centredRight);
    const auto right = qvtest::snapshot (box, "combo-arrow-right-justified");
    EXPECT_TRUE (arrowAt (right, 12));
    EXPECT_FALSE (arrowAt (right, 85));
    EXPECT_EQ (argbAt (right, 50, 2), 0x8c000000u);
    box.setLookAndFeel (nullptr);
}

TEST (QVLookAndFeelTest, AMenuShownForAComponentTakesThatComponentsColours)
{
    QVLookAndFeel look;
    juce::Component target;
    target.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff123456));
    target.setColour (juce::PopupMenu::textColourId, juce::Colour (0xffff0000));

    juce::PopupMenu::Item item ("Item");
    item.colour = juce::Colour (0xff00ff00);

    const auto forTarget = qvtest::paintImage (120, 24, "menu-item-target", [&] (juce::Graphics& g)
    {
        look.drawPopupMenuItemWithOptions (g, { 0, 0, 120, 24 }, true, item, juce::PopupMenu::Options().withTargetComponent (&target));
    });
    EXPECT_EQ (argbAt (forTarget, 2, 2), 0xff123456u);

    const auto plain = qvtest::paintImage (120, 24, "menu-item-plain", [&] (juce::Graphics& g)
    {
        look.drawPopupMenuItemWithOptions (g, { 0, 0, 120, 24 }, false, item, juce::PopupMenu::Options());
    });
    EXPECT_TRUE (qvtest::containsColour (plain, juce::Colour (0xff00ff00)));

    // The same item with a target: the target's red replaces the item's green, so the target takes
    // precedence over the item's own colour.
    const auto plainTarget = qvtest::paintImage (120, 24, "menu-item-target-not-highlighted", [&] (juce::Graphics& g)
    {
        look.drawPopupMenuItemWithOptions (g, { 0, 0, 120, 24 }, false, item, juce::PopupMenu::Options().withTargetComponent (&target));
    });
    EXPECT_TRUE (qvtest::containsColour (plainTarget, juce::Colour (0xffff0000)));
    EXPECT_FALSE (qvtest::containsColour (plainTarget, juce::Colour (0xff00ff00)));
}

TEST (QVLookAndFeelTest, ADisabledImageButtonDrawsAtItsOwnOpacity)
{
    QVLookAndFeel look;
    juce::Image white (juce::Image::ARGB, 10, 10, true);
    white.clear (white.getBounds(), juce::Colours::white);

    QVImageButton own;
    juce::ImageButton plain;

    struct Case { juce::ImageButton& button; float factor; const char* name; };

    own.disabledOpacity = 0.6f;

    // A plain juce::ImageButton has no disabledOpacity, so 0.3 is the look's own factor. The
    // expected alphas are 255 x 0.6 = 153 and 255 x 0.3 = 76.5, each within 2.
    for (const auto& c : { Case { own, 0.6f, "image-button-disabled-0.6" }, Case { plain, 0.3f, "plain-image-button-disabled" } })
    {
        c.button.setLookAndFeel (&look);
        // The first three flags leave the button's size alone and stretch the image, so 10 x 10
        // pixels fill the 20 x 20 button. White at opacity 1 with no overlay colour means the
        // alpha in the middle comes from the look's factor alone.
        c.button.setImages (false, true, false, white, 1.0f, {}, white, 1.0f, {}, white, 1.0f, {});
        c.button.setBounds (0, 0, 20, 20);
        c.button.setEnabled (false);

        const auto image = qvtest::snapshot (c.button, c.name);
        EXPECT_NEAR (image.getPixelAt (10, 10).getAlpha(), 255 * c.factor, 2.0) << c.name;
        c.button.setLookAndFeel (nullptr);
    }
}

TEST (QVLookAndFeelTest, TheEditorLooksScrollThumbIsFourPixelsThickAtRestAndSixWhenHovered)
{
    QVEditorLookAndFeel look;
    look.applyTheme (QVEditorTheme::dark());
    juce::ScrollBar bar (true);
    bar.setLookAndFeel (&look);
    EXPECT_EQ (look.getDefaultScrollbarWidth(), 10);

    struct Case { bool over; int thickness; juce::uint32 colour; };

    for (const auto& c : { Case { false, 4, 0xff4a4e56 }, Case { true, 6, juce::Colour (0xff4a4e56).brighter (0.15f).getARGB() } })
    {
        const auto image = qvtest::paintImage (10, 100, c.over ? "editor-scroll-thumb-hovered" : "editor-scroll-thumb", [&] (juce::Graphics& g)
        {
            // The thumb is said to start at 20 and be 40 long; the expected 21 and 38 leave one
            // pixel free at each end. Across the 10-pixel bar it is centred: (10 - 4) / 2 = 3 at
            // rest and (10 - 6) / 2 = 2 when hovered.
            look.drawScrollbar (g, bar, 0, 0, 10, 100, true, 20, 40, c.over, false);
        });

        EXPECT_EQ (qvtest::paintedBounds (image), juce::Rectangle<int> ((10 - c.thickness) / 2, 21, c.thickness, 38));
        EXPECT_EQ (argbAt (image, 5, 40), c.colour);
    }

    bar.setLookAndFeel (nullptr);
}

TEST (QVLookAndFeelTest, TheEditorLookMapsItsThemeOntoJuceColoursAndTooltips)
{
    QVEditorLookAndFeel look;
    EXPECT_EQ (look.getTheme(), QVEditorTheme());

    struct Case { QVEditorTheme theme; juce::uint32 menu; juce::uint32 accent; juce::uint32 tipText, tipFill, tipFrame; };

    // Both themes go through one look object, so the second pass also shows that applyTheme
    // replaces what the first had set. In the light theme the tooltip stays dark and its frame has
    // the fill's colour, so no frame can be seen.
    for (const auto& c : { Case { QVEditorTheme::dark(), 0xff26282d, 0xff5ba8ff, 0xffecedef, 0xff2b2d32, 0xff3a3d43 },
                           Case { QVEditorTheme::light(), 0xfffbfbfa, 0xff2f86a6, 0xffecedef, 0xff1c1d20, 0xff1c1d20 } })
    {
        look.applyTheme (c.theme);
        EXPECT_EQ (look.getTheme(), c.theme);
        EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId).getARGB(), c.menu);
        EXPECT_EQ (look.findColour (0x300100d).getARGB(), c.accent);
        // The selection is the accent at 35 per cent, alpha 89 of 255, so it changes with the
        // theme's accent.
        EXPECT_EQ (look.findColour (juce::TextEditor::highlightColourId).getARGB(), juce::Colour (c.accent).withAlpha (0.35f).getARGB());

        const auto name = c.theme.isDark ? "editor-tooltip-dark" : "editor-tooltip-light";
        const auto image = qvtest::paintImage (160, 30, name, [&] (juce::Graphics& g) { look.drawTooltip (g, "Volume", 160, 30); });
        EXPECT_EQ (argbAt (image, 0, 0), c.tipFrame);
        EXPECT_EQ (argbAt (image, 3, 3), c.tipFill);
        EXPECT_TRUE (qvtest::containsColour (image, juce::Colour (c.tipText)));
    }
}

TEST (QVLookAndFeelTest, OnlyInspectorSlidersGetTheRightAlignedTwelvePixelTextBox)
{
    QVEditorLookAndFeel look;
    look.applyTheme (QVEditorTheme::dark());
    juce::Slider slider;

    // createSliderTextBox hands back a raw pointer that the caller has to delete, so the label
    // goes straight into a unique_ptr.
    std::unique_ptr<juce::Label> plain (look.createSliderTextBox (slider));
    EXPECT_FLOAT_EQ (plain->getFont().getHeight(), 14.0f);
    EXPECT_NE (plain->getBorderSize(), juce::BorderSize<int> (0, 8, 0, 8));
    EXPECT_NE (plain->getJustificationType(), juce::Justification (juce::Justification::centredRight));

    // The property is what marks an inspector slider. The same slider is used again and the text
    // box made anew, so the property alone accounts for the difference.
    slider.getProperties().set (QVEditorLookAndFeel::inspectorProperty, true);
    std::unique_ptr<juce::Label> inspector (look.createSliderTextBox (slider));
    EXPECT_FLOAT_EQ (inspector->getFont().getHeight(), 12.0f);
    EXPECT_EQ (inspector->getFont().getTypefacePtr(), QVFontSet::getInstance()->regularTypeface);
    EXPECT_EQ (inspector->getJustificationType(), juce::Justification (juce::Justification::centredRight));
    EXPECT_EQ (inspector->getBorderSize(), juce::BorderSize<int> (0, 8, 0, 8));
    EXPECT_EQ (inspector->findColour (juce::TextEditor::backgroundColourId).getARGB(), 0xff121316u);
}

TEST (QVLookAndFeelTest, TheSizedLookDrawsTheOptionsMenuAtItsTextSizeWithoutTheCap)
{
    QVOptionsMenuSizedLookAndFeel look;
    EXPECT_FLOAT_EQ (look.textSize, 16.0f);
    // A 40-pixel combo box gets 16 from the plain look; 22 is above that, so this size shows that
    // no such cap applies here.
    look.textSize = 22.0f;

    juce::ComboBox box;
    box.setLookAndFeel (&look);
    box.setBounds (0, 0, 200, 40);
    box.setTextWhenNothingSelected ("Choose");

    EXPECT_FLOAT_EQ (look.getComboBoxFont (box).getHeight(), 22.0f);
    EXPECT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 22.0f);
    EXPECT_EQ (look.getComboBoxFont (box).getTypefacePtr(), QVFontSet::getInstance()->boldTypeface);

    juce::Label label;
    // The label starts 1 pixel in and is 2 less than the box in height, 40 - 2 = 38; 1 + 199 = 200
    // takes it to the box's right edge. Its font is set here too, from textSize.
    look.positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (1, 1, 199, 38));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 22.0f);

    qvtest::snapshot (box, "options-menu-sized-22");
    box.setLookAndFeel (nullptr);
}
