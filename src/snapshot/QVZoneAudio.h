#pragma once

#include "snapshot/QVSampleSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// The audio a voice starts from without touching the disk, built aside and published whole
// when a zone is prepared for streaming.
struct QVPreloadBlock
{
    int requestedPreloadSize = -1;                 // -1: the whole sample
    int preloadStart = 0;                          // the frame preloadBuffer starts at
    int preloadSize = 0;                           // frames in preloadBuffer
    juce::AudioBuffer<float> preloadBuffer;        // 2 channels, raw frames from preloadStart
    juce::AudioBuffer<float> loopedPreloadBuffer;  // 2 channels, as heard when looping
    bool loopedPreloadValid = false;
    int streamContinuePosition = 0;                // where streaming goes on after the preload
    juce::AudioBuffer<float> releaseTailBuffer;    // 2 channels, raw frames from the crossfade start
};

// A zone's play range and loop against its audio: the stored values and what they mean once
// the audio's playable length is known (the "effective" values every reader uses).
struct QVZoneRange
{
    int playableLength = -1;    // frames that can be played; -1 while no audio is loaded
    int start = 0;
    int end = -1;               // -1 (any negative): up to the last frame
    int loopStart = 0;
    int loopEnd = 0;
    int loopCrossfade = 0;

    // The last frame played: the stored end, or the last playable frame for -1 or an end
    // past it. Without audio, the stored end.
    int getEffectiveEnd() const noexcept;

    // The first frame played, never past the effective end (0 or more once audio is loaded).
    int getEffectiveStart() const noexcept;

    int getEffectiveLoopStart() const noexcept;     // min (loopStart, loopEnd, effective end)
    int getEffectiveLoopEnd() const noexcept;       // min (loopEnd, effective end)
    int getEffectiveLoopCrossfade() const noexcept; // never more frames than lie before the loop
    int getLoopCrossfadeStart() const noexcept;     // the first frame of the fade at the loop's end
};

// Everything a read of a zone's frames needs, fixed at one moment: the range, the loop and
// its crossfade, the file and the preloaded frames. A zone builds one for its own reads; the
// instrument snapshot keeps one per zone for the streaming thread. Reading never changes it.
struct QVZoneAudio : QVZoneRange
{
    enum CrossfadeMode { equalPowerCrossfade = 1, linearCrossfade = 2 };

    bool loopEnabled = false;
    int crossfadeMode = equalPowerCrossfade;

    QVSampleSource::Ptr source;                      // null without a file
    std::shared_ptr<const QVPreloadBlock> preload;   // null until prepared

    // Fills count frames of the destination's channels 0 and 1 from destinationOffset on with
    // the zone's frames from startFrame on: from the preload when it holds them, else from the
    // file; frames outside what can be played read as silence. With applyLoopCrossfade (and a
    // looping zone with a crossfade) the frames before the loop end are blended into the
    // lead-in of the loop start; such a read must begin at or before the loop end + 1.
    // A block other than the zone's own preload may be given (a preparation in progress).
    void readFrames (juce::AudioBuffer<float>& destination, int count, juce::int64 startFrame,
                     int destinationOffset, bool applyLoopCrossfade) const;
    void readFrames (const QVPreloadBlock* block, juce::AudioBuffer<float>& destination, int count,
                     juce::int64 startFrame, int destinationOffset, bool applyLoopCrossfade) const;

    // Fills count frames as playback through the loop would, and returns the frame at which
    // the next read continues.
    juce::int64 readFramesAcrossLoop (juce::AudioBuffer<float>& destination, int count, juce::int64 startFrame) const;
    juce::int64 readFramesAcrossLoop (const QVPreloadBlock* block, juce::AudioBuffer<float>& destination,
                                      int destinationOffset, int count, juce::int64 startFrame) const;

    // Reads without the crossfade.
    void readPlain (const QVPreloadBlock* block, juce::AudioBuffer<float>& destination, int destinationOffset,
                    int count, juce::int64 startFrame) const;

private:
    void readWithCrossfade (const QVPreloadBlock* block, juce::AudioBuffer<float>& destination, int destinationOffset,
                            int count, juce::int64 startFrame) const;
};
