#pragma once

#include "engine/oscillators/QVModulatableOscillator.h"

#include <cstdint>

// A multi-frame wavetable loaded from a file: the level is chosen by pitch (a shorter,
// band-limited frame for higher notes) and the frame by the position 0..1, with or without
// blending between neighbouring frames. The levels belong to the snapshot the note plays.
// The phase is a 32-bit fraction of the cycle (QVCyclePhase), which frames of any length
// read at the same place.
class UserWavetableOscillator : public QVModulatableOscillator
{
public:
    static constexpr int positionParameter = 70;

    UserWavetableOscillator() = default;

    // Plays these levels (null or empty gives silence) from level 0 at phase 0.
    void setLevels (const QVWavetableLevels* levels) noexcept;

    void setPosition (float newPosition) noexcept           { position = juce::jlimit (0.0f, 1.0f, newPosition); }
    void setFrameInterpolation (bool shouldBlend) noexcept  { frameInterpolation = shouldBlend; }
    // The phase in points of the frames in use; any value folds into the cycle.
    void setPhase (float newPhase) noexcept;

    void setFrequency (float hz, float sampleRate) override;
    void reset() override                          { phase = 0; }
    float getNextSample() override;
    void skipSamples (int numSamples) override;
    void updateFromZone (const QVOscillatorParameters& zone) override;

    bool isModulated (const QVModulationData& data, int level, int groupIndex, int effectIndex,
                      const int* tags, int numTags) const override;
    void applyModulation (const QVModulationData::Frame& frame, int level, int groupIndex, int effectIndex,
                          const int* tags, int numTags) override;

    int getLevel() const noexcept                  { return level; }
    int getFrameLength() const noexcept            { return frameLength; }
    int getNumFrames() const noexcept              { return numFrames; }
    float getPosition() const noexcept             { return position; }
    float getPhase() const noexcept;

private:
    float readFrame (int frame, int i, int j, float fraction) const noexcept;
    float readAt (int i, int j, float fraction) const noexcept;

    const QVWavetableLevels* levels = nullptr;
    const juce::int16* samples = nullptr;
    int frameSize = 0;
    int numFrames = 0;
    int maxLevel = 0;
    int level = 0;
    int frameLength = 0;
    std::uint32_t phase = 0;
    std::uint32_t increment = 0;
    float position = 0.0f;
    bool frameInterpolation = true;
};
