/*
 * Checks the filter's settings, frequency response, ramps and state by feeding it sines, constant
 * input and silence, then reading its output, cutoff, resonance and kind. A test sets the
 * parameters before preparing the filter and starts from there. Later edits go to the setting's
 * tree and are taken up when the filter next refreshes or processes. Modulation comes as frames
 * that move the target cutoff, and the current cutoff follows it along a ramp.
 */
#include "engine/effects/QVFilterProcessor.h"

#include "engine/effects/QVEffectSignals.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"

#include <gtest/gtest.h>

using namespace qvtest;

class QVFilterProcessorTest : public EffectFixture
{
protected:
    // Runs one unmodulated block so that later changes ramp instead of jumping.
    void settle (QVFilterProcessor& filter, int samples = 256)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        buffer.clear();
        std::shared_ptr<QVModulationData> none;
        filter.processWithModulation (buffer, midi, none, instrumentLevel, -1, 0, nullptr, 0);
    }
};

TEST_F (QVFilterProcessorTest, TypesFrequenciesAndResonancesAsApplied)
{
    struct Case
    {
        const char* type;
        Attributes attributes;
        double rate;
        int kind;
        float cutoff, resonance;
    };

    // The cutoff is held between 60 Hz and 10 Hz under half the sample rate: 20 becomes 60, and
    // 30000 becomes 23990 at 48 kHz but 22040 at 44.1 kHz. Resonance is held from 0.01 to 5. The
    // rows without attributes show that the default cutoff depends on the type.
    const Case cases[] {
        { "lowpass",     {},                                    48000.0, QVFilterProcessor::lowPass,  22000.0f, 0.70710677f },
        { "lowpass_4pl", { { "frequency", 500 } },              48000.0, QVFilterProcessor::lowPass,  500.0f,   0.70710677f },
        { "bandpass",    {},                                    48000.0, QVFilterProcessor::bandPass, 3000.0f,  0.70710677f },
        { "highpass",    {},                                    48000.0, QVFilterProcessor::highPass, 60.0f,    0.70710677f },
        { "highpass",    { { "frequency", 20 } },               48000.0, QVFilterProcessor::highPass, 60.0f,    0.70710677f },
        { "lowpass",     { { "frequency", 30000 } },            48000.0, QVFilterProcessor::lowPass,  23990.0f, 0.70710677f },
        { "lowpass",     { { "frequency", 30000 } },            44100.0, QVFilterProcessor::lowPass,  22040.0f, 0.70710677f },
        { "lowpass",     { { "resonance", 0 } },                48000.0, QVFilterProcessor::lowPass,  22000.0f, 0.01f },
        { "lowpass",     { { "resonance", 12 } },               48000.0, QVFilterProcessor::lowPass,  22000.0f, 5.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " at " + juce::String (c.rate));
        QVFilterProcessor filter;
        filter.setEffectSetting (makeSetting (c.type, c.attributes)->getParameters());
        filter.prepareToPlay (c.rate, 256);
        EXPECT_EQ (filter.getKind(), c.kind);
        // No block has run yet, so the first settings must be in force right after prepareToPlay,
        // without a ramp.
        EXPECT_FLOAT_EQ (filter.getCurrentCutoff(), c.cutoff);
        EXPECT_FLOAT_EQ (filter.getCurrentResonance(), c.resonance);
    }
}

TEST_F (QVFilterProcessorTest, EachResponsePassesItsCutoffAtTheResonance)
{
    // At the cutoff, low-pass, band-pass and high-pass all pass resonance x the input:
    // 0.7071 for a Butterworth resonance. Away from it each keeps or rejects its band.
    struct Case
    {
        const char* type;
        double frequency;
        float expected, tolerance;
    };

    // The band-pass gets the widest tolerance because its slope is gentler: a tenth of the cutoff
    // still passes about 0.1 / sqrt (0.99^2 + 0.141^2), or 0.1. The low-pass and high-pass fall
    // with the square of the distance, so ten times away from the cutoff they pass about 0.01.
    const Case cases[] {
        { "lowpass",  1000.0,  0.70710677f, 0.003f },
        { "bandpass", 1000.0,  0.70710677f, 0.003f },
        { "highpass", 1000.0,  0.70710677f, 0.003f },
        { "lowpass",  100.0,   1.0f,        0.003f },
        { "lowpass",  10000.0, 0.0f,        0.02f },
        { "highpass", 100.0,   0.0f,        0.02f },
        { "highpass", 10000.0, 1.0f,        0.003f },
        { "bandpass", 100.0,   0.0f,        0.1f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " " + juce::String (c.frequency));
        QVFilterProcessor filter;
        // Resonance is left out so that the default of 0.7071 applies, which the rows at 1000 Hz
        // expect as their gain.
        filter.setEffectSetting (makeSetting (c.type, { { "frequency", 1000 } })->getParameters());
        filter.prepareToPlay (48000.0, 256);
        EXPECT_NEAR (sineGain (filter, c.frequency, 48000.0), c.expected, c.tolerance);
    }
}

TEST_F (QVFilterProcessorTest, ModulationRampsTheCutoffInFiveMilliseconds)
{
    QVFilterProcessor filter;
    filter.setEffectSetting (makeSetting ("lowpass", { { "frequency", 1000 } })->getParameters());
    filter.prepareToPlay (48000.0, 256);
    settle (filter);

    // Halved by every frame: 240 samples (5 ms at 48 kHz) from 1000 Hz to 500 Hz.
    auto data = dataWithFrames (4, effectOutput (QVFilterProcessor::frequencyParameter, 0, 2, 0.5));
    juce::AudioBuffer<float> buffer (2, 192);
    buffer.clear();
    filter.processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    EXPECT_FLOAT_EQ (filter.getTargetCutoff(), 500.0f);
    // After 192 of the 240 samples the cutoff is 1000 - 500 x 0.8 = 600 Hz. The frames repeat the
    // same target, and a ramp that restarted at each of them would lag behind this value.
    EXPECT_NEAR (filter.getCurrentCutoff(), 1000.0f - 500.0f * 192.0f / 240.0f, 0.01f);

    // These 48 samples complete the 240, where the cutoff must land on the target exactly, not
    // just near it.
    juce::AudioBuffer<float> rest (2, 48);
    rest.clear();
    filter.processWithModulation (rest, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    EXPECT_EQ (filter.getCurrentCutoff(), 500.0f);

    // Resonance is held in its range, the cutoff at 60 Hz at the bottom.
    auto extreme = dataWithFrames (1, effectOutput (QVFilterProcessor::resonanceParameter, 0, 0, 40.0));
    // A second output in the same frame: 5 Hz replaces the cutoff, then the lower limit lifts it
    // to 60.
    extreme->addOutput (0, effectOutput (QVFilterProcessor::frequencyParameter, 0, 0, 5.0));
    juce::AudioBuffer<float> chunk (2, 64);
    chunk.clear();
    filter.processWithModulation (chunk, midi, extreme, instrumentLevel, -1, 0, nullptr, 0);
    // The target is read because 64 samples are too few for the current cutoff to finish its ramp.
    EXPECT_EQ (filter.getTargetCutoff(), 60.0f);
}

TEST_F (QVFilterProcessorTest, SettingsWaitForAChunkWithoutModulation)
{
    auto setting = makeSetting ("lowpass", { { "frequency", 1000 } });
    QVFilterProcessor filter;
    filter.setEffectSetting (setting->getParameters());
    filter.prepareToPlay (48000.0, 256);
    settle (filter);

    // The new frequency arrives while the block modulates another effect in frame 0 and
    // this one in frame 1: chunk 0 takes the settings, frame 1 starts from them.
    setting->effectTree.setProperty (QVIdentifiers::frequency, 2000, nullptr);
    auto data = std::make_shared<QVModulationData> (2, 4);
    // Aimed at effect 1 while the filter runs as effect 0. If the filter took it, the target would
    // be 2000 x 0.1 = 200 Hz.
    data->addOutput (0, effectOutput (QVFilterProcessor::frequencyParameter, 1, 2, 0.1));
    data->addOutput (1, effectOutput (QVFilterProcessor::frequencyParameter, 0, 2, 0.25));

    // A block of 64 samples reaches frame 0 alone, so the edited frequency shows unmodulated.
    juce::AudioBuffer<float> first (2, 64);
    first.clear();
    filter.processWithModulation (first, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    EXPECT_EQ (filter.getTargetCutoff(), 2000.0f);

    juce::AudioBuffer<float> both (2, 128);
    both.clear();
    filter.processWithModulation (both, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    // The longer block reaches frame 1, giving 2000 x 0.25 = 500 Hz; a base still at the old 1000
    // Hz would give 250.
    EXPECT_EQ (filter.getTargetCutoff(), 500.0f);
}

TEST_F (QVFilterProcessorTest, ATypeChangeSwitchesTheResponseAndKeepsTheState)
{
    // After a long DC input the low-pass output is 1 and the band-pass and high-pass outputs
    // of the same states are 0; a filter starting from zeroed states would jump instead.
    for (const auto* next : { "bandpass", "highpass" })
    {
        SCOPED_TRACE (next);
        auto setting = makeSetting ("lowpass", { { "frequency", 1000 } });
        QVFilterProcessor filter;
        filter.setEffectSetting (setting->getParameters());
        filter.prepareToPlay (48000.0, 256);

        // One second of constant input lets the low-pass settle before its type changes.
        auto ones = makeOnes (2, 48000);
        processInBlocks (filter, ones);
        EXPECT_NEAR (ones.getSample (0, 47999), 1.0f, 1.0e-4f);

        setting->effectTree.setProperty (QVIdentifiers::type, next, nullptr);
        auto more = makeOnes (2, 16);
        processInBlocks (filter, more);
        EXPECT_NE (filter.getKind(), QVFilterProcessor::lowPass);
        // The input goes on at 1, so a high-pass with zeroed states would see a step and let most
        // of it through in the first sample.
        EXPECT_NEAR (more.getMagnitude (0, 0, 16), 0.0f, 1.0e-3f);
        // The frequency was given explicitly, so the new type keeps 1000 Hz and does not fall back
        // to its own default.
        EXPECT_EQ (filter.getCurrentCutoff(), 1000.0f);
    }
}

TEST_F (QVFilterProcessorTest, ResetZeroesTheStateAndTheNextChangeJumps)
{
    auto setting = makeSetting ("lowpass", { { "frequency", 1000 } });
    QVFilterProcessor filter;
    filter.setEffectSetting (setting->getParameters());
    filter.prepareToPlay (48000.0, 256);

    auto ones = makeOnes (2, 4800);
    processInBlocks (filter, ones);

    setting->effectTree.setProperty (QVIdentifiers::frequency, 3000, nullptr);
    filter.reset();

    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    processInBlocks (filter, silence);
    // Exactly zero, on both channels: anything left from the constant input would ring on into the
    // silence.
    EXPECT_EQ (silence.getMagnitude (0, 64), 0.0f);
    // With the 5 ms ramp, 64 samples would have brought the cutoff only to about 1000 + 2000 x 64
    // / 240 = 1533 Hz, so this value proves a jump.
    EXPECT_EQ (filter.getCurrentCutoff(), 3000.0f);
}
