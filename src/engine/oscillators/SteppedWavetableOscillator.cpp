/*
 * Plays one waveform from a set of tables of falling length. setTables() keeps bare pointers into
 * the buffers, which must outlive their use here; setFrequency() picks the level and the step, and
 * getNextSample() reads at the phase before moving it on.
 */
#include "engine/oscillators/SteppedWavetableOscillator.h"

#include "engine/oscillators/QVTableRead.h"

void SteppedWavetableOscillator::setTables (const juce::OwnedArray<juce::AudioBuffer<float>>& set) noexcept
{
    numLevels = 0;

    for (auto* buffer : set)
    {
        // The first unusable buffer ends the set, so the levels in use have no gaps.
        if (numLevels == maxLevels || buffer == nullptr || buffer->getNumChannels() < 1 || buffer->getNumSamples() < 2)
            break;

        tables[numLevels] = buffer->getReadPointer (0);
        lengths[numLevels] = buffer->getNumSamples() - 1;
        ++numLevels;
    }

    level = 0;
    table = numLevels > 0 ? tables[0] : nullptr;
    length = numLevels > 0 ? lengths[0] : 0;
    phase = 0;
    increment = 0;
    // Forgetting the last pitch makes the next setFrequency() work out level and step for the new
    // tables.
    lastFrequency = lastSampleRate = 0.0f;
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
    // The phase is a place in the cycle, which another level reads as it is.
    const auto period = hz > 0.0f ? sampleRate / hz : (float) lengths[0];
    auto chosen = numLevels - 1;

    // At 48,000 Hz a note of 440 Hz has a period of 109.1 samples, so lengths of 1,024, 512, 256
    // and 128 are passed over and 64 is taken.
    for (int l = 0; l < numLevels; ++l)
    {
        if ((float) lengths[l] <= period)
        {
            chosen = l;
            break;
        }
    }

    level = chosen;
    table = tables[chosen];
    length = lengths[chosen];
    increment = sampleRate > 0.0f ? QVCyclePhase::stepFor ((double) hz / (double) sampleRate) : 0;
}

float SteppedWavetableOscillator::getNextSample()
{
    if (table == nullptr)
        return 0.0f;

    const auto place = QVCyclePhase::placeIn (phase, length);
    phase += increment;
    return readTableAt (table, place);
}

void SteppedWavetableOscillator::skipSamples (int numSamples)
{
    phase += QVCyclePhase::stepsOf (increment, numSamples);
}

float SteppedWavetableOscillator::getPhase() const noexcept
{
    return QVCyclePhase::toPoints (phase, length);
}
