#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace qvtest
{
    // A stereo sine of that frequency and amplitude, the same on both channels.
    inline juce::AudioBuffer<float> makeSineWave (double frequency, double sampleRate, int samples, float amplitude = 1.0f,
                                              int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, samples);

        for (int i = 0; i < samples; ++i)
        {
            const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, value);
        }

        return buffer;
    }

    // A buffer of zeros with one sample of `value` on one channel.
    inline juce::AudioBuffer<float> makeImpulse (int channels, int samples, int channel, int position, float value = 1.0f)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        buffer.clear();
        buffer.setSample (channel, position, value);
        return buffer;
    }

    // Every sample of every channel finite and within the bound.
    inline bool isBounded (const juce::AudioBuffer<float>& buffer, float bound)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)) || std::abs (buffer.getSample (ch, i)) > bound)
                    return false;

        return true;
    }

    // Runs a processor over a long buffer in blocks, as a chain would without modulation.
    template <typename Processor>
    void processInBlocks (Processor& processor, juce::AudioBuffer<float>& buffer, int blockSize = 256)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            processor.refreshSettings();
            processor.process (block, 0, n);
        }
    }

    // The amplitude of a steady sine of that frequency after the processor, from its level on
    // channel 0 over the second half of one second (whole periods for the frequencies tests use):
    // a peak sample would miss the crest of a sine with few samples per period.
    template <typename Processor>
    float sineGain (Processor& processor, double frequency, double sampleRate)
    {
        auto buffer = makeSineWave (frequency, sampleRate, (int) sampleRate);
        processInBlocks (processor, buffer);
        return buffer.getRMSLevel (0, (int) sampleRate / 2, (int) sampleRate / 2) * std::sqrt (2.0f);
    }
}
