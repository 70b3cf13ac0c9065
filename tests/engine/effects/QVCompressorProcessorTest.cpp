/*
 * Checks a compressor mainly by the gain it settles at under a constant level, then its auto
 * bypass, time constants, threshold glide and modulation. The fixture turns attributes into a
 * setting, gives its parameters to the compressor and prepares it; a helper then processes blocks
 * in place and returns the last one. Expected gains are decibel arithmetic on the defaults, a
 * threshold of -12 dB and a ratio of 4. The compressor keeps its state between helper calls, and
 * some checks rely on that.
 */
#include "engine/effects/QVCompressorProcessor.h"

#include "engine/effects/QVEffectFactory.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"
#include "model/QVBindingParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qvtest;

class QVCompressorProcessorTest : public EffectFixture
{
protected:
    // The setting stays in a member so that a test can still edit its tree after the compressor
    // has its parameters.
    void attach (Attributes attributes, double rate = 44100.0)
    {
        setting = makeSetting ("compressor", attributes);
        compressor.setEffectSetting (setting->getParameters());
        compressor.prepareToPlay (rate, 512);
    }

    // Runs a steady level on both channels (the right at `rightScale` of the left) for
    // `seconds`, and returns the last block.
    juce::AudioBuffer<float> steady (float level, double seconds, float rightScale = 1.0f, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, 441);

        // A hundred blocks of 441 samples make a second at 44.1 kHz; at 48 kHz a block lasts only
        // about 9.2 ms.
        for (int i = 0; i < (int) (seconds * 100.0); ++i)
        {
            // The output replaces the input, so without a fresh level the next block would
            // compress an already compressed signal.
            buffer.clear();

            for (int n = 0; n < 441; ++n)
            {
                buffer.setSample (0, n, level);

                if (channels > 1)
                    buffer.setSample (1, n, level * rightScale);
            }

            compressor.process (buffer, 0, 441);
        }

        return buffer;
    }

    static float decibels (float gain)  { return 20.0f * std::log10 (gain); }

    std::shared_ptr<QVEffectSetting> setting;
    QVCompressorProcessor compressor;
};

TEST_F (QVCompressorProcessorTest, NameCodesAndFactory)
{
    EXPECT_EQ (compressor.getName(), "Compressor");
    EXPECT_TRUE (compressor.canSkipWhenIdle());

    const std::pair<const char*, int> codes[] {
        { "FX_THRESHOLD", QVCompressorProcessor::thresholdParameter },   { "FX_RATIO", QVCompressorProcessor::ratioParameter },
        { "FX_ATTACK", QVCompressorProcessor::attackParameter },         { "FX_RELEASE", QVCompressorProcessor::releaseParameter },
        { "FX_INPUT_GAIN", QVCompressorProcessor::inputGainParameter },  { "FX_OUTPUT_GAIN", QVCompressorProcessor::outputGainParameter },
    };

    for (const auto& [name, code] : codes)
        EXPECT_EQ (QVBindingParameterTable::getParameterCode (name), code) << name;

    const auto made = QVEffectFactory::createProcessor (QVEffectSetting::getTypeCode ("compressor"), processor->getTempoManager());
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getName(), "Compressor");
}

TEST_F (QVCompressorProcessorTest, ASteadyLevelSettlesAtTheRatiosGain)
{
    struct Case
    {
        const char* what;
        Attributes attributes;
        float input, expected;
    };

    const float minus4dB = 0.630957f;

    // Worked for the defaults: -4 dB is 8 dB over the threshold, 4:1 keeps 2 dB of that, and the
    // output is -10 dB, or 0.316228. With 8 dB of input gain the level is 16 dB over and keeps 4
    // dB, which gives -8 dB, the same 0.398107 as ratio 2.
    const Case cases[] {
        { "defaults: -4 dB over -12 dB at 4:1 loses 6 dB", {},                                     minus4dB, 0.316228f },
        { "ratio 1: no change",                            { { "ratio", 1 } },                     minus4dB, minus4dB },
        { "ratio below 1 counts as 1",                     { { "ratio", 0.5 } },                   minus4dB, minus4dB },
        { "below the threshold",                           { { "threshold", -3 } },                minus4dB, minus4dB },
        { "ratio 2: loses 4 dB",                           { { "ratio", 2 } },                     minus4dB, 0.398107f },
        { "output gain +6 dB at ratio 1",                  { { "ratio", 1 }, { "outputGain", 6 } }, 0.25f,   0.25f * 1.995262f },
        { "input gain +8 dB: 4 dB loses 16 / 4 - 16 dB",   { { "inputGain", 8 } },                 minus4dB, 0.630957f * 2.511886f * 0.251189f },
        { "output gain at -100 dB is silence",             { { "outputGain", -100 } },             0.5f,     0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        attach (c.attributes);
        const auto out = steady (c.input, 1.0);
        EXPECT_NEAR (out.getSample (0, 440), c.expected, 0.001);
        EXPECT_NEAR (out.getSample (1, 440), c.expected, 0.001);
    }

    // Linked: the louder channel sets the gain of both.
    attach ({});
    // At -24 dB the right channel is under the threshold and would stay at 0.0631 by itself; the 6
    // dB taken off the left bring it to 0.0316.
    const auto linked = steady (minus4dB, 1.0, 0.1f);
    EXPECT_NEAR (linked.getSample (0, 440), 0.316228f, 0.001);
    EXPECT_NEAR (linked.getSample (1, 440), 0.0316228f, 0.0001);

    // A one-channel buffer is its own pair.
    attach ({});
    const auto mono = steady (minus4dB, 1.0, 1.0f, 1);
    EXPECT_NEAR (mono.getSample (0, 440), 0.316228f, 0.001);
}

TEST_F (QVCompressorProcessorTest, ALevelExactlyAtTheThresholdIsUntouched)
{
    // Levels whose decibels the detector computes exactly as the threshold is written.
    for (const float level : { 1.0f, 0.5f, 0.25f })
    {
        SCOPED_TRACE (level);
        // At 10:1 nine tenths of an excess is removed, so a rounding error of 0.001 dB counted as
        // over the threshold would move a level of 1 by about 1.0e-4, far outside the tolerance.
        attach ({ { "threshold", decibels (level) }, { "ratio", 10 } });
        const auto out = steady (level, 0.5);
        EXPECT_NEAR (out.getSample (0, 440), level, 1.0e-6);
    }
}

TEST_F (QVCompressorProcessorTest, AutoBypassFadesToDryAndComesBackOnlyAboveTheHysteresis)
{
    // +6 dB output gain tells the engaged effect (x 2 below the threshold) from the dry signal.
    attach ({ { "autoBypass", true }, { "outputGain", 6 } });
    const float threshold = std::pow (10.0f, -12.0f / 20.0f);
    const auto at = [&] (float dB) { return threshold * std::pow (10.0f, dB / 20.0f); };

    struct Step
    {
        float levelDb;        // relative to the threshold
        bool bypassed;
        float gain;           // output over input once settled
    };

    // 2 dB over the threshold keeps 0.5 dB at 4:1, so 1.5 dB is lost; with the 6 dB of output gain
    // the result is about 1.679.
    const float compressing = 1.995262f * std::pow (10.0f, (2.0f / 4.0f - 2.0f) / 20.0f);

    // From silence the effect starts bypassed; 1.5 dB over the threshold engages it.
    const Step steps[] {
        { 2.0f,  false, compressing },
        { -1.0f, false, 1.995262f },   // within the hysteresis: still engaged
        { -2.0f, true,  1.0f },        // 1.5 dB below: bypassed, dry
        { 1.0f,  true,  1.0f },        // over the threshold but within the hysteresis: still dry
        { 2.0f,  false, compressing },
    };

    // The steps share one compressor with no attach between them, and their order matters: -1 dB
    // stays engaged and +1 dB stays dry only because of the state the step before left.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.levelDb);
        const float level = at (step.levelDb);
        const auto out = steady (level, 0.5);
        EXPECT_EQ (compressor.isBypassed(), step.bypassed);
        EXPECT_NEAR (out.getSample (0, 440) / level, step.gain, 0.002);
    }

    // Without auto bypass the effect never bypasses.
    attach ({ { "outputGain", 6 } });
    steady (at (-20.0f), 0.5);
    EXPECT_FALSE (compressor.isBypassed());
}

TEST_F (QVCompressorProcessorTest, TimeConstantsAndGainsFollowTheirSettings)
{
    attach ({ { "attack", 0 }, { "release", 50 } }, 48000.0);
    // An attack of 0 is held at 0.1 ms, which avoids a division by zero: 4.8 samples at 48 kHz
    // give a coefficient of about 0.188.
    EXPECT_FLOAT_EQ (compressor.getAttackCoefficient(), (float) (1.0 - std::exp (-1.0 / (48000.0 * 0.0001))));
    EXPECT_FLOAT_EQ (compressor.getReleaseCoefficient(), (float) (1.0 - std::exp (-1.0 / (48000.0 * 0.05))));

    // A threshold change glides over 50 ms.
    setting->effectTree.setProperty (QVIdentifiers::threshold, -24.0, nullptr);
    compressor.refreshSettings();
    // One block covers about 9.2 ms of the glide, so the threshold must lie strictly between the
    // old and the new value.
    steady (0.0f, 0.01);
    EXPECT_GT (compressor.getThreshold(), -24.0f);
    EXPECT_LT (compressor.getThreshold(), -12.0f);
    // Five more blocks make 2646 samples in all, past the 2400 that 50 ms take at 48 kHz, so the
    // target must be reached exactly.
    steady (0.0f, 0.05);
    EXPECT_EQ (compressor.getThreshold(), -24.0f);

    compressor.reset();
    EXPECT_EQ (compressor.getThreshold(), -24.0f);
}

TEST_F (QVCompressorProcessorTest, ModulationStartsFromTheSettingsInEveryFrame)
{
    attach ({});
    auto buffer = makeNoise (2, 256);
    // The default -12 dB plus 6 gives -6 dB; an offset that piled up from frame to frame would end
    // higher.
    auto data = dataWithFrames (4, effectOutput (QVCompressorProcessor::thresholdParameter, 0, QVModulationOutput::add, 6.0));
    compressor.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    EXPECT_FLOAT_EQ (compressor.getThresholdTarget(), -6.0f);

    // Only the ratio is modulated now, so the threshold has to return to the setting's -12 dB.
    data = dataWithFrames (4, effectOutput (QVCompressorProcessor::ratioParameter, 0, QVModulationOutput::multiply, 0.1));
    compressor.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    EXPECT_FLOAT_EQ (compressor.getThresholdTarget(), -12.0f);
    EXPECT_FLOAT_EQ (compressor.getRatio(), 1.0f);     // 0.4, held at 1

    data = dataWithFrames (4, effectOutput (QVCompressorProcessor::outputGainParameter, 0, QVModulationOutput::replace, -120.0));
    compressor.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    // Blocks without frames keep what the last frame left: -120 dB is silence.
    EXPECT_EQ (steady (0.5f, 0.1).getSample (0, 440), 0.0f);
    EXPECT_EQ (compressor.getOutputGain(), 0.0f);
}
