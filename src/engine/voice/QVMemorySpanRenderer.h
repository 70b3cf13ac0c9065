#pragma once

#include <cstdint>

// Plays the plain stretches of a wave player's frames from audio in memory: runs of samples
// whose every read lies before the loop end, the crossfade and the sample end, so that per
// sample nothing is left but the interpolated read, the gains and the sum into the output.
//
// Positions are 32.32 fixed point (source frame in the upper half): one integer addition per
// sample and no rounding of its own, so a span reads the same frames and fractions as the
// player's double-precision position does sample by sample, for positions below 2^21
// frames. Every sample is computed with the same float operations in the same order as the
// player's per-sample path, so where a frame is cut into spans does not change a bit.
//
// Stateless: any thread may call it; it never allocates and takes no lock.
class QVMemorySpanRenderer
{
public:
    // A run of samples of one ramp segment. Its n-th sample (from 0) has k = firstK + n + 1
    // and plays with the step stepStart + stepIncrement × k and the channel gains likewise;
    // the group gain starts at groupGain and, when groupGainRamps, grows by
    // groupGainIncrement after each sample.
    struct Span
    {
        int length = 0, firstK = 0;
        float stepStart = 0.0f, stepIncrement = 0.0f;
        float leftStart = 0.0f, leftIncrement = 0.0f, rightStart = 0.0f, rightIncrement = 0.0f;
        float groupGain = 1.0f, groupGainIncrement = 0.0f;
        bool groupGainRamps = false;
    };

    // A loop's crossfade region as the player blends it: frame i of the region, from
    // regionStart on, is its own value times the tail gain plus frame i + leadShift (the
    // lead-in before the loop start) times the lead gain, with t = (i - regionStart) / length:
    // 1 - t and t when linear, else their square roots (equal power).
    struct Crossfade
    {
        std::int64_t regionStart = 0, leadShift = 0;
        float length = 1.0f;
        bool linear = false;
    };

    static constexpr double fixedOne = 4294967296.0;

    // A position in frames in fixed point and back (positions from 0 below 2^31 frames).
    static std::uint64_t toFixed (double frames) noexcept        { return (std::uint64_t) (frames * fixedOne); }
    static double toFrames (std::uint64_t position) noexcept     { return (double) position / fixedOne; }

    // How far one sample of that step moves the position, truncated to the fixed grid.
    static std::uint64_t stepToFixed (float step) noexcept
    {
        return (std::uint64_t) (std::int64_t) ((double) step * fixedOne);
    }

    // How many samples of the span, from its start at position, read only frames up to
    // lastFrame and end at a position whose frame is at most lastFrame, so that none of them
    // needs a wrap, a blend or an end: a plain sample at i reads i and i + 1. Exact for a
    // steady step; for a ramping one a lower bound (the span's larger end step for all).
    static int countPlainSamples (const Span& span, std::uint64_t position, std::int64_t lastFrame) noexcept;

    // Adds span.length samples, read from the two channels at position on, into the outputs
    // (which must not overlap the source) and returns the position after them. The caller
    // has checked with countPlainSamples that every read lies in the audio. groupGain is
    // where the group gain stands after the span on return.
    static std::uint64_t render (const float* left, const float* right, float* outLeft, float* outRight,
                                 const Span& span, std::uint64_t position, float& groupGain) noexcept;

    // As render, for frames that are likely not in the cache (a sample larger than the cache,
    // a streaming ring written long ago): while it plays, it asks for the cache lines of both
    // channels from `ahead` frames beyond the frame it reads on, a line at a time, so that
    // the next render's frames arrive while this one is computed. One burst of requests at
    // the end of a render instead waits for the memory as soon as it asks for more lines
    // than the core fetches at once. Prefetching never faults, so lines beyond the audio may
    // be asked for. Gives the same samples and position as render.
    static std::uint64_t renderPrefetching (const float* left, const float* right, float* outLeft, float* outRight,
                                            const Span& span, std::uint64_t position, float& groupGain,
                                            int ahead) noexcept;

    // Plays count spans one after another, as render and renderPrefetching (ahead > 0) play
    // each: the first from position on, each next from where the one before ended, its
    // samples right after the other's in the outputs. The spans lie stride bytes apart (a
    // caller's own records, each holding its span at the same place); each group gain starts
    // at its span's own. Between spans, and after the last, the position is carried as a
    // caller playing span by span carries it in a double of the absolute frame
    // (originFrame, where the source's frame 0 lies, plus the position's frame): exact below
    // 2^21 frames, rounded as that double rounds beyond. The caller has checked that every
    // read lies in the audio. Returns the position after the last span.
    static std::uint64_t renderSequence (const float* left, const float* right, float* outLeft, float* outRight,
                                         const Span* first, int count, std::size_t stride, std::uint64_t position,
                                         std::int64_t originFrame, int ahead) noexcept;

    // As render, for a span that starts inside the crossfade region and whose reads stay in
    // it: countPlainSamples with the region's last frame (at most the loop end) says how far.
    static std::uint64_t renderCrossfade (const float* left, const float* right, float* outLeft, float* outRight,
                                          const Span& span, std::uint64_t position, const Crossfade& crossfade,
                                          float& groupGain) noexcept;
};
