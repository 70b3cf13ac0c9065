#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The RMS level of frames start..start + count - 1 over channels 0..channels - 1, summed in
// double precision. Count and channels must be positive. Pure: any thread.
float computeRMSLevel (const juce::AudioBuffer<float>& buffer, int start, int count, int channels);
