#pragma once

#include "engine/oscillators/QVOscillator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// One single-cycle table read with linear interpolation; the table's last sample repeats its
// first, so the interpolation never leaves it. The table is shared and outlives the oscillator.
// The phase is a 32-bit fraction of the cycle (QVCyclePhase): it wraps by itself, whatever
// the step or the skip.
class WavetableOscillator : public QVOscillator
{
public:
    WavetableOscillator() = default;
    explicit WavetableOscillator (const juce::AudioBuffer<float>& source)  { setTable (source); }

    // The table to read (its size less the guard sample is the period); the phase restarts.
    void setTable (const juce::AudioBuffer<float>& table) noexcept;

    void setFrequency (float hz, float sampleRate) override;
    void reset() override                          { phase = 0; }
    float getNextSample() override;
    void skipSamples (int numSamples) override;

    // Phase and step in table points.
    float getPhase() const noexcept;
    float getIncrement() const noexcept;
    int getLength() const noexcept                 { return length; }

private:
    const float* table = nullptr;
    int length = 0;
    std::uint32_t phase = 0;
    std::uint32_t increment = 0;
};
