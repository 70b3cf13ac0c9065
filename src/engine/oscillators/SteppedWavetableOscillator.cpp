#include "engine/oscillators/SteppedWavetableOscillator.h"

#include "engine/oscillators/QVTableRead.h"

void SteppedWavetableOscillator::setTables (const juce::OwnedArray<juce::AudioBuffer<float>>& set) noexcept
{
    numLevels = 0;

    for (auto* buffer : set)
    {
        if (numLevels == maxLevels || buffer == nullptr || buffer->getNumChannels() < 1 || buffer->getNumSamples() < 2)
            break;

        tables[numLevels] = buffer->getReadPointer (0);
        lengths[numLevels] = buffer->getNumSamples() - 1;
        ++numLevels;
    }

    level = 0;
    table = numLevels > 0 ? tables[0] : nullptr;
    length = numLevels > 0 ? lengths[0] : 0;
    phase = 0.0f;
    increment = 0.0f;
    lastFrequency = lastSampleRate = 0.0f;
}

void SteppedWavetableOscillator::selectLevel (int newLevel) noexcept
{
    if (newLevel == level || numLevels == 0)
        return;

    // The phase keeps its place within the cycle.
    const auto newLength = lengths[newLevel];
    phase = foldPhase (phase * (float) newLength / (float) length, (float) newLength);
    level = newLevel;
    table = tables[newLevel];
    length = newLength;
}

void SteppedWavetableOscillator::setFrequency (float hz, float sampleRate)
{
    if (hz == lastFrequency && sampleRate == lastSampleRate)
        return;

    lastFrequency = hz;
    lastSampleRate = sampleRate;

    if (numLevels == 0)
        return;

    // The longest table whose period fits in the note's period; the shortest when none does.
    const auto period = hz > 0.0f ? sampleRate / hz : (float) lengths[0];
    auto chosen = numLevels - 1;

    for (int l = 0; l < numLevels; ++l)
    {
        if ((float) lengths[l] <= period)
        {
            chosen = l;
            break;
        }
    }

    selectLevel (chosen);
    increment = sampleRate > 0.0f ? hz * ((float) length / sampleRate) : 0.0f;
}

float SteppedWavetableOscillator::getNextSample()
{
    if (table == nullptr)
        return 0.0f;

    const auto y = readTableAt (table, phase);
    phase = foldPhase (phase + increment, (float) length);
    return y;
}

void SteppedWavetableOscillator::skipSamples (int numSamples)
{
    phase = foldPhase (phase + (float) (unsigned) numSamples * increment, (float) length);
}
