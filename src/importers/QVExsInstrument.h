#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// One zone of an EXS instrument: a key and velocity range playing one sample.
struct QVExsZone
{
    juce::String name;
    bool pitchTracking = true;           // false: the pitch does not follow the key
    bool velocityRangeOn = false;        // the velocity range applies
    std::int16_t rootKey = 0;
    std::int16_t fineTune = 0;           // cents
    std::int16_t pan = 0;
    std::int16_t lowKey = 0, highKey = 0;
    std::int16_t lowVelocity = 0, highVelocity = 0;
    std::int16_t coarseTune = 0;         // semitones
    float volume = 0.0f;                 // decibels
    std::int32_t sampleStart = 0, sampleEnd = 0;
    std::int32_t loopStart = 0, loopEnd = 0;
    std::int32_t loopCrossfade = 0;      // milliseconds
    bool loopOn = false;
    bool equalPowerCrossfade = false;
    std::int32_t groupIndex = -1;        // -1: no group
    std::int32_t sampleIndex = -1;
};

// One group: its level, its pan and its place in a round-robin chain.
struct QVExsGroup
{
    juce::String name;
    std::int16_t volume = 0;             // decibels
    std::int16_t pan = 0;
    std::int32_t sequenceLink = -1;      // the group played after this one, -1 for none
    std::int32_t sequencePosition = 0;   // 0: not in a chain; else its place, from 1
};

// Where a sample file was when the instrument was saved.
struct QVExsSample
{
    juce::String name;
    juce::String folder;
    juce::String fileName;
};

// An EXS instrument as read: its records in file order. Zones refer to groups and
// samples by their index in these arrays.
struct QVExsInstrument
{
    std::vector<QVExsZone> zones;
    std::vector<QVExsGroup> groups;
    std::vector<QVExsSample> samples;
};
