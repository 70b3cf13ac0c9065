#include "engine/voice/QVMemorySpanRenderer.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
 #include <immintrin.h>
 #define QV_WIDE_SPANS 1
#endif

namespace
{
    using Span = QVMemorySpanRenderer::Span;

    constexpr float fixedFraction = 1.0f / 4294967296.0f;

    // Written exactly as the player's per-sample path and the streaming path interpolate.
    inline float interpolate (float a, float b, float f) noexcept
    {
        return (1.0f - f) * a + f * b;
    }

    enum class GroupGain
    {
        unity,      // exactly 1 throughout: its multiplication changes nothing and is left out
        steady,
        ramping
    };

    // One sample, as the vector loop computes four; n is the sample's place in the span.
    template <bool stepRamps, GroupGain groupMode>
    inline void renderOne (const float* x0, const float* x1, float* outLeft, float* outRight, const Span& span,
                           int n, std::uint64_t& pos, std::uint64_t steadyIncrement, float& groupGain) noexcept
    {
        const auto k = (float) (span.firstK + n + 1);
        const auto i = (std::size_t) (pos >> 32);
        const auto f = (float) (std::uint32_t) pos * fixedFraction;
        auto left = interpolate (x0[i], x0[i + 1], f) * (span.leftStart + span.leftIncrement * k);
        auto right = interpolate (x1[i], x1[i + 1], f) * (span.rightStart + span.rightIncrement * k);

        if constexpr (groupMode != GroupGain::unity)
        {
            left *= groupGain;
            right *= groupGain;
        }

        if constexpr (groupMode == GroupGain::ramping)
            groupGain += span.groupGainIncrement;

        outLeft[n] += left;
        outRight[n] += right;

        if constexpr (stepRamps)
            pos += QVMemorySpanRenderer::stepToFixed (span.stepStart + span.stepIncrement * k);
        else
            pos += steadyIncrement;
    }

#if defined(__SSE2__)
    // The 32-bit unsigned lanes as floats, each rounded once as a scalar conversion rounds it:
    // both halves convert exactly and only their sum rounds.
    inline __m128 unsignedToFloat (__m128i u) noexcept
    {
        const auto high = _mm_cvtepi32_ps (_mm_srli_epi32 (u, 16));
        const auto low = _mm_cvtepi32_ps (_mm_and_si128 (u, _mm_set1_epi32 (0xffff)));
        return _mm_add_ps (_mm_mul_ps (high, _mm_set1_ps (65536.0f)), low);
    }

    // Frames i and i + 1 of both channels as one vector: left i, left i + 1, right i, right i + 1.
    inline __m128 loadPairsAt (const float* x0, const float* x1, std::size_t i) noexcept
    {
        const auto left = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (x0 + i));
        return _mm_loadh_pi (left, reinterpret_cast<const __m64*> (x1 + i));
    }

    inline __m128 loadPairs (const float* x0, const float* x1, std::uint64_t pos) noexcept
    {
        return loadPairsAt (x0, x1, (std::size_t) (pos >> 32));
    }

    // The positions of four samples whose step ramps, each step computed as renderOne
    // computes it, and pos past them.
    inline void advanceRamping (__m128 stepStart, __m128 stepIncrement, __m128 k, std::uint64_t& pos, std::uint64_t& p0,
                                std::uint64_t& p1, std::uint64_t& p2, std::uint64_t& p3) noexcept
    {
        alignas (16) float steps[4];
        _mm_store_ps (steps, _mm_add_ps (stepStart, _mm_mul_ps (stepIncrement, k)));
        p0 = pos;
        p1 = p0 + QVMemorySpanRenderer::stepToFixed (steps[0]);
        p2 = p1 + QVMemorySpanRenderer::stepToFixed (steps[1]);
        p3 = p2 + QVMemorySpanRenderer::stepToFixed (steps[2]);
        pos = p3 + QVMemorySpanRenderer::stepToFixed (steps[3]);
    }

    // The fractions of four positions (their lower halves), as 32-bit lanes.
    inline __m128i fractionBitsOf (std::uint64_t p0, std::uint64_t p1, std::uint64_t p2, std::uint64_t p3) noexcept
    {
        return _mm_set_epi32 ((int) (std::uint32_t) p3, (int) (std::uint32_t) p2, (int) (std::uint32_t) p1,
                              (int) (std::uint32_t) p0);
    }

    // The last steps of four samples, the same in every kernel: the interpolated frames
    // times their channel gains, times the group gain (which grows one addition at a time,
    // as sample by sample), added into the outputs.
    template <GroupGain groupMode>
    inline void addFour (__m128 left, __m128 right, __m128 leftGain, __m128 rightGain, const Span& span,
                         float& groupGain, float* outLeft, float* outRight) noexcept
    {
        left = _mm_mul_ps (left, leftGain);
        right = _mm_mul_ps (right, rightGain);

        if constexpr (groupMode == GroupGain::steady)
        {
            const auto gain = _mm_set1_ps (groupGain);
            left = _mm_mul_ps (left, gain);
            right = _mm_mul_ps (right, gain);
        }
        else if constexpr (groupMode == GroupGain::ramping)
        {
            const auto g0 = groupGain;
            const auto g1 = g0 + span.groupGainIncrement;
            const auto g2 = g1 + span.groupGainIncrement;
            const auto g3 = g2 + span.groupGainIncrement;
            groupGain = g3 + span.groupGainIncrement;
            const auto gain = _mm_set_ps (g3, g2, g1, g0);
            left = _mm_mul_ps (left, gain);
            right = _mm_mul_ps (right, gain);
        }

        _mm_storeu_ps (outLeft, _mm_add_ps (_mm_loadu_ps (outLeft), left));
        _mm_storeu_ps (outRight, _mm_add_ps (_mm_loadu_ps (outRight), right));
    }
#endif

    //==============================================================================
    // The crossfade's blend of one frame, written as the player's and the sound's own
    // crossfaded reads write it.
    inline float blendFrame (const float* data, std::int64_t frame, const QVMemorySpanRenderer::Crossfade& fade) noexcept
    {
        const auto t = (float) (frame - fade.regionStart) / fade.length;
        const auto tailGain = fade.linear ? 1.0f - t : std::sqrt (std::clamp (1.0f - t, 0.0f, 1.0f));
        const auto leadGain = fade.linear ? t : std::sqrt (std::clamp (t, 0.0f, 1.0f));
        return data[frame] * tailGain + data[frame + fade.leadShift] * leadGain;
    }

    template <GroupGain groupMode>
    inline void renderOneCrossfading (const float* x0, const float* x1, float* outLeft, float* outRight, const Span& span,
                                      int n, std::uint64_t& pos, const QVMemorySpanRenderer::Crossfade& fade,
                                      float& groupGain) noexcept
    {
        const auto k = (float) (span.firstK + n + 1);
        const auto i = (std::int64_t) (pos >> 32);
        const auto f = (float) (std::uint32_t) pos * fixedFraction;
        auto left = interpolate (blendFrame (x0, i, fade), blendFrame (x0, i + 1, fade), f)
                    * (span.leftStart + span.leftIncrement * k);
        auto right = interpolate (blendFrame (x1, i, fade), blendFrame (x1, i + 1, fade), f)
                     * (span.rightStart + span.rightIncrement * k);

        if constexpr (groupMode != GroupGain::unity)
        {
            left *= groupGain;
            right *= groupGain;
        }

        if constexpr (groupMode == GroupGain::ramping)
            groupGain += span.groupGainIncrement;

        outLeft[n] += left;
        outRight[n] += right;
        pos += QVMemorySpanRenderer::stepToFixed (span.stepStart + span.stepIncrement * k);
    }

    template <GroupGain groupMode>
    std::uint64_t renderCrossfadeSpan (const float* x0, const float* x1, float* outLeft, float* outRight, const Span& spanToPlay,
                                       std::uint64_t pos, const QVMemorySpanRenderer::Crossfade& fadeToPlay,
                                       float& groupGainAfter) noexcept
    {
        const auto span = spanToPlay;
        const auto fade = fadeToPlay;
        auto groupGain = span.groupGain;
        auto n = 0;

#if defined(__SSE2__)
        // Four samples at a time as in renderSpan, each frame pair also read at the lead-in
        // and blended with the gains of its place in the region.
        const auto one = _mm_set1_ps (1.0f);
        const auto zero = _mm_setzero_ps();
        const auto fraction = _mm_set1_ps (fixedFraction);
        const auto regionLength = _mm_set1_ps (fade.length);
        const auto leftStart = _mm_set1_ps (span.leftStart), leftIncrement = _mm_set1_ps (span.leftIncrement);
        const auto rightStart = _mm_set1_ps (span.rightStart), rightIncrement = _mm_set1_ps (span.rightIncrement);
        const auto stepStart = _mm_set1_ps (span.stepStart), stepIncrement = _mm_set1_ps (span.stepIncrement);
        const auto four = _mm_set1_ps (4.0f);
        auto k = _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (span.firstK + 1), _mm_set_epi32 (3, 2, 1, 0)));

        const auto gainsAt = [&] (__m128 t, __m128& tail, __m128& lead) noexcept
        {
            if (fade.linear)
            {
                tail = _mm_sub_ps (one, t);
                lead = t;
            }
            else
            {
                tail = _mm_sqrt_ps (_mm_min_ps (_mm_max_ps (_mm_sub_ps (one, t), zero), one));
                lead = _mm_sqrt_ps (_mm_min_ps (_mm_max_ps (t, zero), one));
            }
        };

        for (; n + 4 <= span.length; n += 4)
        {
            std::uint64_t p0, p1, p2, p3;
            advanceRamping (stepStart, stepIncrement, k, pos, p0, p1, p2, p3);

            auto a = loadPairs (x0, x1, p0);
            auto b = loadPairs (x0, x1, p1);
            auto c = loadPairs (x0, x1, p2);
            auto d = loadPairs (x0, x1, p3);
            _MM_TRANSPOSE4_PS (a, b, c, d);     // the loop's tail: left i, left i + 1, right i, right i + 1

            const auto lead = [&] (std::uint64_t p) noexcept
            {
                return loadPairsAt (x0, x1, (std::size_t) ((std::int64_t) (p >> 32) + fade.leadShift));
            };

            auto e = lead (p0);
            auto g = lead (p1);
            auto h = lead (p2);
            auto m = lead (p3);
            _MM_TRANSPOSE4_PS (e, g, h, m);     // the lead-in: the same four rows

            // The frames' places in the region and their gains.
            const auto offsets = _mm_set_epi32 ((int) ((std::int64_t) (p3 >> 32) - fade.regionStart),
                                                (int) ((std::int64_t) (p2 >> 32) - fade.regionStart),
                                                (int) ((std::int64_t) (p1 >> 32) - fade.regionStart),
                                                (int) ((std::int64_t) (p0 >> 32) - fade.regionStart));
            __m128 tail0, lead0, tail1, lead1;
            gainsAt (_mm_div_ps (_mm_cvtepi32_ps (offsets), regionLength), tail0, lead0);
            gainsAt (_mm_div_ps (_mm_cvtepi32_ps (_mm_add_epi32 (offsets, _mm_set1_epi32 (1))), regionLength), tail1, lead1);

            const auto left0 = _mm_add_ps (_mm_mul_ps (a, tail0), _mm_mul_ps (e, lead0));
            const auto left1 = _mm_add_ps (_mm_mul_ps (b, tail1), _mm_mul_ps (g, lead1));
            const auto right0 = _mm_add_ps (_mm_mul_ps (c, tail0), _mm_mul_ps (h, lead0));
            const auto right1 = _mm_add_ps (_mm_mul_ps (d, tail1), _mm_mul_ps (m, lead1));

            const auto f = _mm_mul_ps (unsignedToFloat (fractionBitsOf (p0, p1, p2, p3)), fraction);
            const auto w = _mm_sub_ps (one, f);
            addFour<groupMode> (_mm_add_ps (_mm_mul_ps (w, left0), _mm_mul_ps (f, left1)),
                                _mm_add_ps (_mm_mul_ps (w, right0), _mm_mul_ps (f, right1)),
                                _mm_add_ps (leftStart, _mm_mul_ps (leftIncrement, k)),
                                _mm_add_ps (rightStart, _mm_mul_ps (rightIncrement, k)),
                                span, groupGain, outLeft + n, outRight + n);
            k = _mm_add_ps (k, four);
        }
#endif

        for (; n < span.length; ++n)
            renderOneCrossfading<groupMode> (x0, x1, outLeft, outRight, span, n, pos, fade, groupGain);

        groupGainAfter = groupGain;
        return pos;
    }

    // Asks for the cache lines of both channels up to `upTo`, from `next` on, one line apart.
    inline void prefetchUpTo (const float* x0, const float* x1, std::size_t& next, std::size_t upTo) noexcept
    {
        constexpr std::size_t floatsPerLine = 64 / sizeof (float);

        for (; next <= upTo; next += floatsPerLine)
        {
            __builtin_prefetch (x0 + next);
            __builtin_prefetch (x1 + next);
        }
    }

#if QV_WIDE_SPANS
    // Whether the processor has 256-bit vectors with integer operations. Decided once, as the
    // program loads, so that the audio thread never initialises anything.
    const bool wideSpans = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();

    // The steady-step samples of a span eight at a time, where the processor has 256-bit
    // vectors: each lane does the float operations of renderOne in its order (no fused
    // multiply-add), so the samples are the same to the bit as four or one at a time.
    // Plays whole groups of eight from sample 0 and returns how many; pos moves past them.
    template <GroupGain groupMode, bool prefetching>
    [[gnu::target ("avx2"), gnu::always_inline]] inline int playSteadyWide (const float* x0, const float* x1, float* outLeft,
                                                                          float* outRight, const Span& span, std::uint64_t& position,
                                                                          std::uint64_t steadyIncrement, float groupGain,
                                                                          std::size_t& prefetchedUpTo, int ahead) noexcept
    {
        static_assert (groupMode != GroupGain::ramping);
        // Locals: written through the references, they would be stored at every step.
        auto pos = position;
        auto nextPrefetch = prefetchedUpTo;
        const auto eights = span.length & ~7;
        const auto one = _mm256_set1_ps (1.0f);
        const auto fraction = _mm256_set1_ps (fixedFraction);
        const auto leftStart = _mm256_set1_ps (span.leftStart), leftIncrement = _mm256_set1_ps (span.leftIncrement);
        const auto rightStart = _mm256_set1_ps (span.rightStart), rightIncrement = _mm256_set1_ps (span.rightIncrement);
        const auto steadyGroupGain = _mm256_set1_ps (groupGain);
        const auto eight = _mm256_set1_ps (8.0f);
        const auto lowMask = _mm256_set1_epi32 (0xffff);
        const auto highScale = _mm256_set1_ps (65536.0f);
        auto k = _mm256_cvtepi32_ps (_mm256_add_epi32 (_mm256_set1_epi32 (span.firstK + 1), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)));
        auto n = 0;

        // The rest of eight samples, whichever way their frames were gathered: lows holds
        // their fractions' bits, the four vectors left i, left i + 1, right i, right i + 1.
        // (A lambda does not take its function's target: it names its own.)
        const auto addEight = [&] (__m256i lows, __m256 leftAt, __m256 leftNext, __m256 rightAt, __m256 rightNext)
                                  noexcept __attribute__ ((always_inline, target ("avx2")))
        {
            // As unsignedToFloat: both halves convert exactly and only their sum rounds.
            const auto high = _mm256_cvtepi32_ps (_mm256_srli_epi32 (lows, 16));
            const auto lowPart = _mm256_cvtepi32_ps (_mm256_and_si256 (lows, lowMask));
            const auto weight = _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (high, highScale), lowPart), fraction);
            const auto rest = _mm256_sub_ps (one, weight);

            auto left = _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (rest, leftAt), _mm256_mul_ps (weight, leftNext)),
                                       _mm256_add_ps (leftStart, _mm256_mul_ps (leftIncrement, k)));
            auto right = _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (rest, rightAt), _mm256_mul_ps (weight, rightNext)),
                                        _mm256_add_ps (rightStart, _mm256_mul_ps (rightIncrement, k)));

            if constexpr (groupMode == GroupGain::steady)
            {
                left = _mm256_mul_ps (left, steadyGroupGain);
                right = _mm256_mul_ps (right, steadyGroupGain);
            }

            _mm256_storeu_ps (outLeft + n, _mm256_add_ps (_mm256_loadu_ps (outLeft + n), left));
            _mm256_storeu_ps (outRight + n, _mm256_add_ps (_mm256_loadu_ps (outRight + n), right));
            k = _mm256_add_ps (k, eight);
        };

        // A step of at most one frame: eight samples read at most the nine frames from the
        // first one's frame on, so both channels' nine frames are loaded whole and each
        // sample's pair picked from them by its frame's distance from the first loaded (0 to
        // 7), instead of eight loads of pairs and their transposition. Every frame loaded is
        // one the span reads: near its end the nine frames are taken back to end with its
        // last read (the eight samples' pairs still lie among them), which needs a span that
        // reads nine frames at least; one that reads fewer gathers its pairs below.
        const auto firstRead = pos >> 32;
        const auto lastRead = ((pos + (std::uint64_t) (span.length - 1) * steadyIncrement) >> 32) + 1;

        if (steadyIncrement <= ((std::uint64_t) 1 << 32) && eights > 0 && lastRead >= firstRead + 8)
        {
            const auto lastLoad = lastRead - 8;
            const auto step = (long long) steadyIncrement;

            // The 64-bit positions of samples 0, 1, 4 and 5, and of 2, 3, 6 and 7: the lower
            // and the upper halves of both, taken lane by lane, line up as samples 0 to 7.
            auto positionsA = _mm256_add_epi64 (_mm256_set1_epi64x ((long long) pos), _mm256_setr_epi64x (0, step, 4 * step, 5 * step));
            auto positionsB = _mm256_add_epi64 (_mm256_set1_epi64x ((long long) pos), _mm256_setr_epi64x (2 * step, 3 * step, 6 * step, 7 * step));
            const auto positionsIncrement = _mm256_set1_epi64x (8 * step);

            for (; n < eights; n += 8)
            {
                const auto i = std::min (pos >> 32, lastLoad);
                pos += 8 * steadyIncrement;

                if constexpr (prefetching)
                    prefetchUpTo (x0, x1, nextPrefetch, (std::size_t) (pos >> 32) + (std::size_t) ahead);

                const auto a = _mm256_castsi256_ps (positionsA), b = _mm256_castsi256_ps (positionsB);
                const auto lows = _mm256_castps_si256 (_mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
                const auto frames = _mm256_castps_si256 (_mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
                const auto offsets = _mm256_sub_epi32 (frames, _mm256_set1_epi32 ((int) i));
                positionsA = _mm256_add_epi64 (positionsA, positionsIncrement);
                positionsB = _mm256_add_epi64 (positionsB, positionsIncrement);

                addEight (lows,
                          _mm256_permutevar8x32_ps (_mm256_loadu_ps (x0 + i), offsets),
                          _mm256_permutevar8x32_ps (_mm256_loadu_ps (x0 + i + 1), offsets),
                          _mm256_permutevar8x32_ps (_mm256_loadu_ps (x1 + i), offsets),
                          _mm256_permutevar8x32_ps (_mm256_loadu_ps (x1 + i + 1), offsets));
            }

            position = pos;
            prefetchedUpTo = nextPrefetch;
            _mm256_zeroupper();
            return n;
        }

        // The fractions advance by a steady amount (modulo 2^32).
        const auto low = (std::uint32_t) steadyIncrement;
        auto lows = _mm256_add_epi32 (_mm256_set1_epi32 ((int) (std::uint32_t) pos),
                                      _mm256_setr_epi32 (0, (int) low, (int) (2u * low), (int) (3u * low), (int) (4u * low),
                                                         (int) (5u * low), (int) (6u * low), (int) (7u * low)));
        const auto lowsIncrement = _mm256_set1_epi32 ((int) (8u * low));

        for (; n < eights; n += 8)
        {
            std::uint64_t p[8];
            p[0] = pos;

            for (int i = 1; i < 8; ++i)
                p[i] = p[i - 1] + steadyIncrement;

            pos = p[7] + steadyIncrement;

            if constexpr (prefetching)
                prefetchUpTo (x0, x1, nextPrefetch, (std::size_t) (pos >> 32) + (std::size_t) ahead);

            auto a = loadPairs (x0, x1, p[0]);
            auto b = loadPairs (x0, x1, p[1]);
            auto c = loadPairs (x0, x1, p[2]);
            auto d = loadPairs (x0, x1, p[3]);
            _MM_TRANSPOSE4_PS (a, b, c, d);
            auto e = loadPairs (x0, x1, p[4]);
            auto f = loadPairs (x0, x1, p[5]);
            auto g = loadPairs (x0, x1, p[6]);
            auto h = loadPairs (x0, x1, p[7]);
            _MM_TRANSPOSE4_PS (e, f, g, h);

            // Left i, left i + 1, right i, right i + 1 of the eight samples.
            addEight (lows,
                      _mm256_insertf128_ps (_mm256_castps128_ps256 (a), e, 1),
                      _mm256_insertf128_ps (_mm256_castps128_ps256 (b), f, 1),
                      _mm256_insertf128_ps (_mm256_castps128_ps256 (c), g, 1),
                      _mm256_insertf128_ps (_mm256_castps128_ps256 (d), h, 1));
            lows = _mm256_add_epi32 (lows, lowsIncrement);
        }

        position = pos;
        prefetchedUpTo = nextPrefetch;

        // Leaves the upper halves clean for the code after it, which uses 128-bit vectors.
        _mm256_zeroupper();
        return n;
    }

    template <GroupGain groupMode, bool prefetching>
    [[gnu::target ("avx2")]] int renderSteadyWide (const float* x0, const float* x1, float* outLeft, float* outRight,
                                                   const Span& span, std::uint64_t& position, std::uint64_t steadyIncrement,
                                                   float groupGain, std::size_t& prefetchedUpTo, int ahead) noexcept
    {
        return playSteadyWide<groupMode, prefetching> (x0, x1, outLeft, outRight, span, position, steadyIncrement, groupGain,
                                                       prefetchedUpTo, ahead);
    }
#endif

    // ahead > 0: the span asks for the frames that far beyond those it reads (prefetching).
    template <bool stepRamps, GroupGain groupMode, bool prefetching>
    std::uint64_t renderSpan (const float* x0, const float* x1, float* outLeft, float* outRight, const Span& spanToPlay,
                              std::uint64_t pos, float& groupGainAfter, int ahead) noexcept
    {
        // Copies: the outputs' stores could otherwise alias them, and every sample would load
        // the span's fields and the group gain again.
        const auto span = spanToPlay;
        auto groupGain = groupGainAfter;
        const auto steadyIncrement = stepRamps ? 0 : QVMemorySpanRenderer::stepToFixed (span.stepStart);
        auto n = 0;
        [[maybe_unused]] auto nextPrefetch = (std::size_t) (pos >> 32) + (std::size_t) ahead;

#if QV_WIDE_SPANS
        if constexpr (! stepRamps && groupMode != GroupGain::ramping)
            if (wideSpans)
                n = renderSteadyWide<groupMode, prefetching> (x0, x1, outLeft, outRight, span, pos, steadyIncrement, groupGain,
                                                              nextPrefetch, ahead);
#endif

#if defined(__SSE2__)
        // Four samples at a time: the four positions' frame pairs are loaded, turned into
        // one vector per channel and frame, and interpolated, scaled and summed together.
        // Each lane does the float operations of renderOne in its order.
        const auto one = _mm_set1_ps (1.0f);
        const auto fraction = _mm_set1_ps (fixedFraction);
        const auto leftStart = _mm_set1_ps (span.leftStart), leftIncrement = _mm_set1_ps (span.leftIncrement);
        const auto rightStart = _mm_set1_ps (span.rightStart), rightIncrement = _mm_set1_ps (span.rightIncrement);
        const auto stepStart = _mm_set1_ps (span.stepStart), stepIncrement = _mm_set1_ps (span.stepIncrement);
        const auto four = _mm_set1_ps (4.0f);
        auto k = _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (span.firstK + 1 + n), _mm_set_epi32 (3, 2, 1, 0)));

        // With a steady step the fractions advance by a steady amount (modulo 2^32).
        const auto lowIncrement = (std::uint32_t) steadyIncrement;
        auto lows = _mm_add_epi32 (_mm_set1_epi32 ((int) (std::uint32_t) pos),
                                   _mm_set_epi32 ((int) (3u * lowIncrement), (int) (2u * lowIncrement), (int) lowIncrement, 0));
        const auto lowsIncrement = _mm_set1_epi32 ((int) (4u * lowIncrement));
        const auto fours = span.length & ~3;

        for (; n < fours; n += 4)
        {
            std::uint64_t p0, p1, p2, p3;
            __m128i fractionBits;

            if constexpr (stepRamps)
            {
                advanceRamping (stepStart, stepIncrement, k, pos, p0, p1, p2, p3);
                fractionBits = fractionBitsOf (p0, p1, p2, p3);
            }
            else
            {
                p0 = pos;
                p1 = p0 + steadyIncrement;
                p2 = p1 + steadyIncrement;
                p3 = p2 + steadyIncrement;
                pos = p3 + steadyIncrement;
                fractionBits = lows;
                lows = _mm_add_epi32 (lows, lowsIncrement);
            }

            // A line holds sixteen frames: at steps up to four a line is asked for at most
            // once per four samples, and mostly the check finds nothing to ask for; faster
            // steps ask for several lines at a time.
            if constexpr (prefetching)
                prefetchUpTo (x0, x1, nextPrefetch, (std::size_t) (pos >> 32) + (std::size_t) ahead);

            auto a = loadPairs (x0, x1, p0);
            auto b = loadPairs (x0, x1, p1);
            auto c = loadPairs (x0, x1, p2);
            auto d = loadPairs (x0, x1, p3);
            _MM_TRANSPOSE4_PS (a, b, c, d);     // a: left i, b: left i + 1, c: right i, d: right i + 1

            const auto f = _mm_mul_ps (unsignedToFloat (fractionBits), fraction);
            const auto g = _mm_sub_ps (one, f);
            addFour<groupMode> (_mm_add_ps (_mm_mul_ps (g, a), _mm_mul_ps (f, b)),
                                _mm_add_ps (_mm_mul_ps (g, c), _mm_mul_ps (f, d)),
                                _mm_add_ps (leftStart, _mm_mul_ps (leftIncrement, k)),
                                _mm_add_ps (rightStart, _mm_mul_ps (rightIncrement, k)),
                                span, groupGain, outLeft + n, outRight + n);
            k = _mm_add_ps (k, four);
        }
#endif

        for (; n < span.length; ++n)
            renderOne<stepRamps, groupMode> (x0, x1, outLeft, outRight, span, n, pos, steadyIncrement, groupGain);

        if constexpr (prefetching)
            prefetchUpTo (x0, x1, nextPrefetch, (std::size_t) (pos >> 32) + (std::size_t) ahead);

        groupGainAfter = groupGain;
        return pos;
    }

    template <bool stepRamps, bool prefetching>
    std::uint64_t renderByGroupGain (const float* x0, const float* x1, float* outLeft, float* outRight, const Span& span,
                                     std::uint64_t pos, float& groupGain, int ahead) noexcept
    {
        if (span.groupGainRamps)
            return renderSpan<stepRamps, GroupGain::ramping, prefetching> (x0, x1, outLeft, outRight, span, pos, groupGain, ahead);

        if (groupGain == 1.0f)
            return renderSpan<stepRamps, GroupGain::unity, prefetching> (x0, x1, outLeft, outRight, span, pos, groupGain, ahead);

        return renderSpan<stepRamps, GroupGain::steady, prefetching> (x0, x1, outLeft, outRight, span, pos, groupGain, ahead);
    }

    template <bool prefetching>
    std::uint64_t renderPlain (const float* left, const float* right, float* outLeft, float* outRight,
                               const Span& span, std::uint64_t position, float& groupGain, int ahead) noexcept
    {
        groupGain = span.groupGain;

        if (span.length <= 0)
            return position;

        if (span.stepIncrement != 0.0f)
            return renderByGroupGain<true, prefetching> (left, right, outLeft, outRight, span, position, groupGain, ahead);

        return renderByGroupGain<false, prefetching> (left, right, outLeft, outRight, span, position, groupGain, ahead);
    }

    //==============================================================================
    const Span& spanAt (const Span* first, std::size_t stride, int index) noexcept
    {
        return *reinterpret_cast<const Span*> (reinterpret_cast<const char*> (first) + stride * (std::size_t) index);
    }

    // The position as a caller that plays span by span carries it between spans: as a double
    // of the absolute frame (originFrame plus the position's own), from which the frame is
    // taken again and the fraction turned back into fixed point. Below 2^21 frames the
    // double holds the position exactly and nothing changes; beyond, it rounds.
    inline std::uint64_t throughDouble (std::uint64_t position, std::int64_t originFrame) noexcept
    {
        const auto frame = originFrame + (std::int64_t) (position >> 32);

        if (frame < ((std::int64_t) 1 << 21))
            return position;

        const auto frames = (double) frame + QVMemorySpanRenderer::toFrames (position & 0xffffffffu);
        const auto whole = (std::int64_t) frames;
        return ((std::uint64_t) (whole - originFrame) << 32) + QVMemorySpanRenderer::toFixed (frames - (double) whole);
    }

    template <bool prefetching>
    std::uint64_t renderSpans (const float* x0, const float* x1, float* outLeft, float* outRight, const Span* first, int count,
                               std::size_t stride, std::uint64_t position, std::int64_t originFrame, int ahead) noexcept
    {
        for (int s = 0; s < count; ++s)
        {
            const auto& span = spanAt (first, stride, s);
            float groupGain;
            position = throughDouble (renderPlain<prefetching> (x0, x1, outLeft, outRight, span, position, groupGain, ahead),
                                      originFrame);
            outLeft += std::max (0, span.length);
            outRight += std::max (0, span.length);
        }

        return position;
    }

#if QV_WIDE_SPANS
    // As renderSpans, where the processor has 256-bit vectors: each span's eight-sample
    // groups play inline, with nothing set up for a span but its own values, and only the
    // rest of a span (or one whose step or group gain ramps) goes through renderPlain.
    template <bool prefetching>
    [[gnu::target ("avx2")]] std::uint64_t renderSpansWide (const float* x0, const float* x1, float* outLeft, float* outRight,
                                                           const Span* first, int count, std::size_t stride,
                                                           std::uint64_t position, std::int64_t originFrame, int ahead) noexcept
    {
        auto nextPrefetch = (std::size_t) (position >> 32) + (std::size_t) ahead;

        for (int s = 0; s < count; ++s)
        {
            const auto& span = spanAt (first, stride, s);
            auto pos = position;
            auto n = 0;

            if (span.stepIncrement == 0.0f && ! span.groupGainRamps && span.length >= 8)
            {
                const auto steadyIncrement = QVMemorySpanRenderer::stepToFixed (span.stepStart);

                n = span.groupGain == 1.0f
                      ? playSteadyWide<GroupGain::unity, prefetching> (x0, x1, outLeft, outRight, span, pos, steadyIncrement,
                                                                       span.groupGain, nextPrefetch, ahead)
                      : playSteadyWide<GroupGain::steady, prefetching> (x0, x1, outLeft, outRight, span, pos, steadyIncrement,
                                                                        span.groupGain, nextPrefetch, ahead);
            }

            if (n < span.length)
            {
                auto rest = span;
                rest.length -= n;
                rest.firstK += n;
                float groupGain;
                pos = renderPlain<prefetching> (x0, x1, outLeft + n, outRight + n, rest, pos, groupGain, ahead);
            }

            position = throughDouble (pos, originFrame);
            outLeft += std::max (0, span.length);
            outRight += std::max (0, span.length);
        }

        return position;
    }
#endif
}

int QVMemorySpanRenderer::countPlainSamples (const Span& span, std::uint64_t position, std::int64_t lastFrame) noexcept
{
    if (span.length <= 0 || lastFrame < 1 || lastFrame >= ((std::int64_t) 1 << 31))
        return 0;

    // Sample n reads frames i and i + 1 of its position p: i < lastFrame. Its end position
    // p + step must still lie in frame lastFrame at most.
    const auto readLimit = (std::uint64_t) lastFrame << 32;
    const auto endLimit = ((std::uint64_t) (lastFrame + 1) << 32) - 1;

    if (position >= readLimit)
        return 0;

    const auto firstStep = stepToFixed (span.stepStart + span.stepIncrement * (float) (span.firstK + 1));
    const auto lastStep = stepToFixed (span.stepStart + span.stepIncrement * (float) (span.firstK + span.length));
    const auto step = std::max (firstStep, lastStep);

    if (step == 0)
        return span.length;

    // Mostly the boundary lies beyond the whole span: no division then.
    const auto length = (std::uint64_t) span.length;

    if (length <= ((std::uint64_t) 1 << 20) && step <= ((std::uint64_t) 1 << 42)
        && position + (length - 1) * step < readLimit && position + length * step <= endLimit)
        return span.length;

    // Starts p + n × step below readLimit, ends p + (n + 1) × step at most endLimit.
    const auto reads = (readLimit - 1 - position) / step + 1;
    const auto ends = (endLimit - position) / step;
    return (int) std::min ({ (std::uint64_t) span.length, reads, ends });
}

std::uint64_t QVMemorySpanRenderer::render (const float* left, const float* right, float* outLeft, float* outRight,
                                            const Span& span, std::uint64_t position, float& groupGain) noexcept
{
    return renderPlain<false> (left, right, outLeft, outRight, span, position, groupGain, 0);
}

std::uint64_t QVMemorySpanRenderer::renderPrefetching (const float* left, const float* right, float* outLeft, float* outRight,
                                                       const Span& span, std::uint64_t position, float& groupGain,
                                                       int ahead) noexcept
{
    if (ahead < 1)
        return render (left, right, outLeft, outRight, span, position, groupGain);

    return renderPlain<true> (left, right, outLeft, outRight, span, position, groupGain, ahead);
}

std::uint64_t QVMemorySpanRenderer::renderCrossfade (const float* left, const float* right, float* outLeft, float* outRight,
                                                     const Span& span, std::uint64_t position, const Crossfade& crossfade,
                                                     float& groupGain) noexcept
{
    groupGain = span.groupGain;

    if (span.length <= 0)
        return position;

    if (span.groupGainRamps)
        return renderCrossfadeSpan<GroupGain::ramping> (left, right, outLeft, outRight, span, position, crossfade, groupGain);

    if (groupGain == 1.0f)
        return renderCrossfadeSpan<GroupGain::unity> (left, right, outLeft, outRight, span, position, crossfade, groupGain);

    return renderCrossfadeSpan<GroupGain::steady> (left, right, outLeft, outRight, span, position, crossfade, groupGain);
}

std::uint64_t QVMemorySpanRenderer::renderSequence (const float* left, const float* right, float* outLeft, float* outRight,
                                                    const Span* first, int count, std::size_t stride, std::uint64_t position,
                                                    std::int64_t originFrame, int ahead) noexcept
{
#if QV_WIDE_SPANS
    if (wideSpans)
        return ahead < 1 ? renderSpansWide<false> (left, right, outLeft, outRight, first, count, stride, position, originFrame, 0)
                         : renderSpansWide<true> (left, right, outLeft, outRight, first, count, stride, position, originFrame, ahead);
#endif

    return ahead < 1 ? renderSpans<false> (left, right, outLeft, outRight, first, count, stride, position, originFrame, 0)
                     : renderSpans<true> (left, right, outLeft, outRight, first, count, stride, position, originFrame, ahead);
}
