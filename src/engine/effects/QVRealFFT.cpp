#include "engine/effects/QVRealFFT.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <utility>

QVRealFFT::QVRealFFT (int newSize)
{
    jassert (newSize >= 2 && juce::isPowerOfTwo (newSize));

    size = juce::jmax (2, newSize);
    half = size / 2;

    // Twiddles in double precision, rounded once.
    const auto twoPi = juce::MathConstants<double>::twoPi;
    stageTwiddles.resize ((size_t) juce::jmax (2, 2 * (half - 1)));

    for (int h = 1; h < half; h *= 2)
        for (int j = 0; j < h; ++j)
        {
            const auto phase = -twoPi * j / (2.0 * h);
            stageTwiddles[(size_t) (2 * (h - 1 + j))] = (float) std::cos (phase);
            stageTwiddles[(size_t) (2 * (h - 1 + j)) + 1] = (float) std::sin (phase);
        }

    realTwiddles.resize ((size_t) (2 * (half / 2 + 1)));

    for (int k = 0; k <= half / 2; ++k)
    {
        const auto phase = -twoPi * k / (double) size;
        realTwiddles[(size_t) (2 * k)] = (float) std::cos (phase);
        realTwiddles[(size_t) (2 * k) + 1] = (float) std::sin (phase);
    }

    int bits = 0;

    while ((1 << bits) < half)
        ++bits;

    for (int i = 0; i < half; ++i)
    {
        int reversed = 0;

        for (int b = 0; b < bits; ++b)
            reversed |= ((i >> b) & 1) << (bits - 1 - b);

        if (i < reversed)
        {
            swaps.push_back ((std::uint32_t) i);
            swaps.push_back ((std::uint32_t) reversed);
        }
    }
}

template <bool isInverse>
void QVRealFFT::complexTransform (float* data) const noexcept
{
    for (size_t s = 0; s < swaps.size(); s += 2)
    {
        auto* a = data + 2 * swaps[s];
        auto* b = data + 2 * swaps[s + 1];
        std::swap (a[0], b[0]);
        std::swap (a[1], b[1]);
    }

    for (int h = 1; h < half; h *= 2)
    {
        const auto* twiddles = stageTwiddles.data() + 2 * (h - 1);

        for (int start = 0; start < half; start += 2 * h)
        {
            auto* __restrict lower = data + 2 * start;
            auto* __restrict upper = lower + 2 * h;

            for (int j = 0; j < h; ++j)
            {
                const float wr = twiddles[2 * j];
                const float wi = isInverse ? -twiddles[2 * j + 1] : twiddles[2 * j + 1];
                const float ur = upper[2 * j], ui = upper[2 * j + 1];
                const float tr = ur * wr - ui * wi;
                const float ti = ur * wi + ui * wr;
                const float lr = lower[2 * j], li = lower[2 * j + 1];
                lower[2 * j] = lr + tr;
                lower[2 * j + 1] = li + ti;
                upper[2 * j] = lr - tr;
                upper[2 * j + 1] = li - ti;
            }
        }
    }
}

void QVRealFFT::forward (float* data) const noexcept
{
    // The even samples as real parts and the odd ones as imaginary parts: one complex
    // transform of half the size, then each pair of bins k and half - k pulled apart into
    // the two halves' spectra and joined.
    complexTransform<false> (data);

    const float r0 = data[0], i0 = data[1];
    data[0] = r0 + i0;
    data[1] = 0.0f;
    data[2 * half] = r0 - i0;
    data[2 * half + 1] = 0.0f;

    for (int k = 1; k <= half / 2; ++k)
    {
        const int m = half - k;
        const float a = data[2 * k], b = data[2 * k + 1];
        const float c = data[2 * m], d = data[2 * m + 1];

        // Even part e, odd part o: e = (Z[k] + conj Z[m]) / 2, o = (Z[k] - conj Z[m]) / 2i.
        const float er = 0.5f * (a + c), ei = 0.5f * (b - d);
        const float or_ = 0.5f * (b + d), oi = 0.5f * (c - a);
        const float wr = realTwiddles[(size_t) (2 * k)], wi = realTwiddles[(size_t) (2 * k) + 1];
        const float tr = or_ * wr - oi * wi, ti = or_ * wi + oi * wr;

        // X[k] = e + w o, X[m] = conj (e - w o).
        data[2 * k] = er + tr;
        data[2 * k + 1] = ei + ti;
        data[2 * m] = er - tr;
        data[2 * m + 1] = ti - ei;
    }
}

void QVRealFFT::inverse (float* data) const noexcept
{
    // The forward steps backwards, with the 1 / size scale folded into the first one.
    const float scale = 1.0f / (float) size;
    const float r0 = data[0], rh = data[2 * half];
    data[0] = scale * (r0 + rh);
    data[1] = scale * (r0 - rh);

    for (int k = 1; k <= half / 2; ++k)
    {
        const int m = half - k;
        const float a = data[2 * k], b = data[2 * k + 1];
        const float c = data[2 * m], d = data[2 * m + 1];

        // e = (X[k] + conj X[m]) / 2, w o = (X[k] - conj X[m]) / 2; Z[k] = e + i o and
        // Z[m] = conj e + i conj o.
        const float er = a + c, ei = b - d;
        const float pr = a - c, pi = b + d;
        const float wr = realTwiddles[(size_t) (2 * k)], wi = -realTwiddles[(size_t) (2 * k) + 1];
        const float or_ = pr * wr - pi * wi, oi = pr * wi + pi * wr;

        data[2 * k] = scale * (er - oi);
        data[2 * k + 1] = scale * (ei + or_);
        data[2 * m] = scale * (er + oi);
        data[2 * m + 1] = scale * (or_ - ei);
    }

    complexTransform<true> (data);
}
