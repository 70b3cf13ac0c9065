#pragma once

#include "engine/voice/QVStreamingThread.h"
#include "snapshot/QVPublished.h"
#include "snapshot/QVZoneAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// The disk-streaming feeder of one wave player. The player plays a sound from its
// preloaded frames and then from two buffers that alternate: while the audio thread copies
// frames out of the current buffer, the sampler's streaming thread fills the other with the
// next chunk.
//
// Positions are in the player's linear frame count: frames after the loop end go on
// counting and the sound's loop-aware read maps them back into the loop.
//
// Threads, without a lock: the audio thread arms, reads and resets; the streaming thread
// runs refills. At most one refill is outstanding, marked by refillQueued. While it is set
// the refill's fields (what to read, from where, into which buffer, both buffers' starts
// and generations) belong to the streaming thread, which clears the flag (release) as its
// last touch; while it is clear they belong to the audio thread, which copies what the next
// refill needs into them before it sets the flag again. Each arming starts a new generation,
// so a chunk filled for an earlier note is never played.
//
// The audio thread never waits for the disk here: frames that are not streamed in time
// play as silence (counted in getLateFrameCount), never as stale or foreign audio, and
// the loader goes on streaming from the frame after them. Rendering offline (the streaming
// thread's waitsForRefills), the reader waits for those frames' refill instead.
class QVSampleLoader
{
public:
    explicit QVSampleLoader (std::shared_ptr<QVStreamingThread> streamingThread);

    // Waits for an outstanding refill to finish (a short one), so that the streaming
    // thread never reaches a loader that is gone. Message thread.
    ~QVSampleLoader();

    // Sets the chunk size and re-allocates both buffers to two channels of that many frames
    // (0 frees them). Allocates: only while the loader plays nothing and no refill is
    // outstanding (set-up, tests). While playing, use setPendingPreloadSize.
    void setPreloadSize (int frames);

    // Arms the loader for a zone from its effective start: takes a pending buffer size
    // (the streaming thread re-sizes the buffers before it fills them), starts a new
    // generation, serves the zone's preloaded frames first and asks for the first refill.
    // The zone belongs to what zoneOwner holds; the loader keeps that hold until it leaves
    // the zone. Audio thread.
    void startSound (const QVZoneAudio* zoneToPlay, QVKeepAlive zoneOwner = {});

    // Records a buffer size for the next startSound. Any thread.
    void setPendingPreloadSize (int frames) noexcept  { pendingPreloadSize.store (frames, std::memory_order_release); }

    // Re-arms the loader, while it still serves that zone, to read the zone plainly from
    // frame `frame` (the loop crossfade start) to its effective end: the player leaves the
    // loop. The zone's release tail buffer is served first; positions from here on are the
    // zone's own frames. Returns false when the loader serves another zone or none.
    bool startLinearTail (const QVZoneAudio& zoneToPlay, juce::int64 frame);

    // Leaves the zone: disarms the loader and lets go of the zone. An outstanding refill
    // finishes on its own (its chunk is never played). Audio thread.
    void reset() noexcept;

    // With linear reading the sound is read plainly up to its effective end instead of
    // through its loop (the player's loop exit); from the next refill asked for on.
    void setLinearRead (bool shouldReadLinearly) noexcept  { linearRead = shouldReadLinearly; }

    // The audio thread's read of count frames from player frame `frame` into channels 0
    // and 1 of the destination from destIndex. No lock, no allocation, no disk access;
    // offline it may wait for the streaming thread.
    void readSamples (juce::AudioBuffer<float>& destination, int destIndex, int count, juce::int64 frame) noexcept;

    // One refill, on the streaming thread.
    void runRefill();

    // Frames played as silence because their refill came late, since construction.
    juce::int64 getLateFrameCount() const noexcept  { return lateFrames.load (std::memory_order_relaxed); }

    // The largest share of the time between two refills that a refill took.
    double getMaxLoad() const noexcept  { return maxLoad.load (std::memory_order_relaxed); }
    void resetMaxLoad() noexcept        { maxLoad.store (0.0, std::memory_order_relaxed); }

    int getChunkSize() const noexcept   { return chunkSize; }
    int getPendingPreloadSize() const noexcept  { return pendingPreloadSize.load (std::memory_order_acquire); }
    bool isArmed() const noexcept       { return soundArmed; }
    bool isRefillQueued() const noexcept { return refillQueued.load (std::memory_order_acquire); }

private:
    bool fillBufferIsReadyFor (juce::int64 frame) const noexcept;
    void swapBuffers() noexcept;

    // Hands the next refill to the streaming thread (refillQueued must be clear). With a
    // restart the refill reads from restartRead into player frame restartCursor instead of
    // going on where the last one stopped.
    void requestRefill() noexcept;
    void restartStreamingAt (juce::int64 readPosition, juce::int64 cursor) noexcept;

    void fillFromSound();

    // Offline: until the outstanding refill has finished (a thread-less streamer's queue is
    // serviced here).
    void waitForRefill();

    // Counts frames played as silence.
    void countLateFrames (int count) noexcept;
    static void clearRange (juce::AudioBuffer<float>& destination, int destIndex, int count) noexcept;

    std::shared_ptr<QVStreamingThread> streaming;
    std::atomic<bool> refillQueued { false };

    // Audio thread.
    const QVZoneAudio* sound = nullptr;
    QVKeepAlive soundOwner;
    int chunkSize = 0;
    int preloadCount = 0;
    const juce::AudioBuffer<float>* currentBuffer = nullptr;
    juce::AudioBuffer<float>* fillBuffer = nullptr;
    bool readingFromPreload = false;
    bool linearRead = false;
    int generation = 0;
    juce::int64 currentStart = 0;
    juce::int64 preloadStart = 0;
    bool soundArmed = false;
    bool refillWanted = false;          // a refill waits for the outstanding one to finish
    bool restartWanted = false;         // ... and reads from restartRead
    juce::int64 restartRead = 0, restartCursor = 0;
    int resizeWanted = -1;              // ... after re-sizing both buffers to this
    std::atomic<int> pendingPreloadSize { -1 };

    // The refill's: set by the audio thread before it asks, used by the streaming thread.
    const QVZoneAudio* jobSound = nullptr;
    QVKeepAlive jobSoundOwner;
    juce::AudioBuffer<float>* jobBuffer = nullptr;
    int jobGeneration = 0;
    int jobChunkSize = 0;
    int jobResize = -1;
    bool jobLinear = false;
    juce::int64 nextReadPosition = 0;
    juce::int64 fillCursor = 0;
    int generationA = -1, generationB = -1;
    juce::int64 startA = -1, startB = -1;
    juce::AudioBuffer<float> bufferA, bufferB;

    std::atomic<double> maxLoad { 0.0 };
    double lastFillStart = 0.0;          // streaming thread

    // The preload block whose buffer is served first.
    const QVPreloadBlock* preloadBlock = nullptr;

    std::atomic<juce::int64> lateFrames { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleLoader)
};
