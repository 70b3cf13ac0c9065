/*
 * Makes sine buffers and measures a steady tone's frequency, so audio tests can build a known
 * signal and check a pitch.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace qvtest
{
    // A sine of the frequency on every channel.
    inline juce::AudioBuffer<float> makeSine (double frequency, double sampleRate, int frames, int channels = 1,
                                              float amplitude = 0.5f)
    {
        juce::AudioBuffer<float> audio (channels, frames);

        for (int i = 0; i < frames; ++i)
        {
            const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

            for (int c = 0; c < channels; ++c)
                audio.setSample (c, i, value);
        }

        return audio;
    }

    // The frequency of a steady tone from its rising zero crossings, placed between frames.
    inline double measureFrequency (const float* samples, int frames, double sampleRate)
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;

        for (int i = 0; i + 1 < frames; ++i)
        {
            if (samples[i] <= 0.0f && samples[i + 1] > 0.0f)
            {
                // Interpolates linearly to where the line between the two samples meets zero: -0.1
                // then 0.3 gives i + 0.25.
                const auto at = i + samples[i] / (samples[i] - samples[i + 1]);

                if (first < 0.0)
                    first = at;

                last = at;
                ++crossings;
            }
        }

        // The crossings span one period fewer than their number: 3 crossings over 200 frames at
        // 44100 Hz give 2 * 44100 / 200 = 441 Hz. Fewer than two give 0.
        return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
    }
}
