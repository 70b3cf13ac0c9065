#pragma once

// Counts every heap allocation of the benchmark program that includes this header (once:
// it replaces the global operator new). A benchmark reads the count around its timed loop
// to show that the code it measures allocates nothing.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace qvbench
{
    inline std::atomic<long long> allocationCount { 0 };

    // The allocations made between construction and report(), as the counter "allocations".
    struct AllocationWatch
    {
        long long start = allocationCount.load();

        void report (benchmark::State& state) const
        {
            state.counters["allocations"] = (double) (allocationCount.load() - start);
        }
    };
}

void* operator new (std::size_t size)
{
    qvbench::allocationCount.fetch_add (1, std::memory_order_relaxed);

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
