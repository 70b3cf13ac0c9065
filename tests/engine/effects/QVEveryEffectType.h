#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

#include <vector>

namespace qvtest
{
    // One `effect` element (or a few) of each effect type, for tests that go through all of them.
    struct EffectTypeCase
    {
        const char* name;
        juce::String effects;
    };

    // Every effect type but the convolution (which needs a file), with values away from each
    // type's defaults where it smooths them, so that an effect starting from its defaults, or
    // from what it played before, shows. The gate mutes every step (amount 1), so its random
    // choice is the same every time.
    inline std::vector<EffectTypeCase> everyEffectType()
    {
        return {
            { "gain",             R"(<effect type="gain" levelUnit="linear" level="0.3"/>)" },
            { "lowpass",          R"(<effect type="lowpass" frequency="700" resonance="2"/>)" },
            { "bandpass",         R"(<effect type="bandpass" frequency="1500" resonance="1.5"/>)" },
            { "highpass",         R"(<effect type="highpass" frequency="2500"/>)" },
            { "lowpass_1pl",      R"(<effect type="lowpass_1pl" frequency="900"/>)" },
            { "peak",             R"(<effect type="peak" frequency="1200" q="2" gain="4"/>)" },
            { "notch",            R"(<effect type="notch" frequency="600" q="1"/>)" },
            { "low_shelf",        R"(<effect type="low_shelf" frequency="300" gain="0.2"/>)" },
            { "high_shelf",       R"(<effect type="high_shelf" frequency="3000" gain="3"/>)" },
            { "delay",            R"(<effect type="delay" delayTime="0.1" stereoOffset="0.01" wetLevel="0.6" feedback="0.4" feedbackCutoff="4000"/>)" },
            { "delay_musical",    R"(<effect type="delay" delayTimeFormat="musical_time" delayTime="10" wetLevel="0.6"/>)" },
            { "chorus",           R"(<effect type="chorus" mix="0.8" modDepth="0.6" modRate="3"/>)" },
            { "phaser",           R"(<effect type="phaser" mix="0.6" modRate="2" modDepth="0.7" centerFrequency="900" feedback="0.3"/>)" },
            { "reverb",           R"(<effect type="reverb" wetLevel="0.5" roomSize="0.4" damping="0.6"/>)" },
            { "wave_shaper",      R"(<effect type="wave_shaper" drive="4" outputLevel="0.5" driveBoost="0.3"/>)" },
            { "wave_shaper_4x",   R"(<effect type="wave_shaper" drive="4" outputLevel="0.5" highQuality="1"/>)" },
            { "wave_folder",      R"(<effect type="wave_folder" drive="3" threshold="0.4"/>)" },
            { "bit_crusher",      R"(<effect type="bit_crusher" bitDepth="6" sampleRateReduction="3" mix="0.7"/>)" },
            { "compressor",       R"(<effect type="compressor" threshold="-30" ratio="6" attack="1" release="50" inputGain="6" outputGain="-3"/>)" },
            { "stutter",          R"(<effect type="stutter" amount="1" mix="0.5"/>)" },
            { "pitch_shift",      R"(<effect type="pitch_shift" pitchShift="5" mix="0.7"/>)" },
            { "lauridsen",        R"(<effect type="stereo_simulator" algorithm="lauridsen" delayTime="0.02" width="0.8"/>)" },
            { "schroeder",        R"(<effect type="stereo_simulator" algorithm="schroeder" delayTime="0.012"/>)" },
            { "adt",              R"(<effect type="stereo_simulator" algorithm="adt" delayTime="0.015" modRate="3" modDepth="0.5" width="0.9"/>)" },
            { "chain",            R"(<effect type="delay" delayTime="0.05"/><effect type="lowpass" frequency="3000"/><effect type="stereo_simulator" delayTime="0.01"/>)" },
        };
    }

    // A short decaying stereo response for the convolution, written into that file.
    inline juce::File writeConvolutionResponse (const juce::File& file)
    {
        juce::AudioBuffer<float> response (2, 4800);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < response.getNumSamples(); ++i)
                response.setSample (ch, i, (i % 7 == 0 ? 0.5f : -0.2f) * std::exp (-(float) i / 800.0f));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples());
        return file;
    }
}
