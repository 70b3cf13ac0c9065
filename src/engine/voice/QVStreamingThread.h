#pragma once

#include <semaphore.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

class QVSampleLoader;

// The one thread that reads streamed zones from disk for every wave player. Loaders ask
// for a refill through a bounded lock-free queue: asking never blocks, never allocates and
// makes no system call while zones stream. Refills run one at a time, in the order they
// were asked for.
//
// While any loader is armed for a sound (and for idlePeriod after the last one left it, or
// after the last refill), the thread looks at the queue by itself every poll period: a
// period the loaders' lead allows (they ask for a refill while they still hold many
// blocks), not as often as refills could come. Only when no loader is armed and the idle
// period has passed does it sleep on its semaphore: the loader that arms first after that
// posts it (one system call on the arming thread, once per quiet spell); a request never
// does. A reader that would run out of frames within a few poll periods (a note far above
// its root) hurries the thread along with one post per refill; offline, where the renderer
// waits for its refills, every request posts at once.
//
// Threads: request(), hurry() and loaderArmed() from any one thread at a time that renders
// (the audio thread, or a thread rendering offline); loaderDisarmed() and setLead() from any
// thread; the rest from the message thread.
// The thread outlives every loader that uses it (each holds it by shared_ptr).
class QVStreamingThread
{
public:
    // Told once, on the thread that builds this one, when the system will not let the thread
    // run at real-time priority; with the system's error number. The engine keeps no log of
    // its own: whoever builds the thread says where this goes.
    using PriorityRefused = std::function<void (int error)>;

    // Whether the thread runs at real-time priority: asked for as it starts, below any audio
    // thread's and above every ordinary thread's, so that a busy machine delays refills less.
    enum class Priority { none, realTime, refused };

    // With startThread false no thread runs and serviceQueue() is called by hand (tests
    // decide exactly when refills happen). A refill pause makes the thread wait that long
    // before each refill, as a slow disk would (tests).
    explicit QVStreamingThread (bool startThread = true, std::chrono::microseconds refillPause = {},
                                const PriorityRefused& priorityRefused = {});
    ~QVStreamingThread();

    QVStreamingThread (const QVStreamingThread&) = delete;
    QVStreamingThread& operator= (const QVStreamingThread&) = delete;

    // Queues a refill of that loader. False when the queue is full (more loaders than it
    // holds each with a refill outstanding), which leaves the loader to ask again. Lock-free
    // and wait-free for the caller; a system call only offline, or in the rare case that the
    // thread sleeps although a loader asks (see loaderArmed).
    bool request (QVSampleLoader& loader) noexcept;

    // A loader arms for a sound, or leaves it. The first to arm while the thread sleeps wakes
    // it; while any is armed the thread polls and never sleeps until woken.
    void loaderArmed() noexcept;
    void loaderDisarmed() noexcept;
    int getNumArmedLoaders() const noexcept  { return armedLoaders.load (std::memory_order_relaxed); }

    // A reader is about to run out of frames before the next poll would find its refill:
    // the thread looks at once (one post until it has looked).
    void hurry() noexcept;

    // Runs every queued refill on the calling thread; returns how many ran.
    int serviceQueue();

    bool isRunning() const noexcept  { return worker.joinable(); }

    // What the system granted the running thread (none when no thread runs).
    Priority getPriority() const noexcept  { return priority; }

    // Offline rendering: a loader whose frames are not streamed yet waits for their refill
    // instead of playing silence. Set by the thread that renders, before it renders.
    void setWaitsForRefills (bool shouldWait) noexcept  { waitForRefills.store (shouldWait, std::memory_order_relaxed); }
    bool waitsForRefills() const noexcept               { return waitForRefills.load (std::memory_order_relaxed); }

    // Frames that the loaders using this thread played as silence because their refill came
    // late, since construction. Any thread.
    void addLateFrames (std::int64_t count) noexcept  { lateFrames.fetch_add (count, std::memory_order_relaxed); }
    std::int64_t getLateFrameCount() const noexcept   { return lateFrames.load (std::memory_order_relaxed); }

    // More than any pool of wave players holds.
    static constexpr std::size_t capacity = 4096;

    // How long the thread goes on looking at the queue after the last loader left its
    // sound, or after the last refill, before it sleeps until woken.
    static constexpr std::chrono::milliseconds idlePeriod { 200 };

    // The poll period for loaders that hold `frames` frames ahead of their reader when they
    // ask for a refill (the zones' preload, three quarters of a ring) at that rate: a
    // sixteenth of the time those frames last at the root, so that a note up to two octaves
    // above it still finds its refill within a quarter of its lead; 1 to 50 ms. Faster
    // readers hurry the thread (see hurry).
    static std::chrono::microseconds pollPeriodFor (int frames, double sampleRate) noexcept;

    // Sets the poll period for that lead (pollPeriodFor); 1 ms until it is set. Any thread.
    void setLead (int frames, double sampleRate) noexcept;
    std::chrono::microseconds getPollPeriod() const noexcept
    {
        return std::chrono::microseconds (pollMicroseconds.load (std::memory_order_relaxed));
    }

    // A reader that holds frames for less than this many poll periods hurries the thread.
    static constexpr int hurryPeriods = 4;

    // Whether the thread sleeps on its semaphore now (a request would post it). Any thread.
    bool isSleeping() const noexcept  { return sleeping.load (std::memory_order_relaxed); }

    // How many times the thread has gone to sleep until woken: each is one quiet spell, after
    // which one arming posts. Any thread.
    std::uint64_t getTimesAsleep() const noexcept  { return timesAsleep.load (std::memory_order_relaxed); }

private:
    QVSampleLoader* pop() noexcept;
    bool hasPending() const noexcept;
    void run();

    struct Cell
    {
        std::atomic<std::size_t> sequence { 0 };
        QVSampleLoader* loader = nullptr;
    };

    std::array<Cell, capacity> cells;
    alignas (64) std::atomic<std::size_t> enqueuePosition { 0 };
    alignas (64) std::atomic<std::size_t> dequeuePosition { 0 };

    // Posts the semaphore when the thread sleeps on it (or may be about to).
    void wakeIfSleeping() noexcept;

    // Waits on the semaphore for one poll period at most.
    void waitForPoll();

    sem_t wake {};
    alignas (64) std::atomic<bool> sleeping { false };
    std::atomic<bool> hurried { false };
    std::atomic<int> armedLoaders { 0 };
    std::atomic<std::int64_t> pollMicroseconds { 1000 };
    std::atomic<std::uint64_t> timesAsleep { 0 };
    std::atomic<bool> stopping { false };
    std::atomic<bool> waitForRefills { false };
    std::atomic<std::int64_t> lateFrames { 0 };
    const std::chrono::microseconds pause;
    Priority priority = Priority::none;
    std::thread worker;
};
