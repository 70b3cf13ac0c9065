// Root-note and loop detection on what the editor reads of a zone: 10 s of stereo at
// 48 kHz. The loop benchmark's tone wavers in pitch, so no loop scores well enough and the
// search tries every candidate length: its worst case. "88 zones" runs both detectors
// over a piano's worth of zones, one after the other, as the edit bar's jobs do.

#include "editor/tools/QVLoopDetection.h"
#include "editor/tools/QVPitchDetection.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace
{
    constexpr double sampleRate = 48000.0;

    // A harmonic tone of the note; with waver, its pitch drifts by up to 3 % at two
    // unrelated rates, so no stretch of it repeats an earlier one closely.
    juce::AudioBuffer<float> tone (int note, bool waver)
    {
        const int frames = (int) (10.0 * sampleRate);
        juce::AudioBuffer<float> buffer (2, frames);
        const auto base = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        double phase = 0.0;

        for (int t = 0; t < frames; ++t)
        {
            const auto seconds = t / sampleRate;
            const auto drift = waver ? 0.02 * std::sin (2.0 * std::numbers::pi * 0.37 * seconds)
                                           + 0.01 * std::sin (2.0 * std::numbers::pi * 1.13 * seconds)
                                     : 0.0;
            phase += 2.0 * std::numbers::pi * base * (1.0 + drift) / sampleRate;

            float value = 0.0f;

            for (int h = 1; h <= 4; ++h)
                value += 0.25f / (float) h * (float) std::sin (h * phase);

            buffer.setSample (0, t, value);
            buffer.setSample (1, t, 0.9f * value);
        }

        return buffer;
    }

    void detectPitchTenSeconds (benchmark::State& state)
    {
        const auto audio = tone (57, false);

        for (auto _ : state)
            benchmark::DoNotOptimize (detectPitch (audio, sampleRate));
    }

    void findLoopPointsWithoutALoop (benchmark::State& state)
    {
        const auto audio = tone (57, true);
        bool found = false;

        for (auto _ : state)
            found = findLoopPoints (audio, sampleRate).found;

        state.counters["found"] = found ? 1.0 : 0.0;
    }

    void eightyEightZones (benchmark::State& state)
    {
        std::vector<juce::AudioBuffer<float>> zones;

        for (int note = 21; note <= 108; ++note)
            zones.push_back (tone (note, (note % 2) == 0));

        for (auto _ : state)
        {
            int loops = 0;

            for (const auto& zone : zones)
            {
                benchmark::DoNotOptimize (detectPitch (zone, sampleRate));
                loops += findLoopPoints (zone, sampleRate).found ? 1 : 0;
            }

            state.counters["loops_found"] = loops;
        }
    }
}

BENCHMARK (detectPitchTenSeconds)->Unit (benchmark::kMillisecond);
BENCHMARK (findLoopPointsWithoutALoop)->Unit (benchmark::kMillisecond);
BENCHMARK (eightyEightZones)->Unit (benchmark::kMillisecond)->Iterations (1);

BENCHMARK_MAIN();
