#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// What the pitch detector heard: the nearest MIDI note (-1 when no pitch was found) and how
// far the measured pitch lies from it, in semitones (positive: sharp of the note).
struct PitchEstimate
{
    int midiNote = -1;
    double semitoneOffset = 0.0;
};

// One value per frame: the channels added up, each weighted 1 / channels (single precision).
// Empty for a buffer without frames; zeros for frames without channels. Any thread.
std::vector<float> mixToMono (const juce::AudioBuffer<float>& buffer);

// The pitch of a sustained tone, from the autocorrelation of its loudest stretch (about
// 109 ms at 44.1 kHz) over periods from 27.5 Hz up to 4200 Hz. No pitch for silence, a
// buffer of fewer than three shortest periods or a sound without a clear period (its
// correlation peak below 0.3 of its energy). Pure: any thread.
PitchEstimate detectPitch (const juce::AudioBuffer<float>& buffer, double sampleRate);
