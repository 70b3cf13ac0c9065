/*
 * Checks a pitch shifter that reads a delay line through two moving, crossfaded taps, with one
 * shifter for each of the first two channels. The fixture applies a setting and prepares the
 * processor. The tests then measure the shifted pitch of a sine by its spectral peak, trace an
 * impulse through the resting taps, and read back shift, mix and tap rate after limits and
 * modulation. The tap rate follows from the shift as 1 - 2^(semitones / 12), and is worked out
 * during processing, so it is read only after a call.
 */
#include "engine/effects/QVStkPitchShiftProcessor.h"

#include "engine/effects/QVEffectFactory.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"
#include "model/QVBindingParameterTable.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace qvtest;

namespace
{
    // Used for preparing the processor, making the sine and turning spectrum bins into Hz; the
    // three must agree for the measured frequency to be right.
    constexpr double rate = 44100.0;

    // The frequency of the strongest spectral peak of a Hann-windowed stretch of the signal.
    double peakFrequency (const float* samples)
    {
        constexpr int order = 15;
        constexpr int size = 1 << order;
        juce::dsp::FFT fft (order);
        // The transform works in place and needs room for twice its size, though only the first
        // half is filled with samples.
        std::vector<float> data (2 * size, 0.0f);

        for (int i = 0; i < size; ++i)
            data[(size_t) i] = samples[i] * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) size));

        fft.performFrequencyOnlyForwardTransform (data.data(), true);
        // Starts at bin 1 so that a constant offset cannot win, and ends below half the sampling
        // rate. Subtracting data.begin(), not the start of the search, gives the true bin number.
        const auto peak = std::max_element (data.begin() + 1, data.begin() + size / 2) - data.begin();
        return (double) peak * rate / size;
    }
}

class QVStkPitchShiftProcessorTest : public EffectFixture
{
protected:
    // Sets the parameters first, then prepares. Tests with several cases call it again on the same
    // shifter, so each case starts from its own settings.
    void attach (Attributes attributes)
    {
        setting = makeSetting ("pitch_shift", attributes);
        shifter.setEffectSetting (setting->getParameters());
        shifter.prepareToPlay (rate, 512);
    }

    std::shared_ptr<QVEffectSetting> setting;
    QVStkPitchShiftProcessor shifter;
};

TEST_F (QVStkPitchShiftProcessorTest, NameCodesAndFactory)
{
    EXPECT_EQ (shifter.getName(), "PitchShift");
    EXPECT_TRUE (shifter.canSkipWhenIdle());
    EXPECT_EQ (QVBindingParameterTable::getParameterCode ("FX_MIX"), QVStkPitchShiftProcessor::mixParameter);
    EXPECT_EQ (QVBindingParameterTable::getParameterCode ("FX_PITCH_SHIFT"), QVStkPitchShiftProcessor::shiftParameter);

    const auto made = QVEffectFactory::createProcessor (QVEffectSetting::getTypeCode ("pitch_shift"), processor->getTempoManager());
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getName(), "PitchShift");
}

TEST_F (QVStkPitchShiftProcessorTest, ASineComesOutShiftedBySemitones)
{
    // A shift, the frequency a 441 Hz sine must come out at, and the tap rate behind it.
    struct Case
    {
        double semitones;
        double expectedHz;
        float rate;      // delay change per sample
    };

    // Reading moves on by 1 - rate samples per output sample, and that is the pitch ratio. An
    // octave up needs 2, so the rate is -1 and the delay shrinks; an octave down needs 0.5, so the
    // rate is 0.5 and the delay grows. Seven semitones give a ratio of 1.498, about 660.8 Hz.
    const Case cases[] {
        { 12.0,  882.0,  -1.0f },
        { -12.0, 220.5,   0.5f },
        { 7.0,   441.0 * std::pow (2.0, 7.0 / 12.0), 1.0f - (float) std::pow (2.0, 7.0 / 12.0) },
        { 0.0,   441.0,   0.0f },
    };

    // The 32768 samples to be measured come after 8192 that are skipped, so that the start, where
    // the taps still read the silence before the sine, does not blur the peak.
    constexpr int length = 8192 + (1 << 15);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.semitones);
        attach ({ { "pitchShift", c.semitones }, { "mix", 1 } });

        juce::AudioBuffer<float> buffer (2, length);

        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 441.0f * (float) i / (float) rate));

        for (int done = 0; done < length; done += 512)
            shifter.process (buffer, done, juce::jmin (512, length - done));

        EXPECT_FLOAT_EQ (shifter.getShifter (0).getRate(), c.rate);
        // The tolerance of 3 Hz is a little over two bins, enough for the rounding to a bin and
        // far less than a semitone at any of these pitches.
        EXPECT_NEAR (peakFrequency (buffer.getReadPointer (0, 8192)), c.expectedHz, 3.0);
        EXPECT_NEAR (peakFrequency (buffer.getReadPointer (1, 8192)), c.expectedHz, 3.0);
    }
}

TEST_F (QVStkPitchShiftProcessorTest, NoShiftSplitsAnImpulseBetweenTheTwoTaps)
{
    // The taps stay at 12 and 2512 samples: 1.4 % and 98.6 % of the crossfade.
    attach ({ { "pitchShift", 0 }, { "mix", 1 } });
    juce::AudioBuffer<float> buffer (2, 3000);
    buffer.clear();
    // Opposite signs on the two channels show that each has its own delay line: a mix-up would
    // flip or cancel the echoes.
    buffer.setSample (0, 100, 1.0f);
    buffer.setSample (1, 100, -1.0f);
    shifter.process (buffer, 0, 3000);

    // The share of the tap at 2512 samples, 0.9857; the tap at 12 samples gets the remaining 36 /
    // 2512 = 0.0143, so the two add up to 1.
    const float late = 2476.0f / 2512.0f;

    for (int ch = 0; ch < 2; ++ch)
    {
        const float sign = ch == 0 ? 1.0f : -1.0f;

        for (int i = 0; i < 3000; ++i)
        {
            // The impulse at 100 comes out at 100 + 12 = 112 and 100 + 2512 = 2612, and nowhere
            // else; with the mix at 1 nothing dry may remain at 100.
            const float expected = i == 112 ? sign * (1.0f - late) : (i == 2612 ? sign * late : 0.0f);
            ASSERT_NEAR (buffer.getSample (ch, i), expected, 1.0e-6) << ch << ", " << i;
        }
    }

    EXPECT_NEAR (late, 0.9857f, 0.0001f);
}

TEST_F (QVStkPitchShiftProcessorTest, ShiftAndMixStayInRange)
{
    struct Case
    {
        Attributes attributes;
        float shift, mix;
    };

    // Without attributes the shift is 0 and the mix 1. The shift is held within 24 semitones
    // either way and the mix between 0 and 1, each without touching the other.
    const Case cases[] {
        { {},                                    0.0f,  1.0f },
        { { { "pitchShift", 30 } },              24.0f, 1.0f },
        { { { "pitchShift", -30 } },            -24.0f, 1.0f },
        { { { "mix", 1.5 }, { "pitchShift", 3 } }, 3.0f, 1.0f },
        { { { "mix", -0.5 } },                   0.0f,  0.0f },
    };

    for (const auto& c : cases)
    {
        attach (c.attributes);
        EXPECT_EQ (shifter.getShift(), c.shift);
        EXPECT_EQ (shifter.getMix(), c.mix);
    }

    // The first call works out the rate even for no shift (a new shifter moves by 1 per sample).
    QVStkPitchShiftProcessor fresh;
    EXPECT_EQ (fresh.getShifter (0).getRate(), 1.0f);
    fresh.setEffectSetting (makeSetting ("pitch_shift")->getParameters());
    auto buffer = makeNoise (2, 64);
    fresh.process (buffer, 0, 64);
    // No shift means a ratio of 1 and so a rate of 1 - 1 = 0. Left at the initial 1, the delay
    // would grow with every sample instead of resting.
    EXPECT_EQ (fresh.getShifter (0).getRate(), 0.0f);
    EXPECT_EQ (fresh.getShifter (1).getRate(), 0.0f);
}

TEST_F (QVStkPitchShiftProcessorTest, MixZeroIsDryAndAThirdChannelIsLeftAlone)
{
    const auto original = makeNoise (3, 600);

    attach ({ { "pitchShift", 5 }, { "mix", 0 } });
    auto dry = original;
    shifter.process (dry, 0, 600);
    EXPECT_TRUE (bitIdentical (dry, original));

    // With the flag set the mix of 0 must still give back the input bit for bit, as it did without
    // it just above.
    shifter.disableWhenNotInUse = true;
    shifter.process (dry, 0, 600);
    EXPECT_TRUE (bitIdentical (dry, original));

    // The flag stays set, but the mix is now the default 1, so the shifter has to work again.
    attach ({ { "pitchShift", 5 } });
    auto wet = original;
    shifter.process (wet, 0, 600);
    EXPECT_FALSE (bitIdentical (wet, original));
    // The third channel is compared on its own because the check above is already met when either
    // of the first two has changed.
    EXPECT_EQ (std::memcmp (wet.getReadPointer (2), original.getReadPointer (2), 600 * sizeof (float)), 0);
}

TEST_F (QVStkPitchShiftProcessorTest, ModulationStartsFromTheSettingsInEveryFrame)
{
    attach ({ { "pitchShift", 5 }, { "mix", 0.5 } });
    auto buffer = makeNoise (2, 256);

    struct Case
    {
        int parameter;
        double added;
        float shift, mix;
    };

    // Sums of setting and modulation, then the limits: 5 + 7 = 12, 5 + 30 = 35 held at 24, 0.5 +
    // 0.2 = 0.7 and 0.5 - 3 = -2.5 held at 0.
    const Case cases[] {
        { QVStkPitchShiftProcessor::shiftParameter, 7.0,  12.0f, 0.5f },
        { QVStkPitchShiftProcessor::shiftParameter, 30.0, 24.0f, 0.5f },
        { QVStkPitchShiftProcessor::mixParameter,   0.2,  5.0f,  0.7f },
        { QVStkPitchShiftProcessor::mixParameter,   -3.0, 5.0f,  0.0f },
    };

    // The cases share one attach(), so the order matters: after the shift was pushed to 24, the
    // next case modulates only the mix and must find the shift back at 5.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.added);
        auto data = dataWithFrames (4, effectOutput (c.parameter, 0, QVModulationOutput::add, c.added));
        shifter.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
        EXPECT_FLOAT_EQ (shifter.getShift(), c.shift);
        EXPECT_FLOAT_EQ (shifter.getMix(), c.mix);
    }

    // The rate has followed the shift back as well: about -0.335 for 5 semitones, not the 1 - 4 =
    // -3 that 24 semitones gave. The second shifter is read here, since both channels have to be
    // updated.
    EXPECT_FLOAT_EQ (shifter.getShifter (1).getRate(), 1.0f - std::pow (2.0f, 5.0f / 12.0f));
}
