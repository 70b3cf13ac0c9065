/*
 * Paints a light grey paper picture from arithmetic alone, so the same size and seed give the same
 * pixels. Each row sums three layers of smoothed lattice noise and a per-pixel grain, then faint
 * curved fibres are stroked over the finished pixels. The seed is offset for each layer, which
 * keeps their patterns from lining up. The editor's picture is made on demand and shared through
 * JUCE's image cache.
 */
#include "ui/performance/QVPaperTexture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    constexpr juce::int64 paperCacheKey = 0x5156706170657231;   // the editor's picture in JUCE's image cache
    constexpr juce::uint32 editorSeed = 1338;

    // A well-mixed 32-bit hash of a lattice point, as a value in [0, 1).
    float latticeValue (int x, int y, juce::uint32 seed) noexcept
    {
        auto h = (juce::uint32) x * 0x8da6b343u ^ (juce::uint32) y * 0xd8163841u ^ seed * 0xcb1ab31fu;
        h ^= h >> 16;
        h *= 0x7feb352du;
        h ^= h >> 15;
        h *= 0x846ca68bu;
        h ^= h >> 16;
        // Keeping the top 24 bits lets a float hold the value exactly, so the largest result stays
        // just below 1 instead of rounding up to it.
        return (float) (h >> 8) / (float) (1u << 24);
    }

    float smoothStep (float t) noexcept
    {
        // The slope is zero at 0 and 1, so neighbouring cells join without a visible crease; 0.25
        // becomes about 0.156.
        return t * t * (3.0f - 2.0f * t);
    }

    // One row of smoothly interpolated lattice values: soft blotches about `cell` pixels
    // across, in [0, 1), added to `row` times `amount`. The lattice is blended between two
    // lattice rows once per column of cells, so a pixel costs one blend.
    void addNoiseRow (std::vector<float>& row, int y, float cell, float amount, juce::uint32 seed)
    {
        const auto fy = (float) y / cell;
        const auto iy = (int) std::floor (fy);
        const auto ty = smoothStep (fy - (float) iy);

        // Two spare entries cover the right-hand neighbour of the last pixel. For 100 pixels and a
        // cell of 14 this gives 10 columns, and pixel 99 reads entries 7 and 8.
        const auto columns = (int) std::ceil ((float) row.size() / cell) + 2;
        std::vector<float> blended ((size_t) columns);

        for (int ix = 0; ix < columns; ++ix)
            blended[(size_t) ix] = juce::jmap (ty, latticeValue (ix, iy, seed), latticeValue (ix, iy + 1, seed));

        for (size_t x = 0; x < row.size(); ++x)
        {
            const auto fx = (float) x / cell;
            const auto ix = (int) fx;
            const auto tx = smoothStep (fx - (float) ix);
            // Subtracting a half centres the noise on zero, so an amount of 10 shifts the level by
            // at most 5 either way and the average brightness stays put.
            row[x] += (juce::jmap (tx, blended[(size_t) ix], blended[(size_t) ix + 1]) - 0.5f) * amount;
        }
    }

    void addFibres (juce::Image& image, juce::uint32 seed)
    {
        juce::Graphics g (image);
        // The draws below come from one seeded sequence, so adding, removing or reordering any of
        // them changes every later fibre.
        juce::Random random ((juce::int64) seed);
        const auto area = (float) image.getWidth() * (float) image.getHeight();
        // The count follows the area, which keeps the density equal at any size: 1100 x 100 pixels
        // get 100 fibres.
        const auto count = juce::roundToInt (area / 1100.0f);

        for (int i = 0; i < count; ++i)
        {
            const auto x = random.nextFloat() * (float) image.getWidth();
            const auto y = random.nextFloat() * (float) image.getHeight();
            const auto length = 6.0f + random.nextFloat() * 34.0f;
            const auto angle = random.nextFloat() * juce::MathConstants<float>::twoPi;
            const auto bend = (random.nextFloat() - 0.5f) * 0.8f;

            juce::Path fibre;
            fibre.startNewSubPath (x, y);
            const auto endX = x + std::cos (angle) * length, endY = y + std::sin (angle) * length;
            // The control point is moved sideways from the midpoint, at right angles to the fibre,
            // by up to 0.4 of its length; the sign of bend picks the side.
            const auto midX = (x + endX) * 0.5f - std::sin (angle) * length * bend;
            const auto midY = (y + endY) * 0.5f + std::cos (angle) * length * bend;
            fibre.quadraticTo (midX, midY, endX, endY);

            // Mostly a little darker, some a little lighter, all faint.
            const auto darker = random.nextFloat() < 0.7f;
            g.setColour ((darker ? juce::Colour (0xff8a8a86) : juce::Colours::white).withAlpha (0.05f + random.nextFloat() * 0.07f));
            g.strokePath (fibre, juce::PathStrokeType (0.6f + random.nextFloat() * 0.6f));
        }
    }
}

namespace QVPaperTexture
{
    juce::Image generate (int width, int height, juce::uint32 seed)
    {
        if (width <= 0 || height <= 0)
            return {};

        // The image is left uncleared because the loops below write every pixel.
        juce::Image image (juce::Image::RGB, width, height, false);

        {
            // The inner scope ends the direct pixel access before addFibres opens a Graphics on
            // the same image.
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            std::vector<float> shade ((size_t) width);

            for (int y = 0; y < height; ++y)
            {
                // Levels around a warm light grey: broad clouding, smaller blotches, grain.
                std::fill (shade.begin(), shade.end(), 0.0f);
                addNoiseRow (shade, y, 170.0f, 10.0f, seed);
                addNoiseRow (shade, y, 55.0f, 6.0f, seed + 1);
                addNoiseRow (shade, y, 14.0f, 4.0f, seed + 2);

                for (int x = 0; x < width; ++x)
                {
                    // The layers and grain together reach at most about 13.5 either way, so
                    // channels stay near 207 to 240 and the clamp is only a guard.
                    const auto level = shade[(size_t) x] + (latticeValue (x, y, seed + 3) - 0.5f) * 7.0f;
                    const auto channel = [level] (float base) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (base + level)); };
                    pixels.setPixelColour (x, y, juce::Colour (channel (226.0f), channel (225.0f), channel (221.0f)));
                }
            }
        }

        addFibres (image, seed + 4);
        return image;
    }

    juce::Image get()
    {
        // A miss gives an invalid image. The cache may also drop a picture nobody holds; the fixed
        // seed then rebuilds an identical one.
        auto image = juce::ImageCache::getFromHashCode (paperCacheKey);

        if (! image.isValid())
        {
            image = generate (defaultWidth, defaultHeight, editorSeed);
            juce::ImageCache::addImageToCache (image, paperCacheKey);
        }

        return image;
    }
}
