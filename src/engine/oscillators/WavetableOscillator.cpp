/*
 * Reads one shared table at a phase that setFrequency() gives its step; a table of fewer than two
 * samples leaves the pointer null, which getNextSample() answers with silence.
 */
#include "engine/oscillators/WavetableOscillator.h"

#include "engine/oscillators/QVTableRead.h"

void WavetableOscillator::setTable (const juce::AudioBuffer<float>& newTable) noexcept
{
    const auto size = newTable.getNumChannels() > 0 ? newTable.getNumSamples() : 0;
    table = size >= 2 ? newTable.getReadPointer (0) : nullptr;
    length = size >= 2 ? size - 1 : 0;
    phase = 0;
}

void WavetableOscillator::setFrequency (float hz, float sampleRate)
{
    increment = sampleRate > 0.0f ? QVCyclePhase::stepFor ((double) hz / (double) sampleRate) : 0;
}

float WavetableOscillator::getNextSample()
{
    if (table == nullptr)
        return 0.0f;

    const auto place = QVCyclePhase::placeIn (phase, length);
    phase += increment;
    return readTableAt (table, place);
}

void WavetableOscillator::skipSamples (int numSamples)
{
    phase += QVCyclePhase::stepsOf (increment, numSamples);
}

float WavetableOscillator::getPhase() const noexcept
{
    return QVCyclePhase::toPoints (phase, length);
}

// The step turned from a fraction of the cycle into points: 440 Hz at 48,000 Hz in a table of
// 1,024 points gives about 9.39.
float WavetableOscillator::getIncrement() const noexcept
{
    return (float) ((double) increment * (double) length / QVCyclePhase::cycle);
}
