#include "editor/tools/pitchshift/PitchShiftRenderer.h"

#include "editor/tools/pitchshift/SpectralPitchShifter.h"

#include <cmath>
#include <vector>

namespace
{
    void copyAll (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination)
    {
        destination.setSize (source.getNumChannels(), source.getNumSamples(), false, false, false);

        if (source.hasBeenCleared())
        {
            if (! destination.hasBeenCleared())
                destination.clear();
            return;
        }

        for (int c = 0; c < source.getNumChannels(); ++c)
            destination.copyFrom (c, 0, source, c, 0, source.getNumSamples());
    }

    float largestMagnitude (const juce::AudioBuffer<float>& buffer)
    {
        float peak = 0.0f;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            peak = std::max (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));

        return peak;
    }
}

bool renderPitchShifted (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                         double sampleRate, double semitones)
{
    const int numChannels = source.getNumChannels();
    const int numFrames = source.getNumSamples();

    destination.setSize (numChannels, numFrames, false, false, false);

    if (! destination.hasBeenCleared())
        destination.clear();

    if (numChannels <= 0 || numFrames <= 0 || ! (sampleRate > 0.0) || ! std::isfinite (semitones))
        return false;

    if (std::abs (semitones) < 0.000001)
    {
        copyAll (source, destination);
        return true;
    }

    // The engine frames with a hop of 0.03 s of the rate: a rate too low for a hop of one
    // sample cannot be framed.
    const float rate = (float) sampleRate;

    if ((int) ((double) rate * 0.03) < 1)
        return false;

    SpectralPitchShifter engine;
    engine.configureForSampleRate (numChannels, rate);
    engine.setSemitones ((float) semitones);

    const int interval = engine.getInterval();
    auto* const* output = destination.getArrayOfWritePointers();   // marks the destination as not clear
    const int priming = engine.primingLength (1.0f);

    if (numFrames < priming)
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::clear (output[c], numFrames);

        destination.clear();
        return false;
    }

    const float* const* input = source.getArrayOfReadPointers();

    // After priming with the first P frames, the engine's next output is frame 0.
    engine.primeFromInput (input, priming);

    std::vector<const float*> mainInput ((size_t) numChannels);
    std::vector<float*> tailOutput ((size_t) numChannels);

    for (int c = 0; c < numChannels; ++c)
        mainInput[(size_t) c] = input[c] + priming;

    engine.process (mainInput.data(), numFrames - priming, output, numFrames - priming);

    // The last P frames come from silence fed after the end and from the engine's pending
    // output, which folds what would follow the end back over it.
    int remainder = priming;

    if (remainder - interval >= 1)
    {
        for (int c = 0; c < numChannels; ++c)
            tailOutput[(size_t) c] = output[c] + (numFrames - priming);

        engine.process (nullptr, remainder - interval, tailOutput.data(), remainder - interval);
        remainder = interval;
    }

    for (int c = 0; c < numChannels; ++c)
        tailOutput[(size_t) c] = output[c] + (numFrames - remainder);

    engine.drainTail (tailOutput.data(), remainder);

    // Never louder than the source; a quieter result keeps its level.
    if (destination.hasBeenCleared())
        return true;

    const float inputPeak = source.hasBeenCleared() ? 0.0f : largestMagnitude (source);
    const float outputPeak = largestMagnitude (destination);

    if (outputPeak > inputPeak && outputPeak > 0.0f)
        destination.applyGain (0, numFrames, inputPeak / outputPeak);

    return true;
}
