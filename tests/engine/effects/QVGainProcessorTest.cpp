/*
 * Checks how the gain turns a level setting into a factor, ramps to it, lets modulation move it
 * and leaves samples alone where it should. Most checks run a buffer of ones through the effect,
 * so that the output is the factor itself. Edits to the setting's tree wait until the effect
 * refreshes or processes. Processing also advances the ramp, so the order and length of the calls
 * within a test decide which factors come out.
 */
#include "engine/effects/QVGainProcessor.h"

#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"
#include "model/QVBindingParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qvtest;

// GoogleTest builds a new fixture for each test, so the gain starts without a setting and
// unprepared every time.
class QVGainProcessorTest : public EffectFixture
{
protected:
    // The factor applied to each of n samples of a buffer of ones.
    std::vector<float> factors (int n, std::shared_ptr<QVModulationData> data = nullptr)
    {
        auto buffer = makeOnes (2, n);
        // Without data the block runs unmodulated. Either way the ramp moves on by n samples, and
        // the next call continues from there.
        gain.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
        EXPECT_EQ (std::memcmp (buffer.getReadPointer (0), buffer.getReadPointer (1), sizeof (float) * (size_t) n), 0);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + n };
    }

    QVGainProcessor gain;
};

TEST_F (QVGainProcessorTest, NameAndParameterCode)
{
    EXPECT_EQ (gain.getName(), "Gain");
    // Ties the binding name LEVEL to the constant the effect uses; if the two drifted apart,
    // modulation bound by name would miss the gain.
    EXPECT_EQ (QVBindingParameterTable::getParameterCode ("LEVEL"), QVGainProcessor::levelParameter);
    EXPECT_TRUE (gain.canSkipWhenIdle());
    EXPECT_EQ (gain.getTailLengthSeconds(), 0.0);
}

TEST_F (QVGainProcessorTest, LevelConversionsEndInTheEffectsRange)
{
    struct Case
    {
        const char* what;
        Attributes attributes;
        float expected;
    };

    // A level without a unit is in decibels, with or without the suffix: 6 gives 10^(6/20), about
    // 1.995. At -100 dB the formula would give 0.00001, which is outside the tolerance, so the
    // zero has to be exact silence. At 30 dB it gives about 31.6, which is held at 8.
    const Case cases[] {
        { "absent",                   {},                                            0.5f },
        { "linear 10, held at 8",     { { "levelUnit", "linear" }, { "level", 10 } }, 8.0f },
        { "linear 0.25",              { { "levelUnit", "linear" }, { "level", 0.25 } }, 0.25f },
        { "6 dB",                     { { "level", "6dB" } },                         (float) std::pow (10.0, 6.0 / 20.0) },
        { "6 without suffix",         { { "level", "6" } },                           (float) std::pow (10.0, 6.0 / 20.0) },
        { "-100 dB is silence",       { { "level", "-100" } },                        0.0f },
        { "30 dB, then held at 8",    { { "level", "30" } },                          8.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new effect per case, because one already prepared would ramp to the next level and its
        // current gain would lag behind.
        QVGainProcessor fresh;
        fresh.setEffectSetting (makeSetting ("gain", c.attributes)->getParameters());
        fresh.prepareToPlay (48000.0, 256);
        EXPECT_NEAR (fresh.getBaseLevel(), c.expected, 1.0e-6);
        EXPECT_NEAR (fresh.getCurrentGain(), c.expected, 1.0e-6);
    }

    EXPECT_NEAR (std::pow (10.0, 6.0 / 20.0), 1.995, 0.001);
}

TEST_F (QVGainProcessorTest, ResetJumpsToTheSettingsLevelOrOne)
{
    // With no setting there is no level to jump to, so the factor is 1.
    gain.reset();
    EXPECT_EQ (gain.getCurrentGain(), 1.0f);
    EXPECT_EQ (factors (4), (std::vector<float> (4, 1.0f)));

    // Preparing first matters here: from then on a new level sets only the target, and the current
    // gain stays at 1 until samples are processed.
    gain.prepareToPlay (48000.0, 256);
    auto setting = makeSetting ("gain", { { "levelUnit", "linear" }, { "level", 0.5 } });
    gain.setEffectSetting (setting->getParameters());
    EXPECT_EQ (gain.getCurrentGain(), 1.0f);    // ramping down
    EXPECT_EQ (gain.getTargetGain(), 0.5f);

    gain.reset();
    EXPECT_EQ (gain.getCurrentGain(), 0.5f);
    EXPECT_EQ (factors (3), (std::vector<float> (3, 0.5f)));
}

TEST_F (QVGainProcessorTest, LevelChangesRampOverTwentyMilliseconds)
{
    // Before the first prepare a new level applies at once.
    auto setting = makeSetting ("gain", { { "levelUnit", "linear" }, { "level", 0.5 } });
    gain.setEffectSetting (setting->getParameters());
    EXPECT_EQ (gain.getCurrentGain(), 0.5f);

    for (const double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        gain.prepareToPlay (rate, 512);
        // 960 samples at 48 kHz and 882 at 44.1 kHz.
        const int rampLength = (int) std::floor (0.02 * rate);

        // An edit is taken up when the effect next processes.
        setting->effectTree.setProperty (QVIdentifiers::level, 1.0, nullptr);
        // The edit has reached the tree, but the gain has not refreshed yet.
        EXPECT_EQ (gain.getTargetGain(), 0.5f);
        gain.refreshSettings();
        EXPECT_EQ (gain.getTargetGain(), 1.0f);

        const auto applied = factors (rampLength + 10);
        // The first sample is already one step along the ramp, 0.5 + 0.5 / 960 at 48 kHz. Index i
        // therefore holds i + 1 steps, which puts the midpoint at rampLength / 2 - 1 and the exact
        // end at rampLength - 1.
        EXPECT_NEAR (applied[0], 0.5f + 0.5f / (float) rampLength, 1.0e-5);
        EXPECT_NEAR (applied[(size_t) rampLength / 2 - 1], 0.75f, 1.0e-4);
        EXPECT_LT (applied[(size_t) rampLength - 2], 1.0f);
        EXPECT_EQ (applied[(size_t) rampLength - 1], 1.0f);
        EXPECT_EQ (applied.back(), 1.0f);

        // Goes back to 0.5 and runs the whole ramp, so that the next rate starts from the level
        // its first checks expect.
        setting->effectTree.setProperty (QVIdentifiers::level, 0.5, nullptr);
        factors (rampLength);
    }
}

TEST_F (QVGainProcessorTest, ModulationMovesTheTargetWithinItsRange)
{
    gain.setEffectSetting (makeSetting ("gain", { { "levelUnit", "linear" }, { "level", 0.5 } })->getParameters());
    gain.prepareToPlay (48000.0, 256);

    // Added 0.25 ramps to 0.75 across the chunks of the block, 960 samples in all.
    auto data = dataWithFrames (4, effectOutput (levelParameter, 0, 1, 0.25));
    const auto applied = factors (256, data);
    EXPECT_EQ (gain.getTargetGain(), 0.75f);
    EXPECT_NEAR (applied[0], 0.5f + 0.25f / 960.0f, 1.0e-6);
    EXPECT_NEAR (applied[255], 0.5f + 0.25f * 256.0f / 960.0f, 1.0e-5);
    // Modulation leaves the base level alone. Each frame adds to 0.5 and not to the previous
    // target, so four frames still give 0.75.
    EXPECT_EQ (gain.getBaseLevel(), 0.5f);

    // Together with the 256 samples before, this passes the 960 of the ramp, so the last factor is
    // exactly the target.
    const auto settled = factors (1024, dataWithFrames (16, effectOutput (levelParameter, 0, 1, 0.25)));
    EXPECT_EQ (settled.back(), 0.75f);

    struct Case
    {
        int behaviour;
        double value;
        float expectedTarget;
    };

    // Each result starts from the base of 0.5, whatever the case before it left: 0.5 + 11.5 = 12,
    // 0.5 - 3 = -2.5, 0.5 x 3 = 1.5 and 0.5 + 0.1 = 0.6.
    const Case cases[] {
        { 1, 11.5, 8.0f },     // 12, held at 8
        { 1, -3.0, 0.0f },     // below 0
        { 2, 3.0, 1.5f },      // multiplied
        { 0, 0.2, 0.2f },      // replaced
        { 3, 0.1, 0.6f },      // modulate adds
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        factors (64, dataWithFrames (1, effectOutput (levelParameter, 0, c.behaviour, c.value)));
        EXPECT_FLOAT_EQ (gain.getTargetGain(), c.expectedTarget);
    }

    // A frame for another effect index or level leaves the gain where it is.
    const float before = gain.getTargetGain();
    factors (64, dataWithFrames (1, effectOutput (levelParameter, 1, 0, 0.9)));
    factors (64, dataWithFrames (1, makeOutput (groupLevel, effectType, levelParameter, -1, 0, 0, 0.9)));
    EXPECT_EQ (gain.getTargetGain(), before);
}

TEST_F (QVGainProcessorTest, ADisabledGainLeavesTheBufferBitIdentical)
{
    // The level is away from 1 so that a gain that did run would change the samples.
    auto setting = makeSetting ("gain", { { "levelUnit", "linear" }, { "level", 0.3 }, { "enabled", false } });
    gain.setEffectSetting (setting->getParameters());
    gain.prepareToPlay (48000.0, 256);
    EXPECT_FALSE (gain.enabled);

    const auto original = makeNoise (2, 200);

    // Both entry points are tried, with and without modulation, since either could miss the
    // enabled flag.
    for (auto data : { std::shared_ptr<QVModulationData>(), dataWithFrames (4, effectOutput (levelParameter, 0, 1, 0.5)) })
    {
        auto buffer = original;
        gain.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
        EXPECT_TRUE (bitIdentical (buffer, original));

        gain.process (buffer, 0, 200);
        EXPECT_TRUE (bitIdentical (buffer, original));
    }

    // Enabling it again through the element processes again.
    setting->effectTree.setProperty (QVIdentifiers::enabled, true, nullptr);
    gain.refreshSettings();
    EXPECT_TRUE (gain.enabled);
    auto buffer = original;
    gain.process (buffer, 0, 200);
    EXPECT_FALSE (bitIdentical (buffer, original));
}

TEST_F (QVGainProcessorTest, ProcessesOnlyTheRangeAndTheChannelsItHandles)
{
    // Set before the first prepare, so the factor is exactly 2 from the first sample and no ramp
    // blurs the edges of the range.
    gain.setEffectSetting (makeSetting ("gain", { { "levelUnit", "linear" }, { "level", 2.0 } })->getParameters());
    gain.prepareToPlay (48000.0, 256);

    // One channel more than the gain handles; the third must stay at 1.
    auto buffer = makeOnes (3, 100);
    gain.process (buffer, 10, 20);
    // A length of zero must change nothing, not even the sample at its start.
    gain.process (buffer, 30, 0);

    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ (buffer.getSample (ch, i), (ch < 2 && i >= 10 && i < 30) ? 2.0f : 1.0f) << ch << " " << i;
}
