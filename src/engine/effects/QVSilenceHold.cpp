/*
 * Counts silent input and silent output in samples, each count capped at the hold length, and
 * reports a call as skippable once both counts are full. skipsInput runs before the effect and
 * checkOutput after it on the same range, so the input count already includes the current range
 * when checkOutput decides.
 */
#include "engine/effects/QVSilenceHold.h"

void QVSilenceHold::prepare (double sampleRate) noexcept
{
    holdLength = (int) sampleRate;
    reset();
}

void QVSilenceHold::reset() noexcept
{
    inputSilence = 0;
    outputSilence = 0;
    holding = false;
}

bool QVSilenceHold::hasSound (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (numSamples <= 0)
        return false;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch, startSample), numSamples);

        if (range.getEnd() > silenceThreshold || range.getStart() < -silenceThreshold)
            return true;
    }

    return false;
}

bool QVSilenceHold::skipsInput (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (hasSound (buffer, startSample, numSamples))
    {
        inputSilence = 0;
        holding = false;
        return false;
    }

    // Counted only up to the hold length, so that hours of silence never overflow.
    inputSilence = juce::jmin (holdLength, inputSilence + numSamples);
    return holding;
}

void QVSilenceHold::checkOutput (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (hasSound (buffer, startSample, numSamples))
    {
        outputSilence = 0;
        return;
    }

    outputSilence = juce::jmin (holdLength, outputSilence + numSamples);

    // The hold begins here and not in skipsInput, so the call that fills the second count has
    // still been processed and skipping starts with the next one.
    if (inputSilence >= holdLength && outputSilence >= holdLength)
        holding = true;
}
