#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Frames start to start + count - 1 of the reader's file as one channel, the mean of all its
// channels; frames outside the file (before 0 or past its end), and every frame when there
// is no reader, read as 0. Empty for a count below 1. For the waveform view and its loop
// tuner; the thread that owns the reader.
std::vector<float> readMonoSamples (juce::AudioFormatReader* reader, juce::int64 start, int count);
