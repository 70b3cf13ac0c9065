/*
 * Checks how a label chooses its font and paints its text, first by reading the font after changes
 * of size or style, then by measuring snapshots. The font tests rest on one rule: the font is 0.6
 * of the label's height up to a cap, unless a fixed size is set. The outline and rotation tests
 * measure two renderings of the same text against each other, so they need no exact glyph sizes.
 */
#include "ui/foundation/QVLabel.h"

#include "QVTestEnvironment.h"
#include "ui/foundation/QVFontSet.h"
#include "ui/foundation/QVLookAndFeel.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

TEST (QVLabelTest, TheFontFollowsTheHeightUnlessASizeIsFixed)
{
    struct Case { float fixed; int height; float expected; };

    // A fixed size of -1 leaves the height rule in charge: 20 * 0.6 = 12 and 10 * 0.6 = 6, while
    // 40 * 0.6 = 24 is cut to the default cap of 16.
    for (const auto& c : { Case { 12.0f, 20, 12.0f }, Case { 12.0f, 40, 12.0f }, Case { -1.0f, 20, 12.0f },
                           Case { -1.0f, 40, 16.0f }, Case { -1.0f, 10, 6.0f } })
    {
        QVLabel label;
        // Set before the bounds, so the size is already in force when the label is laid out.
        label.setFixedFontSize (c.fixed);
        label.setBounds (0, 0, 100, c.height);
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), c.expected) << c.fixed << " " << c.height;
    }

    // A raised cap lets the height rule go further.
    QVLabel tall;
    tall.maximumFontHeight = 30.0f;
    tall.setBounds (0, 0, 100, 40);
    // The same height of 40 that gave 16 above now gives the full 40 * 0.6 = 24, as the cap is 30.
    EXPECT_FLOAT_EQ (tall.getFont().getHeight(), 24.0f);
}

TEST (QVLabelTest, AStyleChangeAfterLayoutKeepsTheSetsHeightUntilTheHeightChanges)
{
    auto* fonts = QVFontSet::getInstance();
    QVLabel label;
    EXPECT_EQ (label.getFont().getTypefacePtr(), fonts->regularTypeface);
    label.setBounds (0, 0, 100, 20);
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 12.0f);

    struct Case { int style; juce::Typeface::Ptr typeface; };

    // Style 2 is bold and 1 is light; 7 stands for a value outside the known styles and must give
    // the regular face.
    for (const auto& c : { Case { 2, fonts->boldTypeface }, Case { 1, fonts->lightTypeface }, Case { 7, fonts->regularTypeface } })
    {
        label.setStyle (c.style);
        EXPECT_EQ (label.getFont().getTypefacePtr(), c.typeface) << c.style;
        // The style change takes over the set's font whole, including its height of 14, so the 12
        // from the layout is lost.
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 14.0f) << c.style;
    }

    label.setBounds (0, 0, 100, 20);   // same height: nothing
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 14.0f);

    label.setBounds (0, 0, 100, 25);
    // A real change of height applies the rule again: 25 * 0.6 = 15.
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 15.0f);
}

TEST (QVLabelTest, TextPaintsInTheLabelColourAtHalfAlphaWhenDisabled)
{
    QVLookAndFeel look;
    QVLabel label ({}, "Volume");
    label.setLookAndFeel (&look);
    label.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    label.setBounds (0, 0, 120, 30);

    const auto enabled = qvtest::snapshot (label, "label-enabled");
    EXPECT_TRUE (qvtest::containsColour (enabled, juce::Colour (0xffffffff)));

    label.setEnabled (false);
    const auto disabled = qvtest::snapshot (label, "label-disabled");
    // Antialiased glyph edges are fainter than the text colour, so only the strongest pixel,
    // inside a fully covered stroke, shows the alpha the text was drawn with.
    int maxAlpha = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            maxAlpha = juce::jmax (maxAlpha, (int) disabled.getPixelAt (x, y).getAlpha());

    EXPECT_EQ (maxAlpha, 0x80);
    // Detaches the label from the local look before the two are destroyed.
    label.setLookAndFeel (nullptr);
}

TEST (QVLabelTest, AnOutlineWidensTheTextByTwiceItsThickness)
{
    QVLabel label ({}, "Gain");
    label.setJustificationType (juce::Justification::centred);
    label.setBounds (0, 0, 120, 40);
    label.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));

    // Measured before the outline is switched on and with the same arguments as the second
    // measurement, so the difference comes from the outline alone.
    const auto plain = qvtest::paintedBounds (qvtest::snapshot (label, "label-no-outline"), {}, 0x10);

    label.outlineThickness = 1.5f;
    label.outlineColour = juce::Colour (0xffff0000);
    const auto image = qvtest::snapshot (label, "label-outline-1.5");
    const auto outlined = qvtest::paintedBounds (image, {}, 0x10);

    EXPECT_TRUE (qvtest::containsColour (image, juce::Colour (0xffff0000)));
    // The outline of 1.5 adds to both sides, so 2 * 1.5 = 3, with one pixel allowed for
    // antialiasing.
    EXPECT_NEAR (outlined.getWidth() - plain.getWidth(), 3, 1);
    EXPECT_NEAR (outlined.getHeight() - plain.getHeight(), 3, 1);
}

TEST (QVLabelTest, QuarterTurnedTextReadsBottomToTopOrTopToBottom)
{
    // The same text laid out flat and turned: the turned glyphs are the flat ones rotated
    // about the label's centre into the tall label.
    QVLabel horizontal ({}, "L");
    // Without a border the glyph's offsets count from the label's edge, which the position checks
    // below rely on.
    horizontal.setBorderSize ({});
    horizontal.setJustificationType (juce::Justification::centredLeft);
    // The height rule would give this label 20 * 0.6 = 12; fixing 16 on both labels keeps the
    // glyphs the same size and so comparable.
    horizontal.setFixedFontSize (16.0f);
    horizontal.setBounds (0, 0, 100, 20);
    const auto h = qvtest::paintedBounds (qvtest::snapshot (horizontal, "label-orientation-0"), {}, 0x40);
    ASSERT_FALSE (h.isEmpty());

    struct Case { int orientation; const char* name; };

    for (const auto& c : { Case { 1, "label-orientation-1" }, Case { 2, "label-orientation-2" } })
    {
        QVLabel turned ({}, "L");
        turned.setBorderSize ({});
        turned.setJustificationType (juce::Justification::centredLeft);
        turned.setFixedFontSize (16.0f);
        turned.orientation = c.orientation;
        // The flat label's 100 by 20 with its sides swapped, so the line of text has the same
        // length to run along.
        turned.setBounds (0, 0, 20, 100);
        const auto v = qvtest::paintedBounds (qvtest::snapshot (turned, c.name), {}, 0x40);

        // The glyph turned by a quarter: width and height swap.
        EXPECT_NEAR (v.getWidth(), h.getHeight(), 1) << c.orientation;
        EXPECT_NEAR (v.getHeight(), h.getWidth(), 1) << c.orientation;

        if (c.orientation == 1)
        {
            // Reads bottom to top: the start of the line is at the bottom.
            EXPECT_NEAR (v.getBottom(), 100 - h.getX(), 1);
            // A flat point (x, y) lands at (y, 100 - x): a glyph starting at x = 2 would end at y
            // = 98, and its top edge becomes its left edge.
            EXPECT_NEAR (v.getX(), h.getY(), 1);
        }
        else
        {
            EXPECT_NEAR (v.getY(), h.getX(), 1);
            // Here (x, y) lands at (20 - y, x), so the glyph's top edge becomes its right edge and
            // the line starts at the top.
            EXPECT_NEAR (v.getRight(), 20 - h.getY(), 1);
        }
    }
}
