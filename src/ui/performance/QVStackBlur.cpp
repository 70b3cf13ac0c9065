#include "ui/performance/QVStackBlur.h"

#include <cstring>

namespace
{
    constexpr int maxStack = 2 * 254 + 1;

    // Blurs `count` lines that start `lineStride` bytes apart. Along a line the positions are
    // `positionStride` bytes apart and each holds Lanes independent bytes blurred side by
    // side: one pixel's channels for the horizontal pass, a strip of neighbouring pixels for
    // the vertical one, so that the column pass reads whole cache lines.
    template <int Lanes>
    void blurLines (std::uint8_t* first, int count, int lineStride, int length, int positionStride, int radius)
    {
        if (count <= 0 || length <= 0)
            return;

        const int r = radius;
        const int div = 2 * r + 1;
        const std::uint64_t m = QVStackBlurTables::stackBlurMultiplier[(size_t) r];
        const int s = QVStackBlurTables::stackBlurShift[(size_t) r];
        const int last = length - 1;

        constexpr auto lanes = static_cast<std::size_t> (Lanes);
        std::uint8_t stack[maxStack][lanes];

        for (int line = 0; line < count; ++line)
        {
            auto* p = first + (std::ptrdiff_t) line * lineStride;
            auto at = [p, positionStride] (int index) { return p + (std::ptrdiff_t) index * positionStride; };

            std::uint32_t sum[lanes] {}, sumIn[lanes] {}, sumOut[lanes] {};

            // The first half of the stack repeats the line's first position: its sums are
            // written at once, so that a wide radius costs little more per line than a small one.
            {
                const auto* src = at (0);
                const auto weights = (std::uint32_t) ((r + 1) * (r + 2) / 2);

                for (int c = 0; c < Lanes; ++c)
                {
                    sum[c] = src[c] * weights;
                    sumOut[c] = src[c] * (std::uint32_t) (r + 1);
                }

                for (int i = 0; i <= r; ++i)
                    std::memcpy (stack[i], src, Lanes);
            }

            for (int i = 1; i <= r; ++i)
            {
                const auto* src = at (i <= last ? i : last);

                for (int c = 0; c < Lanes; ++c)
                {
                    stack[i + r][c] = src[c];
                    sum[c] += src[c] * (std::uint32_t) (r + 1 - i);
                    sumIn[c] += src[c];
                }
            }

            int sp = r;
            int xp = r < last ? r : last;

            for (int k = 0; k <= last; ++k)
            {
                auto* dst = at (k);

                int start = sp + div - r;

                if (start >= div)
                    start -= div;

                if (xp < last)
                    ++xp;

                const auto* src = at (xp);
                ++sp;

                if (sp == div)
                    sp = 0;

                for (int c = 0; c < Lanes; ++c)
                {
                    dst[c] = (std::uint8_t) (((std::uint64_t) sum[c] * m) >> s);
                    sum[c] -= sumOut[c];
                    sumOut[c] -= stack[start][c];
                    stack[start][c] = src[c];
                    sumIn[c] += src[c];
                    sum[c] += sumIn[c];
                    sumOut[c] += stack[sp][c];
                    sumIn[c] -= stack[sp][c];
                }
            }
        }
    }

    template <int Channels>
    void blurImage (juce::Image::BitmapData& data, int radius)
    {
        const int w = data.width, h = data.height;
        auto* base = data.data;

        // Rows.
        blurLines<Channels> (base, h, data.lineStride, w, data.pixelStride, radius);

        // Columns, sixteen at a time, then the rest one by one.
        constexpr int strip = 16;
        int x = 0;

        for (; x + strip <= w; x += strip)
            blurLines<Channels * strip> (base + (std::ptrdiff_t) x * data.pixelStride, 1, 0, h, data.lineStride, radius);

        for (; x < w; ++x)
            blurLines<Channels> (base + (std::ptrdiff_t) x * data.pixelStride, 1, 0, h, data.lineStride, radius);
    }
}

void stackBlur (juce::Image& image, unsigned int radius)
{
    if (! image.isValid())
        return;

    const auto r = (int) juce::jlimit (2u, 254u, radius);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    // The strips read whole pixels side by side, so they need the pixels packed.
    if (data.pixelStride != (data.pixelFormat == juce::Image::ARGB ? 4 : data.pixelFormat == juce::Image::RGB ? 3 : 1))
        return;

    switch (data.pixelFormat)
    {
        case juce::Image::ARGB:           blurImage<4> (data, r); break;
        case juce::Image::RGB:            blurImage<3> (data, r); break;
        case juce::Image::SingleChannel:  blurImage<1> (data, r); break;
        case juce::Image::UnknownFormat:
        default: break;
    }
}
