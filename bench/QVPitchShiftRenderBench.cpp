// The pitch-shifting renderer on one minute of audio: mono at 48 kHz, stereo at 44.1 and
// 96 kHz. "x_real_time" is seconds of audio rendered per second of CPU time on one core.
// The engine benchmark shows that processing allocates nothing after configuration.

#include "editor/tools/pitchshift/PitchShiftRenderer.h"
#include "editor/tools/pitchshift/SpectralPitchShifter.h"

#include "QVBenchWatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
    // Harmonic tones that change every half second over a little noise: every band busy,
    // peaks moving, as a played sample would keep the engine.
    juce::AudioBuffer<float> testSignal (int channels, double sampleRate, double seconds)
    {
        const int frames = (int) (sampleRate * seconds);
        juce::AudioBuffer<float> buffer (channels, frames);
        // One generator runs on through all channels, so each channel gets different noise, yet
        // every run gets the same signal.
        std::mt19937 random (17u);
        std::uniform_real_distribution<float> noise (-0.01f, 0.01f);

        for (int c = 0; c < channels; ++c)
        {
            // The phase is accumulated rather than computed from t, so the wave stays continuous
            // when the frequency changes; a jump would add a click at every note.
            double phase = 0.0;

            for (int t = 0; t < frames; ++t)
            {
                // At 48 kHz the note steps every 24,000 samples and starts over after twelve, that
                // is every 6 seconds.
                const int note = (t / (int) (sampleRate / 2)) % 12;
                // Each channel plays a semitone above the one before: note 0 is 110 Hz on channel
                // 0 and about 116.5 Hz on channel 1.
                const double frequency = 110.0 * std::pow (2.0, (note + c) / 12.0);
                phase += 2.0 * std::numbers::pi * frequency / sampleRate;
                float value = noise (random);

                // The harmonics' amplitudes add up to about 0.82, so with the noise the signal
                // stays within full scale.
                for (int h = 1; h <= 8; ++h)
                    value += 0.3f / (float) h * (float) std::sin (h * phase);

                buffer.setSample (c, t, value);
            }
        }

        return buffer;
    }

    void renderOneMinute (benchmark::State& state, int channels, double sampleRate)
    {
        const auto source = testSignal (channels, sampleRate, 60.0);
        juce::AudioBuffer<float> destination;

        for (auto _ : state)
        {
            const bool rendered = renderPitchShifted (source, destination, sampleRate, 7.0);
            benchmark::DoNotOptimize (rendered);
        }

        // The rate divides by the CPU time of all iterations: 10 renders in 5 seconds give 600 / 5
        // = 120.
        state.counters["x_real_time"] = benchmark::Counter (60.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    }

    void engineProcess (benchmark::State& state)
    {
        const auto source = testSignal (2, 44100.0, 5.0);
        SpectralPitchShifter engine;
        engine.configureForSampleRate (2, 44100.0f);
        engine.setSemitones (7.0f);
        // Configuring, setting the shift and priming all come before the watch, so only process
        // calls are counted and timed.
        engine.primeFromInput (source.getArrayOfReadPointers(), engine.primingLength (1.0f));

        juce::AudioBuffer<float> output (2, 4096);
        int position = 0;

        qvwatch::AudioThreadWatch watch;

        for (auto _ : state)
        {
            // The 220,500 source samples hold 53 whole blocks (217,088 samples). The next would
            // end at 221,184, past the end, so reading starts over.
            if (position + 4096 > source.getNumSamples())
                position = 0;

            const float* input[] = { source.getReadPointer (0, position), source.getReadPointer (1, position) };
            // Equal input and output lengths keep the duration unchanged.
            engine.process (input, 4096, output.getArrayOfWritePointers(), 4096);
            position += 4096;
        }

        qvbench::report (state, watch);
        // Each iteration stands for 4096 / 44100, about 0.093 seconds of audio.
        state.counters["x_real_time"] = benchmark::Counter (4096.0 / 44100.0 * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
    }
}

BENCHMARK_CAPTURE (renderOneMinute, Mono48k, 1, 48000.0)->Unit (benchmark::kMillisecond)->MinTime (5.0);
BENCHMARK_CAPTURE (renderOneMinute, Stereo44k1, 2, 44100.0)->Unit (benchmark::kMillisecond)->MinTime (5.0);
BENCHMARK_CAPTURE (renderOneMinute, Stereo96k, 2, 96000.0)->Unit (benchmark::kMillisecond)->MinTime (5.0);
BENCHMARK (engineProcess)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
