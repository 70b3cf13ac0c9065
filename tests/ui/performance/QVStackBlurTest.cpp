/*
 * Pins down the stack blur through its lookup tables, short rows that can be worked out by hand,
 * and larger images whose result follows from flatness or symmetry. Two helpers turn a list of
 * numbers into an image one pixel high and back. stackBlur changes the image it is given, so the
 * tests copy an image or remember a pixel beforehand where they need the original.
 */
#include "ui/performance/QVStackBlur.h"

#include <gtest/gtest.h>

namespace
{
    juce::Image singleChannelRow (std::initializer_list<int> values)
    {
        juce::Image image (juce::Image::SingleChannel, (int) values.size(), 1, true);
        int x = 0;

        // A single-channel image stores just the alpha, so the value has to travel there.
        for (const auto v : values)
            image.setPixelAt (x++, 0, juce::Colour::fromRGBA (0, 0, 0, (juce::uint8) v));

        return image;
    }

    std::vector<int> rowOf (const juce::Image& image)
    {
        std::vector<int> values;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

        for (int x = 0; x < image.getWidth(); ++x)
            values.push_back (*data.getPixelPointer (x, 0));

        return values;
    }
}

TEST (QVStackBlurTest, TablesFollowTheirRule)
{
    struct Row { int r, multiplier, shift; };

    // Multiplier and shift together stand for a division by (r + 1) squared, the sum of the tent's
    // weights. For r = 2 that is 456 / 4096, about 1/9; for r = 3 it is 512 / 8192, exactly 1/16.
    for (const auto row : { Row { 0, 512, 9 }, Row { 1, 512, 11 }, Row { 2, 456, 12 }, Row { 3, 512, 13 },
                            Row { 4, 328, 13 }, Row { 100, 412, 22 }, Row { 254, 259, 24 } })
    {
        EXPECT_EQ (QVStackBlurTables::stackBlurMultiplier[(size_t) row.r], row.multiplier) << row.r;
        EXPECT_EQ (QVStackBlurTables::stackBlurShift[(size_t) row.r], row.shift) << row.r;
    }
}

TEST (QVStackBlurTest, BlursARowAsATentAndClampsTheRadius)
{
    struct Case { std::initializer_list<int> input; unsigned int radius; std::vector<int> expected; };

    // Radius 2 weighs five pixels 1, 2, 3, 2, 1, nine in all, so a lone 255 leaves 255 * 3 / 9 =
    // 85 in the middle. Past the ends the edge pixel repeats: the first pixel of { 0, 255 } sees
    // 0, 0, 0, 255, 255 and gets 255 * (2 + 1) / 9 = 85.
    const Case cases[] { { { 0, 0, 255, 0, 0 }, 2, { 28, 56, 85, 56, 28 } },
                         { { 0, 255 }, 2, { 85, 170 } },
                         { { 0, 0, 255, 0, 0 }, 0, { 28, 56, 85, 56, 28 } },   // 0 blurs as 2
                         { { 77 }, 100, { 77 } } };

    for (const auto& c : cases)
    {
        auto image = singleChannelRow (c.input);
        stackBlur (image, c.radius);
        EXPECT_EQ (rowOf (image), c.expected) << c.radius;
    }

    // Radius 1000 blurs exactly as 254.
    juce::Random random (7);
    juce::Image noise (juce::Image::ARGB, 40, 30, true);

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            noise.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()).withAlpha ((juce::uint8) 255));

    // Plain assignment of a juce::Image shares its pixels, and both blurs would then run on one
    // picture.
    auto huge = noise.createCopy(), largest = noise.createCopy();
    stackBlur (huge, 1000);
    stackBlur (largest, 254);

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (huge.getPixelAt (x, y), largest.getPixelAt (x, y));
}

TEST (QVStackBlurTest, FlatImagesStayExactAndEveryChannelIsBlurredAlike)
{
    // Wide enough that the columns go through the sixteen-wide strips and the rest.
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
    {
        for (const unsigned int radius : { 2u, 100u, 254u })
        {
            juce::Image image (format, 37, 21, false);
            image.clear (image.getBounds(), juce::Colour (0xff4080c0));
            // Read back from the image, because a single-channel one does not return the colour it
            // was filled with.
            const auto before = image.getPixelAt (5, 5);
            stackBlur (image, radius);

            for (const auto p : { juce::Point<int> (0, 0), { 36, 20 }, { 17, 10 } })
                ASSERT_EQ (image.getPixelAt (p.x, p.y), before) << (int) format << " " << radius;
        }
    }

    // A transparent border around an opaque square: alpha spreads like the colours, and
    // the two passes treat rows and columns alike.
    juce::Image image (juce::Image::ARGB, 41, 41, true);
    // The square covers 10 to 30 both ways. With radius 4, column 8 reaches to 12 and picks up
    // some white, column 11 reaches back to 7 and loses some, column 20 sees white alone, and the
    // corner sees none.
    image.clear ({ 10, 10, 21, 21 }, juce::Colours::white);
    stackBlur (image, 4);

    EXPECT_GT (image.getPixelAt (8, 20).getAlpha(), 0);
    EXPECT_LT (image.getPixelAt (11, 20).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (8, 20), image.getPixelAt (20, 8));
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}
