#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Finds where notes and hits begin in a stretch of audio, for slicing a zone at its
// transients. The audio is cut into 5 ms windows; a window whose energy, and twice as much its
// high-frequency energy (of the frame-to-frame differences), rises well above the two windows
// before it, and above the local median rise, is an onset, placed where the signal first
// reaches a tenth of the hit's peak and moved back to the nearest zero crossing.
//
// The window measures depend only on the audio, so they are computed once per audio and
// reused while the user turns Sensitivity and Minimum gap. Message thread only (any single
// thread).
class QVTransientSlicer
{
public:
    // The audio to analyse, at most two channels; fill it, then call setSampleRate.
    juce::AudioBuffer<float>& getAudio() noexcept  { return audio; }
    const juce::AudioBuffer<float>& getAudio() const noexcept  { return audio; }

    // The audio's rate; also marks the window measures as out of date.
    void setSampleRate (double rate);

    // Frees the audio and the measures.
    void release();

    // Onsets in frames of the audio, in order, beginning with 0 (the start always begins a
    // slice). sensitivity runs from 0 (only strong, loud hits) to 100 (faint ones too); two
    // onsets closer than minimumGapMs keep the first, and none lies closer than that to 0.
    std::vector<int> findOnsets (double sensitivity, double minimumGapMs);

    int getWindowLength() const noexcept  { return windowLength; }

private:
    void computeWindowMeasures();

    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;

    bool measuresValid = false;
    int windowLength = 0, numWindows = 0;
    std::vector<float> energy, onsetStrength;
    float maxEnergy = 0.0f;
};
