/*
 * Checks how wide the editor button asks to be, which theme colours its styles paint with and
 * where its content lands. Expected widths are built from the same fonts the button uses, so they
 * hold whatever the text measures. Painting is checked on snapshots, with a look whose dark theme
 * is applied before the button is drawn.
 */
#include "ui/foundation/QVEditorButton.h"

#include "QVTestEnvironment.h"
#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVFontSet.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

using qvtest::argbAt;

namespace
{
    // Rounds the measured text to whole pixels, the form in which the expected widths add it to
    // the fixed parts.
    int measured (const juce::Font& font, const juce::String& text)
    {
        return juce::roundToInt (font.getStringWidthFloat (text));
    }
}

TEST (QVEditorButtonTest, TheIdealWidthIsTheMeasuredContentPlusPadding)
{
    // With neither text nor icon, 16 pixels remain. The icon alone below adds its own 16, which
    // makes 32.
    QVEditorButton empty ({}, 0, 0);
    EXPECT_EQ (empty.getIdealWidth(), 16);

    QVEditorButton plus ({}, 0, 6);
    EXPECT_EQ (plus.getIdealWidth(), 32);

    QVEditorButton ok ("OK", 0, 0);
    const auto t = measured (QVFontSet::getInstance()->boldFont.withHeight (12.0f), "OK");
    EXPECT_EQ (ok.getIdealWidth(), t + 24);

    // Icon 16, gap 4, text, and 24 of padding less 4 make t2 + 40.
    QVEditorButton iconAndText ("Add zone", 0, 6);
    const auto t2 = measured (QVFontSet::getInstance()->boldFont.withHeight (12.0f), "Add zone");
    EXPECT_EQ (iconAndText.getIdealWidth(), t2 + 40);

    iconAndText.hasDropDownArrow = true;
    iconAndText.padding = 5;
    // In order: icon, gap, text, drop-down arrow, twice the padding of 5, less the 4 that come off
    // when icon and text stand together.
    EXPECT_EQ (iconAndText.getIdealWidth(), 16 + 4 + t2 + 14 + 10 - 4);

    // Dialog styles measure their text in capitals, bold, at 13 pixels; style 3 in the
    // regular font.
    QVEditorButton cancel ("Cancel", 6, 0);
    EXPECT_EQ (cancel.getIdealWidth(), measured (QVFontSet::getInstance()->boldFont.withHeight (13.0f), "CANCEL") + 24);

    // Style 3 measures the text as it is written, at 12 pixels, not in capitals.
    QVEditorButton quiet ("Cancel", 3, 0);
    EXPECT_EQ (quiet.getIdealWidth(), measured (QVFontSet::getInstance()->regularFont.withHeight (12.0f), "Cancel") + 24);
}

TEST (QVEditorButtonTest, StylesPaintTheirThemeColours)
{
    QVEditorLookAndFeel look;
    look.applyTheme (QVEditorTheme::dark());
    const auto theme = QVEditorTheme::dark();
    const auto c = [&theme] (int id) { return theme[id]; };
    using namespace QVThemeColourIds;

    struct Case
    {
        int style;
        bool toggled, enabled;
        juce::Colour fill;
        juce::Colour text;
        const char* name;
    };

    // Disabling works differently by style: style 5 fades fill and text to 0.4 of their alpha,
    // while style 0 keeps its fill and changes to the disabled text colour.
    const Case cases[] = {
        { 0, false, true, c (controlBackground), c (textPrimary), "editor-button-style-0" },
        { 0, true, true, c (selectionBackground), c (selectionText), "editor-button-style-0-toggled" },
        { 2, true, true, c (accent), c (textOnAccent), "editor-button-style-2-toggled" },
        { 5, false, false, c (primaryButtonBackground).withMultipliedAlpha (0.4f), c (primaryButtonText).withMultipliedAlpha (0.4f),
          "editor-button-style-5-disabled" },
        { 0, false, false, c (controlBackground), c (textDisabled), "editor-button-style-0-disabled" },
    };

    for (const auto& k : cases)
    {
        QVEditorButton button ("Go", k.style, 0);
        button.setLookAndFeel (&look);
        button.setToggleState (k.toggled, juce::dontSendNotification);
        button.setEnabled (k.enabled);
        button.setBounds (0, 0, 80, 30);

        const auto image = qvtest::snapshot (button, k.name);
        // Two pixels in from the corner is past the outline and clear of the centred text, so the
        // fill is seen unmixed.
        EXPECT_EQ (argbAt (image, 2, 2), k.fill.getARGB()) << k.name;

        // Text over a translucent fill blends with it; opaque text shows its exact colour.
        if (k.fill.isOpaque())
        {
            EXPECT_TRUE (qvtest::containsColour (image, k.text)) << k.name;
        }
        button.setLookAndFeel (nullptr);
    }
}

TEST (QVEditorButtonTest, ContentIsCentredAndStartsAtFourWhenTooWide)
{
    QVEditorLookAndFeel look;
    look.applyTheme (QVEditorTheme::dark());
    QVEditorButton button ("Something long", 1, 6);
    button.setLookAndFeel (&look);
    // Colours set on the button itself take precedence over the look's. Pure red content and a
    // pure green outline can be told apart in the image.
    button.setColour (QVThemeColourIds::textPrimary, juce::Colour (0xffff0000));
    button.setColour (QVThemeColourIds::outline, juce::Colour (0xff00ff00));

    // Finds the smallest rectangle around the reddish pixels. The outermost pixels are left out,
    // and the thresholds let partly covered edge pixels count as well.
    const auto redBounds = [] (const juce::Image& image)
    {
        juce::Rectangle<int> r;
        for (int y = 1; y < image.getHeight() - 1; ++y)
            for (int x = 1; x < image.getWidth() - 1; ++x)
                if (image.getPixelAt (x, y).getRed() > 100 && image.getPixelAt (x, y).getGreen() < 50)
                    r = r.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : r.getUnion ({ x, y, 1, 1 });
        return r;
    };

    button.setBounds (0, 0, 40, 30);
    const auto narrow = qvtest::snapshot (button, "editor-button-narrow");
    EXPECT_NEAR (redBounds (narrow).getX(), 4 + 2, 1);   // the plus starts 5/24 into its box
    // Halfway down the left edge, where the outline must stay visible even though the content is
    // too wide for the button.
    EXPECT_EQ (argbAt (narrow, 0, 15), 0xff00ff00u);

    // Width of the whole content: icon box, gap and text.
    const auto content = 16.0f + 4.0f + button.getTextFont().getStringWidthFloat ("Something long");
    button.setBounds (0, 0, 300, 30);
    const auto wide = qvtest::snapshot (button, "editor-button-wide");
    const auto r = redBounds (wide);
    // The red area starts about 3.3 pixels into the icon box, which moves its centre about 1.7 to
    // the right of 150. The tolerance of 2 allows for that.
    EXPECT_NEAR (r.getCentreX(), 150, 2);
    EXPECT_NEAR (r.getX(), (300.0f - content) / 2.0f + 16.0f * 5.0f / 24.0f, 1.5);
    button.setLookAndFeel (nullptr);
}
