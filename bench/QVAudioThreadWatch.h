#pragma once

// Counts what the audio thread must never do, on the thread that made the watch only (not on
// the threads that rebuild or compute beside it):
// - allocate from the heap, and free: a program that links this has its allocation entry
//   points wrapped once (malloc, calloc, realloc, aligned_alloc, posix_memalign, memalign,
//   valloc, pvalloc and free; under the address or thread sanitizer, which own those,
//   operator new and delete instead);
// - wait for a lock another thread holds: pthread_mutex_lock and the reader-writer locks
//   are wrapped;
// - take a spin lock, and spin waiting for another thread: the program's own spin locks and
//   spin loops report to its real-time probe (QVRealtimeProbe), and JUCE's spin lock is
//   wrapped where it finds its lock taken;
// - make a system call: every one, through the kernel's per-thread dispatch of system
//   calls to a signal handler, where the kernel offers it (Linux 5.11 on).
// The wrappers hand every call on and cost one thread-local test on threads nobody watches.
namespace qvwatch
{
    class AudioThreadWatch
    {
    public:
        enum class Threads
        {
            calling,    // what the thread that made the watch does
            all         // allocations on any thread (the rest is still counted on the calling thread only)
        };

        // Starts counting from zero.
        explicit AudioThreadWatch (Threads threads = Threads::calling) noexcept;
        ~AudioThreadWatch();

        AudioThreadWatch (const AudioThreadWatch&) = delete;
        AudioThreadWatch& operator= (const AudioThreadWatch&) = delete;

        long getAllocations() const noexcept;
        long getFrees() const noexcept;
        long getLockWaits() const noexcept;
        long getSpinLocksTaken() const noexcept;
        long getSpinWaits() const noexcept;

        // -1 where the kernel offers no way to count them (see isCountingSystemCalls).
        long getSystemCalls() const noexcept;

        // Counting stops until resume() (the watcher's own bookkeeping between blocks).
        void pause() noexcept;
        void resume() noexcept;

        // Whether the wrappers are in place and counting: an allocation, a free, a lock
        // wait, a spin lock and a spin wait made on purpose were all seen. A zero from a
        // watch proves nothing without this.
        static bool isCounting();

        // Whether system calls are counted: one made on purpose was seen.
        static bool isCountingSystemCalls();

    private:
        Threads threads;
        bool dispatching = false, ownsDispatch = false;
    };
}
