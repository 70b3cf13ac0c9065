/*
 * Measures the gain of an equaliser band with sines and compares its coefficients with JUCE's own
 * peak filter design. Settings are limited to their ranges when applied, and the frequency is
 * limited again when a prepare brings a new sample rate. An edited gain glides, with the
 * coefficients renewed piece by piece as audio is processed, while an edited frequency takes
 * effect in one update. Modulation works on top of the settings for the chunk being processed and
 * leaves the stored values alone.
 */
#include "engine/effects/QVEQProcessor.h"

#include "engine/effects/QVEffectSignals.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qvtest;

class QVEQProcessorTest : public EffectFixture
{
protected:
    // Takes an amplitude ratio above zero; 0 would give minus infinity, which no tolerance can
    // compare.
    static double decibels (double gain)  { return 20.0 * std::log10 (gain); }
};

TEST_F (QVEQProcessorTest, GainsOfEachKind)
{
    struct Case
    {
        const char* what;
        const char* type;
        Attributes attributes;
        double probe;
        double expected;
    };

    // Without a gainUnit the gain is a linear factor, so 6 means six times (15.6 dB), while 6
    // decibels means 1.9953. The floor is 0.0001, or -80 dB, which is why -120 dB does not reach
    // 0.000001. Shelves are probed far from their corner, where the response has levelled out.
    const Case cases[] {
        { "peak +6 dB at its centre",  "peak",       { { "frequency", 1000 }, { "q", 0.7071 }, { "gain", 6 }, { "gainUnit", "decibels" } }, 1000.0, 1.9953 },
        { "peak linear 6",             "peak",       { { "frequency", 1000 }, { "q", 0.7071 }, { "gain", 6 } },                             1000.0, 6.0 },
        { "peak -120 dB: 0.0001",      "peak",       { { "frequency", 1000 }, { "q", 0.7071 }, { "gain", -120 }, { "gainUnit", "decibels" } }, 1000.0, 0.0001 },
        { "peak far from its centre",  "peak",       { { "frequency", 1000 }, { "gain", 4 } },                                              20.0,   1.0 },
        { "low shelf below",           "low_shelf",  { { "frequency", 1000 }, { "gain", 2 } },                                              20.0,   2.0 },
        { "low shelf above",           "low_shelf",  { { "frequency", 500 }, { "gain", 2 } },                                               15000.0, 1.0 },
        { "high shelf above",          "high_shelf", { { "frequency", 200 }, { "gain", 0.5 } },                                             15000.0, 0.5 },
        { "notch at its centre",       "notch",      { { "frequency", 1000 }, { "q", 2 }, { "gain", 6 } },                                  1000.0, 0.0 },
        { "notch ignores gain",        "notch",      { { "frequency", 1000 }, { "q", 2 }, { "gain", 6 } },                                  100.0,  1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        QVEQProcessor eq;
        eq.setEffectSetting (makeSetting (c.type, c.attributes)->getParameters());
        eq.prepareToPlay (48000.0, 256);
        const auto measured = sineGain (eq, c.probe, 48000.0);

        // A notch has no finite level in decibels at its centre, so it is checked as a linear gain
        // instead.
        if (c.expected == 0.0)
            EXPECT_LT (measured, 0.001f);
        else
            EXPECT_NEAR (decibels (measured), decibels (c.expected), 0.05);
    }
}

TEST_F (QVEQProcessorTest, SettingsAsApplied)
{
    struct Case
    {
        const char* type;
        Attributes attributes;
        int kind;
        double frequency, q, gain;
    };

    // The default frequency depends on the kind: 22040 Hz for a peak, 200 for a low shelf and 5000
    // for a high shelf. Frequency is held to at least 60 Hz, Q to 0.01 to 18 and linear gain to at
    // most 10. These limits show in the getters before any prepare.
    const Case cases[] {
        { "peak",       {},                                      QVEQProcessor::peak,      22040.0, 0.70710677, 1.0 },
        { "notch",      { { "frequency", 10 } },                 QVEQProcessor::notch,     60.0,    0.70710677, 0.0001 },
        { "low_shelf",  { { "q", 40 } },                         QVEQProcessor::lowShelf,  200.0,   18.0,       1.0 },
        { "high_shelf", { { "q", 0 }, { "gain", 20 } },          QVEQProcessor::highShelf, 5000.0,  0.01,       10.0 },
        { "peak",       { { "gain", 0 }, { "gainUnit", "decibels" } }, QVEQProcessor::peak, 22040.0, 0.70710677, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        QVEQProcessor eq;
        eq.setEffectSetting (makeSetting (c.type, c.attributes)->getParameters());
        EXPECT_EQ (eq.getKind(), c.kind);
        EXPECT_NEAR (eq.getFrequency(), c.frequency, 1.0e-3);
        EXPECT_NEAR (eq.getQ(), c.q, 1.0e-6);
        EXPECT_NEAR (eq.getGain(), c.gain, 1.0e-6);
    }
}

TEST_F (QVEQProcessorTest, AGainChangeGlidesInUpdatesEvery32SamplesAFrequencyChangeIsOneUpdate)
{
    auto setting = makeSetting ("peak", { { "frequency", 1000 }, { "gain", 1 } });
    QVEQProcessor eq;
    eq.setEffectSetting (setting->getParameters());
    eq.prepareToPlay (48000.0, 256);

    // 50 ms at 48 kHz is 2400 samples: 75 pieces of 32, then nothing more.
    setting->effectTree.setProperty (QVIdentifiers::gain, 2, nullptr);
    // The count is compared as a difference, since applying the setting and preparing may already
    // have updated the coefficients.
    int updates = eq.getCoefficientUpdateCount();
    juce::AudioBuffer<float> buffer (2, 3200);
    buffer.clear();
    processInBlocks (eq, buffer);
    EXPECT_EQ (eq.getCoefficientUpdateCount() - updates, 75);
    EXPECT_FALSE (eq.isGainGliding());
    EXPECT_EQ (eq.getCurrentGain(), 2.0f);

    // Half-way, the coefficients are those of the gain half-way.
    setting->effectTree.setProperty (QVIdentifiers::gain, 4, nullptr);
    // Half of the 2400-sample glide from 2 to 4, so the linear glide stands at 3. The coefficients
    // must belong to the gain reached at the end of the last piece: one 32 samples old would be
    // about 0.027 lower and fail the tolerance.
    juce::AudioBuffer<float> half (2, 1200);
    half.clear();
    processInBlocks (eq, half);
    const auto expected = juce::IIRCoefficients::makePeakFilter (48000.0, 1000.0, 0.70710677f, 3.0f);

    // JUCE keeps five coefficients, already divided by the sixth.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (eq.getCoefficients().coefficients[i], expected.coefficients[i], 1.0e-6) << i;

    // Plays out the remaining 1200 samples of the glide, so its updates are not counted with the
    // frequency change below.
    processInBlocks (eq, buffer);

    updates = eq.getCoefficientUpdateCount();
    setting->effectTree.setProperty (QVIdentifiers::frequency, 2000, nullptr);
    processInBlocks (eq, buffer);
    EXPECT_EQ (eq.getCoefficientUpdateCount() - updates, 1);
}

TEST_F (QVEQProcessorTest, AFrequencyKeptFromAHigherRateIsHeldBelowTheNewNyquist)
{
    // Set before any prepare, and kept from a 48 kHz prepare: at 44.1 kHz both play at
    // 22040 Hz and stay bounded.
    for (const bool preparedAt48k : { false, true })
    {
        SCOPED_TRACE (preparedAt48k);
        QVEQProcessor eq;

        if (preparedAt48k)
            eq.prepareToPlay (48000.0, 256);

        // 23000 Hz is allowed at 48 kHz but lies above 22050 Hz, the Nyquist frequency at 44.1
        // kHz. There the sine in the peak filter's design turns negative and the filter becomes
        // unstable, so the prepare must lower the frequency again, to 10 Hz below Nyquist.
        eq.setEffectSetting (makeSetting ("peak", { { "frequency", 23000 }, { "gain", 4 } })->getParameters());
        eq.prepareToPlay (44100.0, 256);
        EXPECT_EQ (eq.getFrequency(), 22040.0);

        // A second of noise gives an unstable filter time to run away. The limit of 50 is far
        // above what a gain of 4 needs; it catches growth, not level.
        auto noise = makeNoise (2, 44100);
        processInBlocks (eq, noise);
        EXPECT_TRUE (isBounded (noise, 50.0f));
    }
}

TEST_F (QVEQProcessorTest, ModulationInDecibelsAndItsRanges)
{
    QVEQProcessor eq;
    eq.setEffectSetting (makeSetting ("peak", { { "frequency", 1000 }, { "q", 1 }, { "gain", 0 }, { "gainUnit", "decibels" } })->getParameters());
    eq.prepareToPlay (48000.0, 256);

    struct Case
    {
        int parameter, behaviour;
        double value;
        double frequency, q, gain;
    };

    // With the gain set in decibels, modulation adds decibels: 0 + 3 dB is a factor of 1.4125, and
    // -200 dB stops at 0.0001. The frequency is multiplied and then limited: 1000 * 0.01 = 10
    // becomes 60 Hz, and 1000 * 100 becomes 23990 Hz, 10 below Nyquist at 48 kHz.
    const Case cases[] {
        { QVEQProcessor::gainParameter,      1, 3.0,     1000.0,  1.0,  std::pow (10.0, 3.0 / 20.0) },
        { QVEQProcessor::gainParameter,      1, -200.0,  1000.0,  1.0,  0.0001 },
        { QVEQProcessor::qParameter,         0, 40.0,    1000.0,  18.0, 1.0 },
        { QVEQProcessor::frequencyParameter, 2, 0.01,    60.0,    1.0,  1.0 },
        { QVEQProcessor::frequencyParameter, 2, 100.0,   23990.0, 1.0,  1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        auto data = dataWithFrames (1, effectOutput (c.parameter, 0, c.behaviour, c.value));
        juce::AudioBuffer<float> chunk (2, 64);
        chunk.clear();
        eq.processWithModulation (chunk, midi, data, instrumentLevel, -1, 0, nullptr, 0);

        // One 64-sample chunk is enough to arrive, so a modulated gain does not take the 50 ms
        // glide of an edited one. The Q row also shows the gain back at 1.0 right after the row
        // that held it at 0.0001.
        const auto expected = juce::IIRCoefficients::makePeakFilter (48000.0, c.frequency, c.q, (float) c.gain);

        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR (eq.getCoefficients().coefficients[i], expected.coefficients[i], 1.0e-5) << i;

        // The getter gives the setting's frequency even while the coefficients play a modulated
        // one.
        EXPECT_EQ (eq.getFrequency(), 1000.0);
    }
}
