#include "engine/effects/QVRealFFT.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

// Names of their own: batched builds compile several test files as one.
namespace qvRealFFTTest
{
    using Spectrum = std::vector<std::complex<double>>;

    // The plain recursive transform in double precision, the reference.
    Spectrum referenceTransform (const Spectrum& x, bool inverse)
    {
        const auto n = x.size();

        if (n == 1)
            return x;

        Spectrum even (n / 2), odd (n / 2);

        for (size_t i = 0; i < n / 2; ++i)
        {
            even[i] = x[2 * i];
            odd[i] = x[2 * i + 1];
        }

        const auto e = referenceTransform (even, inverse), o = referenceTransform (odd, inverse);
        Spectrum out (n);
        const double sign = inverse ? 1.0 : -1.0;

        for (size_t k = 0; k < n / 2; ++k)
        {
            const auto w = std::polar (1.0, sign * juce::MathConstants<double>::twoPi * (double) k / (double) n) * o[k];
            out[k] = e[k] + w;
            out[k + n / 2] = e[k] - w;
        }

        return out;
    }

    std::vector<float> noise (int n, juce::int64 seed)
    {
        juce::Random random (seed);
        std::vector<float> x ((size_t) n);

        for (auto& v : x)
            v = random.nextFloat() * 2.0f - 1.0f;

        return x;
    }
}

// Every size the convolution uses, from the smallest head to the largest tail: the bins agree
// with a double-precision transform to a millionth of the largest bin, the inverse gives the
// signal back to a millionth, and the inverse reads only what a real signal's spectrum holds.
TEST (QVRealFFTTest, TransformsAgreeWithTheDoublePrecisionTransformAtEverySize)
{
    using namespace qvRealFFTTest;

    for (int size = 2; size <= 32768; size *= 2)
    {
        SCOPED_TRACE (size);
        const QVRealFFT fft (size);
        ASSERT_EQ (fft.getSize(), size);

        const auto x = noise (size, size);
        Spectrum input ((size_t) size);
        std::copy (x.begin(), x.end(), input.begin());
        const auto expected = referenceTransform (input, false);

        std::vector<float> data ((size_t) size + 2, 123.0f);
        std::copy (x.begin(), x.end(), data.begin());
        fft.forward (data.data());

        double largest = 0.0, worst = 0.0;

        for (int k = 0; k <= size / 2; ++k)
        {
            largest = std::max (largest, std::abs (expected[(size_t) k]));
            worst = std::max (worst, std::abs (std::complex<double> (data[(size_t) (2 * k)], data[(size_t) (2 * k + 1)]) - expected[(size_t) k]));
        }

        EXPECT_LE (worst, 1.0e-6 * largest);
        EXPECT_EQ (data[1], 0.0f);
        EXPECT_EQ (data[(size_t) size + 1], 0.0f);

        // Back, with imaginary parts at bins 0 and size / 2 that a real signal cannot have.
        data[1] = 7.0f;
        data[(size_t) size + 1] = -3.0f;
        fft.inverse (data.data());

        for (int i = 0; i < size; ++i)
            ASSERT_NEAR (data[(size_t) i], x[(size_t) i], 1.0e-6) << i;

        // The inverse of a spectrum no signal was transformed into: the mirrored spectrum's
        // inverse in double precision, its real part.
        const auto bins = noise (size + 2, size + 1);
        Spectrum mirrored ((size_t) size);

        for (int k = 0; k <= size / 2; ++k)
            mirrored[(size_t) k] = { bins[(size_t) (2 * k)], (k == 0 || k == size / 2) ? 0.0 : bins[(size_t) (2 * k + 1)] };

        for (int k = size / 2 + 1; k < size; ++k)
            mirrored[(size_t) k] = std::conj (mirrored[(size_t) (size - k)]);

        const auto back = referenceTransform (mirrored, true);
        data = bins;
        fft.inverse (data.data());

        for (int i = 0; i < size; ++i)
            ASSERT_NEAR (data[(size_t) i], back[(size_t) i].real() / size, 1.0e-6) << i;
    }
}
