#pragma once

#include <juce_core/juce_core.h>

// One playable zone of an SF2 preset: a sample with its key and velocity range and its
// playback settings, the preset and instrument levels already combined.
struct QVSf2Region
{
    juce::String name;          // the sample header's name
    juce::String path;          // full path of the extracted WAV file
    int rootNote = 60;
    int loNote = 0, hiNote = 127;
    int loVel = 0, hiVel = 127;
    float tuning = 0.0f;        // semitones
    float pan = 0.0f;           // -100..100
    float volume = 0.0f;        // decibels
    bool pitchKeyTrack = true;
    int start = 0;              // first sample frame
    int end = -1;               // last sample frame
    bool loopEnabled = false;
    int loopStart = 0, loopEnd = 0;
};
