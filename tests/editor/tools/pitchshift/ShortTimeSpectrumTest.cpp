/*
 * Checks the framing of ShortTimeSpectrum: transform length, offsets, window, and whether analysis
 * followed by synthesis gives the input back. The parameterised tests run the same checks over
 * four block and hop pairs, and the plain ones cover the length choice, resetting and the end of
 * the output. Audio passes through in hops: store, advance the input, analyse, synthesise, read,
 * advance the output. That order matters, because an analysis works on what has been stored and a
 * read needs the synthesis before it.
 */
#include "editor/tools/pitchshift/ShortTimeSpectrum.h"
#include "editor/tools/pitchshift/SplitComplexFft.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
    struct FramingCase
    {
        int block;
        int interval;
        int transformLength;
        int offset;
    };

    class Framing : public ::testing::TestWithParam<FramingCase> {};

    // The window depends on the framing, so configure comes first, and reset comes last to start
    // from an empty state.
    ShortTimeSpectrum configured (int block, int interval, int channels = 1)
    {
        ShortTimeSpectrum spectrum;
        spectrum.configure (channels, channels, block, interval + 1, interval);
        spectrum.useKaiserWindow (interval);
        spectrum.reset (0.1f);
        return spectrum;
    }

    std::vector<float> whiteNoise (int length, unsigned int seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        std::vector<float> samples ((size_t) length);

        for (auto& sample : samples)
            sample = value (random);

        return samples;
    }

    // Stores one hop, analyses, resynthesises the spectrum unchanged and reads one hop.
    void runHop (ShortTimeSpectrum& spectrum, const float* input, float* output)
    {
        // The hop is taken from the spectrum, so input and output must both have room for that
        // many samples.
        const int hop = spectrum.getInterval();
        spectrum.storeInput (0, hop, input);
        spectrum.advanceInput (hop);
        spectrum.analyseChannel (0, 0);
        spectrum.synthesiseChannel (0);
        spectrum.readOutputBlock (0, 0, hop, output);
        spectrum.advanceOutput (hop);
    }
}

TEST_P (Framing, ChoosesTheTransformLengthAndPeakOffsets)
{
    const auto& expected = GetParam();
    const auto spectrum = configured (expected.block, expected.interval);

    EXPECT_EQ (ShortTimeSpectrum::chooseTransformLength (expected.block), expected.transformLength);
    EXPECT_EQ (spectrum.getTransformLength(), expected.transformLength);
    // Half the transform length: 3072 bands for 6144.
    EXPECT_EQ (spectrum.getNumBands(), expected.transformLength / 2);
    EXPECT_EQ (spectrum.getAnalysisOffset(), expected.offset);
    EXPECT_EQ (spectrum.getSynthesisOffset(), expected.offset);
    // Together the two latencies make up one block, however they are divided.
    EXPECT_EQ (spectrum.getAnalysisLatency() + spectrum.getSynthesisLatency(), expected.block);
}

TEST_P (Framing, WindowIsPowerComplementaryForItsHop)
{
    const auto& expected = GetParam();
    const auto spectrum = configured (expected.block, expected.interval);
    const auto& window = spectrum.getWindow();

    for (int j = 0; j < expected.interval; ++j)
    {
        double sum = 0.0;

        // Adds the squares of the window values one hop apart. With a block of 2646 and a hop of
        // 661, positions 0 and 1 get five terms and the others four, because 4 * 661 is 2644; the
        // sum must be 1 even so.
        for (int i = j; i < expected.block; i += expected.interval)
            sum += (double) window[(size_t) i] * window[(size_t) i];

        ASSERT_NEAR (sum, 1.0, 1e-6) << j;
    }
}

TEST_P (Framing, UnchangedSpectraResynthesiseTheInput)
{
    const auto& expected = GetParam();
    auto spectrum = configured (expected.block, expected.interval);
    const int hop = expected.interval;
    // Two blocks and eight hops more, so that plenty of output is left to compare after the first
    // block: for 5292 and 1323 it is 16 hops, or 21168 samples.
    const int hops = 2 * expected.block / hop + 8;
    const auto input = whiteNoise (hops * hop, 11u);
    std::vector<float> output (input.size());

    for (int h = 0; h < hops; ++h)
        runHop (spectrum, input.data() + h * hop, output.data() + h * hop);

    // Output sample o is input sample o - (B - I); every overlap has arrived from o = B on.
    const int delay = expected.block - hop;

    for (size_t o = (size_t) expected.block; o < output.size(); ++o)
        ASSERT_NEAR (output[o], input[o - (size_t) delay], 1e-5) << o;
}

// The offset is half the block where the hop divides it. With 2646 and 661 it is 1324, one more
// than half.
INSTANTIATE_TEST_SUITE_P (SampleRates, Framing, ::testing::Values (
    FramingCase { 5292, 1323, 6144, 2646 },     // 44100 Hz
    FramingCase { 2646, 661, 3072, 1324 },      // 22050 Hz: the hop does not divide the block
    FramingCase { 5760, 1440, 6144, 2880 },     // 48000 Hz
    FramingCase { 11520, 2880, 12288, 5760 }),  // 96000 Hz
    [] (const auto& testCase) { return "Block" + std::to_string (testCase.param.block); });

TEST (ShortTimeSpectrum, TransformLengthCoversTheBlockWithSupportedFactors)
{
    for (int block = 1; block <= 20000; ++block)
    {
        // The result must reach the block, divide by 4, and have a half that SplitComplexFft
        // supports: 5292 gives 6144, whose half is 3072.
        const int n = ShortTimeSpectrum::chooseTransformLength (block);
        ASSERT_GE (n, block) << block;
        ASSERT_EQ (n % 4, 0) << block;
        ASSERT_TRUE (SplitComplexFft::isSupportedLength (n / 2)) << block;
    }
}

TEST (ShortTimeSpectrum, FirstReadAfterAResetIsZero)
{
    auto spectrum = configured (5292, 1323);
    std::vector<float> ignored (1323);
    const auto noise = whiteNoise (4 * 1323, 3u);

    // Four hops fill a whole block with noise, so the reset has something to clear.
    for (int h = 0; h < 4; ++h)
        runHop (spectrum, noise.data() + h * 1323, ignored.data());

    spectrum.reset (0.1f);
    EXPECT_EQ (spectrum.readOutput (0, 0), 0.0f);
    EXPECT_GT (spectrum.getWindowSum (0), 0.0f);
}

TEST (ShortTimeSpectrum, FinishingTheOutputNeverLowersASum)
{
    auto spectrum = configured (2646, 661);
    std::vector<float> ignored (661);
    const auto noise = whiteNoise (6 * 661, 5u);

    for (int h = 0; h < 6; ++h)
        runHop (spectrum, noise.data() + h * 661, ignored.data());

    // Saved beforehand, because finishing changes the sums in place. The 2646 positions span one
    // block from the read position on.
    std::vector<float> before (2646);

    for (int j = 0; j < 2646; ++j)
        before[(size_t) j] = spectrum.getWindowSum (j);

    spectrum.finishOutput();

    float previous = 0.0f;

    for (int j = 0; j < 2646; ++j)
    {
        const float after = spectrum.getWindowSum (j);
        ASSERT_GE (after, before[(size_t) j]) << j;
        // Sums of 0.9, 1.0 and 0.4 would have to become at least 0.9, 1.0 and 1.0.
        ASSERT_GE (after, previous) << j;   // the running maximum from the read position on
        previous = after;
    }
}
