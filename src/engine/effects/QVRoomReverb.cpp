#include "engine/effects/QVRoomReverb.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    // Adding and taking away a tenth flushes values too small for the processor to handle
    // quickly to zero, as the reverb always has.
    inline float flushTiny (float x) noexcept
    {
        x += 0.1f;
        x -= 0.1f;
        return x;
    }
}

// What every filter of a stretch shares: its input and the damping and feedback gliding
// through it.
struct QVRoomReverb::Stretch
{
    float input[maximumStretch];
    float damp[maximumStretch];
    float undamped[maximumStretch];   // 1 - damp
    float feedback[maximumStretch];
};

void QVRoomReverb::Glide::reset (double sampleRate, double seconds) noexcept
{
    stepsToTarget = (int) std::floor (seconds * sampleRate);
    current = target;
    countdown = 0;
}

void QVRoomReverb::Glide::setTargetValue (float newTarget) noexcept
{
    if (newTarget == target)
        return;

    target = newTarget;

    if (stepsToTarget <= 0)
    {
        current = target;
        countdown = 0;
        return;
    }

    countdown = stepsToTarget;
    step = (target - current) / (float) countdown;
}

// Value by value as the glide would give them one at a time: the values before the last
// step each add the step to the one before, the last step and everything after it is the
// target.
void QVRoomReverb::Glide::fill (float* values, int length) noexcept
{
    if (countdown <= 0)
    {
        std::fill (values, values + length, target);
        return;
    }

    const int ramp = std::min (length, countdown - 1);
    float value = current;
    int i = 0;

    // Each value depends on the one before: four to a turn keeps the loop's own work small.
    for (; i + 4 <= ramp; i += 4)
    {
        value += step; values[i] = value;
        value += step; values[i + 1] = value;
        value += step; values[i + 2] = value;
        value += step; values[i + 3] = value;
    }

    for (; i < ramp; ++i)
    {
        value += step;
        values[i] = value;
    }

    current = value;
    countdown -= ramp;

    if (ramp < length)
    {
        countdown = 0;
        current = target;
        std::fill (values + ramp, values + length, target);
    }
}

void QVRoomReverb::Line::setSize (int size)
{
    if ((size_t) size != buffer.size())
    {
        index = 0;
        buffer.assign ((size_t) size, 0.0f);
    }

    clear();
}

void QVRoomReverb::Line::clear() noexcept
{
    last = 0.0f;
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

QVRoomReverb::QVRoomReverb()
{
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void QVRoomReverb::setParameters (const Parameters& newParameters) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    const float wet = newParameters.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParameters.dryLevel * dryScaleFactor);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));

    gain = newParameters.freezeMode >= 0.5f ? 0.0f : 0.015f;
    parameters = newParameters;
    updateDamping();
}

void QVRoomReverb::updateDamping() noexcept
{
    if (parameters.freezeMode >= 0.5f)
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * 0.4f);
        feedback.setTargetValue (parameters.roomSize * 0.28f + 0.7f);
    }
}

void QVRoomReverb::setSampleRate (double sampleRate)
{
    jassert (sampleRate > 0.0);

    static constexpr int combTunings[numCombs] { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };   // at 44.1 kHz
    static constexpr int allPassTunings[numAllPasses] { 556, 441, 341, 225 };
    constexpr int stereoSpread = 23;
    const int intSampleRate = (int) sampleRate;

    // Below about 200 Hz the shortest all-pass would have no length at all.
    const auto sizeFor = [intSampleRate] (int tuning) { return std::max (1, (intSampleRate * tuning) / 44100); };

    stretchLength = maximumStretch;

    for (int i = 0; i < numCombs; ++i)
    {
        combs[0][(size_t) i].setSize (sizeFor (combTunings[i]));
        combs[1][(size_t) i].setSize (sizeFor (combTunings[i] + stereoSpread));
        stretchLength = std::min (stretchLength, sizeFor (combTunings[i]));
    }

    for (int i = 0; i < numAllPasses; ++i)
    {
        allPasses[0][(size_t) i].setSize (sizeFor (allPassTunings[i]));
        allPasses[1][(size_t) i].setSize (sizeFor (allPassTunings[i] + stereoSpread));
        stretchLength = std::min (stretchLength, sizeFor (allPassTunings[i]));
    }

    const double smoothTime = 0.01;

    for (auto* glide : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        glide->reset (sampleRate, smoothTime);
}

void QVRoomReverb::reset() noexcept
{
    for (auto& channel : combs)
        for (auto& comb : channel)
            comb.clear();

    for (auto& channel : allPasses)
        for (auto& allPass : channel)
            allPass.clear();
}

void QVRoomReverb::prepareStretch (Stretch& s, int length) noexcept
{
    damping.fill (s.damp, length);
    feedback.fill (s.feedback, length);

    for (int i = 0; i < length; ++i)
        s.undamped[i] = 1.0f - s.damp[i];
}

// Four combs of one channel over a stretch, side by side: each adds what it delayed to
// `output` (in the order of the four, after the combs before them, so every sum rounds as
// ever), and takes in the input plus its damped output times the feedback. Each comb's
// damping is a chain of dependent steps from frame to frame; the four chains are independent,
// so they run a lane each, with the same operations in the same order per comb as one comb
// at a time would take.
void QVRoomReverb::runCombGroup (Line* const* group, const Stretch& s, float* output, int length) noexcept
{
    float* buffers[4];
    int sizes[4], indices[4];
    float lasts[4];

    for (int k = 0; k < 4; ++k)
    {
        buffers[k] = group[k]->buffer.data();
        sizes[k] = (int) group[k]->buffer.size();
        indices[k] = group[k]->index;
        lasts[k] = group[k]->last;
    }

   #if defined(__SSE2__)
    const __m128 tenth = _mm_set1_ps (0.1f);

    // flushTiny (x), as the scalar form rounds it.
    const auto flush = [tenth] (__m128 x) noexcept { return _mm_sub_ps (_mm_add_ps (x, tenth), tenth); };
   #endif

    for (int done = 0; done < length;)
    {
        // Up to the first of the four ends of line, so that every comb reads and writes in
        // one run.
        int piece = length - done;

        for (int k = 0; k < 4; ++k)
            piece = std::min (piece, sizes[k] - indices[k]);

        float* __restrict const d0 = buffers[0] + indices[0];
        float* __restrict const d1 = buffers[1] + indices[1];
        float* __restrict const d2 = buffers[2] + indices[2];
        float* __restrict const d3 = buffers[3] + indices[3];
        float* __restrict const sum = output + done;
        const float* const input = s.input + done;
        const float* const damp = s.damp + done;
        const float* const undamped = s.undamped + done;
        const float* const feedback = s.feedback + done;
        int i = 0;

       #if defined(__SSE2__)
        __m128 last = _mm_loadu_ps (lasts);

        for (; i + 4 <= piece; i += 4)
        {
            // Four frames of the four combs.
            const __m128 x0 = _mm_loadu_ps (d0 + i), x1 = _mm_loadu_ps (d1 + i), x2 = _mm_loadu_ps (d2 + i), x3 = _mm_loadu_ps (d3 + i);
            _mm_storeu_ps (sum + i, _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_loadu_ps (sum + i), x0), x1), x2), x3));

            const __m128 u = _mm_loadu_ps (undamped + i);
            __m128 a = _mm_mul_ps (x0, u), b = _mm_mul_ps (x1, u), c = _mm_mul_ps (x2, u), e = _mm_mul_ps (x3, u);

            // Turned so that each register holds one frame of all four, for the damping.
            _MM_TRANSPOSE4_PS (a, b, c, e);
            a = last = flush (_mm_add_ps (a, _mm_mul_ps (last, _mm_set1_ps (damp[i]))));
            b = last = flush (_mm_add_ps (b, _mm_mul_ps (last, _mm_set1_ps (damp[i + 1]))));
            c = last = flush (_mm_add_ps (c, _mm_mul_ps (last, _mm_set1_ps (damp[i + 2]))));
            e = last = flush (_mm_add_ps (e, _mm_mul_ps (last, _mm_set1_ps (damp[i + 3]))));
            _MM_TRANSPOSE4_PS (a, b, c, e);

            const __m128 in = _mm_loadu_ps (input + i), fb = _mm_loadu_ps (feedback + i);
            _mm_storeu_ps (d0 + i, flush (_mm_add_ps (in, _mm_mul_ps (a, fb))));
            _mm_storeu_ps (d1 + i, flush (_mm_add_ps (in, _mm_mul_ps (b, fb))));
            _mm_storeu_ps (d2 + i, flush (_mm_add_ps (in, _mm_mul_ps (c, fb))));
            _mm_storeu_ps (d3 + i, flush (_mm_add_ps (in, _mm_mul_ps (e, fb))));
        }

        _mm_storeu_ps (lasts, last);
       #endif

        // The frames left over (all of them without the vector unit), frame by frame.
        float* const delayed[4] { d0, d1, d2, d3 };

        for (; i < piece; ++i)
        {
            for (int k = 0; k < 4; ++k)
            {
                const float x = delayed[k][i];
                sum[i] += x;
                lasts[k] = flushTiny (x * undamped[i] + lasts[k] * damp[i]);
                delayed[k][i] = flushTiny (input[i] + lasts[k] * feedback[i]);
            }
        }

        done += piece;

        for (int k = 0; k < 4; ++k)
        {
            indices[k] += piece;

            if (indices[k] == sizes[k])
                indices[k] = 0;
        }
    }

    for (int k = 0; k < 4; ++k)
    {
        group[k]->index = indices[k];
        group[k]->last = lasts[k];
    }
}

// An all-pass over a stretch, in place.
void QVRoomReverb::runAllPass (Line& allPass, float* signal, int length) noexcept
{
    float* const buffer = allPass.buffer.data();
    const int size = (int) allPass.buffer.size();

    for (int done = 0; done < length;)
    {
        const int piece = std::min (length - done, size - allPass.index);
        float* __restrict const delayed = buffer + allPass.index;
        float* __restrict const x = signal + done;

        for (int i = 0; i < piece; ++i)
        {
            const float buffered = delayed[i];
            delayed[i] = flushTiny (x[i] + buffered * 0.5f);
            x[i] = buffered - x[i];
        }

        done += piece;
        allPass.index += piece;

        if (allPass.index == size)
            allPass.index = 0;
    }
}

void QVRoomReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    static_assert (numCombs == 8, "each channel's combs run as two groups of four");

    Stretch s;
    float outL[maximumStretch], outR[maximumStretch];
    float dry[maximumStretch], wet1[maximumStretch], wet2[maximumStretch];
    Line* const firstLeft[4] { &combs[0][0], &combs[0][1], &combs[0][2], &combs[0][3] };
    Line* const secondLeft[4] { &combs[0][4], &combs[0][5], &combs[0][6], &combs[0][7] };
    Line* const firstRight[4] { &combs[1][0], &combs[1][1], &combs[1][2], &combs[1][3] };
    Line* const secondRight[4] { &combs[1][4], &combs[1][5], &combs[1][6], &combs[1][7] };

    for (int start = 0; start < numSamples; start += stretchLength)
    {
        const int length = std::min (stretchLength, numSamples - start);
        float* __restrict const l = left + start;
        float* __restrict const r = right + start;

        for (int i = 0; i < length; ++i)
            s.input[i] = (l[i] + r[i]) * gain;

        prepareStretch (s, length);
        std::fill (outL, outL + length, 0.0f);
        std::fill (outR, outR + length, 0.0f);

        // Each sum gathers its combs in the same order as ever, so it rounds the same.
        runCombGroup (firstLeft, s, outL, length);
        runCombGroup (firstRight, s, outR, length);
        runCombGroup (secondLeft, s, outL, length);
        runCombGroup (secondRight, s, outR, length);

        for (int j = 0; j < numAllPasses; ++j)
        {
            runAllPass (allPasses[0][(size_t) j], outL, length);
            runAllPass (allPasses[1][(size_t) j], outR, length);
        }

        dryGain.fill (dry, length);
        wetGain1.fill (wet1, length);
        wetGain2.fill (wet2, length);

        for (int i = 0; i < length; ++i)
        {
            const float newLeft = outL[i] * wet1[i] + outR[i] * wet2[i] + l[i] * dry[i];
            r[i] = outR[i] * wet1[i] + outL[i] * wet2[i] + r[i] * dry[i];
            l[i] = newLeft;
        }
    }
}

void QVRoomReverb::processMono (float* samples, int numSamples) noexcept
{
    Stretch s;
    float out[maximumStretch], dry[maximumStretch], wet1[maximumStretch];
    Line* const firstFour[4] { &combs[0][0], &combs[0][1], &combs[0][2], &combs[0][3] };
    Line* const secondFour[4] { &combs[0][4], &combs[0][5], &combs[0][6], &combs[0][7] };

    for (int start = 0; start < numSamples; start += stretchLength)
    {
        const int length = std::min (stretchLength, numSamples - start);
        float* __restrict const x = samples + start;

        for (int i = 0; i < length; ++i)
            s.input[i] = x[i] * gain;

        prepareStretch (s, length);
        std::fill (out, out + length, 0.0f);

        runCombGroup (firstFour, s, out, length);
        runCombGroup (secondFour, s, out, length);

        for (int j = 0; j < numAllPasses; ++j)
            runAllPass (allPasses[0][(size_t) j], out, length);

        // The second wet gain has no part in a single channel and does not glide.
        dryGain.fill (dry, length);
        wetGain1.fill (wet1, length);

        for (int i = 0; i < length; ++i)
            x[i] = out[i] * wet1[i] + x[i] * dry[i];
    }
}
