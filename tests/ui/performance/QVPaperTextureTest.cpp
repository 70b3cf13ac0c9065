/*
 * Judges the paper texture by statistics instead of by a stored picture. levelsOf reduces an area
 * of an image to its mean grey level, its scatter and its strongest tint, and the tests hold these
 * against ranges. One test looks at generated pictures and at what the seed changes, the other at
 * the shared picture and at a snapshot of an open editor.
 */
#include "ui/performance/QVPaperTexture.h"

#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/performance/QVEditorTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    struct Levels
    {
        double mean = 0.0, deviation = 0.0, largestChannelSpread = 0.0;
    };

    // The deviation needs one pass: it is the root of the mean square less the squared mean. A
    // pixel (210, 213, 204) counts as level 209 with a channel spread of 9. The area must hold at
    // least one pixel, since the sums are divided by the count.
    Levels levelsOf (const juce::Image& image, juce::Rectangle<int> area)
    {
        double sum = 0.0, squares = 0.0, spread = 0.0;
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                const auto level = (c.getRed() + c.getGreen() + c.getBlue()) / 3.0;
                sum += level;
                squares += level * level;
                spread = std::max (spread, (double) std::max ({ std::abs (c.getRed() - c.getGreen()), std::abs (c.getGreen() - c.getBlue()),
                                                                std::abs (c.getRed() - c.getBlue()) }));
                ++count;
            }
        }

        const auto mean = sum / count;
        // On a flat area rounding can push the difference just below zero, where the square root
        // would give NaN.
        return { mean, std::sqrt (std::max (0.0, squares / count - mean * mean)), spread };
    }
}

TEST (QVPaperTexture, ALightGreyPaperWithTextureTheSameForTheSameSeed)
{
    const auto paper = QVPaperTexture::generate (400, 240, 7);
    ASSERT_EQ (paper.getWidth(), 400);
    ASSERT_EQ (paper.getHeight(), 240);
    qvtest::savePng (paper, "paper-texture-400x240");

    // Light grey, nearly without hue, and neither flat nor noisy enough to fight the text on it.
    const auto levels = levelsOf (paper, paper.getBounds());
    EXPECT_GT (levels.mean, 205.0);
    EXPECT_LT (levels.mean, 235.0);
    EXPECT_GT (levels.deviation, 1.5);
    EXPECT_LT (levels.deviation, 10.0);
    EXPECT_LE (levels.largestChannelSpread, 12.0);

    // Blotches: small areas differ from each other by more than their grain alone.
    const auto left = levelsOf (paper, { 0, 0, 40, 40 }), right = levelsOf (paper, { 300, 150, 40, 40 });
    // Two distances are added, so one pair of patches with equal means does not fail the check by
    // itself.
    EXPECT_GT (std::abs (left.mean - right.mean) + std::abs (levelsOf (paper, { 150, 0, 40, 40 }).mean - left.mean), 0.5);

    // Made again, it is the same picture; another seed makes another.
    const auto again = QVPaperTexture::generate (400, 240, 7);
    const auto other = QVPaperTexture::generate (400, 240, 8);
    int sameAsAgain = 0, sameAsOther = 0;

    for (int y = 0; y < 240; y += 3)
        for (int x = 0; x < 400; x += 3)
        {
            sameAsAgain += paper.getPixelAt (x, y) == again.getPixelAt (x, y) ? 1 : 0;
            sameAsOther += paper.getPixelAt (x, y) == other.getPixelAt (x, y) ? 1 : 0;
        }

    // The steps visit 80 rows and 134 columns, as 400 / 3 is 133 and column 0 adds one. So 10720
    // samples must match for the same seed, and fewer than 5360 for another.
    EXPECT_EQ (sameAsAgain, (240 / 3) * (400 / 3 + 1));
    EXPECT_LT (sameAsOther, sameAsAgain / 2);

    EXPECT_FALSE (QVPaperTexture::generate (0, 10, 1).isValid());
}

TEST (QVPaperTexture, TheEditorsBackgroundIsThePaperFillingTheWindow)
{
    QVAudioProcessor processor;
    auto editor = qvtest::openEditor (processor);
    // The area sampled below is given in fixed pixels and relies on this window width.
    ASSERT_EQ (editor->getWidth(), 812);

    const auto picture = QVPaperTexture::get();
    EXPECT_EQ (picture.getWidth(), QVPaperTexture::defaultWidth);
    EXPECT_EQ (picture.getHeight(), QVPaperTexture::defaultHeight);
    // Images compare equal when they share the same pixel data, so an identical copy would fail
    // here.
    EXPECT_EQ (QVPaperTexture::get(), picture);   // made once

    // Between the player's header and its keyboard nothing covers the paper.
    const auto shot = qvtest::snapshot (*editor, "editor-paper-background");
    const auto levels = levelsOf (shot, { 300, 120, 200, 100 });
    EXPECT_GT (levels.mean, 200.0);
    // A plain grey fill would have a deviation of 0.
    EXPECT_GT (levels.deviation, 1.0);
}
