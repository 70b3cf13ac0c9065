#pragma once

#include "engine/voice/QVStreamingThread.h"
#include "snapshot/QVPublished.h"
#include "snapshot/QVZoneAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// The disk-streaming feeder of one wave player. The player reads a sound in place: first
// from the zone's preloaded frames, then from one ring of frames that the sampler's
// streaming thread keeps filled ahead of it. The ring is followed by guard frames, copies of
// its first frames, so that a run of frames that reaches the ring's end goes on into the
// next lap without a break: interpolation across the wrap reads straight on.
//
// Positions are in the player's linear frame count: frames after the loop end go on
// counting and the sound's loop-aware read maps them back into the loop. Player frame f
// lives at ring index (f - origin) mod ringSize.
//
// Threads, without a lock: the audio thread arms, reads, releases and resets; the streaming
// thread runs refills. At most one refill is outstanding, marked by refillQueued. While it
// is set the refill's fields (what to read, from where, up to where, its results) belong to
// the streaming thread, which clears the flag (release) as its last touch; while it is clear
// they belong to the audio thread, which takes the results and copies what the next refill
// needs into them before it sets the flag again. A refill writes only ring places whose
// frames lie before the frame the reader released up to when it asked, so the frames the
// reader holds are never written under it. Each arming starts a new generation, so a refill
// made for an earlier note is never played.
//
// The audio thread never waits for the disk here: frames that are not streamed in time are
// simply not held (the player plays silence and counts them in getLateFrameCount), never
// stale or foreign audio, and the next refill goes on from the reader's frame. Rendering
// offline (the streaming thread's waitsForRefills), the player waits for them instead.
class QVSampleLoader
{
public:
    explicit QVSampleLoader (std::shared_ptr<QVStreamingThread> streamingThread);

    // Waits for an outstanding refill to finish (a short one), so that the streaming
    // thread never reaches a loader that is gone. Message thread.
    ~QVSampleLoader();

    // Frames after the ring's end that repeat its first frames.
    static constexpr int guardFrames = 64;

    // Sets the chunk size and re-allocates the ring to two chunks (plus the guard frames;
    // 0 frees it). Allocates: only while the loader plays nothing and no refill is
    // outstanding (set-up, tests). While playing, use setPendingPreloadSize.
    void setPreloadSize (int frames);

    // Arms the loader for a zone from its effective start: takes a pending chunk size (the
    // streaming thread re-sizes the ring before it fills it), starts a new generation,
    // serves the zone's preloaded frames first and asks for the first refill after them.
    // The zone belongs to what zoneOwner holds; the loader keeps that hold until it leaves
    // the zone. Audio thread.
    void startSound (const QVZoneAudio* zoneToPlay, QVKeepAlive zoneOwner = {});

    // Records a chunk size for the next startSound. Any thread.
    void setPendingPreloadSize (int frames) noexcept  { pendingPreloadSize.store (frames, std::memory_order_release); }

    // Re-arms the loader, while it still serves that zone, to read the zone plainly from
    // frame `frame` (the loop crossfade start) to its effective end: the player leaves the
    // loop. The zone's release tail buffer is served first; positions from here on are the
    // zone's own frames. Returns false when the loader serves another zone or none.
    bool startLinearTail (const QVZoneAudio& zoneToPlay, juce::int64 frame);

    // Leaves the zone: disarms the loader and lets go of the zone. An outstanding refill
    // finishes on its own (its frames are never played). Audio thread.
    void reset() noexcept;

    // With linear reading the sound is read plainly up to its effective end instead of
    // through its loop (the player's loop exit); from the next refill asked for on.
    void setLinearRead (bool shouldReadLinearly) noexcept  { linearRead = shouldReadLinearly; }

    //==============================================================================
    // Frames held in place: player frame f of the run is left[f - first] and right[f - first],
    // for f from first to last. Empty (last < first) when nothing is held there.
    struct Run
    {
        const float* left = nullptr;
        const float* right = nullptr;
        juce::int64 first = 0, last = -1;

        bool isEmpty() const noexcept  { return last < first; }
    };

    // The frames held from `frame` on that lie one after another in memory: the preload's, or
    // the ring's up to what is streamed, through the guard frames at the ring's end. Empty
    // when `frame` is not held (not streamed yet, skipped after a late refill, or the loader
    // serves nothing). Audio thread: no lock, no allocation, no waiting.
    Run framesFrom (juce::int64 frame) noexcept;

    // The reader reads no frame before `frame` any more: the ring may be refilled over them.
    // Asks for a refill when a good part of the ring is free and none is outstanding; hurries
    // the streaming thread when the reader would run out of frames before its next look.
    // Audio thread; lock-free and wait-free.
    void releaseBefore (juce::int64 frame) noexcept;

    // How fast the reader goes through the sound's frames, in frames a second (0: not known
    // yet, as at a note's start). Audio thread.
    void setReaderSpeed (double framesPerSecond) noexcept  { readerSpeed = framesPerSecond; }

    // Offline (waitsForRefills): waits until `frame` is held, having released the frames
    // before keepFrom; asks for the refills and, with a thread-less streamer, runs them here.
    // False when the frame does not come (a zone the refills cannot read, or no ring).
    bool waitForFrame (juce::int64 frame, juce::int64 keepFrom);
    bool waitsForRefills() const noexcept  { return streaming != nullptr && streaming->waitsForRefills(); }

    // Copies count frames from player frame `frame` on into channels 0 and 1 of the
    // destination from destIndex, as the player would read them: frames not held play as
    // silence and count as late (offline they are waited for). Releases the frames before
    // the ones read. Audio thread; no lock, no allocation, no disk access.
    void readSamples (juce::AudioBuffer<float>& destination, int destIndex, int count, juce::int64 frame) noexcept;

    // Counts frames played as silence because their refill came late. Audio thread.
    void countLateFrames (int count) noexcept;

    // One refill, on the streaming thread.
    void runRefill();

    // Frames played as silence because their refill came late, since construction.
    juce::int64 getLateFrameCount() const noexcept  { return lateFrames.load (std::memory_order_relaxed); }

    // The largest share of the time between two refills that a refill took.
    double getMaxLoad() const noexcept  { return maxLoad.load (std::memory_order_relaxed); }
    void resetMaxLoad() noexcept        { maxLoad.store (0.0, std::memory_order_relaxed); }

    int getChunkSize() const noexcept   { return chunkSize; }
    int getRingSize() const noexcept    { return ringSize; }            // audio thread
    int getPendingPreloadSize() const noexcept  { return pendingPreloadSize.load (std::memory_order_acquire); }
    bool isArmed() const noexcept       { return soundArmed; }
    bool isRefillQueued() const noexcept { return refillQueued.load (std::memory_order_acquire); }

    // The frames of the current note the ring holds, as the audio thread last took them.
    juce::int64 getStreamedFrom() const noexcept  { return heldFrom; }
    juce::int64 getStreamedTo() const noexcept    { return heldTo; }

private:
    // Takes the results of a finished refill (audio thread).
    void collectRefill() noexcept;

    // Hands the next refill to the streaming thread (refillQueued must be clear).
    void requestRefill() noexcept;

    // Hurries the streaming thread when the frames held before the outstanding refill's would
    // last the reader fewer than its hurryPeriods poll periods; once per refill.
    void hurryIfShort() noexcept;

    // Arms the loader (counted by the streaming thread) or leaves the sound.
    void setArmed (bool shouldBeArmed) noexcept;
    void armStream (juce::int64 firstStreamedFrame) noexcept;

    // Reads frames [from, from + count) of the job's sound into the ring from index.
    void fillRing (int index, int count, juce::int64 from);

    // The fields fall in three groups, each on cache lines of its own: what the audio thread
    // reads at every render, the flag the two threads hand the refill over with, and what the
    // streaming thread writes during a refill. A write by one thread to a line that holds what
    // the other reads makes that reader's next access miss and fetch the line from the
    // writer's core; with every refill that would cost each voice a few such misses in the
    // render that follows it.

    // Audio thread (read at every render).
    alignas (64) std::shared_ptr<QVStreamingThread> streaming;
    const QVZoneAudio* sound = nullptr;
    QVKeepAlive soundOwner;
    bool soundArmed = false;
    bool linearRead = false;
    int generation = 0;
    int chunkSize = 0;
    int resizeWanted = -1;
    bool refillWanted = false;          // the first refill of an arming waits for the outstanding one
    double readerSpeed = 0.0;           // frames a second; 0 while not known
    juce::int64 askedFrom = 0;          // the first frame the outstanding refill brings
    bool hurryAsked = false;            // the outstanding refill has hurried the thread

    const float* preloadLeft = nullptr;
    const float* preloadRight = nullptr;
    juce::int64 preloadStart = 0;
    int preloadCount = 0;

    // The ring as the audio thread sees it (taken from a finished refill, never from the
    // buffer object the streaming thread may be re-sizing).
    const float* ringLeft = nullptr;
    const float* ringRight = nullptr;
    int ringSize = 0;
    juce::int64 origin = 0;             // the player frame at ring index 0
    juce::int64 heldFrom = 0, heldTo = 0;
    juce::int64 released = 0;

    // The preload block whose frames are served first (kept by the zone's owner).
    const QVPreloadBlock* preloadBlock = nullptr;

    // Written by the audio thread only (others read it now and then).
    std::atomic<juce::int64> lateFrames { 0 };

    // The hand-over flag, written by both threads once per refill, and the chunk size any
    // thread may set: read at every render, but on a line of its own, so that their writes
    // leave the lines above alone.
    alignas (64) std::atomic<bool> refillQueued { false };
    std::atomic<int> pendingPreloadSize { -1 };

    // The refill's: set by the audio thread before it asks, used (and cleared) by the
    // streaming thread.
    alignas (64) const QVZoneAudio* jobSound = nullptr;
    QVKeepAlive jobSoundOwner;
    int jobGeneration = 0;
    int jobResize = -1;
    bool jobLinear = false;
    juce::int64 jobOrigin = 0, jobFrom = 0, jobTo = 0;

    // ... and its results, set by the streaming thread.
    int doneGeneration = -1;
    juce::int64 doneFrom = 0, doneTo = 0;
    const float* doneLeft = nullptr;
    const float* doneRight = nullptr;
    int doneRingSize = 0;

    // Streaming thread (and set-up): the ring's buffer object is written by every fill.
    juce::AudioBuffer<float> ring;

    std::atomic<double> maxLoad { 0.0 };
    double lastFillStart = 0.0;          // streaming thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleLoader)
};
