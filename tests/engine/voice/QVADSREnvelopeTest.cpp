#include "engine/voice/QVADSREnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    // f(x) of the curved tables for the base 1.6.
    double curved (double x)
    {
        const double t = 10.0 * x - 1.0;
        return (t / 1.6 + std::pow (1.6, t)) / 74.344482421875;
    }

    std::vector<float> run (QVADSREnvelope& envelope, int n)
    {
        std::vector<float> levels;

        for (int i = 0; i < n; ++i)
            levels.push_back (envelope.getNextSample());

        return levels;
    }
}

TEST (QVADSREnvelope, StartsIdleWithItsDefaultSegments)
{
    QVADSREnvelope envelope;
    EXPECT_EQ (envelope.state, QVADSREnvelope::stateIdle);
    EXPECT_EQ (envelope.attackSamples, 463u);
    EXPECT_EQ (envelope.decaySamples, 1543u);
    EXPECT_EQ (envelope.releaseSamples, 13230u);
    EXPECT_EQ (envelope.fiveMsSamples, 220u);
    EXPECT_EQ (envelope.getNextSample(), 0.0f);

    // A rate change rescales the lengths and keeps the times.
    envelope.setSampleRate (88200.0);
    EXPECT_EQ (envelope.attackSamples, 926u);
    EXPECT_EQ (envelope.releaseSamples, 26460u);
    EXPECT_FLOAT_EQ (envelope.attack, 0.0105f);
    EXPECT_EQ (envelope.fiveMsSamples, 220u);

    // Negative and zero times give one sample; sustain is held in 0..1.
    envelope.attack = -1.0f;
    envelope.decay = 0.0f;
    envelope.sustain = 1.5f;
    envelope.updateParameters();
    EXPECT_EQ (envelope.attackSamples, 1u);
    EXPECT_EQ (envelope.decaySamples, 1u);
    EXPECT_EQ (envelope.sustain, 1.0f);
    EXPECT_EQ (envelope.sustainTarget, 1.0f);
}

TEST (QVADSREnvelope, ApplyCurveBlendsTheStraightLineWithTheCurvedTables)
{
    QVADSREnvelope envelope;

    struct Case
    {
        float curve, position;
        double expected;
    };

    const Case cases[] {
        { 0.0f, 0.5f, 0.5 },
        { 100.0f, 0.5f, curved (0.5) },
        { -100.0f, 0.5f, 1.0 - curved (0.5) },
        { 50.0f, 0.5f, 0.25 + 0.5 * curved (0.5) },
        { 250.0f, 0.5f, curved (0.5) },                    // held at 100
        { 100.0f, 0.255f, curved (0.25) + (curved (0.26) - curved (0.25)) * 0.5 },
        { 100.0f, 1.0f, 1.0 },
        { -100.0f, 3.0f, 1.0 },
        { 100.0f, -1.0f, -1.0 },
        { -30.0f, -7.0f, -1.0 },
        { 100.0f, -0.5f, -curved (0.5) },                  // mirrored below 0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.curve << " at " << c.position);
        EXPECT_NEAR (envelope.applyCurve (c.curve, c.position), c.expected, 2.0e-6);
    }

    EXPECT_NEAR (curved (0.5), 0.1218, 0.0001);

    // Every curve starts at 0 and ends at 1.
    for (const float curve : { -100.0f, -40.0f, 0.0f, 40.0f, 100.0f })
    {
        EXPECT_NEAR (envelope.applyCurve (curve, 0.0f), 0.0f, 1.0e-7) << curve;
        EXPECT_NEAR (envelope.applyCurve (curve, 0.99999f), 1.0f, 1.0e-4) << curve;
    }
}

TEST (QVADSREnvelope, AttackRisesForItsLengthAndEndsExactlyAtOne)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        QVADSREnvelope envelope;
        envelope.attack = 0.01f;
        envelope.attackCurve = 0.0f;
        envelope.decay = 0.0f;
        envelope.sustain = 0.6f;
        envelope.setSampleRate (rate);

        const auto length = (int) std::lround (rate / 100.0);
        ASSERT_EQ (envelope.attackSamples, (std::uint64_t) length);

        envelope.noteOn();
        const auto levels = run (envelope, length + 2);

        EXPECT_EQ (levels[0], 0.0f);
        EXPECT_NEAR (levels[(size_t) length / 2], (float) (length / 2) / (float) length, 1.0e-5);

        for (int i = 1; i < length; ++i)
            ASSERT_GT (levels[(size_t) i], levels[(size_t) i - 1]) << i;

        EXPECT_LT (levels[(size_t) length - 1], 1.0f);
        EXPECT_EQ (levels[(size_t) length], 1.0f);          // the end of the attack
        EXPECT_EQ (levels[(size_t) length + 1], 0.6f);      // sustain from the next sample
        EXPECT_EQ (envelope.state, QVADSREnvelope::stateSustain);
    }
}

TEST (QVADSREnvelope, NoteOnAndOffPickTheirStage)
{
    QVADSREnvelope envelope;

    // No attack and no decay: straight to the sustain level.
    envelope.attack = 0.0f;
    envelope.decay = 0.0f;
    envelope.sustain = 0.4f;
    envelope.updateParameters();
    envelope.noteOn();
    EXPECT_EQ (envelope.state, QVADSREnvelope::stateSustain);
    EXPECT_EQ (envelope.getNextSample(), 0.4f);

    // Sustain 1 with a decay: the decay ends on its first sample.
    envelope.decay = 0.1f;
    envelope.sustain = 1.0f;
    envelope.updateParameters();
    envelope.noteOn();
    EXPECT_EQ (envelope.state, QVADSREnvelope::stateDecay);
    EXPECT_EQ (envelope.getNextSample(), 1.0f);
    EXPECT_EQ (envelope.state, QVADSREnvelope::stateSustain);

    // No release: silent at once. An idle envelope ignores note-off.
    envelope.release = 0.0f;
    envelope.updateParameters();
    envelope.noteOff();
    EXPECT_EQ (envelope.state, QVADSREnvelope::stateIdle);
    EXPECT_EQ (envelope.level, 0.0f);
    envelope.noteOff();
    EXPECT_EQ (envelope.state, QVADSREnvelope::stateIdle);
    EXPECT_EQ (envelope.getNextSample(), 0.0f);
}

TEST (QVADSREnvelope, ASteepReleaseEndsBeforeItsLength)
{
    QVADSREnvelope envelope;
    envelope.attack = 0.0f;
    envelope.decay = 0.0f;
    envelope.sustain = 0.5f;
    envelope.release = 0.3f;
    envelope.updateParameters();
    envelope.noteOn();
    envelope.getNextSample();
    envelope.noteOff();

    const auto length = (int) envelope.releaseSamples;
    float previous = 0.5f;
    int samples = 0;

    while (envelope.state == QVADSREnvelope::stateRelease && samples <= length)
    {
        const float level = envelope.getNextSample();
        ASSERT_LE (level, previous);
        previous = level;
        ++samples;
    }

    EXPECT_EQ (envelope.state, QVADSREnvelope::stateIdle);
    EXPECT_EQ (previous, 0.0f);
    EXPECT_LT (samples, length);
    EXPECT_GT (samples, length / 2);
}

TEST (QVADSREnvelope, SkippingMovesTheCountersAsSampleBySampleStepping)
{
    // Straight segments end only when their counter runs out, so skipping n - 1 samples and
    // taking one must leave exactly the state of n steps, at every chunk boundary.
    const auto makeEnvelope = []
    {
        QVADSREnvelope envelope;
        envelope.attackCurve = envelope.decayCurve = envelope.releaseCurve = 0.0f;
        envelope.sustain = 0.5f;
        envelope.setSampleRate (48000.0);
        envelope.attackSamples = 300;
        envelope.decaySamples = 200;
        envelope.releaseSamples = 400;
        return envelope;
    };

    for (const int chunk : { 1, 7, 64, 256, 1000 })
    {
        SCOPED_TRACE (chunk);
        auto stepped = makeEnvelope();
        auto skipped = makeEnvelope();
        stepped.noteOn();
        skipped.noteOn();

        for (int i = 0; i < 2400 / chunk; ++i)
        {
            if (i == 600 / chunk)
            {
                stepped.noteOff();
                skipped.noteOff();
            }

            float steppedLevel = 0.0f;

            for (int s = 0; s < chunk; ++s)
                steppedLevel = stepped.getNextSample();

            skipped.skipSamples (chunk - 1);
            const float skippedLevel = skipped.getNextSample();

            ASSERT_EQ (skipped.state, stepped.state) << i;
            ASSERT_EQ (skipped.samplesRemaining, stepped.samplesRemaining) << i;
            ASSERT_EQ (skippedLevel, steppedLevel) << i;
        }

        EXPECT_EQ (stepped.state, QVADSREnvelope::stateIdle);
    }
}

TEST (QVADSREnvelope, AnEarlyEndIsNoticedOnlyByTheSampleAfterASkip)
{
    const auto releasing = []
    {
        QVADSREnvelope envelope;
        envelope.attack = 0.0f;
        envelope.decay = 0.0f;
        envelope.sustain = 0.5f;
        envelope.release = 0.01f;     // 441 samples; the steep curve gets below 0.001 sooner
        envelope.updateParameters();
        envelope.noteOn();
        envelope.getNextSample();
        envelope.noteOff();
        return envelope;
    };

    auto stepped = releasing();
    int steps = 0;

    while (stepped.state != QVADSREnvelope::stateIdle)
    {
        stepped.getNextSample();
        ++steps;
    }

    ASSERT_LT (steps, 436);

    auto skipped = releasing();
    skipped.skipSamples (436);
    EXPECT_EQ (skipped.state, QVADSREnvelope::stateRelease);
    EXPECT_EQ (skipped.samplesRemaining, 441u - 436u);
    EXPECT_EQ (skipped.getNextSample(), 0.0f);
    EXPECT_EQ (skipped.state, QVADSREnvelope::stateIdle);
}
