/*
 * Checks an additive oscillator from the outside: how a partial's gain follows from count, tilt
 * and balance, how partials near half the rate fade, how the sum is normalized, and how a changed
 * count glides. Most tests go through start(), which sets the zone and pitch before reset and note
 * start, then draws one sample. Changes then arrive either as a new zone or as one-output
 * modulation frames, and samples must be drawn for the glide to move on. The normalization test
 * sets the oscillator up by itself, because it compares the output from the very first sample.
 */
#include "engine/oscillators/HarmonicOscillator.h"
#include "engine/oscillators/QVOscillatorTestFrames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Every level is 1, also past the count, so what silences a higher partial is the count and
    // not its level.
    QVOscillatorParameters allPartials (int count, float tilt = 0.0f)
    {
        QVOscillatorParameters zone;
        zone.waveformType = QVOscillatorParameters::harmonic;
        zone.numPartials = count;
        zone.harmonicTilt = tilt;

        for (auto& level : zone.partialLevels)
            level = 1.0f;

        return zone;
    }

    // Leaves the oscillator one sample into the note. A test that needs the first output, such as
    // the normalization one, can't use this.
    void start (HarmonicOscillator& oscillator, const QVOscillatorParameters& zone, float hz, float renderRate)
    {
        oscillator.setUp (zone);
        oscillator.setFrequency (hz, renderRate);
        oscillator.reset();
        oscillator.noteStarted (1.0f);
        oscillator.getNextSample();
    }
}

TEST (HarmonicOscillatorTest, CountTiltAndBalanceShapeThePartials)
{
    struct Case
    {
        const char* what;
        float count, tilt, balance;
        // With tilt t the gain of partial n is n^(-2t), so partial 3 at tilt 1 gets 1/9. Count 2.5
        // leaves 2.5 − 2 = 0.5 for the third. Balance 0.5 keeps both sets whole; beyond it the odd
        // ones get 2 × (1 − balance), which is 0.5 at 0.75.
        float gains[5];    // partials 1..5
    };

    const Case cases[] {
        { "count 2.5 fades the third in",  2.5f, 0.0f,  0.5f, { 1.0f, 1.0f, 0.5f, 0.0f, 0.0f } },
        { "tilt 1 is 1/n²",                64.0f, 1.0f, 0.5f, { 1.0f, 0.25f, 1.0f / 9.0f, 1.0f / 16.0f, 1.0f / 25.0f } },
        { "tilt -1 is n²",                 64.0f, -1.0f, 0.5f, { 1.0f, 4.0f, 9.0f, 16.0f, 25.0f } },
        { "balance 0 keeps the odd ones",  64.0f, 0.0f, 0.0f, { 1.0f, 0.0f, 1.0f, 0.0f, 1.0f } },
        { "balance 1 keeps the even ones", 64.0f, 0.0f, 1.0f, { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f } },
        { "balance 0.75 halves the odd",   64.0f, 0.0f, 0.75f, { 0.5f, 1.0f, 0.5f, 1.0f, 0.5f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto zone = allPartials (8);
        zone.harmonicOddEvenBalance = c.balance;
        HarmonicOscillator oscillator;
        // At 100 Hz the five partials looked at reach only 500 Hz, far below the fade near half
        // the rate, so the gains show count, tilt and balance alone.
        start (oscillator, zone, 100.0f, 44100.0f);

        // The count and tilt come through modulation, which may be fractional.
        const auto count = qvtest::oscillatorFrame ({ { HarmonicOscillator::numPartialsParameter, QVModulationOutput::replace, c.count } });
        const auto tilt = qvtest::oscillatorFrame ({ { HarmonicOscillator::tiltParameter, QVModulationOutput::replace, c.tilt } });
        // The 2 and 0 are the level and group that oscillatorFrame() writes into its outputs; with
        // other numbers here the outputs would not be addressed to this oscillator.
        ASSERT_TRUE (oscillator.isModulated (*count, 2, 0, -1, nullptr, 0));
        oscillator.applyModulation (*count->getFrame (0), 2, 0, -1, nullptr, 0);
        oscillator.applyModulation (*tilt->getFrame (0), 2, 0, -1, nullptr, 0);

        // Settled after the glide.
        for (int i = 0; i < 44100; ++i)
            oscillator.getNextSample();

        // One second is 125 time constants of 8 ms. The glide has to end for good, not just come
        // close.
        EXPECT_FALSE (oscillator.isSmoothing());

        for (int n = 1; n <= 5; ++n)
            EXPECT_NEAR (oscillator.getGain (n), c.gains[n - 1], 1.0e-5f) << n;
    }
}

// At 1 kHz partial n lies at n kHz, which makes the band edges easy to read: partial 20 is still
// below 0.92 × 22,050 = 20,286 Hz, partial 23 is above half the rate.
TEST (HarmonicOscillatorTest, PartialsFadeBelowHalfTheRateAndVanishAboveIt)
{
    HarmonicOscillator oscillator;
    start (oscillator, allPartials (64), 1000.0f, 44100.0f);

    for (int n = 1; n <= 20; ++n)
        EXPECT_FLOAT_EQ (oscillator.getBandGain (n), 1.0f) << n;

    // 21 kHz lies above 0.92 × 22,050: (22,050 − 21,000) / 1,764.
    EXPECT_NEAR (oscillator.getBandGain (21), 0.595f, 1.0e-3f);
    // 22 kHz keeps (22,050 − 22,000) / 1,764, about 0.03: nearly silent, but still sounding.
    EXPECT_TRUE (oscillator.isActive (22));

    for (int n = 23; n <= 64; ++n)
        EXPECT_FALSE (oscillator.isActive (n)) << n;
}

TEST (HarmonicOscillatorTest, TheOutputIsTheSumOfItsPartialsNormalizedWhenAsked)
{
    // Four partials at level 1 sum to 4: full normalization divides by 4, so the peak of
    // the first samples follows the plain sum / 4; a spectrum summing to 0.5 is left alone.
    struct Case
    {
        float levels[4];
        float normalization;
        // The normalization blends between the plain sum and the divided one: for a sum of 4 at
        // 0.5 that is 1 + 0.5 × (1/4 − 1) = 0.625.
        float scale;
    };

    for (const auto& c : { Case { { 1.0f, 1.0f, 1.0f, 1.0f }, 1.0f, 0.25f },
                           Case { { 1.0f, 1.0f, 1.0f, 1.0f }, 0.5f, 0.625f },
                           Case { { 0.25f, 0.25f, 0.0f, 0.0f }, 1.0f, 1.0f },
                           Case { { 1.0f, 1.0f, 1.0f, 1.0f }, 0.0f, 1.0f } })
    {
        SCOPED_TRACE (c.normalization);
        QVOscillatorParameters zone;
        zone.numPartials = 4;
        zone.harmonicNormalization = c.normalization;

        for (int i = 0; i < 4; ++i)
            zone.partialLevels[i] = c.levels[i];

        HarmonicOscillator oscillator;
        oscillator.setUp (zone);
        oscillator.setFrequency (441.0f, 44100.0f);
        oscillator.reset();

        // The count starts at 1 because the first output is already one step past phase 0. 441 Hz
        // gives 100 samples per cycle, so 2000 samples cover 20 cycles, enough for a drift in
        // phase or level to show.
        for (int t = 1; t <= 2000; ++t)
        {
            double expected = 0.0;

            for (int n = 1; n <= 4; ++n)
                expected += c.levels[n - 1] * std::sin (2.0 * M_PI * n * 441.0 * t / 44100.0);

            ASSERT_NEAR (oscillator.getNextSample(), expected * c.scale, 2.0e-4) << t;
        }
    }
}

TEST (HarmonicOscillatorTest, ACountChangeGlidesOverAboutEightMilliseconds)
{
    HarmonicOscillator oscillator;
    start (oscillator, allPartials (8), 100.0f, 48000.0f);

    auto zone = allPartials (16);
    // updateFromZone() changes a sounding note: the count moves from 8 towards 16 over the next
    // samples instead of jumping.
    oscillator.updateFromZone (zone);
    EXPECT_TRUE (oscillator.isSmoothing());

    // One time constant (8 ms = 384 samples) covers 1 − 1/e of the way.
    for (int i = 0; i < 384; ++i)
        oscillator.getNextSample();

    // 48000 × 0.008 = 384 samples, which should bring the count to about 8 + 8 × 0.632 = 13.06.
    EXPECT_NEAR (oscillator.getPartialCount(), 8.0f + 8.0f * (1.0f - std::exp (-1.0f)), 0.05f);

    // The limit of one second turns a glide that never ends into a failed check rather than a
    // hang.
    for (int i = 0; i < 48000 && oscillator.isSmoothing(); ++i)
        oscillator.getNextSample();

    EXPECT_FALSE (oscillator.isSmoothing());
    // Compared exactly: the glide must land on its target, not stop a little short of it.
    EXPECT_EQ (oscillator.getPartialCount(), 16.0f);

    // Modulated levels stay in 0..1; partial n is parameter 82 + n.
    const auto level = qvtest::oscillatorFrame ({ { HarmonicOscillator::firstPartialParameter + 2, QVModulationOutput::add, 5.0 } });
    oscillator.applyModulation (*level->getFrame (0), 2, 0, -1, nullptr, 0);
    // Partial 3 already has level 1, so adding 5 asks for 6 and is cut to 1. The level is read
    // without drawing a sample in between.
    EXPECT_EQ (oscillator.getLevel (3), 1.0f);
    const auto negative = qvtest::oscillatorFrame ({ { HarmonicOscillator::firstPartialParameter + 2, QVModulationOutput::replace, -1.0 } });
    oscillator.applyModulation (*negative->getFrame (0), 2, 0, -1, nullptr, 0);
    EXPECT_EQ (oscillator.getLevel (3), 0.0f);

    const auto count = qvtest::oscillatorFrame ({ { HarmonicOscillator::numPartialsParameter, QVModulationOutput::replace, 100.0 } });
    oscillator.applyModulation (*count->getFrame (0), 2, 0, -1, nullptr, 0);
    // The target is read, not the count itself, which would still be on its way from 16. The
    // requested 100 is cut to 64 partials.
    EXPECT_EQ (oscillator.getPartialCountTarget(), 64.0f);
}
