#include "engine/oscillators/QVOscillatorBank.h"

#include "engine/oscillators/FM6OperatorOscillator.h"
#include "engine/oscillators/FormantOscillator.h"
#include "engine/oscillators/GayageumPluckOscillator.h"
#include "engine/oscillators/HarmonicOscillator.h"
#include "engine/oscillators/HarmonicSnapshotOscillator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    const QVWaveformTables& tables()  { return QVWaveformTables::getShared(); }

    template <typename Kind>
    bool is (QVOscillator& oscillator)  { return dynamic_cast<Kind*> (&oscillator) != nullptr; }

    // Levels of four frames, frame f filled with the value f + 1 (level 0 only matters for
    // the frame choice; the upper levels are cut to match).
    std::shared_ptr<QVWavetableLevels> constantFrames (int frames, int frameSize)
    {
        auto levels = std::make_shared<QVWavetableLevels>();
        levels->frameSize = frameSize;

        for (int l = 0; l < QVWavetableLevels::numLevels; ++l)
        {
            auto& level = levels->levels[(size_t) l];
            level.frameLength = frameSize >> l;
            level.totalLength = frames * level.frameLength;
            level.samples.resize ((size_t) level.totalLength);

            for (int i = 0; i < level.totalLength; ++i)
                level.samples[(size_t) i] = (juce::int16) (1000 * (i / juce::jmax (1, level.frameLength) + 1));
        }

        return levels;
    }

    // Levels of four frames of a rising ramp, so that every point of a frame differs.
    std::shared_ptr<QVWavetableLevels> rampFrames (int frameSize)
    {
        auto levels = constantFrames (4, frameSize);

        for (auto& level : levels->levels)
            for (int i = 0; i < level.totalLength; ++i)
                level.samples[(size_t) i] = (juce::int16) (100 * (i % juce::jmax (1, level.frameLength)));

        return levels;
    }
}

TEST (QVTableOscillatorsTest, ASineAt440HertzCyclesAndPeaksAsItShould)
{
    WavetableOscillator sine (tables().sine);
    sine.setFrequency (440.0f, 48000.0f);

    int risingCrossings = 0;
    float previous = sine.getNextSample();
    float peak = std::abs (previous);

    for (int i = 1; i < 48000; ++i)
    {
        const auto value = sine.getNextSample();
        risingCrossings += previous < 0.0f && value >= 0.0f ? 1 : 0;
        peak = juce::jmax (peak, std::abs (value));
        previous = value;
    }

    EXPECT_NEAR (risingCrossings, 440, 1);
    EXPECT_NEAR (peak, 1.0f, 1.0e-3f);
}

TEST (QVTableOscillatorsTest, SteppedTablesFollowThePitch)
{
    struct Case
    {
        float hz;
        int level, length;
    };

    // The longest table whose period still fits in the note's: at 48 kHz a 1 kHz note has
    // 48 samples per cycle, so the 32-point table.
    const Case cases[] {
        { 20.0f,    0, 1024 },
        { 1000.0f,  5, 32 },
        { 12001.0f, 8, 4 },
        { 20000.0f, 8, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        SteppedWavetableOscillator saw (tables().saw);
        saw.setFrequency (c.hz, 48000.0f);
        EXPECT_EQ (saw.getLevel(), c.level);
        EXPECT_EQ (saw.getLength(), c.length);
    }

    // The saw starts at +pi/2, not +1; a change of level keeps the place in the cycle; the
    // same values again leave the phase alone.
    SteppedWavetableOscillator saw (tables().saw);
    saw.setFrequency (100.0f, 48000.0f);
    EXPECT_NEAR (saw.getNextSample(), 1.5708f, 1.0e-4f);
    saw.skipSamples (119);    // a quarter cycle

    const auto quarter = saw.getPhase() / (float) saw.getLength();
    saw.setFrequency (6000.0f, 48000.0f);
    EXPECT_EQ (saw.getLength(), 8);
    EXPECT_NEAR (saw.getPhase() / (float) saw.getLength(), quarter, 1.0e-5f);

    const auto phase = saw.getPhase();
    saw.setFrequency (6000.0f, 48000.0f);
    EXPECT_EQ (saw.getPhase(), phase);
}

TEST (QVTableOscillatorsTest, AnyStepOrSkipKeepsThePhaseInsideTheTable)
{
    // A fast LFO skips a whole frame at once, many cycles of a short table.
    WavetableOscillator sine (tables().sine);
    SteppedWavetableOscillator square (tables().square);
    sine.setFrequency (5000.0f, 48000.0f);
    square.setFrequency (5000.0f, 48000.0f);

    for (int i = 0; i < 1000; ++i)
    {
        sine.skipSamples (63);
        square.skipSamples (63);
        ASSERT_GE (sine.getPhase(), 0.0f);
        ASSERT_LT (sine.getPhase(), (float) sine.getLength());
        ASSERT_LT (square.getPhase(), (float) square.getLength());
        ASSERT_LE (std::abs (sine.getNextSample()), 1.0f);
        ASSERT_LE (std::abs (square.getNextSample()), 1.0f);
    }

    // An increment beyond the table (a frequency above the rate) folds too.
    sine.setFrequency (100000.0f, 48000.0f);

    for (int i = 0; i < 100; ++i)
    {
        sine.getNextSample();
        ASSERT_LT (sine.getPhase(), (float) sine.getLength());
    }
}

// A skip lands exactly where as many single steps would, however long the skip and however
// large the step, so an LFO that skips most of each frame never drifts from one that steps.
TEST (QVTableOscillatorsTest, ASkipLandsWhereAsManyStepsWould)
{
    const auto levels = rampFrames (64);

    struct Case
    {
        float hz;
        int samples;
    };

    for (const auto& c : { Case { 440.0f, 63 }, { 5000.0f, 1000003 }, { 100000.0f, 4097 }, { 0.0001f, 250000 } })
    {
        SCOPED_TRACE (juce::String (c.hz) + " Hz, " + juce::String (c.samples));
        WavetableOscillator skipping (tables().sine), stepping (tables().sine);
        SteppedWavetableOscillator skippingSaw (tables().saw), steppingSaw (tables().saw);
        UserWavetableOscillator skippingUser, steppingUser;
        skippingUser.setLevels (levels.get());
        steppingUser.setLevels (levels.get());

        QVOscillator* const pairs[][2] { { &skipping, &stepping }, { &skippingSaw, &steppingSaw }, { &skippingUser, &steppingUser } };

        for (auto* pair : pairs)
        {
            pair[0]->setFrequency (c.hz, 48000.0f);
            pair[1]->setFrequency (c.hz, 48000.0f);
            pair[0]->skipSamples (c.samples);

            for (int i = 0; i < c.samples; ++i)
                pair[1]->getNextSample();

            for (int i = 0; i < 8; ++i)
                ASSERT_EQ (pair[0]->getNextSample(), pair[1]->getNextSample()) << i;
        }
    }
}

TEST (QVTableOscillatorsTest, AUserWavetablePicksItsLevelAndFrame)
{
    const auto levels = constantFrames (4, 64);
    UserWavetableOscillator user;
    user.setLevels (levels.get());

    struct LevelCase
    {
        float hz;
        int level;
    };

    // frameSize × hz / rate: 3 halves twice to 0.75.
    for (const auto& c : { LevelCase { 750.0f, 0 }, { 2250.0f, 2 }, { 1500.0f, 1 }, { 12000.0f, 4 } })
    {
        user.setFrequency (c.hz, 48000.0f);
        EXPECT_EQ (user.getLevel(), c.level) << c.hz;
        EXPECT_EQ (user.getFrameLength(), 64 >> c.level) << c.hz;
    }

    // Frames of fewer than two samples are never used: with 64-sample frames, level 5 is
    // the last (2 samples).
    user.setFrequency (1.0e6f, 48000.0f);
    EXPECT_EQ (user.getLevel(), 5);

    struct FrameCase
    {
        float position;
        bool interpolate;
        float expected;
    };

    // Position 0.5 over 4 frames is 1.5: frame 2 (ties to even) or half-way between 2 and 3.
    for (const auto& c : { FrameCase { 0.5f, false, 3000.0f }, { 0.5f, true, 2500.0f }, { 0.0f, false, 1000.0f },
                           { 1.0f, true, 4000.0f }, { 0.2f, false, 2000.0f } })
    {
        user.setPosition (c.position);
        user.setFrameInterpolation (c.interpolate);
        EXPECT_NEAR (user.getNextSample() * 32767.0f, c.expected, 0.01f) << c.position << " " << c.interpolate;
    }

    // Modulation of the position: general outputs for parameter 70 at the group's level.
    QVModulationData data (1, 2);
    QVModulationOutput output;
    output.type = 6;
    output.level = 2;
    output.parameter = 70;
    output.groupIndex = 3;
    output.behaviour = QVModulationOutput::add;
    output.value = 0.75;
    data.addOutput (0, output);

    user.setPosition (0.5f);
    EXPECT_FALSE (user.isModulated (data, 2, 4, -1, nullptr, 0));
    ASSERT_TRUE (user.isModulated (data, 2, 3, -1, nullptr, 0));
    user.applyModulation (*data.getFrame (0), 2, 3, -1, nullptr, 0);
    EXPECT_FLOAT_EQ (user.getPosition(), 1.0f);
}

TEST (QVTableOscillatorsTest, TheBankPicksTheKindOfEveryCode)
{
    QVOscillatorBank bank (tables());
    QVOscillatorParameters zone;

    struct Case
    {
        int code;
        bool (*isKind) (QVOscillator&);
    };

    const Case cases[] {
        { 0,  &is<WavetableOscillator> },
        { 1,  &is<SteppedWavetableOscillator> },
        { 3,  &is<SteppedWavetableOscillator> },
        { 4,  &is<WhiteNoiseOscillator> },
        { 5,  &is<GayageumPluckOscillator> },
        { 7,  &is<FM6OperatorOscillator> },
        { 8,  &is<HarmonicOscillator> },
        { 9,  &is<HarmonicSnapshotOscillator> },
        { 10, &is<FormantOscillator> },
        { 42, &is<WavetableOscillator> },
    };

    for (const auto& c : cases)
    {
        zone.waveformType = c.code;
        EXPECT_TRUE (c.isKind (bank.select (zone))) << c.code;
    }

    // A wavetable zone without levels plays the sine; with them, the user wavetable.
    zone.waveformType = QVOscillatorParameters::wavetable;
    EXPECT_EQ (&bank.select (zone), &bank.getSine());

    const auto levels = constantFrames (2, 32);
    zone.levels = levels;
    zone.wavetablePosition = 1.0f;
    auto* user = dynamic_cast<UserWavetableOscillator*> (&bank.select (zone));
    ASSERT_NE (user, nullptr);
    EXPECT_EQ (user->getPosition(), 1.0f);

    // Noise stays within [-1, 1).
    zone.waveformType = QVOscillatorParameters::whiteNoise;
    auto* noise = &bank.select (zone);
    float low = 1.0f, high = -1.0f;

    for (int i = 0; i < 100000; ++i)
    {
        const auto value = noise->getNextSample();
        low = juce::jmin (low, value);
        high = juce::jmax (high, value);
    }

    EXPECT_GE (low, -1.0f);
    EXPECT_LT (high, 1.0f);
    EXPECT_LT (low, -0.99f);
    EXPECT_GT (high, 0.99f);
}
