/*
 * Checks how processVelocity turns an incoming velocity into one from 0 to 127, given the output
 * range, the two curve amounts and the random spread set on the object beforehand. Untouched
 * settings must give back the input, a table fixes single points of the curves, and sweeps over
 * the inputs check their direction. The random tests pass in a seeded source, so their draws
 * repeat from run to run.
 */
#include "engine/voice/QVVelocityPreprocessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    struct CurveCase
    {
        const char* name;
        // outLow may be greater than outHigh, which turns the curve over: input 0 then gives 127
        // and input 127 gives 0.
        int outLow, outHigh;
        float drive, compression;
        int input, expected;
    };

    void apply (QVVelocityPreprocessor& p, const CurveCase& c)
    {
        p.outLow = c.outLow;
        p.outHigh = c.outHigh;
        p.drive = c.drive;
        p.compression = c.compression;
        p.random = 0;
    }
}

TEST (QVVelocityPreprocessorTest, DefaultsMapEveryVelocityToItself)
{
    QVVelocityPreprocessor p;

    for (int v = 0; v <= 127; ++v)
        EXPECT_EQ (p.processVelocity (v), v) << "velocity " << v;
}

TEST (QVVelocityPreprocessorTest, CurveTable)
{
    // tanh (2.52) is about 0.987, so this is about 125.4, and the table's cast to int cuts it to
    // 125.
    const float expectedDrive = std::tanh (5.0f * 64.0f / 127.0f) * 127.0f;      // about 125
    // The base of the power is about 0.0039, positive only because 64 lies just above half of 127;
    // for an input of 63 it would be negative and std::pow would return NaN. The result is about
    // 87.6, cut to 87 in the table.
    const float expectedCompression = (0.5f + std::pow (64.0f / 127.0f - 0.5f, 0.2f) / 1.74f) * 127.0f;

    const CurveCase cases[] = {
        { "inverted range, top",        127, 0,   0.0f,  0.0f, 127, 0 },
        { "inverted range, bottom",     127, 0,   0.0f,  0.0f, 0,   127 },
        { "narrow range",               32,  96,  0.0f,  0.0f, 127, 96 },
        { "narrow range bottom",        32,  96,  0.0f,  0.0f, 0,   32 },
        { "input below 0",              0,   127, 0.0f,  0.0f, -40, 0 },
        { "input above 127",            0,   127, 0.0f,  0.0f, 300, 127 },
        { "full drive",                 0,   127, 1.0f,  0.0f, 64,  (int) expectedDrive },
        { "full compression",           0,   127, 0.0f,  1.0f, 64,  (int) expectedCompression },
        { "full negative compression",  0,   127, 0.0f, -1.0f, 64,  63 },
        { "negative drive keeps ends",  0,   127, -1.0f, 0.0f, 0,   0 },
    };

    for (const auto& c : cases)
    {
        QVVelocityPreprocessor p;
        apply (p, c);
        // The shapes come from 1024-point tables: allow one step of rounding.
        EXPECT_NEAR (p.processVelocity (c.input), c.expected, 1) << c.name;
    }

    EXPECT_NEAR (expectedDrive, 125.0f, 1.0f);
    EXPECT_NEAR (expectedCompression, 87.0f, 1.0f);
}

TEST (QVVelocityPreprocessorTest, DriveAndCompressionBendTheCurveMonotonically)
{
    for (float amount : { -1.0f, -0.5f, 0.5f, 1.0f })
    {
        // One object for each setting, so that each amount acts alone with the other left at its
        // default.
        QVVelocityPreprocessor driven, compressed;
        driven.drive = amount;
        compressed.compression = amount;

        // Starting at -1 lets velocity 0 pass the comparison with whatever value in range it
        // gives.
        int lastDriven = -1, lastCompressed = -1;

        for (int v = 0; v <= 127; ++v)
        {
            const int d = driven.processVelocity (v);
            const int c = compressed.processVelocity (v);
            EXPECT_GE (d, lastDriven - 1) << "drive " << amount << " at " << v;
            EXPECT_GE (c, lastCompressed - 1) << "compression " << amount << " at " << v;
            EXPECT_GE (d, 0);
            EXPECT_LE (d, 127);
            EXPECT_GE (c, 0);
            EXPECT_LE (c, 127);
            lastDriven = d;
            lastCompressed = c;
        }

        // Positive amounts lift the middle, negative ones lower it.
        const int mid = driven.processVelocity (40);
        if (amount > 0.0f)
            EXPECT_GT (mid, 40) << "drive " << amount;
        else
            EXPECT_LT (mid, 40) << "drive " << amount;
    }
}

TEST (QVVelocityPreprocessorTest, RandomSpreadsAroundTheTargetAndClampsAtTheEnds)
{
    QVVelocityPreprocessor p;
    // With both ends at 64 the target is 64 for any input, so the 100 and 10 passed below do not
    // affect it.
    p.outLow = p.outHigh = 64;
    p.random = 64;

    juce::Random source (1234);
    // Each extreme starts at the opposite end, so the draws themselves must move it.
    int minimum = 127, maximum = 0, zeros = 0, tops = 0;

    for (int i = 0; i < 4000; ++i)
    {
        const int v = p.processVelocity (100, source);
        ASSERT_GE (v, 0);
        ASSERT_LE (v, 127);
        minimum = juce::jmin (minimum, v);
        maximum = juce::jmax (maximum, v);
        zeros += v == 0 ? 1 : 0;
        tops += v == 127 ? 1 : 0;
    }

    // 64 ± 64 spreads over the whole range; the draws that leave it land exactly on the ends.
    EXPECT_LE (minimum, 2);
    EXPECT_EQ (maximum, 127);
    EXPECT_GT (zeros + tops, 0);

    // The same seed gives the same sequence.
    juce::Random a (99), b (99);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (p.processVelocity (10, a), p.processVelocity (10, b));

    // Without random the source is never consulted.
    p.random = 0;
    juce::Random untouched (5);
    EXPECT_EQ (p.processVelocity (10, untouched), 64);
    // Drawing from a juce::Random changes its seed, so a seed equal to a fresh source's shows that
    // nothing was drawn.
    EXPECT_EQ (untouched.getSeed(), juce::Random (5).getSeed());
}
