/*
 * Compares the three transforms of the pitch shifter with sums computed straight from the
 * definition in double precision. Random input goes through a float transform, directDft or an
 * inline loop gives the reference, and relativeError reduces the two to one number that is held
 * against accuracy. None of the transforms divides by its length, so going forward and back
 * multiplies the input by that length, and the round-trip checks expect this factor. Further tests
 * cover in-place use, the accepted lengths and a cosine that should fill a single band.
 */
#include "editor/tools/pitchshift/HalfBinRealFft.h"
#include "editor/tools/pitchshift/PowerOfTwoFft.h"
#include "editor/tools/pitchshift/SplitComplexFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace
{
    using ComplexD = std::complex<double>;

    // Real and imaginary parts lie in separate arrays, the layout in which the complex transforms
    // take their input and give their output. Both arrays must have the same length.
    struct SplitSignal
    {
        std::vector<float> re, im;
    };

    // Seeding by argument makes a failing length repeatable. The two parts are drawn in turn from
    // one generator, so they differ from each other.
    SplitSignal randomSignal (int length, unsigned int seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        SplitSignal signal { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };

        for (int i = 0; i < length; ++i)
        {
            signal.re[(size_t) i] = value (random);
            signal.im[(size_t) i] = value (random);
        }

        return signal;
    }

    // out[k] = sum over j of in[j] e^(sign 2 pi i j k / n), in double precision.
    std::vector<ComplexD> directDft (const SplitSignal& in, int sign)
    {
        const size_t n = in.re.size();
        // The n roots of unity are computed once. All the factors the sum needs are among them,
        // because the exponent j k matters only modulo n.
        std::vector<ComplexD> roots (n);

        for (size_t j = 0; j < n; ++j)
            roots[j] = std::polar (1.0, sign * 2.0 * std::numbers::pi * (double) j / (double) n);

        std::vector<ComplexD> out (n);

        // Plain arithmetic: this is the slow part of the tests in an unoptimised build.
        for (size_t k = 0; k < n; ++k)
        {
            double sumRe = 0.0, sumIm = 0.0;

            // r follows j k mod n by adding k at each step, so the product is not formed and
            // cannot overflow. For n = 4 and k = 3 it runs 0, 3, 2, 1.
            for (size_t j = 0, r = 0; j < n; ++j, r = (r + k) % n)
            {
                const double xr = in.re[j], xi = in.im[j], wr = roots[r].real(), wi = roots[r].imag();
                sumRe += xr * wr - xi * wi;
                sumIm += xr * wi + xi * wr;
            }

            out[k] = { sumRe, sumIm };
        }

        return out;
    }

    // The largest deviation from the reference, relative to the reference's largest magnitude.
    double relativeError (const std::vector<ComplexD>& reference, const std::vector<float>& re, const std::vector<float>& im)
    {
        double largest = 0.0, error = 0.0;

        // re and im must hold at least as many values as the reference.
        for (size_t k = 0; k < reference.size(); ++k)
        {
            largest = std::max (largest, std::abs (reference[k]));
            error = std::max (error, std::abs (reference[k] - ComplexD (re[k], im[k])));
        }

        // Dividing by the largest magnitude, not by each bin's own, keeps bins that happen to be
        // near zero from blowing up the result. A reference of zeros alone would give 0 / 0, so
        // callers need a signal that is not silent.
        return error / largest;
    }

    // The tolerance relative to full scale for float transforms. Where results carry a factor of
    // the length, the tests multiply it by that length.
    constexpr double accuracy = 1e-5;

    class ComplexTransformLengths : public ::testing::TestWithParam<int> {};
}

TEST_P (ComplexTransformLengths, MatchTheDirectSumBothWaysAndReturnLengthTimesTheInput)
{
    const int length = GetParam();
    const auto input = randomSignal (length, (unsigned int) length);
    SplitComplexFft fft (length);
    SplitSignal forward { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    // The copies only provide zeroed arrays of the right length; their contents are overwritten
    // below.
    SplitSignal inverse = forward;
    SplitSignal roundTrip = forward;

    fft.forward (input.re.data(), input.im.data(), forward.re.data(), forward.im.data());
    // The forward transform uses the negative exponent and the inverse the positive one. Both are
    // checked on the same input, so a swapped sign cannot cancel out as it might in a round trip.
    EXPECT_LT (relativeError (directDft (input, -1), forward.re, forward.im), accuracy);

    fft.inverse (input.re.data(), input.im.data(), inverse.re.data(), inverse.im.data());
    EXPECT_LT (relativeError (directDft (input, +1), inverse.re, inverse.im), accuracy);

    // With length 2, (a, b) becomes (a + b, a - b) and comes back as (2a, 2b), hence the factor
    // below.
    fft.inverse (forward.re.data(), forward.im.data(), roundTrip.re.data(), roundTrip.im.data());

    for (int i = 0; i < length; ++i)
    {
        ASSERT_NEAR (roundTrip.re[(size_t) i], (float) length * input.re[(size_t) i], accuracy * length) << i;
        ASSERT_NEAR (roundTrip.im[(size_t) i], (float) length * input.im[(size_t) i], accuracy * length) << i;
    }
}

// The lengths the pitch shifter uses from 11025 to 96000 Hz, every plan shape of the
// power-of-two transform (1, 2, 4, 8, 16, then one, two and three nested sub-steps) and
// the smallest mixed lengths.
INSTANTIATE_TEST_SUITE_P (Lengths, ComplexTransformLengths,
                          ::testing::Values (768, 1536, 2048, 2560, 3072, 6144,
                                             1, 2, 4, 8, 16, 32, 64, 128, 512, 1024,
                                             3, 5, 6, 10, 12, 40),
                          [] (const auto& testCase) { std::string name ("Length"); name += std::to_string (testCase.param); return name; });

TEST (PowerOfTwoFft, TransformsInPlaceLikeOutOfPlace)
{
    for (int length : { 8, 256, 2048 })
    {
        auto signal = randomSignal (length, 7u);
        PowerOfTwoFft fft (length);
        SplitSignal expected { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };

        // The separate output has to be made first, since the second call overwrites the signal it
        // reads.
        fft.forward (signal.re.data(), signal.im.data(), expected.re.data(), expected.im.data());
        fft.forward (signal.re.data(), signal.im.data(), signal.re.data(), signal.im.data());

        // Equality is exact, so working in place may not change even the rounding.
        EXPECT_EQ (signal.re, expected.re) << length;
        EXPECT_EQ (signal.im, expected.im) << length;
    }
}

TEST (SplitComplexFft, AcceptsPowersOfTwoTimesOneThreeOrFive)
{
    for (int length : { 1, 2, 3, 5, 6, 10, 768, 2560, 6144 })
        EXPECT_TRUE (SplitComplexFft::isSupportedLength (length)) << length;

    // One odd factor at most is accepted: 9 = 3 * 3, 15 = 3 * 5 and 25 = 5 * 5 have two, and 1000
    // = 8 * 125 has three. Zero and negative lengths must be turned down as well.
    for (int length : { 0, -4, 7, 9, 15, 25, 1000 })
        EXPECT_FALSE (SplitComplexFft::isSupportedLength (length)) << length;
}

namespace
{
    class HalfBinLengths : public ::testing::TestWithParam<int> {};
}

TEST_P (HalfBinLengths, MatchTheDirectSumAndReturnNTimesTheInput)
{
    const int n = GetParam();
    // n real samples give n / 2 complex bands, the same count of numbers. With centres at k + 1/2,
    // no band falls on zero frequency or on half the sample rate.
    const int bands = n / 2;
    std::mt19937 random ((unsigned int) n);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> samples ((size_t) n), back ((size_t) n);

    for (auto& sample : samples)
        sample = value (random);

    HalfBinRealFft fft (n);
    std::vector<std::complex<float>> spectrum ((size_t) bands);
    fft.forward (samples.data(), spectrum.data());

    // e^(-2 pi i (k + 1/2) t / N) = root[(2k + 1) t mod 2N] with root[m] = e^(-2 pi i m / 2N).
    std::vector<ComplexD> roots ((size_t) (2 * n));

    for (int m = 0; m < 2 * n; ++m)
        roots[(size_t) m] = std::polar (1.0, -std::numbers::pi * (double) m / (double) n);

    std::vector<ComplexD> reference ((size_t) bands);
    std::vector<float> re ((size_t) bands), im ((size_t) bands);

    for (int k = 0; k < bands; ++k)
    {
        double sumRe = 0.0, sumIm = 0.0;

        // The exponent grows by 2k + 1 per sample and wraps at 2n. For n = 8 and k = 1 it runs 0,
        // 3, 6, 9, 12, 15, 2, 5.
        for (int t = 0, r = 0; t < n; ++t, r = (r + 2 * k + 1) % (2 * n))
        {
            sumRe += (double) samples[(size_t) t] * roots[(size_t) r].real();
            sumIm += (double) samples[(size_t) t] * roots[(size_t) r].imag();
        }

        reference[(size_t) k] = { sumRe, sumIm };
        re[(size_t) k] = spectrum[(size_t) k].real();
        im[(size_t) k] = spectrum[(size_t) k].imag();
    }

    EXPECT_LT (relativeError (reference, re, im), accuracy);

    // The inverse takes the spectrum just checked, so an error here points to the inverse alone.
    fft.inverse (spectrum.data(), back.data());

    for (int t = 0; t < n; ++t)
        ASSERT_NEAR (back[(size_t) t], (float) n * samples[(size_t) t], accuracy * n) << t;
}

TEST_P (HalfBinLengths, CosineAtABandCentreLandsInThatBandAlone)
{
    const int n = GetParam();
    const int bands = n / 2;
    HalfBinRealFft fft (n);
    std::vector<float> samples ((size_t) n);
    std::vector<std::complex<float>> spectrum ((size_t) bands);

    // The first and last bands are included because errors at the ends of the spectrum would show
    // there. For n = 8, bands / 3 is 1 again, which merely repeats a case.
    for (int band : { 0, 1, bands / 3, bands - 1 })
    {
        // Taking the phase modulo 2n keeps the angle below 2 pi, so late samples lose no precision
        // to a large argument.
        for (int t = 0; t < n; ++t)
            samples[(size_t) t] = (float) std::cos (std::numbers::pi * (double) (((long long) (2 * band + 1) * t) % (2 * n)) / n);

        fft.forward (samples.data(), spectrum.data());

        for (int k = 0; k < bands; ++k)
        {
            // A cosine is two exponentials of half its height, so the band gets n / 2. The
            // mirrored one falls at n - 1 - band, which is at least n / 2 and so outside the bands
            // returned.
            const auto expected = k == band ? std::complex<float> ((float) n / 2.0f, 0.0f) : std::complex<float>();
            ASSERT_LT (std::abs (spectrum[(size_t) k] - expected), accuracy * n) << "band " << band << ", k " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Lengths, HalfBinLengths, ::testing::Values (3072, 6144, 12288, 8, 20),
                          [] (const auto& testCase) { std::string name ("N"); name += std::to_string (testCase.param); return name; });
