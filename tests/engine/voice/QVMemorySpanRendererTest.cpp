#include "engine/voice/QVMemorySpanRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
    using Span = QVMemorySpanRenderer::Span;

    // Two different channels, so that a swapped channel or frame shows.
    struct Source
    {
        explicit Source (int frames) : left ((size_t) frames), right ((size_t) frames)
        {
            for (int i = 0; i < frames; ++i)
            {
                left[(size_t) i] = std::sin (0.0137f * (float) i) + 0.001f * (float) (i % 7);
                right[(size_t) i] = std::cos (0.0291f * (float) i) - 0.002f * (float) (i % 5);
            }
        }

        std::vector<float> left, right;
    };

    // The player's own sample-by-sample arithmetic: a double position, its integer frame and
    // the fraction left over, the step added after each sample.
    double renderSampleBySample (const Source& source, std::vector<float>& outLeft, std::vector<float>& outRight,
                                 const Span& span, double pos, float& groupGain)
    {
        groupGain = span.groupGain;

        for (int n = 0; n < span.length; ++n)
        {
            const auto k = (float) (span.firstK + n + 1);
            const auto i = (std::int64_t) pos;
            const auto f = (float) (pos - (double) i);
            const auto gainLeft = span.leftStart + span.leftIncrement * k;
            const auto gainRight = span.rightStart + span.rightIncrement * k;
            const auto a = source.left[(size_t) i], b = source.left[(size_t) i + 1];
            const auto c = source.right[(size_t) i], d = source.right[(size_t) i + 1];
            outLeft[(size_t) n] += ((1.0f - f) * a + f * b) * gainLeft * groupGain;
            outRight[(size_t) n] += ((1.0f - f) * c + f * d) * gainRight * groupGain;

            if (span.groupGainRamps)
                groupGain += span.groupGainIncrement;

            pos += (double) (span.stepStart + span.stepIncrement * k);
        }

        return pos;
    }
}

// Every sample of a span is what the sample-by-sample arithmetic gives, to the bit, whatever
// the step (steady, ramping, exactly 1, far above 1), the gains, the group gain (exactly 1,
// steady, ramping) and the length (whole groups of four samples or not), and whether or not
// the span asks for the frames ahead of it.
TEST (QVMemorySpanRendererTest, ASpanPlaysExactlyAsSampleBySample)
{
    struct Case
    {
        const char* name;
        Span span;
        double start;
    };

    // length, firstK, step start/increment, left start/increment, right start/increment,
    // group gain start/increment, whether the group gain ramps.
    const Case cases[] = {
        { "steady step, steady gains",       { 64, 0, 0.91875f, 0.0f, 0.31f, 0.0f, 0.27f, 0.0f, 1.0f, 0.0f, false }, 4410.0 },
        { "step exactly 1, whole frames",    { 64, 0, 1.0f, 0.0f, 0.5f, 0.0f, 0.25f, 0.0f, 1.0f, 0.0f, false }, 100.0 },
        { "step exactly 1 from a fraction",  { 23, 5, 1.0f, 0.0f, 0.5f, 0.001f, 0.25f, -0.002f, 1.0f, 0.0f, false }, 100.75 },
        { "step far above 1",                { 61, 3, 37.25f, 0.0f, 0.4f, 0.0f, 0.4f, 0.0f, 0.8f, 0.0f, false }, 17.5 },
        { "ramping step and gains",          { 64, 0, 0.91875f, 0.00013f, 0.0f, 0.0047f, 0.0f, 0.0031f, 1.0f, 0.0f, false }, 3000.125 },
        { "falling step, tail of three",     { 39, 25, 7.5f, -0.031f, 0.3f, 0.001f, 0.3f, -0.0002f, 0.7f, 0.0f, false }, 250.0 },
        { "ramping group gain",              { 61, 3, 0.91875f, 0.0f, 0.3f, 0.0f, 0.3f, 0.0f, 0.0f, 1.0f / 64.0f, true }, 999.0 },
        { "everything ramps, one sample",    { 1, 63, 1.5f, 0.01f, 0.3f, 0.001f, 0.3f, 0.002f, 0.5f, 0.01f, true }, 12.0 },
        { "steady group gain, five samples", { 5, 0, 2.0f, 0.0f, 0.3f, 0.0f, 0.6f, 0.0f, 0.37f, 0.0f, false }, 8.25 },
    };

    const Source source (20000);

    for (const auto& c : cases)
    for (const auto ahead : { 0, 1, 258, 20000 })
    {
        SCOPED_TRACE (c.name);
        SCOPED_TRACE ("frames asked for ahead: " + std::to_string (ahead));
        const auto size = (size_t) c.span.length;
        // Outputs already holding other voices' sound, which a span adds to.
        std::vector<float> expectedLeft (size, 0.125f), expectedRight (size, -0.25f);
        auto actualLeft = expectedLeft, actualRight = expectedRight;

        float expectedGroupGain = 0.0f, actualGroupGain = 0.0f;
        const auto expectedEnd = renderSampleBySample (source, expectedLeft, expectedRight, c.span, c.start, expectedGroupGain);
        const auto actualEnd = ahead == 0
            ? QVMemorySpanRenderer::render (source.left.data(), source.right.data(), actualLeft.data(), actualRight.data(),
                                            c.span, QVMemorySpanRenderer::toFixed (c.start), actualGroupGain)
            : QVMemorySpanRenderer::renderPrefetching (source.left.data(), source.right.data(), actualLeft.data(),
                                                       actualRight.data(), c.span, QVMemorySpanRenderer::toFixed (c.start),
                                                       actualGroupGain, ahead);

        EXPECT_EQ (QVMemorySpanRenderer::toFrames (actualEnd), expectedEnd);
        EXPECT_EQ (actualGroupGain, expectedGroupGain);

        for (size_t n = 0; n < size; ++n)
        {
            ASSERT_EQ (actualLeft[n], expectedLeft[n]) << "left sample " << n;
            ASSERT_EQ (actualRight[n], expectedRight[n]) << "right sample " << n;
        }
    }
}

// Inside a loop's crossfade region every frame read is the blend of the loop's tail with
// the lead-in before the loop start, equal-power or linear, exactly as the player blends a
// frame sample by sample.
TEST (QVMemorySpanRendererTest, ACrossfadingSpanBlendsEveryFrameAsSampleBySample)
{
    struct Case
    {
        const char* name;
        Span span;
        double start;
        bool linear;
    };

    const Case cases[] = {
        { "equal power, steady",            { 64, 0, 0.91875f, 0.0f, 0.31f, 0.0f, 0.27f, 0.0f, 1.0f, 0.0f, false }, 5000.25, false },
        { "linear, steady",                 { 64, 0, 0.91875f, 0.0f, 0.31f, 0.0f, 0.27f, 0.0f, 1.0f, 0.0f, false }, 5000.25, true },
        { "step 1 from the region's start", { 61, 3, 1.0f, 0.0f, 0.5f, 0.001f, 0.25f, -0.002f, 0.6f, 0.0f, false }, 4000.0, false },
        { "step far above 1",               { 30, 0, 21.5f, 0.0f, 0.4f, 0.0f, 0.4f, 0.0f, 1.0f, 0.0f, false }, 4100.5, false },
        { "everything ramps",               { 45, 19, 1.3f, 0.002f, 0.1f, 0.003f, 0.2f, 0.001f, 0.0f, 0.015f, true }, 4900.75, true },
    };

    // Region 4000-5999 (the loop ends at 5999), its lead-in 2000-3999.
    const QVMemorySpanRenderer::Crossfade region { 4000, -2000, 2000.0f, false };
    const Source source (8000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fade = region;
        fade.linear = c.linear;

        const auto blend = [&] (const std::vector<float>& data, std::int64_t frame)
        {
            const auto t = (float) (frame - fade.regionStart) / fade.length;
            const auto tailGain = c.linear ? 1.0f - t : std::sqrt (std::min (1.0f, std::max (0.0f, 1.0f - t)));
            const auto leadGain = c.linear ? t : std::sqrt (std::min (1.0f, std::max (0.0f, t)));
            return data[(size_t) frame] * tailGain + data[(size_t) (frame + fade.leadShift)] * leadGain;
        };

        const auto size = (size_t) c.span.length;
        std::vector<float> expectedLeft (size, 0.125f), expectedRight (size, -0.25f);
        auto actualLeft = expectedLeft, actualRight = expectedRight;

        auto pos = c.start;
        auto groupGain = c.span.groupGain;

        for (size_t n = 0; n < size; ++n)
        {
            const auto k = (float) (c.span.firstK + (int) n + 1);
            const auto i = (std::int64_t) pos;
            const auto f = (float) (pos - (double) i);
            expectedLeft[n] += ((1.0f - f) * blend (source.left, i) + f * blend (source.left, i + 1))
                               * (c.span.leftStart + c.span.leftIncrement * k) * groupGain;
            expectedRight[n] += ((1.0f - f) * blend (source.right, i) + f * blend (source.right, i + 1))
                                * (c.span.rightStart + c.span.rightIncrement * k) * groupGain;

            if (c.span.groupGainRamps)
                groupGain += c.span.groupGainIncrement;

            pos += (double) (c.span.stepStart + c.span.stepIncrement * k);
        }

        const auto start = QVMemorySpanRenderer::toFixed (c.start);
        ASSERT_EQ (QVMemorySpanRenderer::countPlainSamples (c.span, start, 5999), c.span.length) << "the case fits the region";

        float actualGroupGain = 0.0f;
        const auto end = QVMemorySpanRenderer::renderCrossfade (source.left.data(), source.right.data(), actualLeft.data(),
                                                                actualRight.data(), c.span, start, fade, actualGroupGain);

        EXPECT_EQ (QVMemorySpanRenderer::toFrames (end), pos);
        EXPECT_EQ (actualGroupGain, groupGain);

        for (size_t n = 0; n < size; ++n)
        {
            ASSERT_EQ (actualLeft[n], expectedLeft[n]) << "left sample " << n;
            ASSERT_EQ (actualRight[n], expectedRight[n]) << "right sample " << n;
        }
    }
}

// The plain samples before a boundary are exactly those whose reads (frames i and i + 1) and
// end position stay at or before the boundary frame: a steady step gets every one of them,
// a ramping one never more. Boundaries fall exactly on a sample's start, on its end, inside
// a step and beyond the span.
TEST (QVMemorySpanRendererTest, PlainSamplesStopExactlyAtTheBoundary)
{
    struct Case
    {
        const char* name;
        float stepStart, stepIncrement;
        double start;
        std::int64_t lastFrame;
        int length;
        int expected;       // -1: a ramping step, bounded by the simulation
    };

    const Case cases[] = {
        { "step 1 lands on the boundary",          1.0f, 0.0f, 97.0, 100, 64, 3 },   // reads 97-98, 98-99, 99-100
        { "step 1 starts at the boundary",         1.0f, 0.0f, 100.0, 100, 64, 0 },
        { "half a frame before, step 1",           1.0f, 0.0f, 99.5, 100, 64, 1 },   // reads 99-100, ends at 100.5
        { "boundary beyond the span",              0.91875f, 0.0f, 10.0, 1000, 64, 64 },
        { "step far above 1",                      37.25f, 0.0f, 17.5, 400, 64, 10 },
        { "step far above 1 ending on the frame",  32.0f, 0.0f, 36.0, 100, 64, 2 },  // 36 -> 68 -> 100
        { "no step at all",                        0.0f, 0.0f, 50.25, 60, 64, 64 },
        { "ramping step",                          0.5f, 0.02f, 200.0, 240, 64, -1 },
        { "falling step",                          3.0f, -0.04f, 200.0, 260, 64, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Span span { c.length, 0, c.stepStart, c.stepIncrement, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, false };
        const auto start = QVMemorySpanRenderer::toFixed (c.start);

        // The longest run, sample by sample.
        auto simulated = 0;
        auto pos = start;

        for (int n = 0; n < c.length; ++n)
        {
            const auto next = pos + QVMemorySpanRenderer::stepToFixed (c.stepStart + c.stepIncrement * (float) (n + 1));

            if ((std::int64_t) (pos >> 32) >= c.lastFrame || (std::int64_t) (next >> 32) > c.lastFrame)
                break;

            pos = next;
            ++simulated;
        }

        const auto counted = QVMemorySpanRenderer::countPlainSamples (span, start, c.lastFrame);

        if (c.expected >= 0)
        {
            EXPECT_EQ (simulated, c.expected) << "the case's own arithmetic";
            EXPECT_EQ (counted, c.expected);
        }
        else
        {
            EXPECT_LE (counted, simulated);
            EXPECT_GT (counted, 0);
        }
    }
}

// A span whose reads end at the last frame of its source and begin at the first plays
// exactly as sample by sample at every length, and reads no frame outside (which the
// sanitised build would report): steps of at most a frame pick each sample's pair from the
// few frames around them, loaded whole, also where the span reads fewer frames than those.
TEST (QVMemorySpanRendererTest, ASpanReadingItsSourceToTheLastFramePlaysExactly)
{
    struct Case
    {
        const char* name;
        float step;
        double start;       // within the source's first frame
        float groupGain;
    };

    const Case cases[] = {
        { "a slow step reads a few frames",     0.0625f, 0.5, 1.0f },
        { "half a frame a sample",              0.5f, 0.0, 1.0f },
        { "a common rate change, steady gain",  0.91875f, 0.25, 0.7f },
        { "just under a frame",                 0.9999f, 0.9990234375, 1.0f },
        { "exactly a frame, steady gain",       1.0f, 0.75, 0.375f },
        { "beyond a frame",                     1.25f, 0.125, 1.0f },
    };

    for (const auto& c : cases)
    for (int length = 1; length <= 64; ++length)
    {
        SCOPED_TRACE (c.name);
        SCOPED_TRACE ("length " + std::to_string (length));
        const Span span { length, 0, c.step, 0.0f, 0.31f, 0.0007f, 0.27f, -0.0011f, c.groupGain, 0.0f, false };

        // The last frame the span reads, as the player's arithmetic moves.
        auto pos = c.start;

        for (int n = 0; n < length - 1; ++n)
            pos += (double) c.step;

        const Source source ((int) pos + 2);
        std::vector<float> expectedLeft ((size_t) length, 0.125f), expectedRight ((size_t) length, -0.25f);
        auto actualLeft = expectedLeft, actualRight = expectedRight;
        float expectedGroupGain = 0.0f, actualGroupGain = 0.0f;
        const auto expectedEnd = renderSampleBySample (source, expectedLeft, expectedRight, span, c.start, expectedGroupGain);
        const auto actualEnd = QVMemorySpanRenderer::render (source.left.data(), source.right.data(), actualLeft.data(),
                                                             actualRight.data(), span, QVMemorySpanRenderer::toFixed (c.start),
                                                             actualGroupGain);

        EXPECT_EQ (QVMemorySpanRenderer::toFrames (actualEnd), expectedEnd);
        EXPECT_EQ (actualGroupGain, expectedGroupGain);

        for (size_t n = 0; n < (size_t) length; ++n)
        {
            ASSERT_EQ (actualLeft[n], expectedLeft[n]) << "left sample " << n;
            ASSERT_EQ (actualRight[n], expectedRight[n]) << "right sample " << n;
        }
    }
}

// Spans played in one go give what playing them one at a time gives, to the bit: each from
// where the one before ended, with the position carried between them in a double of the
// absolute frame (the source's first frame lies at the origin), which rounds it beyond 2^21
// frames. Steady and ramping steps and group gains, a block split inside a frame, lengths
// that are not whole groups of eight, and the frames asked for ahead or not.
TEST (QVMemorySpanRendererTest, SpansPlayedInOneGoAreThoseOfOneAtATime)
{
    struct Case
    {
        const char* name;
        std::int64_t origin;
        double start;       // relative to the origin
        std::vector<Span> spans;
    };

    const Span plain { 64, 0, 0.91875f, 0.0f, 0.31f, 0.0007f, 0.27f, -0.0011f, 1.0f, 0.0f, false };

    const auto with = [] (Span span, int length, int firstK, float groupGain, bool ramps)
    {
        span.length = length;
        span.firstK = firstK;
        span.groupGain = groupGain;
        span.groupGainRamps = ramps;
        span.groupGainIncrement = ramps ? 0.004f : 0.0f;
        return span;
    };

    auto rampingStep = plain;
    rampingStep.stepIncrement = 0.0013f;
    auto fast = plain;
    fast.stepStart = 1.7f;

    const Case cases[] = {
        { "a whole block",                    0, 1410.3, { plain, plain, plain, plain } },
        { "split inside a frame, all ramps",  0, 777.0, { with (plain, 23, 41, 0.5f, false), with (rampingStep, 64, 0, 0.5f, true),
                                                          with (plain, 64, 0, 0.75f, false), with (plain, 41, 0, 1.0f, false) } },
        { "beyond 2^21 frames",               3000000, 100.37, { plain, plain, plain, plain } },
        { "beyond 2^21, fast and short",      (std::int64_t) 1 << 24, 60.6, { with (fast, 5, 59, 1.0f, false), with (fast, 64, 0, 0.8f, false),
                                                                           with (rampingStep, 19, 0, 0.8f, true) } },
        { "one sample, then none",            0, 12.5, { with (plain, 1, 63, 1.0f, false), with (plain, 0, 0, 1.0f, false) } },
    };

    const Source source (2000);

    for (const auto& c : cases)
    for (const auto ahead : { 0, 300 })
    {
        SCOPED_TRACE (c.name);
        SCOPED_TRACE ("frames asked for ahead: " + std::to_string (ahead));
        auto samples = 0;

        for (const auto& span : c.spans)
            samples += span.length;

        std::vector<float> expectedLeft ((size_t) samples, 0.125f), expectedRight ((size_t) samples, -0.25f);
        auto actualLeft = expectedLeft, actualRight = expectedRight;

        // One at a time, as a caller carries the position: the absolute frame in a double,
        // its whole frame taken again, the rest in fixed point.
        auto pos = (double) c.origin + c.start;
        auto written = 0;

        for (const auto& span : c.spans)
        {
            const auto frame = (std::int64_t) pos;
            const auto offset = (size_t) (frame - c.origin);
            float groupGain = 0.0f;
            const auto finish = QVMemorySpanRenderer::render (source.left.data() + offset, source.right.data() + offset,
                                                              expectedLeft.data() + written, expectedRight.data() + written, span,
                                                              QVMemorySpanRenderer::toFixed (pos - (double) frame), groupGain);
            pos = (double) frame + QVMemorySpanRenderer::toFrames (finish);
            written += span.length;
        }

        const auto finish = QVMemorySpanRenderer::renderSequence (source.left.data(), source.right.data(), actualLeft.data(),
                                                                  actualRight.data(), c.spans.data(), (int) c.spans.size(),
                                                                  sizeof (Span), QVMemorySpanRenderer::toFixed (c.start),
                                                                  c.origin, ahead);

        EXPECT_EQ ((double) c.origin + QVMemorySpanRenderer::toFrames (finish), pos);

        for (size_t n = 0; n < (size_t) samples; ++n)
        {
            ASSERT_EQ (actualLeft[n], expectedLeft[n]) << "left sample " << n;
            ASSERT_EQ (actualRight[n], expectedRight[n]) << "right sample " << n;
        }
    }
}
