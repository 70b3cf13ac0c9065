#pragma once

#include "snapshot/QVPublished.h"
#include "snapshot/QVZoneAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// The disk-streaming feeder of one wave player. The player plays a sound from its
// preloaded frames and then from two buffers that alternate: while the audio thread copies
// frames out of the current buffer, a thread of the sampler's "WavePlayers" pool fills
// the other with the next chunk.
//
// Positions are in the player's linear frame count: frames after the loop end go on
// counting and the sound's loop-aware read maps them back into the loop.
//
// Threads: arming (startSound), resizing (setPreloadSize) and resetting happen under
// loaderLock; runJob fills under loaderLock on a pool thread; readSamples runs on the audio
// thread without the lock. The hand-over of a filled buffer rests on refillQueued: the
// refill writes the buffer, its start and its generation and only then clears the flag
// (release); the audio thread reads the flag (acquire) before it swaps, so the two threads
// never use the same buffer at once.
//
// The audio thread never waits for the disk here: frames that are not streamed in time
// play as silence (counted in getLateFrameCount), never as stale or foreign audio, and
// the loader goes on streaming from the frame after them.
class QVSampleLoader : public juce::ThreadPoolJob
{
public:
    explicit QVSampleLoader (std::shared_ptr<juce::ThreadPool> pool);

    // Takes the job out of the pool; waits, without a time limit, for a running refill to
    // return (the refill checks its exit flag and is short).
    ~QVSampleLoader() override;

    // Sets the chunk size and re-allocates both buffers to two channels of that many frames
    // (0 frees them). Allocates: never call it while rendering. Takes loaderLock.
    void setPreloadSize (int frames);

    // Arms the loader for a zone from its effective start: applies a pending buffer size,
    // starts a new generation (so nothing filled for an earlier note is played), serves
    // the zone's preloaded frames first and asks for the first refill. The zone belongs to
    // what zoneOwner holds; the loader keeps that hold until it leaves the zone. Takes
    // loaderLock.
    void startSound (const QVZoneAudio* zoneToPlay, QVKeepAlive zoneOwner = {});

    // Records a buffer size to apply at the next startSound (used while a sound streams).
    void setPendingPreloadSize (int frames);

    // Re-arms the loader, while it still serves that zone, to read the zone plainly from
    // frame `frame` (the loop crossfade start) to its effective end: the player leaves the
    // loop. The zone's release tail buffer is served first; positions from here on are the
    // zone's own frames. Returns false when the loader serves another zone or none.
    bool startLinearTail (const QVZoneAudio& zoneToPlay, juce::int64 frame);

    // Leaves the zone: disarms the loader and lets go of the zone. The buffers and a queued
    // refill stay as they are. Takes loaderLock.
    void reset();

    // With linear reading the sound is read plainly up to its effective end instead of
    // through its loop (the player's loop exit). Call it under loaderLock.
    void setLinearRead (bool shouldReadLinearly) noexcept  { linearRead = shouldReadLinearly; }

    // Asks for the next refill on the pool unless this job is already queued or running.
    void requestRefill();

    // The audio thread's read of count frames from player frame `frame` into channels 0
    // and 1 of the destination from destIndex. No lock, no allocation, no disk access.
    void readSamples (juce::AudioBuffer<float>& destination, int destIndex, int count, juce::int64 frame) noexcept;

    // One refill on a pool thread.
    JobStatus runJob() override;

    // Frames played as silence because their refill came late, since construction.
    juce::int64 getLateFrameCount() const noexcept  { return lateFrames.load (std::memory_order_relaxed); }

    // The largest share of the time between two refills that a refill took.
    double getMaxLoad() const noexcept  { return maxLoad.load (std::memory_order_relaxed); }
    void resetMaxLoad() noexcept        { maxLoad.store (0.0, std::memory_order_relaxed); }

    int getChunkSize() const noexcept   { return chunkSize; }
    int getPendingPreloadSize() const noexcept  { return pendingPreloadSize; }
    bool isArmed() const noexcept       { return soundArmed; }
    bool isRefillQueued() const noexcept { return refillQueued.load (std::memory_order_acquire); }

    //==============================================================================
    juce::CriticalSection loaderLock;

private:
    bool fillBufferIsReadyFor (juce::int64 frame) const noexcept;
    void swapBuffers() noexcept;
    void fillFromSound();
    static void clearRange (juce::AudioBuffer<float>& destination, int destIndex, int count) noexcept;

    std::atomic<bool> refillQueued { false };

    // The fill buffer holds a chunk that has not been swapped in yet: a refill asked for
    // again (a request that raced with the end of the previous job) must not overwrite it.
    std::atomic<bool> fillHeld { false };
    const QVZoneAudio* sound = nullptr;
    QVKeepAlive soundOwner;
    int chunkSize = 0;
    int preloadCount = 0;
    juce::int64 nextReadPosition = 0;
    const juce::AudioBuffer<float>* currentBuffer = nullptr;
    juce::AudioBuffer<float>* fillBuffer = nullptr;
    bool readingFromPreload = false;
    bool linearRead = false;
    int generation = 0;
    int generationA = -1, generationB = -1;
    juce::int64 currentStart = 0;
    juce::int64 fillCursor = 0;
    juce::int64 startA = -1, startB = -1;
    juce::int64 preloadStart = 0;
    std::atomic<double> maxLoad { 0.0 };
    double lastFillStart = 0.0;
    std::shared_ptr<juce::ThreadPool> pool;
    juce::AudioBuffer<float> bufferA, bufferB;
    bool soundArmed = false;
    int pendingPreloadSize = -1;

    // The preload block whose buffer is served first.
    const QVPreloadBlock* preloadBlock = nullptr;

    std::atomic<juce::int64> lateFrames { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleLoader)
};
