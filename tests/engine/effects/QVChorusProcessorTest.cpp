/*
 * Holds the chorus processor to STK's own Chorus, sample for sample, and then tests what the
 * processor adds around it: ranges for settings and modulation, the glide of the mix, idling after
 * a second of silence, skipping when not in use, and rebuilding at a new sample rate. Each test
 * sets the setting first and prepares the processor second, then sends buffers through
 * processInBlocks or processWithModulation. STK keeps its sample rate in one global value, which
 * preparing the processor also changes, so the order of those calls matters wherever STK objects
 * are used directly.
 */
#include "engine/effects/QVChorusProcessor.h"

#include "engine/effects/QVEffectSignals.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"

#include <stk/Chorus.h>

#include <gtest/gtest.h>

using namespace qvtest;

using QVChorusProcessorTest = EffectFixture;

TEST_F (QVChorusProcessorTest, EachChannelIsOutputJOfItsOwnChorus)
{
    struct Case
    {
        double rate;
        float mix, depth, hz;
    };

    // The longest base delay needs a line longer than the shortest one every chorus has.
    const Case cases[] {
        { 44100.0,  0.6f, 0.5f, 3.0f },
        { 48000.0,  1.0f, 1.0f, 10.0f },
        { 192000.0, 0.3f, 0.9f, 0.1f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        QVChorusProcessor chorus;
        chorus.setEffectSetting (makeSetting ("chorus", { { "mix", c.mix }, { "modDepth", c.depth }, { "modRate", c.hz } })->getParameters());
        chorus.prepareToPlay (c.rate, 256);

        // STK's own chorus at the same rate; the processor holds its values, the base delay
        // among them, in single precision.
        stk::Stk::setSampleRate (c.rate);
        // A base delay of 0.02 s is 882 samples at 44100 Hz and 3840 at 192000 Hz.
        stk::Chorus left (0.02f * c.rate), right (0.02f * c.rate);

        for (auto* reference : { &left, &right })
        {
            reference->setModDepth (c.depth);
            reference->setModFrequency (c.hz);
            reference->setEffectMix (c.mix);
        }

        // A reset halfway silences the lines and lets the sweeps go on where they are.
        auto first = makeNoise (2, 12000, 3);
        auto second = makeNoise (2, 12000, 4);
        // The copies keep the input, since processing overwrites the buffers.
        const auto input = first, input2 = second;
        processInBlocks (chorus, first);
        chorus.reset();
        // The second half runs in blocks of 100, so the result may not depend on how the signal is
        // cut up.
        processInBlocks (chorus, second, 100);

        for (int i = 0; i < 12000; ++i)
        {
            // An STK chorus takes one input and has two outputs. The left channel is output 0 of
            // one chorus and the right channel output 1 of another, so neither channel leaks into
            // the other.
            ASSERT_EQ (first.getSample (0, i), (float) left.tick (input.getSample (0, i), 0)) << i;
            ASSERT_EQ (first.getSample (1, i), (float) right.tick (input.getSample (1, i), 1)) << i;
        }

        // Clearing an STK chorus empties its delay lines but not the phase of its sweeps, which
        // matches what reset does in the processor.
        left.clear();
        right.clear();

        for (int i = 0; i < 12000; ++i)
        {
            ASSERT_EQ (second.getSample (0, i), (float) left.tick (input2.getSample (0, i), 0)) << i;
            ASSERT_EQ (second.getSample (1, i), (float) right.tick (input2.getSample (1, i), 1)) << i;
        }
    }
}

TEST_F (QVChorusProcessorTest, SettingsAndModulationAreHeldInRange)
{
    struct Case
    {
        Attributes attributes;
        float mix, depth, rate;
    };

    // The first row gives the defaults. The others show the limits: mix and depth stay within 0 to
    // 1, and the rate within 0 to 10.
    const Case cases[] {
        { {},                                                            0.5f, 0.2f, 0.2f },
        { { { "modRate", 25 }, { "modDepth", 1.5 }, { "mix", -0.2 } },   0.0f, 1.0f, 10.0f },
        { { { "modRate", -0.5 }, { "modDepth", -0.5 }, { "mix", 2 } },   1.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        QVChorusProcessor chorus;
        chorus.setEffectSetting (makeSetting ("chorus", c.attributes)->getParameters());
        chorus.prepareToPlay (44100.0, 256);
        EXPECT_EQ (chorus.getMix(), c.mix);
        EXPECT_EQ (chorus.getDepth(), c.depth);
        EXPECT_EQ (chorus.getRate(), c.rate);
        // Straight after preparing, the mix in force already equals the setting, so playback does
        // not begin with a glide.
        EXPECT_EQ (chorus.getMixInForce(), c.mix);
    }

    QVChorusProcessor chorus;
    chorus.setEffectSetting (makeSetting ("chorus")->getParameters());
    chorus.prepareToPlay (44100.0, 256);

    struct Frame
    {
        int parameter, behaviour;
        double value;
        float mix, depth, rate;
    };

    // Behaviour 1 adds to the setting (0.5 + 0.3 = 0.8) and behaviour 2 multiplies it (0.2 * 2 =
    // 0.4). The last row, with behaviour 0, is held at the rate limit of 10. All rows run on the
    // same chorus, so each also shows that the one before left nothing behind.
    const Frame frames[] {
        { QVChorusProcessor::mixParameter,   1, 0.3,  0.8f, 0.2f, 0.2f },
        { QVChorusProcessor::mixParameter,   1, 0.0,  0.5f, 0.2f, 0.2f },   // back at the settings
        { QVChorusProcessor::mixParameter,   1, 4.0,  1.0f, 0.2f, 0.2f },
        { QVChorusProcessor::depthParameter, 2, 2.0,  0.5f, 0.4f, 0.2f },
        { QVChorusProcessor::rateParameter,  0, 25.0, 0.5f, 0.2f, 10.0f },
    };

    for (const auto& f : frames)
    {
        SCOPED_TRACE (f.parameter);
        auto data = dataWithFrames (1, effectOutput (f.parameter, 0, f.behaviour, f.value));
        auto buffer = makeNoise (2, 64);
        chorus.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
        // The modulated mix is in force in full after a single block of 64 samples, unlike a
        // changed setting, which glides.
        EXPECT_EQ (chorus.getMixInForce(), f.mix);
        EXPECT_FLOAT_EQ (chorus.getDepthInForce(), f.depth);
        EXPECT_EQ (chorus.getRateInForce(), f.rate);
        // Modulation leaves the setting's own value alone; only the value in force moves.
        EXPECT_EQ (chorus.getMix(), 0.5f);
    }
}

TEST_F (QVChorusProcessorTest, AMixChangeGlidesIn32SampleSteps)
{
    auto setting = makeSetting ("chorus", { { "mix", 0 } });
    QVChorusProcessor chorus;
    chorus.setEffectSetting (setting->getParameters());
    chorus.prepareToPlay (44100.0, 256);

    // The property is changed after preparing, so the chorus has to pick it up from the live
    // setting while it processes.
    setting->effectTree.setProperty (QVIdentifiers::mix, 1, nullptr);
    auto first = makeNoise (2, 32);
    processInBlocks (chorus, first);
    // A full glide takes 2205 samples, 50 ms at 44100 Hz, so the first step of 32 covers 32 / 2205
    // of the way from 0 to 1.
    EXPECT_FLOAT_EQ (chorus.getMixInForce(), 32.0f / 2205.0f);

    // 2205 - 32 = 2173 samples complete the glide. 2205 is no multiple of 32 (68 * 32 = 2176), so
    // the end must still land on exactly 1.
    auto rest = makeNoise (2, 2173);
    processInBlocks (chorus, rest);
    EXPECT_EQ (chorus.getMixInForce(), 1.0f);
}

TEST_F (QVChorusProcessorTest, IdlesAfterASecondOfSilenceUntilSoundArrives)
{
    QVChorusProcessor chorus;
    chorus.setEffectSetting (makeSetting ("chorus")->getParameters());
    chorus.prepareToPlay (44100.0, 256);

    // Samples below 0.00001 count as silence, but a working chorus changes them.
    auto zeros = makeConstant (44032, 0.0f);
    // 44032 samples are 68 short of a second, so the hold may not have begun; the next 256 carry
    // the count past 44100.
    processInBlocks (chorus, zeros);
    EXPECT_FALSE (chorus.getSilenceHold().isHolding());

    const auto quiet = makeConstant (256, 0.000005f);
    auto block = quiet;
    processInBlocks (chorus, block);
    EXPECT_FALSE (bitIdentical (block, quiet));
    EXPECT_TRUE (chorus.getSilenceHold().isHolding());

    block = quiet;
    // The same quiet block now comes back bit for bit, because a holding chorus leaves its input
    // as it is.
    processInBlocks (chorus, block);
    EXPECT_TRUE (bitIdentical (block, quiet));

    auto wake = quiet;
    // One louder sample in one channel is enough to end the hold, and the block that contains it
    // is processed.
    wake.setSample (1, 100, 0.001f);
    const auto woken = wake;
    processInBlocks (chorus, wake);
    EXPECT_FALSE (chorus.getSilenceHold().isHolding());
    EXPECT_FALSE (bitIdentical (wake, woken));
}

TEST_F (QVChorusProcessorTest, NotInUseItIsNotEvenLookedAt)
{
    for (const bool disable : { true, false })
    {
        QVChorusProcessor chorus;
        chorus.setEffectSetting (makeSetting ("chorus", { { "mix", 0 } })->getParameters());
        chorus.prepareToPlay (44100.0, 256);
        chorus.disableWhenNotInUse = disable;

        // Two seconds of silence: only a chorus that looks at them starts idling.
        auto zeros = makeConstant (2 * 44100, 0.0f);
        processInBlocks (chorus, zeros);
        // With a mix of 0 and the flag set, the processor leaves before it counts silence, so the
        // hold does not start. With the flag off it does.
        EXPECT_EQ (chorus.getSilenceHold().isHolding(), ! disable);
    }
}

TEST_F (QVChorusProcessorTest, ANewRateRebuildsTheChorusesFromSilence)
{
    QVChorusProcessor chorus;
    chorus.setEffectSetting (makeSetting ("chorus", { { "mix", 1 } })->getParameters());
    chorus.prepareToPlay (44100.0, 256);
    EXPECT_EQ (chorus.getBuiltRate(), 44100.0);

    auto noise = makeNoise (2, 512);
    // The noise fills the delay lines, so anything kept across the change of rate could be heard
    // below.
    processInBlocks (chorus, noise);

    chorus.prepareToPlay (48000.0, 256);
    EXPECT_EQ (chorus.getBuiltRate(), 48000.0);
    // Preparing must also move STK's global rate, or the new choruses would sweep at the wrong
    // speed.
    EXPECT_EQ (stk::Stk::sampleRate(), 48000.0);

    // Fully delayed, a fresh chorus gives silence until the first input comes through.
    auto buffer = makeImpulse (2, 400, 0, 399);
    processInBlocks (chorus, buffer);
    // At 48000 Hz the base delay is 0.02 * 48000 = 960 samples, well beyond these 400. With a mix
    // of 1 no dry signal is heard either, so any sound here would be left over from the noise.
    EXPECT_EQ (buffer.getMagnitude (0, 0, 400), 0.0f);
}
