#include "engine/oscillators/WavetableOscillator.h"

#include "engine/oscillators/QVTableRead.h"

void WavetableOscillator::setTable (const juce::AudioBuffer<float>& newTable) noexcept
{
    const auto size = newTable.getNumChannels() > 0 ? newTable.getNumSamples() : 0;
    table = size >= 2 ? newTable.getReadPointer (0) : nullptr;
    length = size >= 2 ? size - 1 : 0;
    phase = 0.0f;
}

void WavetableOscillator::setFrequency (float hz, float sampleRate)
{
    increment = sampleRate > 0.0f ? hz * ((float) length / sampleRate) : 0.0f;
}

float WavetableOscillator::getNextSample()
{
    if (table == nullptr)
        return 0.0f;

    const auto y = readTableAt (table, phase);
    phase = foldPhase (phase + increment, (float) length);
    return y;
}

void WavetableOscillator::skipSamples (int numSamples)
{
    phase = foldPhase (phase + (float) (unsigned) numSamples * increment, (float) length);
}
