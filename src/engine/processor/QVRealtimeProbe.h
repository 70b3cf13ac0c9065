#pragma once

// Where a thread spins waiting for another, the program reports it here. In the program each
// report is a call that returns at once; a checker linked into a test or a benchmark (the
// audio-thread watch) puts its own counting in its place, so that a thread that must never
// wait (the audio thread) is seen doing it.
namespace QVRealtimeProbe
{
    // A loop that waits for another thread by spinning went round without what it waits for.
    void spinWaited() noexcept;
}
