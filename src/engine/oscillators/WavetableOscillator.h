#pragma once

#include "engine/oscillators/QVOscillator.h"

#include <juce_audio_basics/juce_audio_basics.h>

// One single-cycle table read with linear interpolation; the table's last sample repeats its
// first, so the interpolation never leaves it. The table is shared and outlives the oscillator.
class WavetableOscillator : public QVOscillator
{
public:
    WavetableOscillator() = default;
    explicit WavetableOscillator (const juce::AudioBuffer<float>& source)  { setTable (source); }

    // The table to read (its size less the guard sample is the period); the phase restarts.
    void setTable (const juce::AudioBuffer<float>& table) noexcept;

    void setFrequency (float hz, float sampleRate) override;
    void reset() override                          { phase = 0.0f; }
    float getNextSample() override;
    void skipSamples (int numSamples) override;

    float getPhase() const noexcept                { return phase; }
    float getIncrement() const noexcept            { return increment; }
    int getLength() const noexcept                 { return length; }

private:
    const float* table = nullptr;
    int length = 0;
    float phase = 0.0f;
    float increment = 0.0f;
};
