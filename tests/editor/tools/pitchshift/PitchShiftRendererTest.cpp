/*
 * Checks renderPitchShifted from the outside, by feeding it synthetic signals and measuring what
 * comes back. Sines, seeded noise, clicks and bursts go in; peak level, spectral peaks and
 * short-term RMS are taken from the result. The cases cover the contract (what is copied, what is
 * refused, how the destination is sized) as well as the sound: pitch accuracy, added partials,
 * level, timing and the match between channels. Spectral and level measurements are taken away
 * from the signal's edges, where the tone is steady.
 */
#include "editor/tools/pitchshift/PitchShiftRenderer.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
    constexpr double rate = 44100.0;
    // At 44100 Hz a block is 0.12 s and the shortest source that is rendered; the hop is a quarter
    // of it, 0.03 s, and serves as the timing tolerance for bursts.
    constexpr int block44k = 5292;
    constexpr int hop44k = 1323;

    // The channels are identical and every sine starts at phase zero. The peak can reach the
    // amplitude times the number of frequencies, so three notes at 0.2 stay within 0.6.
    juce::AudioBuffer<float> sines (std::initializer_list<double> frequencies, int frames, float amplitude = 0.25f,
                                    int channels = 1)
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        // The tones are added sample by sample, and a new AudioBuffer does not start out cleared.
        buffer.clear();

        for (int c = 0; c < channels; ++c)
            for (double frequency : frequencies)
                for (int t = 0; t < frames; ++t)
                    buffer.addSample (c, t, amplitude * (float) std::sin (2.0 * std::numbers::pi * frequency * t / rate));

        return buffer;
    }

    // A fixed seed makes the samples repeat from run to run, so a failure can be reproduced.
    juce::AudioBuffer<float> noise (int channels, int frames, unsigned int seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> value (-0.5f, 0.5f);
        juce::AudioBuffer<float> buffer (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int t = 0; t < frames; ++t)
                buffer.setSample (c, t, value (random));

        return buffer;
    }

    float peakOf (const juce::AudioBuffer<float>& buffer)
    {
        float peak = 0.0f;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            peak = std::max (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));

        return peak;
    }

    // Compares with exact zero, not with a threshold. A buffer without channels or frames also
    // counts as silent, which the refusal cases rely on.
    bool isSilent (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int t = 0; t < buffer.getNumSamples(); ++t)
                if (buffer.getSample (c, t) != 0.0f)
                    return false;

        return true;
    }

    struct Peak
    {
        double frequency;
        double decibels;   // relative to the strongest peak
    };

    // The spectral peaks of channel 0 over [start, start + length): a Blackman-Harris window
    // (side lobes below -90 dB), zero-padded to 2^17 points, each peak refined by a parabola
    // through the log magnitudes; strongest first.
    std::vector<Peak> spectralPeaks (const juce::AudioBuffer<float>& buffer, int start, int length)
    {
        constexpr int order = 17;
        constexpr int size = 1 << order;
        // JUCE's frequency-only transform works in place and needs room for twice its size,
        // although the input fills no more than the first half.
        std::vector<float> data (2 * size, 0.0f);

        for (int t = 0; t < length; ++t)
        {
            const double x = 2.0 * std::numbers::pi * t / (length - 1);
            const double w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x);
            data[(size_t) t] = (float) w * buffer.getSample (0, start + t);
        }

        juce::dsp::FFT fft (order);
        fft.performFrequencyOnlyForwardTransform (data.data());

        std::vector<Peak> peaks;
        // The floor of 1e-20 keeps the logarithm finite for an empty bin, at -400 dB.
        auto decibels = [&] (int k) { return 20.0 * std::log10 (std::max (1e-20, (double) data[(size_t) k])); };

        for (int k = 2; k < size / 2 - 2; ++k)
        {
            // Strictly above the left neighbour but at least equal to the right one, so two equal
            // bins at the top count as one peak and not as two or none.
            if (! (data[(size_t) k] > data[(size_t) (k - 1)] && data[(size_t) k] >= data[(size_t) (k + 1)]))
                continue;

            const double a = decibels (k - 1), b = decibels (k), c = decibels (k + 1);
            // The vertex of the parabola through three neighbouring bins, in bins from k. For a =
            // -6, b = 0, c = -2 the offset is 0.5 * -4 / -8 = 0.25, and the height is 0 + 0.25 * 4
            // * 0.25 = 0.25 dB. A bin is 44100 / 131072 = 0.34 Hz wide, so this places a peak well
            // within a bin.
            const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
            peaks.push_back ({ (k + offset) * rate / size, b - 0.25 * (a - c) * offset });
        }

        std::sort (peaks.begin(), peaks.end(), [] (const Peak& x, const Peak& y) { return x.decibels > y.decibels; });

        // Taken before the loop, because the loop changes the front element too. The strongest
        // peak ends up at 0 dB and the others at or below it.
        const double strongest = peaks.empty() ? 0.0 : peaks.front().decibels;

        for (auto& peak : peaks)
            peak.decibels -= strongest;

        return peaks;
    }

    // Positive when the frequency is above the reference; an octave is 1200. A tolerance of 5
    // cents at 659 Hz is about 1.9 Hz.
    double cents (double frequency, double reference)
    {
        return 1200.0 * std::log2 (frequency / reference);
    }

    // The RMS of channel 0 over the 10 ms window starting at each frame.
    std::vector<double> shortTermRms (const juce::AudioBuffer<float>& buffer)
    {
        constexpr int window = 441;
        const int frames = buffer.getNumSamples();
        // squares[t] is the sum of the first t squared samples, so the energy of a window is one
        // subtraction, however long the window is. The extra element holds the total.
        std::vector<double> squares ((size_t) frames + 1, 0.0);

        for (int t = 0; t < frames; ++t)
            squares[(size_t) t + 1] = squares[(size_t) t] + (double) buffer.getSample (0, t) * buffer.getSample (0, t);

        // The buffer must be longer than the window, or this size would be negative before the
        // cast.
        std::vector<double> rms ((size_t) (frames - window));

        for (int t = 0; t + window < frames; ++t)
            rms[(size_t) t] = std::sqrt ((squares[(size_t) (t + window)] - squares[(size_t) t]) / window);

        return rms;
    }

    // Unlike shortTermRms this gives a single value for the stretch, which has to lie inside the
    // buffer.
    double steadyRms (const juce::AudioBuffer<float>& buffer, int start, int length)
    {
        double sum = 0.0;

        for (int t = start; t < start + length; ++t)
            sum += (double) buffer.getSample (0, t) * buffer.getSample (0, t);

        return std::sqrt (sum / length);
    }

    // The expected frequency is 440 * 2^(semitones / 12), as 440 Hz is the tone that the test
    // shifts.
    struct ToneCase
    {
        double semitones;
        double expectedFrequency;
    };

    class SingleToneShifts : public ::testing::TestWithParam<ToneCase> {};
    class BurstShifts : public ::testing::TestWithParam<double> {};
}

TEST (RenderPitchShifted, TinyShiftsCopyTheSourceExactly)
{
    const auto source = noise (2, 3000, 1u);   // shorter than a block: no engine is involved

    // Shifts this close to zero, on either side of it, count as no shift, so the samples must
    // match bit for bit.
    for (double shift : { 0.0, 0.0000005, -0.0000009 })
    {
        // Starts with the wrong size, so a pass shows that the destination is resized. The size
        // checks are assertions because the loop below indexes by the source's size.
        juce::AudioBuffer<float> destination (1, 10);
        ASSERT_TRUE (renderPitchShifted (source, destination, rate, shift)) << shift;
        ASSERT_EQ (destination.getNumChannels(), 2);
        ASSERT_EQ (destination.getNumSamples(), 3000);

        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < 3000; ++t)
                ASSERT_EQ (destination.getSample (c, t), source.getSample (c, t));
    }
}

TEST (RenderPitchShifted, RefusesWhatItCannotRenderWithASilentDestination)
{
    struct Case
    {
        const char* what;
        int channels, frames;
        double sampleRate, semitones;
    };

    // The first entry sits right at the limit, as one frame more is accepted in the next test. At
    // 20 Hz a hop of 0.03 s would be 0.6 of a frame.
    const Case cases[] = {
        { "one frame short of a block", 2, block44k - 1, rate, 7.0 },
        { "no frames", 2, 0, rate, 7.0 },
        { "no channels", 0, 6000, rate, 7.0 },
        { "zero sample rate", 1, 6000, 0.0, 7.0 },
        { "negative sample rate", 1, 6000, -44100.0, 7.0 },
        { "rate too low for a hop of one frame", 1, 6000, 20.0, 7.0 },
        { "shift that is not a number", 1, 6000, rate, std::nan ("") },
        { "infinite shift", 1, 6000, rate, INFINITY },
    };

    for (const auto& test : cases)
    {
        const auto source = noise (test.channels, test.frames, 2u);
        // Begins as noise of another shape, so both the resizing and the clearing must have
        // happened for the checks to pass.
        auto destination = noise (3, 100, 3u);

        EXPECT_FALSE (renderPitchShifted (source, destination, test.sampleRate, test.semitones)) << test.what;
        EXPECT_EQ (destination.getNumChannels(), test.channels) << test.what;
        EXPECT_EQ (destination.getNumSamples(), test.frames) << test.what;
        EXPECT_TRUE (isSilent (destination)) << test.what;
    }
}

TEST (RenderPitchShifted, KeepsLengthAndChannelsFromOneBlockOn)
{
    struct Case
    {
        int channels, frames;
        double semitones;
    };

    // Covers exactly one block, lengths that are no multiple of the hop, and shifts both up and
    // down.
    for (const auto& test : { Case { 1, block44k, 7.0 }, Case { 2, block44k + 1, -5.0 }, Case { 3, 3 * block44k + 17, 12.0 },
                              Case { 1, 20000, -24.0 }, Case { 2, 9000, 0.5 } })
    {
        const auto source = noise (test.channels, test.frames, 4u);
        juce::AudioBuffer<float> destination;

        ASSERT_TRUE (renderPitchShifted (source, destination, rate, test.semitones)) << test.frames;
        EXPECT_EQ (destination.getNumChannels(), test.channels);
        EXPECT_EQ (destination.getNumSamples(), test.frames);
        // The source peaks near 0.5; this rules out a result that has the right shape but is
        // silent.
        EXPECT_GT (peakOf (destination), 0.01f) << test.frames;

        for (int c = 0; c < test.channels; ++c)
            for (int t = 0; t < test.frames; ++t)
                ASSERT_TRUE (std::isfinite (destination.getSample (c, t)));
    }
}

TEST (RenderPitchShifted, ClearedSourceRendersSilence)
{
    juce::AudioBuffer<float> source (2, 2 * block44k);
    source.clear();
    auto destination = noise (1, 10, 5u);

    // Silence is a valid source: the call succeeds, unlike the refusals above, and the output is
    // exactly zero with the source's shape.
    EXPECT_TRUE (renderPitchShifted (source, destination, rate, 7.0));
    EXPECT_EQ (destination.getNumChannels(), 2);
    EXPECT_EQ (destination.getNumSamples(), 2 * block44k);
    EXPECT_TRUE (isSilent (destination));
}

TEST (RenderPitchShifted, NeverExceedsTheSourcePeakAndDoesNotRaiseAQuieterResult)
{
    // Clicks on a quiet tone: the shifted transients spread and can overshoot.
    auto clicks = sines ({ 220.0 }, 30000, 0.05f);

    // Single samples at 5000, 9000 and so on up to 29000, replacing the tone there.
    for (int t = 5000; t < 30000; t += 4000)
        clicks.setSample (0, t, 0.9f);

    juce::AudioBuffer<float> shifted;
    ASSERT_TRUE (renderPitchShifted (clicks, shifted, rate, 7.0));
    // The small factor allows for float rounding when the result is scaled to the limit.
    EXPECT_LE (peakOf (shifted), peakOf (clicks) * (1.0f + 1e-6f));

    // A tone near the top moved an octave up leaves the band: almost nothing remains,
    // and what remains is not scaled up to the source's peak.
    const auto high = sines ({ 16000.0 }, 30000, 0.5f);
    // An octave up would be 32000 Hz, above the 22050 Hz that this rate can hold.
    ASSERT_TRUE (renderPitchShifted (high, shifted, rate, 12.0));
    EXPECT_LT (peakOf (shifted), 0.25f * peakOf (high));
}

TEST (RenderPitchShifted, LeftOnlyStereoKeepsItsRightChannelSilentAndEqualChannelsStayEqual)
{
    auto leftOnly = sines ({ 330.0, 517.0 }, 20000, 0.3f, 2);
    leftOnly.clear (1, 0, 20000);
    juce::AudioBuffer<float> shifted;

    ASSERT_TRUE (renderPitchShifted (leftOnly, shifted, rate, -5.0));
    EXPECT_GT (shifted.getMagnitude (0, 0, 20000), 0.1f);
    // Exact zero: nothing from the left channel may leak into the right.
    EXPECT_EQ (shifted.getMagnitude (1, 0, 20000), 0.0f);

    const auto both = sines ({ 330.0, 517.0 }, 20000, 0.3f, 2);
    ASSERT_TRUE (renderPitchShifted (both, shifted, rate, -5.0));

    float largestDifference = 0.0f;

    for (int t = 0; t < 20000; ++t)
        largestDifference = std::max (largestDifference, std::abs (shifted.getSample (1, t) - shifted.getSample (0, t)));

    // The second channel takes the first one's phase wherever there is energy to speak of;
    // in bands down at the noise floor each channel keeps its own, a difference near -70 dB.
    EXPECT_LT (largestDifference, 1e-3f * peakOf (shifted));
}

TEST_P (SingleToneShifts, LandOnTheShiftedFrequency)
{
    const auto& test = GetParam();
    const auto source = sines ({ 440.0 }, (int) (1.5 * rate));
    juce::AudioBuffer<float> shifted;

    ASSERT_TRUE (renderPitchShifted (source, shifted, rate, test.semitones));

    // The middle half second of a 1.5 s tone, clear of the start and the end.
    const auto peaks = spectralPeaks (shifted, (int) (0.5 * rate), (int) (0.5 * rate));
    EXPECT_NEAR (cents (peaks.front().frequency, test.expectedFrequency), 0.0, 5.0) << peaks.front().frequency;
}

// Test names may hold letters and digits but no minus sign, so the direction is spelled out: -12
// becomes Down12.
INSTANTIATE_TEST_SUITE_P (Shifts, SingleToneShifts, ::testing::Values (
    ToneCase { 7.0, 659.2551 },
    ToneCase { 12.0, 880.0 },
    ToneCase { -12.0, 220.0 }),
    [] (const auto& testCase) { return (testCase.param.semitones < 0 ? "Down" : "Up") + std::to_string ((int) std::abs (testCase.param.semitones)); });

TEST (RenderPitchShifted, ChordMovesEveryNoteAndAddsNothingAudible)
{
    const double notes[] = { 261.63, 329.63, 392.0 };
    const auto source = sines ({ notes[0], notes[1], notes[2] }, (int) (1.5 * rate), 0.2f);
    juce::AudioBuffer<float> shifted;

    ASSERT_TRUE (renderPitchShifted (source, shifted, rate, 5.0));

    auto peaks = spectralPeaks (shifted, (int) (0.5 * rate), (int) (0.5 * rate));
    ASSERT_GE (peaks.size(), 3u);

    std::vector<double> strongest { peaks[0].frequency, peaks[1].frequency, peaks[2].frequency };
    // The peaks come by strength; sorting by frequency lines them up with the ascending notes.
    // Five semitones up is a factor of 1.3348, so 261.63 Hz is expected near 349.23 Hz.
    std::sort (strongest.begin(), strongest.end());

    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (cents (strongest[(size_t) i], notes[i] * std::pow (2.0, 5.0 / 12.0)), 0.0, 8.0) << notes[i];

    // Whatever is left after the three notes must be at least 35 dB below the strongest one.
    for (size_t i = 3; i < peaks.size(); ++i)
        ASSERT_LT (peaks[i].decibels, -35.0) << peaks[i].frequency << " Hz";
}

TEST_P (BurstShifts, KeepTheLevelEnvelopeInPlace)
{
    // Half a second of silence, one second of tone, half a second of silence. The level is
    // measured from 0.75 s to 1.25 s, a quarter second inside the tone on both sides.
    const int half = (int) (0.5 * rate);
    auto burst = sines ({ 440.0 }, 4 * half, 0.5f);
    burst.clear (0, 0, half);
    burst.clear (0, 3 * half, half);
    juce::AudioBuffer<float> shifted;

    ASSERT_TRUE (renderPitchShifted (burst, shifted, rate, GetParam()));

    const double sourceLevel = steadyRms (burst, (int) (0.75 * rate), half);
    const double shiftedLevel = steadyRms (shifted, (int) (0.75 * rate), half);
    EXPECT_NEAR (20.0 * std::log10 (shiftedLevel / sourceLevel), 0.0, 1.5);

    // Where each rises through and falls back through half its steady level.
    auto crossings = [] (const std::vector<double>& rms, double level)
    {
        int rise = -1, fall = -1;

        for (size_t t = 0; t < rms.size(); ++t)
            if (rms[t] >= 0.5 * level)
            {
                if (rise < 0)
                    rise = (int) t;
                fall = (int) t;
            }

        return std::make_pair (rise, fall);
    };

    const auto [sourceRise, sourceFall] = crossings (shortTermRms (burst), sourceLevel);
    // Uses the result's own level, so a small gain difference does not move the crossings.
    const auto [shiftedRise, shiftedFall] = crossings (shortTermRms (shifted), shiftedLevel);

    EXPECT_LE (std::abs (shiftedRise - sourceRise), hop44k) << shiftedRise << " vs " << sourceRise;
    EXPECT_LE (std::abs (shiftedFall - sourceFall), hop44k) << shiftedFall << " vs " << sourceFall;
}

// The names fit these two values. GoogleTest does not accept duplicate names, so another shift
// needs a name of its own.
INSTANTIATE_TEST_SUITE_P (Shifts, BurstShifts, ::testing::Values (7.0, -12.0),
                          [] (const auto& testCase) { return testCase.param < 0 ? std::string ("Down12") : std::string ("Up7"); });
