#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// One NaN or infinity reaching a filter, an envelope follower or a feedback path stays in
// its state for good, and everything after it is noise or full scale. These helpers find
// such samples and turn them into silence. Safe on the audio thread: no allocation, no lock.
namespace QVFiniteAudio
{
    // Replaces every non-finite sample of the range by 0; true when there was one.
    inline bool silenceNonFinite (float* samples, int numSamples) noexcept
    {
        bool found = false;

        for (int i = 0; i < numSamples; ++i)
        {
            if (! std::isfinite (samples[i]))
            {
                samples[i] = 0.0f;
                found = true;
            }
        }

        return found;
    }

    // The same for the first numChannels channels of the buffer (those that exist).
    inline bool silenceNonFinite (juce::AudioBuffer<float>& buffer, int numChannels, int startSample, int numSamples) noexcept
    {
        if (numSamples <= 0 || buffer.hasBeenCleared())
            return false;

        bool found = false;

        for (int channel = 0; channel < juce::jmin (numChannels, buffer.getNumChannels()); ++channel)
            found = silenceNonFinite (buffer.getWritePointer (channel, startSample), numSamples) || found;

        return found;
    }

    // True when a sample of the range is not finite; the buffer is not changed.
    inline bool containsNonFinite (const juce::AudioBuffer<float>& buffer, int numChannels, int startSample, int numSamples) noexcept
    {
        if (numSamples <= 0 || buffer.hasBeenCleared())
            return false;

        for (int channel = 0; channel < juce::jmin (numChannels, buffer.getNumChannels()); ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel, startSample);

            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (samples[i]))
                    return true;
        }

        return false;
    }
}
