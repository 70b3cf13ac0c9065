#pragma once

#include "QVAudioThreadWatch.h"

#include <benchmark/benchmark.h>

namespace qvbench
{
    // Shows what a watch counted as the counters "allocations" and "lock_waits". Refuses to
    // show zeros the program could not have seen otherwise.
    inline void report (benchmark::State& state, qvwatch::AudioThreadWatch& watch)
    {
        const auto allocations = watch.getAllocations();
        const auto lockWaits = watch.getLockWaits();
        watch.pause();

        static const bool counting = qvwatch::AudioThreadWatch::isCounting();

        if (! counting)
            state.SkipWithError ("allocations and lock waits are not being counted");

        state.counters["allocations"] = (double) allocations;
        state.counters["lock_waits"] = (double) lockWaits;
    }
}
