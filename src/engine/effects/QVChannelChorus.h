#pragma once

#include <stk/Chorus.h>

// STK's chorus works out both of its delay lines on every tick and hands back one of them; a
// chorus that feeds a single channel needs only that channel's line and its sweep. This one
// runs one line over a run of samples with the same arithmetic, in the same order, as a tick,
// so that what it writes is exactly the chorus's own output for that line. The line's state
// is read once before the run and written back after it, so ticks and runs can follow one
// another. The other line and its sweep stand still meanwhile. Audio thread only.
class QVChannelChorus : public stk::Chorus
{
public:
    using stk::Chorus::Chorus;

    // Replaces each sample with output `line` (0 or 1) of the chorus for it, as
    // tick (sample, line) would one sample at a time.
    void processLine (float* samples, int numSamples, unsigned int line) noexcept;

    // Starts both modulating sines at the start of their cycles again; clearing the chorus
    // empties its lines but lets the sines run on.
    void restartModulation() noexcept
    {
        mods_[0].reset();
        mods_[1].reset();
    }

private:
    template <bool secondLine>
    void runLine (float* samples, int numSamples) noexcept;
};
