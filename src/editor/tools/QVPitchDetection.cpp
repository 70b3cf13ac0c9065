/*
 * Estimates a note's pitch from one window of a mono mix: it picks the loudest window, tapers it,
 * correlates it with delayed copies of itself and turns the best delay into a MIDI note. A stage
 * that finds nothing to work with returns the default estimate, which means no pitch. Delays are
 * counted in samples until the last step.
 */
#include "editor/tools/QVPitchDetection.h"

#include <cmath>

std::vector<float> mixToMono (const juce::AudioBuffer<float>& buffer)
{
    const auto frames = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    std::vector<float> mono ((size_t) juce::jmax (0, frames), 0.0f);

    if (frames <= 0 || channels <= 0)
        return mono;

    const auto weight = 1.0f / (float) channels;

    for (int c = 0; c < channels; ++c)
    {
        const auto* samples = buffer.getReadPointer (c);

        for (int i = 0; i < frames; ++i)
            mono[(size_t) i] += samples[i] * weight;
    }

    return mono;
}

PitchEstimate detectPitch (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const PitchEstimate none;

    // The rate is tested as a negated comparison so that NaN is refused too.
    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0 || ! (sampleRate > 0.0))
        return none;

    // At 44.1 kHz the periods searched run from 10 to 1604 samples, and the window below is 3 *
    // 1604 = 4812 samples long.
    const auto minLag = (int) std::floor (sampleRate / 4200.0);
    const auto maxLag = (int) std::ceil (sampleRate / 27.5);

    const auto mono = mixToMono (buffer);
    const auto n = (int) mono.size();

    if (n < 3 * minLag)
        return none;

    const auto windowLength = juce::jmax (3 * maxLag, (int) std::nearbyint (0.05 * sampleRate));

    // The loudest window is the steadiest part of most recorded notes: past the attack,
    // before the decay.
    int start = 0, length = n;

    if (n > windowLength)
    {
        const auto hop = juce::jmax (1, windowLength / 4);
        float bestEnergy = -1.0f;

        for (int s = 0; s + windowLength <= n; s += hop)
        {
            float energy = 0.0f;

            for (int i = 0; i < windowLength; ++i)
                energy += mono[(size_t) (s + i)] * mono[(size_t) (s + i)];

            if (energy > bestEnergy)
            {
                bestEnergy = energy;
                start = s;
            }
        }

        length = windowLength;
    }

    std::vector<float> w ((size_t) length);

    // The taper divides by length - 1, so a single sample is taken as it is.
    if (length == 1)
    {
        w[0] = mono[(size_t) start];
    }
    else
    {
        constexpr float twoPi = 6.2831855f;

        for (int i = 0; i < length; ++i)
            w[(size_t) i] = mono[(size_t) (start + i)]
                            * (0.5f - 0.5f * std::cos ((float) i * twoPi / (float) (length - 1)));
    }

    // At a lag of length - 1 there is still one product to sum; beyond that there is none.
    const auto lagMax = juce::jmin (length - 1, maxLag);

    if (minLag >= lagMax)
        return none;

    double energy = 0.0;

    for (const auto v : w)
        energy += (double) v * (double) v;

    if (energy <= 1e-9)
        return none;

    std::vector<double> r ((size_t) lagMax + 1, 0.0);

    for (int lag = minLag; lag <= lagMax; ++lag)
    {
        double sum = 0.0;
        const auto* a = w.data();
        const auto* b = w.data() + lag;

        for (int i = 0; i < length - lag; ++i)
            sum += (double) a[i] * (double) b[i];

        r[(size_t) lag] = sum;
    }

    // Past the peak at lag 0 the correlation first falls; the period is the highest peak
    // after it starts to rise again.
    int i = minLag;

    while (i < lagMax && r[(size_t) i + 1] < r[(size_t) i])
        ++i;

    // The correlation fell all the way, so there is no second peak to measure.
    if (i >= lagMax)
        return none;

    int peak = -1;
    double best = 0.0;

    for (int lag = i; lag <= lagMax; ++lag)
    {
        if (r[(size_t) lag] > best)
        {
            best = r[(size_t) lag];
            peak = lag;
        }
    }

    if (peak < 0)
        return none;

    // The energy equals the correlation at lag 0, so the ratio tells how well the window matches
    // itself one period later.
    if (best / energy < (double) 0.3f)
        return none;

    auto lag = (double) peak;

    if (minLag < peak && peak < lagMax)
    {
        // A parabola through the peak and its neighbours places the period between whole samples:
        // 0.8, 1.0 and 0.9 give d = -0.3 and a shift of 0.5 * -0.1 / -0.3, about 0.17 towards the
        // larger neighbour.
        const auto a = r[(size_t) peak - 1], b = r[(size_t) peak], c = r[(size_t) peak + 1];
        const auto d = a - 2.0 * b + c;

        if (std::abs (d) > 1e-9)
            lag = peak + 0.5 * (a - c) / d;
    }

    if (! (lag > 0.0))
        return none;

    const auto frequency = sampleRate / lag;
    // A lag of 100 at 44.1 kHz is 441 Hz and a pitch of 69.04: note 69 with an offset of 0.04.
    const auto pitch = 12.0 * std::log2 (frequency / 440.0) + 69.0;
    const auto note = juce::jlimit (0, 127, (int) std::round (pitch));

    return { note, pitch - note };
}
