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
// While refills are being asked for, the thread looks at the queue every pollPeriod by
// itself; only after idlePeriod without one does it sleep on its semaphore, and only then
// does a request post it (one system call on the asking thread, once per quiet spell).
// Offline, where the renderer waits for its refills, every request posts at once.
//
// Threads: request() from any one thread at a time that renders (the audio thread, or a
// thread rendering offline); the rest from the message thread. The thread outlives every
// loader that uses it (each holds it by shared_ptr).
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

    // Queues a refill of that loader and wakes the thread. False when the queue is full
    // (more loaders than it holds each with a refill outstanding), which leaves the loader
    // to ask again. Lock-free and wait-free for the caller.
    bool request (QVSampleLoader& loader) noexcept;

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

    // How often the thread looks at the queue while zones stream, and how long it goes on
    // looking after the last refill before it sleeps until woken. A refill asked for waits
    // at most pollPeriod more than it did with a wake each: the rings hold many blocks.
    static constexpr std::chrono::microseconds pollPeriod { 1000 };
    static constexpr std::chrono::milliseconds idlePeriod { 200 };

    // Whether the thread sleeps on its semaphore now (a request would post it). Any thread.
    bool isSleeping() const noexcept  { return sleeping.load (std::memory_order_relaxed); }

    // How many times the thread has gone to sleep until woken: each is one quiet spell, after
    // which one request posts. Any thread.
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

    sem_t wake {};
    alignas (64) std::atomic<bool> sleeping { false };
    std::atomic<std::uint64_t> timesAsleep { 0 };
    std::atomic<bool> stopping { false };
    std::atomic<bool> waitForRefills { false };
    std::atomic<std::int64_t> lateFrames { 0 };
    const std::chrono::microseconds pause;
    Priority priority = Priority::none;
    std::thread worker;
};
