/*
 * Checks SpectralPitchShifter against results worked out beforehand: the framing per sample rate,
 * the ratio taken from semitones, the band mapping around a peak, the block schedule and the
 * handling of silence. The signal tests keep one order: configure the engine, set the ratio, call
 * primeFromInput with primingLength (1.0f) frames, then feed process, either directly or through
 * processInChunks. They then compare the output, or read the state that the last block left in
 * getPeaks, getFrequencyMap, getBand and getLastBlock. Only renderAligned goes on to drain the
 * tail, which lets its caller compare output and input at the same index.
 */
#include "editor/tools/pitchshift/SpectralPitchShifter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace
{
    using Channels = std::vector<std::vector<float>>;

    // The generator is seeded here and not shared, so a seed gives the same samples however many
    // tests ran before. Values lie between -amplitude and amplitude.
    std::vector<float> scaledWhiteNoise (int length, unsigned int seed, float amplitude = 0.5f)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> value (-amplitude, amplitude);
        std::vector<float> samples ((size_t) length);

        for (auto& sample : samples)
            sample = value (random);

        return samples;
    }

    // Gives one pointer per channel, moved on by offset frames. The pointers hold only while the
    // channels are neither resized nor destroyed. Callers hand the returned vector's data()
    // straight to the engine, so the pointer array itself lives just until that call ends.
    std::vector<const float*> readPointers (const Channels& channels, int offset = 0)
    {
        std::vector<const float*> pointers;

        for (const auto& channel : channels)
            pointers.push_back (channel.data() + offset);

        return pointers;
    }

    std::vector<float*> writePointers (Channels& channels, int offset = 0)
    {
        std::vector<float*> pointers;

        for (auto& channel : channels)
            pointers.push_back (channel.data() + offset);

        return pointers;
    }

    // The renderer's sequence: prime with P frames, one main pass, silence for all but the
    // last hop, then the drain; the output is aligned with the input.
    Channels renderAligned (SpectralPitchShifter& engine, const Channels& input)
    {
        // All channels are taken to be as long as the first. n must be at least the priming
        // length, or the frame counts below turn negative.
        const int n = (int) input.front().size();
        const int priming = engine.primingLength (1.0f);
        Channels output (input.size(), std::vector<float> ((size_t) n));

        engine.primeFromInput (readPointers (input).data(), priming);
        engine.process (readPointers (input, priming).data(), n - priming, writePointers (output).data(), n - priming);

        // At 44100 Hz the priming is 5292 frames and the interval 1323. The main pass leaves the
        // last 5292 output frames open; silence fills 3969 of them and drainTail the other 1323.
        // The test on the difference avoids a call with no frames.
        int remainder = priming;

        if (remainder - engine.getInterval() >= 1)
        {
            // The null input stands for silence, so no buffer of zeros is needed. Input and output
            // counts stay equal, as in the main pass.
            engine.process (nullptr, remainder - engine.getInterval(), writePointers (output, n - priming).data(),
                            remainder - engine.getInterval());
            remainder = engine.getInterval();
        }

        engine.drainTail (writePointers (output, n - remainder).data(), remainder);
        return output;
    }

    // Feeds input in calls of the given sizes (equal input and output counts).
    void processInChunks (SpectralPitchShifter& engine, const std::vector<float>& input, const std::vector<int>& chunks,
                          std::vector<float>& output, const std::function<void()>& afterEachCall = {})
    {
        size_t position = 0;
        size_t chunk = 0;

        while (position < input.size())
        {
            // The sizes repeat from the start once used up, and the last call is cut to what is
            // left: 7938 samples in calls of 1000 end with one of 938. The list must not be empty
            // and needs a positive size, or the loop cannot advance.
            const int count = std::min (chunks[chunk++ % chunks.size()], (int) (input.size() - position));
            const float* in[] = { input.data() + position };
            float* out[] = { output.data() + position };
            engine.process (in, count, out, count);
            position += (size_t) count;

            if (afterEachCall)
                afterEachCall();
        }
    }

    // One sample rate with the framing expected from it. In the rows below, block is 0.12 s and
    // interval 0.03 s, cut to whole frames (22050 * 0.03 = 661.5 gives 661). longStep equals
    // transformLength / interval rounded to the nearest whole number: 6144 / 1323 = 4.64 gives 5,
    // and 6144 / 1440 = 4.27 gives 4.
    struct RateCase
    {
        float sampleRate;
        int block, interval, transformLength, longStep;
    };

    class EngineConfiguration : public ::testing::TestWithParam<RateCase> {};
}

TEST_P (EngineConfiguration, DerivesFramingFromTheSampleRate)
{
    const auto& expected = GetParam();
    SpectralPitchShifter engine;
    engine.configureForSampleRate (2, expected.sampleRate);

    EXPECT_EQ (engine.getBlock(), expected.block);
    EXPECT_EQ (engine.getInterval(), expected.interval);
    EXPECT_EQ (engine.getTransformLength(), expected.transformLength);
    EXPECT_EQ (engine.getNumBands(), expected.transformLength / 2);
    EXPECT_EQ (engine.getLongVerticalStep(), expected.longStep);
    EXPECT_EQ (engine.primingLength (1.0f), expected.block);
}

INSTANTIATE_TEST_SUITE_P (SampleRates, EngineConfiguration, ::testing::Values (
    RateCase { 22050.0f, 2646, 661, 3072, 5 },
    RateCase { 44100.0f, 5292, 1323, 6144, 5 },
    RateCase { 48000.0f, 5760, 1440, 6144, 4 },
    RateCase { 96000.0f, 11520, 2880, 12288, 4 }),
    [] (const auto& testCase) { return "Rate" + std::to_string ((int) testCase.param.sampleRate); });

TEST (SpectralPitchShifter, SemitonesBecomeARatio)
{
    // The ratio does not depend on the framing, so the engine can stay unconfigured here.
    SpectralPitchShifter engine;

    engine.setSemitones (12.0f);
    EXPECT_EQ (engine.getPitchRatio(), 2.0f);
    engine.setSemitones (-12.0f);
    EXPECT_EQ (engine.getPitchRatio(), 0.5f);
    engine.setSemitones (7.0f);
    EXPECT_FLOAT_EQ (engine.getPitchRatio(), 1.4983071f);
    // 2^(0.000001 / 12) exceeds 1 by about 5.8e-8, which is less than half the float step of
    // 1.2e-7 above 1.
    engine.setSemitones (0.000001f);   // rounds to exactly 1 in single precision
    EXPECT_EQ (engine.getPitchRatio(), 1.0f);
}

TEST (SpectralPitchShifter, RatioOfOneReturnsTheInputWithNoLatency)
{
    for (int channels : { 1, 2 })
    {
        SpectralPitchShifter engine;
        engine.configureForSampleRate (channels, 44100.0f);
        engine.setSemitones (0.000001f);

        Channels input;
        // Each channel gets its own seed, so swapped or mixed channels would show up as
        // differences.
        for (int c = 0; c < channels; ++c)
            input.push_back (scaledWhiteNoise (44100, 20u + (unsigned int) c));

        const auto output = renderAligned (engine, input);
        const int block = engine.getBlock();

        // The first and last block of frames, 5292 each, are left out, so only frames away from
        // the priming and the drain are held to the tolerance.
        for (int c = 0; c < channels; ++c)
            for (int t = block; t < 44100 - block; ++t)
                ASSERT_NEAR (output[(size_t) c][(size_t) t], input[(size_t) c][(size_t) t], 1e-5)
                    << "channel " << c << ", frame " << t;
    }
}

TEST (SpectralPitchShifter, SineAtABandCentreMapsItsPeakByTheRatio)
{
    SpectralPitchShifter engine;
    engine.configureForSampleRate (1, 44100.0f);
    engine.setPitchRatio (2.0f);

    // Band b is centred on (b + 1/2) / N cycles per sample, so the sine below, at 100.5 / N, sits
    // on the centre of band 100.
    const int n = engine.getTransformLength();
    std::vector<float> sine ((size_t) (engine.getBlock() + 6 * engine.getInterval()));

    for (size_t t = 0; t < sine.size(); ++t)
        sine[t] = 0.5f * (float) std::sin (2.0 * std::numbers::pi * 100.5 * (double) t / n);

    std::vector<float> output (sine.size());
    const float* in[] = { sine.data() };
    engine.primeFromInput (in, engine.primingLength (1.0f));
    // Feeding goes on at the frame after the priming, so the engine sees one unbroken sine. The
    // six intervals that follow let the state settle before it is read.
    processInChunks (engine, std::vector<float> (sine.begin() + engine.getBlock(), sine.end()), { 1000 }, output);

    const SpectralPitchShifter::SpectralPeak* main = nullptr;

    // Other peaks may be listed too, so the one whose input position lies nearest to band 100 is
    // taken.
    for (const auto& peak : engine.getPeaks())
    {
        if (main == nullptr || std::abs (peak.inputBin - 100.0f) < std::abs (main->inputBin - 100.0f))
            main = &peak;
    }

    ASSERT_NE (main, nullptr);
    EXPECT_NEAR (main->inputBin, 100.0f, 0.05f);
    // Doubling acts on the frequency, not on the band index: (100 + 0.5) * 2 - 0.5 = 200.5.
    EXPECT_NEAR (main->outputBin, 200.5f, 0.1f);
    // Around the peak the bands move as a group with a slope of 1: output band 200 lies 0.5 below
    // 200.5, so it reads from 100 - 0.5 = 99.5. Dividing its frequency by the ratio would give
    // 99.75 instead.
    EXPECT_NEAR (engine.getFrequencyMap()[200].inputBin, 99.5f, 0.05f);
    EXPECT_NEAR (engine.getFrequencyMap()[201].inputBin, 100.5f, 0.05f);

    // The energy leaves between bands 200 and 201: the frequency 201/N.
    const float lower = std::abs (engine.getBand (0, 200).output);
    const float upper = std::abs (engine.getBand (0, 201).output);
    EXPECT_NEAR (lower / upper, 1.0f, 0.05f);

    for (int b = 0; b < engine.getNumBands(); ++b)
    {
        if (b != 200 && b != 201)
        {
            ASSERT_LT (std::abs (engine.getBand (0, b).output), upper) << b;
        }
    }
}

TEST (SpectralPitchShifter, RatioOfOneMapsEveryBandToItselfWithoutPeakSearch)
{
    SpectralPitchShifter engine;
    engine.configureForSampleRate (2, 44100.0f);
    engine.setPitchRatio (1.0f);

    const auto noise = scaledWhiteNoise (engine.getBlock() + 3 * engine.getInterval(), 4u);
    const float* in[] = { noise.data(), noise.data() };
    std::vector<float> left (noise.size()), right (noise.size());
    float* out[] = { left.data(), right.data() };

    engine.primeFromInput (in, engine.primingLength (1.0f));
    // The noise goes in again from its first frame. The join after the priming does not matter,
    // since only the state left by the last block is read.
    engine.process (in, (int) noise.size(), out, (int) noise.size());

    EXPECT_TRUE (engine.getPeaks().empty());

    for (int b = 0; b < engine.getNumBands(); ++b)
    {
        // The comparisons are exact because a ratio of 1 should involve no estimate: band b reads
        // from input position b with a gradient of 1.
        ASSERT_EQ (engine.getFrequencyMap()[(size_t) b].inputBin, (float) b);
        ASSERT_EQ (engine.getFrequencyMap()[(size_t) b].frequencyGradient, 1.0f);
        ASSERT_EQ (engine.getEnergy()[(size_t) b], 0.0f);   // never summed across channels
        ASSERT_EQ (engine.getBand (1, b).inputEnergy, std::norm (engine.getBand (1, b).input));
    }
}

TEST (SpectralPitchShifter, SilentFramesGiveZerosWithoutNaN)
{
    for (float ratio : { 1.0f, 0.5f, 2.0f })
    {
        SpectralPitchShifter engine;
        engine.configureForSampleRate (2, 44100.0f);
        engine.setPitchRatio (ratio);

        const std::vector<float> silence (20000, 0.0f);
        const float* in[] = { silence.data(), silence.data() };
        // The outputs start at 1, so a frame the engine failed to write would be noticed.
        std::vector<float> left (silence.size(), 1.0f), right (silence.size(), 1.0f);
        float* out[] = { left.data(), right.data() };

        engine.primeFromInput (in, engine.primingLength (1.0f));
        engine.process (in, 20000, out, 20000);

        // A NaN compares unequal to 0, so this one test catches both stray sound and NaN.
        for (size_t t = 0; t < silence.size(); ++t)
            ASSERT_TRUE (left[t] == 0.0f && right[t] == 0.0f) << "ratio " << ratio << ", frame " << t;

        for (int b = 0; b < engine.getNumBands(); ++b)
            ASSERT_EQ (engine.getBand (0, b).output, std::complex<float>()) << b;
    }
}

TEST (SpectralPitchShifter, EqualCountsAdvanceByOneIntervalPerBlockAfterTheSeek)
{
    // With the block twice the hop, priming runs exactly one block: the one after the seek.
    SpectralPitchShifter engine;
    engine.configure (1, 2000, 1000);
    engine.setPitchRatio (1.25f);
    ASSERT_EQ (engine.outputLatency(), 1000);

    const auto noise = scaledWhiteNoise (30000, 8u);
    const float* in[] = { noise.data() };
    engine.primeFromInput (in, engine.primingLength (1.0f));

    // This is a copy, so the values of the seek's block stay readable while later blocks run.
    const auto seekBlock = engine.getLastBlock();
    EXPECT_EQ (seekBlock.number, 1);
    EXPECT_TRUE (seekBlock.newSpectrum);
    EXPECT_TRUE (seekBlock.reanalysedPrevious);
    EXPECT_EQ (seekBlock.timeFactor, 1.0f);

    // Calls shorter than a hop (so at most one block each), in irregular sizes.
    std::vector<float> output (noise.size() - 2000);
    long long seen = seekBlock.number;
    int checked = 0;

    processInChunks (engine, std::vector<float> (noise.begin() + 2000, noise.end()), { 1, 700, 999, 13, 450 }, output,
                     [&]
                     {
                         // Most calls do not complete a hop, so a block counts only when its
                         // number has changed. No block can be missed, as the largest call, 999
                         // frames, is shorter than the interval of 1000.
                         const auto& block = engine.getLastBlock();

                         if (block.number == seen)
                             return;

                         seen = block.number;
                         ++checked;
                         EXPECT_EQ (block.inputInterval, 1000) << block.number;
                         EXPECT_TRUE (block.newSpectrum) << block.number;
                         EXPECT_FALSE (block.reanalysedPrevious) << block.number;
                         EXPECT_EQ (block.timeFactor, 1.0f) << block.number;
                     });

    // 30000 - 2000 = 28000 frames remain after the priming, which makes 28 intervals of 1000.
    EXPECT_EQ (checked, 28);
}

TEST (SpectralPitchShifter, PassesSilenceThroughOnlyAfterTwoBlocksOfIt)
{
    SpectralPitchShifter engine;
    engine.configureForSampleRate (1, 44100.0f);
    engine.setSemitones (5.0f);
    const int block = engine.getBlock();

    const auto loud = scaledWhiteNoise (2 * block, 6u);
    std::vector<float> output (loud.size());
    const float* in[] = { loud.data() };
    engine.primeFromInput (in, engine.primingLength (1.0f));
    processInChunks (engine, loud, { 1000 }, output);

    // Right after sound, a silent call still renders the tail of what came before.
    std::vector<float> quiet (1000, 1e-10f);
    std::vector<float> tail (quiet.size());
    processInChunks (engine, quiet, { 1000 }, tail);
    // The input of this call is a constant 1e-10, so a peak above 1e-3 can only come from the loud
    // part still held in the engine.
    EXPECT_GT (*std::max_element (tail.begin(), tail.end()), 1e-3f);

    // Once two blocks of silence have been counted, silent input passes straight through.
    std::vector<float> silence ((size_t) (2 * block), 0.0f);
    std::vector<float> ignored (silence.size());
    processInChunks (engine, silence, { 1000 }, ignored);

    // The values step through seven levels, so a copied input can be told from an output of plain
    // zeros. At no more than 6e-10 they still count as silence.
    for (size_t t = 0; t < quiet.size(); ++t)
        quiet[t] = 1e-10f * (float) (t % 7);

    processInChunks (engine, quiet, { 1000 }, tail);
    EXPECT_EQ (tail, quiet);
}
