#pragma once

#include "QVAudioThreadWatch.h"

#include <benchmark/benchmark.h>

namespace qvbench
{
    // Shows what a watch counted on the thread that made it as the counters "allocations",
    // "frees", "lock_waits", "spin_locks", "spin_waits" and "system_calls" (the last left out
    // where the kernel offers no way to count them). Refuses to show zeros the program could
    // not have seen otherwise.
    inline void report (benchmark::State& state, qvwatch::AudioThreadWatch& watch)
    {
        // Read first: checking that the watch counts starts a watch of its own on this thread.
        const auto allocations = watch.getAllocations();
        const auto frees = watch.getFrees();
        const auto lockWaits = watch.getLockWaits();
        const auto spinLocks = watch.getSpinLocksTaken();
        const auto spinWaits = watch.getSpinWaits();
        const auto systemCalls = watch.getSystemCalls();
        watch.pause();

        static const bool counting = qvwatch::AudioThreadWatch::isCounting();

        if (! counting)
            state.SkipWithError ("allocations and lock waits are not being counted");

        state.counters["allocations"] = (double) allocations;
        state.counters["frees"] = (double) frees;
        state.counters["lock_waits"] = (double) lockWaits;
        state.counters["spin_locks"] = (double) spinLocks;
        state.counters["spin_waits"] = (double) spinWaits;

        if (systemCalls >= 0)
            state.counters["system_calls"] = (double) systemCalls;
    }
}
