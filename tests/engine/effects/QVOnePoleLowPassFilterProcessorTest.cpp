/*
 * Compares the one-pole low-pass with its closed formula and checks how its cutoff is limited,
 * ramped and modulated. Settings are attached before prepareToPlay, after which the cutoff stands
 * at its limited value with no ramp. Later edits to the setting's tree reach the filter with the
 * next block, and modulation frames work from the settings' cutoff. The current cutoff, the target
 * cutoff and the state of a channel's filter are read back to tell a jump from a ramp.
 */
#include "engine/effects/QVOnePoleLowPassFilterProcessor.h"

#include "engine/effects/QVEffectSignals.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qvtest;

class QVOnePoleLowPassFilterProcessorTest : public EffectFixture
{
};

TEST_F (QVOnePoleLowPassFilterProcessorTest, CutoffsAsAppliedAndTheImpulseResponse)
{
    struct Case
    {
        Attributes attributes;
        double rate;
        float cutoff;
    };

    // The cutoff is held between 60 Hz and 10 Hz below half the sample rate: 44100 / 2 - 10 =
    // 22040 and 48000 / 2 - 10 = 23990.
    const Case cases[] {
        { {},                          48000.0, 60.0f },      // no default: at the bottom
        { { { "frequency", 20 } },     48000.0, 60.0f },
        { { { "frequency", 1000 } },   48000.0, 1000.0f },
        { { { "frequency", 30000 } },  44100.0, 22040.0f },
        { { { "frequency", 30000 } },  48000.0, 23990.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cutoff);
        QVOnePoleLowPassFilterProcessor filter;
        filter.setEffectSetting (makeSetting ("lowpass_1pl", c.attributes)->getParameters());
        filter.prepareToPlay (c.rate, 256);
        EXPECT_EQ (filter.getCurrentCutoff(), c.cutoff);

        // y[n] = a·c^n with c = exp(−2π·f/rate), a = 1 − c, in double precision.
        auto impulse = makeImpulse (2, 8, 0, 0);
        // The second channel gets an impulse of its own, so that the filters of both channels are
        // compared.
        impulse.setSample (1, 0, 1.0f);
        processInBlocks (filter, impulse);

        const double pole = std::exp (-juce::MathConstants<double>::twoPi * c.cutoff / c.rate);
        // For 1000 Hz at 48000 the pole is exp(-0.1309), about 0.877, so the first sample is about
        // 0.123 and each later one is 0.877 times the one before.
        double expected = 1.0 - pole;

        for (int i = 0; i < 8; ++i, expected *= pole)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR (impulse.getSample (ch, i), (float) expected, 1.0e-6f) << ch << " " << i;
    }
}

TEST_F (QVOnePoleLowPassFilterProcessorTest, FiltersTheFirstTwoChannelsOnly)
{
    QVOnePoleLowPassFilterProcessor filter;
    filter.setEffectSetting (makeSetting ("lowpass_1pl", { { "frequency", 1000 } })->getParameters());
    filter.prepareToPlay (48000.0, 256);

    auto mono = makeOnes (1, 32);
    filter.process (mono, 0, 32);
    // From rest, a step of ones starts at 1 - pole, about 0.123; an unfiltered sample would be 1.
    EXPECT_LT (mono.getSample (0, 0), 0.2f);

    auto three = makeOnes (3, 32);
    filter.process (three, 0, 32);
    // Channel 1 is read because its filter is still at rest. Channel 0 carries the state left by
    // the 32 mono samples, about 0.985, and would start high.
    EXPECT_LT (three.getSample (1, 0), 0.2f);
    EXPECT_EQ (three.getMagnitude (2, 0, 32), 1.0f);
    // Magnitude ignores the sign, so one sample is also compared directly.
    EXPECT_EQ (three.getSample (2, 31), 1.0f);
}

TEST_F (QVOnePoleLowPassFilterProcessorTest, ResetKeepsTheStateAndTheNextChangeJumps)
{
    auto setting = makeSetting ("lowpass_1pl", { { "frequency", 1000 } });
    QVOnePoleLowPassFilterProcessor filter;
    filter.setEffectSetting (setting->getParameters());
    filter.prepareToPlay (48000.0, 256);

    // 480 ones bring the state close to 1, so a reset that cleared it would show.
    auto ones = makeOnes (2, 480);
    processInBlocks (filter, ones);
    EXPECT_GT (filter.getFilter (0).getState(), 0.9);

    // Running: a change ramps over 5 ms (240 samples).
    setting->effectTree.setProperty (QVIdentifiers::frequency, 2000, nullptr);
    // Half of the ramp: 1000 + 120 / 240 · (2000 - 1000) = 1500.
    auto some = makeOnes (2, 120);
    processInBlocks (filter, some);
    EXPECT_NEAR (filter.getCurrentCutoff(), 1500.0f, 0.01f);

    // After a reset the state stays and the next change applies at once.
    const double before = filter.getFilter (0).getState();
    filter.reset();
    EXPECT_EQ (filter.getFilter (0).getState(), before);

    setting->effectTree.setProperty (QVIdentifiers::frequency, 4000, nullptr);
    // A single sample leaves no room for a ramp, so exactly 4000 afterwards means a jump. With
    // zero input the output is the old state times the new pole, exp(-0.5236) or about 0.592.
    juce::AudioBuffer<float> silence (2, 1);
    silence.clear();
    processInBlocks (filter, silence);
    EXPECT_EQ (filter.getCurrentCutoff(), 4000.0f);
    EXPECT_NEAR (silence.getSample (0, 0), (float) (before * std::exp (-juce::MathConstants<double>::twoPi * 4000.0 / 48000.0)), 1.0e-6f);
}

TEST_F (QVOnePoleLowPassFilterProcessorTest, ModulationStartsFromTheSettingsAndIsHeldInRange)
{
    auto setting = makeSetting ("lowpass_1pl", { { "frequency", 1000 } });
    QVOnePoleLowPassFilterProcessor filter;
    filter.setEffectSetting (setting->getParameters());
    filter.prepareToPlay (44100.0, 256);

    struct Case
    {
        int behaviour;
        double value;
        float target;
    };

    // Behaviour 2 multiplies, 1 adds and 0 replaces: 1000 · 0.5 = 500 and 1000 + 250 = 1250. A sum
    // built on the 500 of the case before would give 750 instead. The last two run past the limits
    // and stop at 22040 and 60.
    const Case cases[] {
        { 2, 0.5,     500.0f },
        { 1, 250.0,   1250.0f },
        { 0, 30000.0, 22040.0f },
        { 1, -5000.0, 60.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        auto data = dataWithFrames (1, effectOutput (QVOnePoleLowPassFilterProcessor::frequencyParameter, 0, c.behaviour, c.value));
        juce::AudioBuffer<float> chunk (2, 64);
        chunk.clear();
        filter.processWithModulation (chunk, midi, data, instrumentLevel, -1, 0, nullptr, 0);
        // The target is read because 64 samples are shorter than the 5 ms ramp, about 220 samples
        // at 44100.
        EXPECT_EQ (filter.getTargetCutoff(), c.target);
    }

    // A settings change under modulation is taken up by the next frame.
    setting->effectTree.setProperty (QVIdentifiers::frequency, 2000, nullptr);
    auto data = dataWithFrames (1, effectOutput (QVOnePoleLowPassFilterProcessor::frequencyParameter, 0, 2, 0.5));
    juce::AudioBuffer<float> chunk (2, 64);
    chunk.clear();
    filter.processWithModulation (chunk, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    // 2000 · 0.5 = 1000; with the old 1000 as its base the frame would give 500.
    EXPECT_EQ (filter.getTargetCutoff(), 1000.0f);
}
