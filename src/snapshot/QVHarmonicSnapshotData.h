#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <vector>

// The analysis of a sound as frames in time, each the levels of its first 64 harmonic
// partials for one or two channels, with a sustain loop and a release point in frames. Read
// from a `.hsshot` file on the message thread and never changed afterwards; the sound and
// every oscillator that plays it share it.
struct QVHarmonicSnapshotData
{
    static constexpr int numHarmonics = 64;

    // Above this a file would ask for more memory than any real analysis needs; such a
    // header is refused before anything is allocated.
    static constexpr int maxFrameCount = 262144;

    using Frame = std::array<float, numHarmonics>;

    float analysisSampleRate = 0.0f;
    int hopSize = 0;
    int frameCount = 0;
    int loopStartFrame = 0;
    int loopEndFrame = 0;
    int releaseFrame = 0;
    float referenceValue = 0.0f;
    int channelCount = 1;

    // Channel 0 and channel 1; the second stays empty in a one-channel file.
    std::array<std::vector<Frame>, 2> frames;

    struct ReadResult
    {
        std::shared_ptr<const QVHarmonicSnapshotData> data;   // null when the read failed
        juce::String error;                                    // why it failed
    };

    // Reads a ".hsshot" file's bytes. Whoever opens the file sees to it that it is a
    // regular file of a sensible size (QVOscillatorSound::readSnapshotFile).
    static ReadResult readFromStream (juce::InputStream& stream);

    // The largest file that can hold maxFrameCount frames of two channels.
    static constexpr juce::int64 maxFileBytes = 64 + (juce::int64) maxFrameCount * 2 * numHarmonics * 4;
};
