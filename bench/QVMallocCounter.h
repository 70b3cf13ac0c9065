#pragma once

// Counts every malloc, calloc and realloc of the benchmark program that includes this header
// (once: it replaces the C library's entry points), on every thread, while counting is on.
// operator new and JUCE's HeapBlock both end up here, so a zero means nothing was allocated
// at all, by the code measured or by a thread it woke.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <memory>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void __libc_free (void*);
}

namespace qvbench
{
    inline std::atomic<bool> countingMallocs { false };
    inline std::atomic<long long> mallocCount { 0 };

    inline void countMalloc() noexcept
    {
        if (countingMallocs.load (std::memory_order_relaxed))
            mallocCount.fetch_add (1, std::memory_order_relaxed);
    }

    // Counts from construction to report(), which shows the count as "allocations".
    // Refuses to report a zero it could not have seen otherwise.
    struct MallocWatch
    {
        MallocWatch()
        {
            mallocCount = 0;
            countingMallocs = true;
            benchmark::DoNotOptimize (std::make_unique<char[]> (64).get());
            proven = mallocCount.load() > 0;
            mallocCount = 0;
        }

        ~MallocWatch()  { countingMallocs = false; }

        void report (benchmark::State& state)
        {
            countingMallocs = false;

            if (! proven)
                state.SkipWithError ("allocations are not being counted");

            state.counters["allocations"] = (double) mallocCount.load();
        }

        bool proven = false;
    };
}

extern "C"
{
    void* malloc (size_t size)                 { qvbench::countMalloc(); return __libc_malloc (size); }
    void* calloc (size_t count, size_t size)   { qvbench::countMalloc(); return __libc_calloc (count, size); }
    void* realloc (void* pointer, size_t size) { qvbench::countMalloc(); return __libc_realloc (pointer, size); }
    void free (void* pointer)                  { __libc_free (pointer); }
}
