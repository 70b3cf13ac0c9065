/*
 * Holds the reverb against juce::Reverb sample by sample and checks its limits, its idling and its
 * behaviour when not in use. Input passes a reverb at full dry level and then a fixed output gain
 * of about -6 dB. The default setting has a wet level of 0, so tests that need a tail set one. A
 * silence hold stops the work once the input has been quiet for a second, unless the reverb is
 * modulated.
 */
#include "engine/effects/QVReverbProcessor.h"

#include "engine/effects/QVEffectSignals.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"

#include <gtest/gtest.h>

using namespace qvtest;

using QVReverbProcessorTest = EffectFixture;

TEST_F (QVReverbProcessorTest, WithoutAWetLevelTheDrySignalPassesAtTwiceMinusSixDecibels)
{
    QVReverbProcessor reverb;
    reverb.setEffectSetting (makeSetting ("reverb")->getParameters());
    reverb.prepareToPlay (44100.0, 256);
    EXPECT_EQ (reverb.getWetLevel(), 0.0f);

    auto buffer = makeImpulse (2, 4410, 0, 0);
    buffer.setSample (1, 0, -0.5f);
    processInBlocks (reverb, buffer);
    // juce::Reverb doubles the dry level, and -6 dB is a factor of 0.5011872: 1 · 2 · 0.5011872 =
    // 1.0023744, and -0.5 gives -0.5011872.
    EXPECT_NEAR (buffer.getSample (0, 0), 1.0023744f, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (1, 0), -0.5011872f, 1.0e-6f);
    // The rest must be exact zeros, so even the faintest tail would show.
    EXPECT_EQ (buffer.getMagnitude (1, 4409), 0.0f);

    // With a wet level the tail follows the impulse.
    QVReverbProcessor wet;
    // dryWet sets the wet level here, and 1.4 is held at 1.
    wet.setEffectSetting (makeSetting ("reverb", { { "dryWet", 1.4 } })->getParameters());
    wet.prepareToPlay (44100.0, 256);
    EXPECT_EQ (wet.getWetLevel(), 1.0f);
    auto tail = makeImpulse (2, 4410, 0, 0);
    processInBlocks (wet, tail);
    EXPECT_GT (tail.getMagnitude (0, 1, 4409), 0.001f);
}

TEST_F (QVReverbProcessorTest, IsJuceReverbAtFullDryLevelThenMinusSixDecibels)
{
    struct Case
    {
        double rate;
        int channels;
        juce::Reverb::Parameters before, after;   // wet level, room size and damping; the rest fixed
    };

    // Full dry level, full width and no freeze are the fixed values the processor is measured
    // against.
    const auto parameters = [] (float wet, float room, float damp)
    {
        juce::Reverb::Parameters p;
        p.wetLevel = wet;
        p.roomSize = room;
        p.damping = damp;
        p.dryLevel = 1.0f;
        p.width = 1.0f;
        p.freezeMode = 0.0f;
        return p;
    };

    // Rates whose filters are shorter than a block, and a change of every parameter that
    // glides into the middle of a block.
    const Case cases[] {
        { 44100.0, 2, parameters (0.3f, 0.7f, 0.3f), parameters (0.8f, 0.95f, 0.05f) },
        { 48000.0, 2, parameters (1.0f, 1.0f, 0.0f), parameters (0.1f, 0.2f, 1.0f) },
        { 8000.0,  2, parameters (0.5f, 0.5f, 0.5f), parameters (0.5f, 0.9f, 0.5f) },
        { 22050.0, 1, parameters (0.6f, 0.8f, 0.2f), parameters (0.2f, 0.3f, 0.7f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto setting = makeSetting ("reverb", { { "wetLevel", c.before.wetLevel }, { "roomSize", c.before.roomSize },
                                                { "damping", c.before.damping } });
        QVReverbProcessor reverb;
        reverb.setEffectSetting (setting->getParameters());
        reverb.prepareToPlay (c.rate, 512);

        juce::Reverb reference;
        // Parameters go in before the sample rate, because setSampleRate puts the smoothed values
        // of juce::Reverb straight on their targets. In the other order the reference would start
        // with a glide from its own defaults.
        reference.setParameters (c.before);
        reference.setSampleRate (c.rate);

        auto buffer = makeNoise (c.channels, 30000, 5);
        auto expected = buffer;
        // Uneven lengths, from one sample to 1000, which is more than the 512 prepared for, show
        // that the result does not depend on how the signal is cut.
        const int blockLengths[] { 512, 1, 300, 47, 128, 1000 };

        for (int start = 0, b = 0; start < buffer.getNumSamples(); ++b)
        {
            // Twenty blocks are 3 · 1988 + 512 + 1 = 6477 samples, so the filters are full of
            // signal when the parameters change. At 44100 the 10 ms glide of juce::Reverb takes
            // 441 samples and ends inside the 128-sample block, which begins after 300 + 47 = 347.
            if (b == 20)
            {
                setting->effectTree.setProperty (QVIdentifiers::wetLevel, c.after.wetLevel, nullptr);
                setting->effectTree.setProperty (QVIdentifiers::roomSize, c.after.roomSize, nullptr);
                setting->effectTree.setProperty (QVIdentifiers::damping, c.after.damping, nullptr);
                reference.setParameters (c.after);
            }

            const int n = juce::jmin (blockLengths[b % 6], buffer.getNumSamples() - start);
            // block refers to the memory of buffer, so process writes its result straight into
            // buffer for the comparison at the end.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), c.channels, start, n);
            // process is called directly, so the edits are fetched by hand first.
            reverb.refreshSettings();
            reverb.process (block, 0, n);

            if (c.channels == 2)
                reference.processStereo (expected.getWritePointer (0, start), expected.getWritePointer (1, start), n);
            else
                reference.processMono (expected.getWritePointer (0, start), n);

            start += n;
        }

        // Equality is exact, so the float operations have to round just as those of juce::Reverb
        // do. The output gain is multiplied in here because the reference has no such step.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i) * QVReverbProcessor::outputGainFactor)
                    << "channel " << ch << ", sample " << i;
    }
}

TEST_F (QVReverbProcessorTest, RoomSizeAndDampingAreHeldWhereTheReverbStaysStable)
{
    struct Case
    {
        Attributes attributes;
        double modulatedRoomSize;
        float roomSize, damping;
    };

    // The getters give the settings' values, so the last case expects the plain 0.7 although its
    // frame reaches 0.7 + 0.8 = 1.5. What the reverb runs with after modulation is read from
    // getReverbParameters.
    const Case cases[] {
        { { { "wetLevel", 1 }, { "roomSize", 1.5 } },                     0.0, 1.0f, 0.3f },
        { { { "wetLevel", 1 }, { "damping", -0.5 } },                     0.0, 0.7f, 0.0f },
        { { { "wetLevel", 1 }, { "roomSize", 1.5 }, { "damping", -0.5 } },  0.0, 1.0f, 0.0f },
        { { { "wetLevel", 1 } },                                          0.8, 0.7f, 0.3f },   // a frame adds 0.8
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.roomSize);
        QVReverbProcessor reverb;
        reverb.setEffectSetting (makeSetting ("reverb", c.attributes)->getParameters());
        reverb.prepareToPlay (44100.0, 256);
        EXPECT_EQ (reverb.getRoomSize(), c.roomSize);
        EXPECT_EQ (reverb.getDamping(), c.damping);

        // In the first three cases the frame adds 0, which must not undo the limits put on the
        // settings.
        auto data = dataWithFrames (1, effectOutput (QVReverbProcessor::roomSizeParameter, 0, 1, c.modulatedRoomSize));
        auto noise = makeNoise (2, 64);
        reverb.processWithModulation (noise, midi, data, instrumentLevel, -1, 0, nullptr, 0);
        EXPECT_LE (reverb.getReverbParameters().roomSize, 1.0f);
        EXPECT_GE (reverb.getReverbParameters().damping, 0.0f);

        // Three seconds of noise, then ten of silence: the tail decays.
        auto loud = makeNoise (2, 3 * 44100);
        processInBlocks (reverb, loud);
        auto after = makeConstant (10 * 44100, 0.0f);
        processInBlocks (reverb, after);
        EXPECT_TRUE (isBounded (loud, 100.0f));
        EXPECT_TRUE (isBounded (after, 100.0f));
        // The tenth second of silence against the first: feedback that did not die away would keep
        // the level or raise it.
        EXPECT_LT (after.getMagnitude (0, 9 * 44100, 44100), after.getMagnitude (0, 0, 44100));
    }
}

TEST_F (QVReverbProcessorTest, IdlesAfterASecondOfSilenceButNeverWhileModulated)
{
    QVReverbProcessor reverb;
    reverb.setEffectSetting (makeSetting ("reverb", { { "wetLevel", 0.5 } })->getParameters());
    reverb.prepareToPlay (44100.0, 256);

    // 44100 zeros are one second at this rate, which has to be enough for the hold to start.
    auto zeros = makeConstant (44100, 0.0f);
    processInBlocks (reverb, zeros);
    EXPECT_TRUE (reverb.getSilenceHold().isHolding());

    // 0.000005 still counts as silence, and while the hold lasts such a block passes bit for bit,
    // without even the output gain.
    const auto quiet = makeConstant (256, 0.000005f);
    auto block = quiet;
    processInBlocks (reverb, block);
    EXPECT_TRUE (bitIdentical (block, quiet));

    auto wake = quiet;
    // One sample of 0.001 is loud enough to end the hold within its own block. It must then come
    // out changed, as the block is processed and not passed through.
    wake.setSample (0, 10, 0.001f);
    processInBlocks (reverb, wake);
    EXPECT_FALSE (reverb.getSilenceHold().isHolding());
    EXPECT_NE (wake.getSample (0, 10), 0.001f);

    // Modulated, two seconds of silence leave it working.
    for (int round = 0; round < 2 * 44100 / 256; ++round)
    {
        // The loop makes 2 · 44100 / 256 = 344 rounds. The frames add 0.0 to the wet level, so
        // being targeted, not a changed value, is what keeps the reverb awake.
        auto data = dataWithFrames (4, effectOutput (QVReverbProcessor::wetParameter, 0, 1, 0.0));
        auto silence = makeConstant (256, 0.0f);
        reverb.processWithModulation (silence, midi, data, instrumentLevel, -1, 0, nullptr, 0);
        ASSERT_FALSE (reverb.getSilenceHold().isHolding()) << round;
    }
}

TEST_F (QVReverbProcessorTest, NotInUseTheBufferIsUntouched)
{
    for (const bool disable : { true, false })
    {
        QVReverbProcessor reverb;
        reverb.setEffectSetting (makeSetting ("reverb")->getParameters());
        reverb.prepareToPlay (44100.0, 256);
        reverb.disableWhenNotInUse = disable;

        const auto original = makeNoise (2, 256);
        auto buffer = original;
        processInBlocks (reverb, buffer);
        // At the default wet level of 0 the reverb counts as not in use. With the flag set the
        // block is skipped; without it the dry path still scales by 1.0023744, so the bits differ.
        EXPECT_EQ (bitIdentical (buffer, original), disable);
    }
}
