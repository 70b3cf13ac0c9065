#include "engine/effects/QVRoomReverb.h"

#include <algorithm>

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

// A comb over a stretch: it adds what it delayed to `output`, and takes in the input plus its
// damped output times the feedback. Only the damping's one-pole state runs frame by frame.
void QVRoomReverb::runComb (Line& comb, const Stretch& s, float* output, int length) noexcept
{
    float* const buffer = comb.buffer.data();
    const int size = (int) comb.buffer.size();
    float last = comb.last;
    float damped[maximumStretch];

    for (int done = 0; done < length;)
    {
        const int piece = std::min (length - done, size - comb.index);
        float* __restrict const delayed = buffer + comb.index;
        float* __restrict const sum = output + done;
        float* __restrict const state = damped + done;
        const float* __restrict const undamped = s.undamped + done;

        for (int i = 0; i < piece; ++i)
        {
            sum[i] += delayed[i];
            state[i] = delayed[i] * undamped[i];
        }

        const float* __restrict const damp = s.damp + done;

        for (int i = 0; i < piece; ++i)
        {
            last = flushTiny (state[i] + last * damp[i]);
            state[i] = last;
        }

        const float* __restrict const input = s.input + done;
        const float* __restrict const feedback = s.feedback + done;

        for (int i = 0; i < piece; ++i)
            delayed[i] = flushTiny (input[i] + state[i] * feedback[i]);

        done += piece;
        comb.index += piece;

        if (comb.index == size)
            comb.index = 0;
    }

    comb.last = last;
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
        for (int j = 0; j < numCombs; ++j)
        {
            runComb (combs[0][(size_t) j], s, outL, length);
            runComb (combs[1][(size_t) j], s, outR, length);
        }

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

    for (int start = 0; start < numSamples; start += stretchLength)
    {
        const int length = std::min (stretchLength, numSamples - start);
        float* __restrict const x = samples + start;

        for (int i = 0; i < length; ++i)
            s.input[i] = x[i] * gain;

        prepareStretch (s, length);
        std::fill (out, out + length, 0.0f);

        for (int j = 0; j < numCombs; ++j)
            runComb (combs[0][(size_t) j], s, out, length);

        for (int j = 0; j < numAllPasses; ++j)
            runAllPass (allPasses[0][(size_t) j], out, length);

        // The second wet gain has no part in a single channel and does not glide.
        fillGlide (dryGain, dry, length);
        fillGlide (wetGain1, wet1, length);

        for (int i = 0; i < length; ++i)
            x[i] = out[i] * wet1[i] + x[i] * dry[i];
    }
}
