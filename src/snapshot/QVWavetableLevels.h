#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// One octave of a user wavetable: every frame of the table, band-limited for that octave and
// cut to frameSize >> level samples, one frame after the other. A value s stands for s / 32767.
struct QVWavetableLevel
{
    std::vector<juce::int16> samples;
    int frameLength = 0;
    int totalLength = 0;
};

// The nine levels of a loaded wavetable, made whole on the message thread and never changed
// afterwards: a reload makes a new set, and an oscillator that plays the old one keeps it.
struct QVWavetableLevels
{
    static constexpr int numLevels = 9;

    std::array<QVWavetableLevel, numLevels> levels;
    int frameSize = 0;

    // Level 0 holds at least one whole frame.
    bool isPlayable() const noexcept
    {
        const auto& first = levels[0];
        return first.frameLength >= 1 && first.totalLength >= first.frameLength
            && (int) first.samples.size() >= first.totalLength;
    }

    int getNumFrames() const noexcept
    {
        return isPlayable() ? levels[0].totalLength / levels[0].frameLength : 0;
    }
};
