#pragma once

#include "engine/oscillators/QVOscillator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// A set of tables of one waveform, each level half as long as the one before, read at the
// longest level whose period still fits in one cycle of the note: a high note reads a short
// table, one table step per output sample at most, without any filtering at run time. The
// phase is a 32-bit fraction of the cycle (QVCyclePhase), so a change of level keeps the
// place in the cycle as it is.
class SteppedWavetableOscillator : public QVOscillator
{
public:
    static constexpr int maxLevels = 9;

    SteppedWavetableOscillator() = default;
    explicit SteppedWavetableOscillator (const juce::OwnedArray<juce::AudioBuffer<float>>& set)  { setTables (set); }

    // The set to read (level 0 the longest); starts on level 0 at phase 0.
    void setTables (const juce::OwnedArray<juce::AudioBuffer<float>>& tables) noexcept;

    void setFrequency (float hz, float sampleRate) override;
    void reset() override                          { phase = 0; }
    float getNextSample() override;
    void skipSamples (int numSamples) override;

    int getLevel() const noexcept                  { return level; }
    int getLength() const noexcept                 { return length; }

    // The phase in points of the current level's table.
    float getPhase() const noexcept;

private:
    const float* tables[maxLevels] {};
    int lengths[maxLevels] {};
    int numLevels = 0;
    const float* table = nullptr;
    int length = 0;
    int level = 0;
    std::uint32_t phase = 0;
    std::uint32_t increment = 0;
    float lastFrequency = 0.0f, lastSampleRate = 0.0f;
};
