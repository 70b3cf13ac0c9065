#pragma once

#include "engine/effects/QVConvolutionVoicePool.h"

#include <memory>

struct QVInstrumentSnapshot;

// Makes every impulse response a compiled snapshot names ready to play, when the snapshot is
// published (and again for a new rate or block size), so that no convolution reads,
// resamples or cuts a response while it plays: a bus's response with a stream of its own, a
// group's with the pool of streams that the group convolutions' voices share. The pool has
// a stream for each convolution every player may hold at once, each with room for the
// largest group response; it is made again only when it no longer fits. Responses already
// made ready for the same rate and block size are left as they are (their tails go on).
//
// Message thread.
class QVConvolutionPreparer
{
public:
    void prepare (const QVInstrumentSnapshot& snapshot, double sampleRate, int blockSize, int numPlayers);

    // The pool of the last preparation; null when no group convolves.
    const std::shared_ptr<QVConvolutionVoicePool>& getPool() const noexcept  { return pool; }

private:
    std::shared_ptr<QVConvolutionVoicePool> pool;
};
