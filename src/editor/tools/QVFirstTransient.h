#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The frame where the first onset of the audio begins, or -1 when there is none: the RMS of
// 10 ms windows stepped by half a window is compared with the quietest window so far, and a
// window at least 4 times as loud (and at least 0.02) holds the onset; the onset is then the
// first frame around that window whose peak reaches half that level (at least 0.01). Only the
// first two channels are read. Any thread.
int findFirstTransient (const juce::AudioBuffer<float>& buffer, double sampleRate);
