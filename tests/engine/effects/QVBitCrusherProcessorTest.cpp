/*
 * Tests the bit crusher on signals small enough to work out by hand: rounding to a bit depth,
 * holding samples at a reduced rate, mixing with the dry signal, the hold after a second of
 * silence, and modulation. Tests load settings through attach, which also prepares the processor,
 * then either send one channel through crush or call process on a buffer they keep. The fixture
 * holds one crusher, so settings and sample state carry over from one attach to the next within a
 * test; tests that need a fresh start call reset.
 */
#include "engine/effects/QVBitCrusherProcessor.h"

#include "engine/effects/QVEffectFactory.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"
#include "model/QVBindingParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qvtest;

// Holds the setting next to the crusher, so the setting lives on after attach returns, until the
// next attach replaces it.
class QVBitCrusherProcessorTest : public EffectFixture
{
protected:
    void attach (Attributes attributes, double rate = 44100.0)
    {
        setting = makeSetting ("bit_crusher", attributes);
        // The setting goes in before prepareToPlay, so the processor is prepared with its values
        // already known.
        crusher.setEffectSetting (setting->getParameters());
        crusher.prepareToPlay (rate, 512);
    }

    // The crushed copy of a one-channel signal, processed in one call.
    std::vector<float> crush (const std::vector<float>& input)
    {
        juce::AudioBuffer<float> buffer (1, (int) input.size());
        std::copy (input.begin(), input.end(), buffer.getWritePointer (0));
        crusher.process (buffer, 0, buffer.getNumSamples());
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + input.size() };
    }

    std::shared_ptr<QVEffectSetting> setting;
    QVBitCrusherProcessor crusher;
};

TEST_F (QVBitCrusherProcessorTest, NameCodesAndFactory)
{
    EXPECT_EQ (crusher.getName(), "BitCrusher");
    EXPECT_TRUE (crusher.canSkipWhenIdle());
    // Bindings find a parameter by the code in the table, so the processor's constants have to
    // agree with it, or modulation would reach the wrong parameter.
    EXPECT_EQ (QVBindingParameterTable::getParameterCode ("FX_MIX"), QVBitCrusherProcessor::mixParameter);
    EXPECT_EQ (QVBindingParameterTable::getParameterCode ("FX_BIT_DEPTH"), QVBitCrusherProcessor::bitDepthParameter);
    EXPECT_EQ (QVBindingParameterTable::getParameterCode ("FX_SAMPLE_RATE_REDUCTION"), QVBitCrusherProcessor::rateReductionParameter);

    const auto made = QVEffectFactory::createProcessor (QVEffectSetting::getTypeCode ("bit_crusher"), processor->getTempoManager());
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getName(), "BitCrusher");
}

TEST_F (QVBitCrusherProcessorTest, SamplesRoundHalfAwayFromZeroToTheBitDepth)
{
    struct Case
    {
        const char* what;
        Attributes attributes;
        float input, expected;
    };

    // A depth of b bits gives 2^(b - 1) steps per unit: 1 step at 1 bit, 4 at 3 bits. So 0.375 * 4
    // = 1.5 rounds to 2 and gives 0.5. The value 0.49999997 rules out adding 0.5 and cutting off,
    // since that float sum rounds up to 1. The hot sample shows that nothing is clipped at 1, and
    // at 2.5 bits 0.6 * 2.83 = 1.70 rounds to 2, giving about 0.707.
    const Case cases[] {
        { "1 bit, half up",          { { "bitDepth", 1 } },   0.5f,   1.0f },
        { "1 bit, below half",       { { "bitDepth", 1 } },   0.49f,  0.0f },
        { "1 bit, half down",        { { "bitDepth", 1 } },  -0.5f,  -1.0f },
        { "1 bit, below -half",      { { "bitDepth", 1 } },  -0.49f,  0.0f },
        { "1 bit, just below half",  { { "bitDepth", 1 } },   0.49999997f, 0.0f },
        { "3 bits: steps of 1/4",    { { "bitDepth", 3 } },   0.3f,   0.25f },
        { "3 bits, 0.375 is half",   { { "bitDepth", 3 } },   0.375f, 0.5f },
        { "3 bits, -0.375",          { { "bitDepth", 3 } },  -0.375f, -0.5f },
        { "bits held at 1",          { { "bitDepth", -4 } },  0.7f,   1.0f },
        { "a hot sample, 1 bit",     { { "bitDepth", 1 } },   2.6f,   3.0f },
        { "half-way bits: 2^1.5",    { { "bitDepth", 2.5 } }, 0.6f,   std::round (0.6f * std::pow (2.0f, 1.5f)) / std::pow (2.0f, 1.5f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        attach (c.attributes);
        // The expected values are compared exactly, as each is one rounded number divided by the
        // step count.
        EXPECT_EQ (crush ({ c.input })[0], c.expected);
    }

    // The defaults keep 24 bits.
    attach ({});
    EXPECT_EQ (crusher.getBitDepth(), 24.0f);
    EXPECT_EQ (crusher.getRateReduction(), 1.0f);
    EXPECT_EQ (crusher.getMix(), 1.0f);

    const auto noise = makeNoise (1, 2000, 7);
    const std::vector<float> input (noise.getReadPointer (0), noise.getReadPointer (0) + 2000);
    const auto output = crush (input);

    // 24 bits means 2^23 = 8388608 steps per unit.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (output[i], std::round (input[i] * 8388608.0f) / 8388608.0f) << i;
}

TEST_F (QVBitCrusherProcessorTest, RateReductionHoldsTakenSamplesAndKeepsTheFraction)
{
    struct Case
    {
        double reduction;
        std::vector<int> taken;    // 1-based samples that take a new value, in the first 13
    };

    // The k-th value is taken at the first sample n with n >= k * reduction. For 2.5 the marks
    // 2.5, 5, 7.5, 10 and 12.5 give samples 3, 5, 8, 10 and 13, so the fraction is carried on and
    // not dropped. With the reduction held at 32, no mark falls within 13 samples.
    const Case cases[] {
        { 1.0, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 } },
        { 2.5, { 3, 5, 8, 10, 13 } },
        { 4.0, { 4, 8, 12 } },
        { 40.0, {} },     // held at 32
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reduction);
        attach ({ { "sampleRateReduction", c.reduction }, { "bitDepth", 24 } });
        // The check below starts from a held value of 0, so nothing held or counted in the case
        // before may remain.
        crusher.reset();

        // Sample n holds n / 16, so a held value tells which sample it was taken from.
        std::vector<float> ramp;

        for (int n = 1; n <= 13; ++n)
            ramp.push_back ((float) n / 16.0f);

        const auto output = crush (ramp);
        float held = 0.0f;
        size_t next = 0;

        // Until the first sample is taken the output is 0. Sixteenths are exact at 24 bits, so
        // rounding does not disturb the comparison.
        for (int n = 1; n <= 13; ++n)
        {
            if (next < c.taken.size() && c.taken[next] == n)
            {
                held = (float) n / 16.0f;
                ++next;
            }

            EXPECT_EQ (output[(size_t) n - 1], held) << "sample " << n;
        }
    }
}

TEST_F (QVBitCrusherProcessorTest, MixesWithTheDrySignalAndSkipsWhenNotInUse)
{
    attach ({ { "bitDepth", 1 }, { "mix", 0.5 } });
    const auto mixed = crush ({ 0.3f, -0.8f });
    EXPECT_FLOAT_EQ (mixed[0], 0.15f);     // crushed to 0
    EXPECT_FLOAT_EQ (mixed[1], -0.9f);     // crushed to -1

    attach ({ { "bitDepth", 1 }, { "mix", 0 } });
    // The flag stays set for the rest of the test. The third part is processed all the same,
    // because its mix is back at the default of 1.
    crusher.disableWhenNotInUse = true;
    auto buffer = makeNoise (2, 300);
    const auto original = buffer;
    crusher.process (buffer, 0, 300);
    // A mix of 0 has to leave the buffer untouched to the last bit, not merely close to it.
    EXPECT_TRUE (bitIdentical (buffer, original));

    // Two channels at most: a third stays as it was.
    attach ({ { "bitDepth", 1 } });
    auto three = makeNoise (3, 100, 3);
    const auto before = three;
    crusher.process (three, 0, 100);
    EXPECT_FALSE (bitIdentical (three, before));
    // Comparing the bytes of the third channel alone shows that it was left out, while the check
    // before shows that the call did change something.
    EXPECT_EQ (std::memcmp (three.getReadPointer (2), before.getReadPointer (2), 100 * sizeof (float)), 0);
}

TEST_F (QVBitCrusherProcessorTest, HoldsAfterOneSecondOfSilenceUntilSoundComesBack)
{
    attach ({}, 44100.0);
    juce::AudioBuffer<float> silence (2, 441);
    silence.clear();

    // 44,099 silent samples: still running; the 44,100th starts the hold.
    for (int i = 0; i < 99; ++i)
        crusher.process (silence, 0, 441);

    // 99 * 441 = 43659 samples have gone by; 440 more make 44099, one short of a second at 44100
    // Hz.
    crusher.process (silence, 0, 440);
    EXPECT_FALSE (crusher.isHolding());
    crusher.process (silence, 0, 1);
    EXPECT_TRUE (crusher.isHolding());

    // Silent blocks change nothing while holding; one quiet sample is processed.
    juce::AudioBuffer<float> quiet (2, 64);
    quiet.clear();
    // The sound sits in the second channel only, so the hold has to look at both channels before
    // it goes on.
    quiet.setSample (1, 40, 0.001f);
    crusher.process (quiet, 0, 64);
    EXPECT_FALSE (crusher.isHolding());
    // The block that ends the hold is itself processed: 0.001 * 8388608 = 8388.6 rounds to 8389,
    // so the result differs slightly from 0.001. The next line relies on that difference to tell
    // processing from passing through.
    EXPECT_EQ (quiet.getSample (1, 40), std::round (0.001f * 8388608.0f) / 8388608.0f);
    EXPECT_NE (quiet.getSample (1, 40), 0.001f);

    // A sound at or below the threshold counts as silence.
    for (int i = 0; i < 101; ++i)
        crusher.process (silence, 0, 441);

    // 101 * 441 = 44541 samples, more than the second needed to start the hold again.
    EXPECT_TRUE (crusher.isHolding());
    quiet.clear();
    quiet.setSample (0, 3, 0.00001f);
    crusher.process (quiet, 0, 64);
    EXPECT_TRUE (crusher.isHolding());

    // A reset ends the hold even though no sound has arrived.
    crusher.reset();
    EXPECT_FALSE (crusher.isHolding());
}

TEST_F (QVBitCrusherProcessorTest, ModulationStartsFromTheSettingsInEveryFrame)
{
    attach ({ { "mix", 0.5 }, { "bitDepth", 8 }, { "sampleRateReduction", 2 } });

    struct Case
    {
        int parameter;
        double added;
        float mix, bits, reduction;
    };

    // Each sum is held to the parameter's range: 0.5 + 2 stops at a mix of 1, 8 + 30 at 24 bits,
    // and 2 - 5 at a reduction of 1. The two columns not modulated must show the settings.
    const Case cases[] {
        { QVBitCrusherProcessor::mixParameter,            0.1,  0.6f, 8.0f,  2.0f },
        { QVBitCrusherProcessor::mixParameter,            2.0,  1.0f, 8.0f,  2.0f },
        { QVBitCrusherProcessor::bitDepthParameter,      -4.0,  0.5f, 4.0f,  2.0f },
        { QVBitCrusherProcessor::bitDepthParameter,      30.0,  0.5f, 24.0f, 2.0f },
        { QVBitCrusherProcessor::rateReductionParameter,  1.5,  0.5f, 8.0f,  3.5f },
        { QVBitCrusherProcessor::rateReductionParameter, -5.0,  0.5f, 8.0f,  1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);

        // However many frames pass, each starts from the settings' value.
        auto buffer = makeNoise (2, 256);
        // Were the four frames to build on each other, adding 0.1 would end at a mix of 0.9, not
        // 0.6. The crusher is not set up again between cases, so the third row also shows the mix
        // back at 0.5 after the second row left it at 1.
        auto data = dataWithFrames (4, effectOutput (c.parameter, 0, QVModulationOutput::add, c.added));
        crusher.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
        // These getters return the modulated values, as the expected columns differ from the
        // settings.
        EXPECT_FLOAT_EQ (crusher.getMix(), c.mix);
        EXPECT_FLOAT_EQ (crusher.getBitDepth(), c.bits);
        EXPECT_FLOAT_EQ (crusher.getRateReduction(), c.reduction);
    }
}
