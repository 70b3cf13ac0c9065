#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// An impulse response as its file holds it: every channel at the file's own rate. Read on
// the message thread and never changed afterwards, so every convolution that plays it
// shares it read-only; the last holder to let go is always off the audio thread.
struct QVImpulseResponse
{
    juce::AudioBuffer<float> samples;
    int fileRate = 0;        // the integer part of the file's sample rate, always above 0
    juce::String path;       // the file's full path

    // Tells responses apart for as long as the program runs, also where one response
    // happens to take the memory a former one had.
    std::uint64_t serial = 0;
};
