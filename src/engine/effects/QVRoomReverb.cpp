#include "engine/effects/QVRoomReverb.h"

#include <algorithm>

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

    // A glide's values for each frame of a stretch, as many as the stretch takes from it.
    void fillGlide (juce::SmoothedValue<float>& glide, float* values, int length) noexcept
    {
        if (! glide.isSmoothing())
        {
            std::fill (values, values + length, glide.getTargetValue());
            return;
        }

        for (int i = 0; i < length; ++i)
            values[i] = glide.getNextValue();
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
    fillGlide (damping, s.damp, length);
    fillGlide (feedback, s.feedback, length);

    for (int i = 0; i < length; ++i)
        s.undamped[i] = 1.0f - s.damp[i];
}

// A comb's first step over a stretch: what it delayed joins `output`, and its undamped share
// goes to `state`. The comb's position is left where it was for the last step.
void QVRoomReverb::takeDelayed (const Line& comb, const Stretch& s, float* output, float* state, int length) noexcept
{
    const float* const buffer = comb.buffer.data();
    const int size = (int) comb.buffer.size();

    for (int done = 0, index = comb.index; done < length;)
    {
        const int piece = std::min (length - done, size - index);
        const float* __restrict const delayed = buffer + index;
        float* __restrict const sum = output + done;
        float* __restrict const damped = state + done;
        const float* __restrict const undamped = s.undamped + done;

        for (int i = 0; i < piece; ++i)
        {
            const float d = delayed[i];
            sum[i] += d;
            damped[i] = d * undamped[i];
        }

        done += piece;
        index += piece;

        if (index == size)
            index = 0;
    }
}

// The damping's one-pole state is the only part of a comb that runs frame by frame. Run by
// itself it is a chain of dependent operations for every comb; the combs' chains are
// independent of each other, so they run side by side, four combs a lane each, with the same
// operations in the same order per comb as one at a time. `rows` holds each comb's `state`
// from `takeDelayed`, `lasts` each comb's one-pole state; `count` is a multiple of four.
void QVRoomReverb::dampRows (float (*rows)[maximumStretch], float* lasts, int count, const Stretch& s, int length) noexcept
{
    const float* const damp = s.damp;
    int whole = 0;

   #if defined(__SSE2__)
    whole = length & ~3;
    const __m128 tenth = _mm_set1_ps (0.1f);

    // One step of every lane: flushTiny (state + last * damp), as the scalar form rounds it.
    const auto step = [tenth] (__m128 state, __m128 last, float d) noexcept
    {
        const __m128 x = _mm_add_ps (state, _mm_mul_ps (last, _mm_set1_ps (d)));
        return _mm_sub_ps (_mm_add_ps (x, tenth), tenth);
    };

    for (int g = 0; g < count; g += 4)
    {
        float* const r0 = rows[g];
        float* const r1 = rows[g + 1];
        float* const r2 = rows[g + 2];
        float* const r3 = rows[g + 3];
        __m128 last = _mm_loadu_ps (lasts + g);

        for (int i = 0; i < whole; i += 4)
        {
            // Four frames of four combs, turned so each register holds one frame of all four.
            __m128 a = _mm_loadu_ps (r0 + i), b = _mm_loadu_ps (r1 + i), c = _mm_loadu_ps (r2 + i), d = _mm_loadu_ps (r3 + i);
            _MM_TRANSPOSE4_PS (a, b, c, d);
            a = last = step (a, last, damp[i]);
            b = last = step (b, last, damp[i + 1]);
            c = last = step (c, last, damp[i + 2]);
            d = last = step (d, last, damp[i + 3]);
            _MM_TRANSPOSE4_PS (a, b, c, d);
            _mm_storeu_ps (r0 + i, a);
            _mm_storeu_ps (r1 + i, b);
            _mm_storeu_ps (r2 + i, c);
            _mm_storeu_ps (r3 + i, d);
        }

        _mm_storeu_ps (lasts + g, last);
    }
   #endif

    // What is left of the stretch (all of it without the vector unit), comb by comb.
    for (int k = 0; k < count; ++k)
    {
        float* const state = rows[k];
        float last = lasts[k];

        for (int i = whole; i < length; ++i)
        {
            last = flushTiny (state[i] + last * damp[i]);
            state[i] = last;
        }

        lasts[k] = last;
    }
}

// A comb's last step over a stretch: it takes in the input plus its damped output times the
// feedback, and moves on.
void QVRoomReverb::feedBack (Line& comb, const Stretch& s, const float* state, int length) noexcept
{
    float* const buffer = comb.buffer.data();
    const int size = (int) comb.buffer.size();

    for (int done = 0; done < length;)
    {
        const int piece = std::min (length - done, size - comb.index);
        float* __restrict const delayed = buffer + comb.index;
        const float* __restrict const damped = state + done;
        const float* __restrict const input = s.input + done;
        const float* __restrict const feedback = s.feedback + done;

        for (int i = 0; i < piece; ++i)
            delayed[i] = flushTiny (input[i] + damped[i] * feedback[i]);

        done += piece;
        comb.index += piece;

        if (comb.index == size)
            comb.index = 0;
    }
}

void QVRoomReverb::runCombs (Line* const* bank, int count, const Stretch& s, float* const* outputs,
                             float (*rows)[maximumStretch], int length) noexcept
{
    float lasts[2 * numCombs];

    for (int k = 0; k < count; ++k)
    {
        takeDelayed (*bank[k], s, outputs[k], rows[k], length);
        lasts[k] = bank[k]->last;
    }

    dampRows (rows, lasts, count, s, length);

    for (int k = 0; k < count; ++k)
    {
        feedBack (*bank[k], s, rows[k], length);
        bank[k]->last = lasts[k];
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
    Stretch s;
    float outL[maximumStretch], outR[maximumStretch];
    float dry[maximumStretch], wet1[maximumStretch], wet2[maximumStretch];
    float rows[2 * numCombs][maximumStretch];
    Line* bank[2 * numCombs];
    float* outputs[2 * numCombs];

    for (int j = 0; j < numCombs; ++j)
    {
        bank[2 * j] = &combs[0][(size_t) j];
        bank[2 * j + 1] = &combs[1][(size_t) j];
        outputs[2 * j] = outL;
        outputs[2 * j + 1] = outR;
    }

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
        runCombs (bank, 2 * numCombs, s, outputs, rows, length);

        for (int j = 0; j < numAllPasses; ++j)
        {
            runAllPass (allPasses[0][(size_t) j], outL, length);
            runAllPass (allPasses[1][(size_t) j], outR, length);
        }

        fillGlide (dryGain, dry, length);
        fillGlide (wetGain1, wet1, length);
        fillGlide (wetGain2, wet2, length);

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
    float rows[numCombs][maximumStretch];
    Line* bank[numCombs];
    float* outputs[numCombs];

    for (int j = 0; j < numCombs; ++j)
    {
        bank[j] = &combs[0][(size_t) j];
        outputs[j] = out;
    }

    for (int start = 0; start < numSamples; start += stretchLength)
    {
        const int length = std::min (stretchLength, numSamples - start);
        float* __restrict const x = samples + start;

        for (int i = 0; i < length; ++i)
            s.input[i] = x[i] * gain;

        prepareStretch (s, length);
        std::fill (out, out + length, 0.0f);

        runCombs (bank, numCombs, s, outputs, rows, length);

        for (int j = 0; j < numAllPasses; ++j)
            runAllPass (allPasses[0][(size_t) j], out, length);

        // The second wet gain has no part in a single channel and does not glide.
        fillGlide (dryGain, dry, length);
        fillGlide (wetGain1, wet1, length);

        for (int i = 0; i < length; ++i)
            x[i] = out[i] * wet1[i] + x[i] * dry[i];
    }
}
