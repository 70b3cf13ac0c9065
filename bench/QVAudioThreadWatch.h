#pragma once

// Counts what the audio thread must never do: allocate from the heap, and wait for a lock
// another thread holds. A program that links this has its allocation entry points (malloc,
// calloc, realloc, aligned_alloc; under the address sanitizer, which owns those, operator new
// and delete instead) and pthread_mutex_lock wrapped once; the wrappers hand every call on to
// the real functions and cost one thread-local test on threads nobody watches.
namespace qvwatch
{
    class AudioThreadWatch
    {
    public:
        enum class Threads
        {
            calling,    // what the thread that made the watch does
            all         // what any thread does (a lock wait is still counted on the calling thread only)
        };

        // Starts counting from zero.
        explicit AudioThreadWatch (Threads threads = Threads::calling) noexcept;
        ~AudioThreadWatch();

        AudioThreadWatch (const AudioThreadWatch&) = delete;
        AudioThreadWatch& operator= (const AudioThreadWatch&) = delete;

        long getAllocations() const noexcept;
        long getLockWaits() const noexcept;

        // Counting stops until resume() (the watcher's own bookkeeping between blocks).
        void pause() noexcept;
        void resume() noexcept;

        // Whether the wrappers are in place and counting: one allocation and one lock wait made
        // on purpose were both seen. A zero from a watch proves nothing without this.
        static bool isCounting();

    private:
        Threads threads;
    };
}
