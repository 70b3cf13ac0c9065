#pragma once

#include "snapshot/QVPublished.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

class QVConvolutionResponse;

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

    // The response made ready to play at the engine's rate and block size (resampled and
    // cut into partitions, with streams to play it), published by the message thread when
    // a snapshot that names it is compiled, so that a convolution that starts playing it
    // is wet from its first block. Empty until then.
    mutable QVPublished<QVConvolutionResponse> prepared;

    // While this response is not ready yet (just read for an edit), the one that was ready
    // before it, which plays in its place: published by the setting that read this one,
    // taken away by the message thread once this one is ready.
    mutable QVPublished<const QVImpulseResponse> standIn;
};
