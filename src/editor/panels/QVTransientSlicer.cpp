/*
 * Turns a buffer of audio into a sorted list of onset frames in two stages. computeWindowMeasures
 * reduces the audio to a mean energy and an onset strength in decibels per window; findOnsets then
 * picks peaks of that strength and refines each one to a frame in the samples. The first stage is
 * run by findOnsets when setSampleRate or release has marked the measures invalid, so new audio
 * must be followed by setSampleRate or the old measures are used with it.
 */
#include "editor/panels/QVTransientSlicer.h"

#include <algorithm>
#include <array>
#include <cmath>

void QVTransientSlicer::setSampleRate (double rate)
{
    sampleRate = rate;
    measuresValid = false;
}

void QVTransientSlicer::release()
{
    audio.setSize (0, 0);
    energy = {};
    onsetStrength = {};
    measuresValid = false;
    windowLength = numWindows = 0;
    maxEnergy = 0.0f;
}

void QVTransientSlicer::computeWindowMeasures()
{
    // Set before the early return below, so audio too short to measure is not measured again on
    // the next call.
    measuresValid = true;

    const auto n = audio.getNumSamples();
    const auto channels = audio.getNumChannels();
    // 48000 Hz gives 240 frames. The floor of 64 applies at low rates: 8000 Hz would give 40.
    // Frames left over after the last whole window are not measured.
    windowLength = juce::jmax (64, (int) std::lround (sampleRate * 0.005));
    numWindows = n / windowLength;
    maxEnergy = 0.0f;
    energy.assign ((size_t) numWindows, 0.0f);
    onsetStrength.assign ((size_t) numWindows, 0.0f);

    if (numWindows <= 2 || channels == 0)
        return;

    std::vector<double> energySums ((size_t) numWindows, 0.0), differenceSums ((size_t) numWindows, 0.0);
    std::vector<float> difference ((size_t) numWindows, 0.0f);
    const auto scale = 1.0 / ((double) windowLength * (double) channels);

    for (int c = 0; c < channels; ++c)
    {
        const auto* x = audio.getReadPointer (c);
        // Carried from one window to the next, so a step on a window's border is counted; it
        // starts again from silence for each channel.
        float previous = 0.0f;

        for (int k = 0; k < numWindows; ++k)
        {
            double e = 0.0, d = 0.0;
            const auto* window = x + (size_t) k * (size_t) windowLength;

            for (int i = 0; i < windowLength; ++i)
            {
                const auto value = window[i];
                const auto step = value - previous;
                e += (double) value * value;
                d += (double) step * step;
                previous = value;
            }

            energySums[(size_t) k] += e;
            differenceSums[(size_t) k] += d;
        }
    }

    for (int k = 0; k < numWindows; ++k)
    {
        energy[(size_t) k] = (float) (energySums[(size_t) k] * scale);
        difference[(size_t) k] = (float) (differenceSums[(size_t) k] * scale);
        maxEnergy = juce::jmax (maxEnergy, energy[(size_t) k]);
    }

    // Keeps the logarithms finite in silence and stops tiny changes near it from counting as large
    // rises.
    constexpr double eps = 1e-10;

    for (int k = 1; k < numWindows; ++k)
    {
        // Taking the louder of the two windows before means a single quiet window inside a sound
        // does not make the next one look like a hit. Window 1 has just one before it, and window
        // 0 keeps strength 0.
        const auto p = k > 1 ? juce::jmax (energy[(size_t) k - 1], energy[(size_t) k - 2]) : energy[(size_t) k - 1];
        const auto q = k > 1 ? juce::jmax (difference[(size_t) k - 1], difference[(size_t) k - 2]) : difference[(size_t) k - 1];
        const auto rE = 10.0 * std::log10 ((energy[(size_t) k] + eps) / (p + eps));
        const auto rF = 10.0 * std::log10 ((difference[(size_t) k] + eps) / (q + eps));
        // Falls count as zero. Energy up tenfold (10 dB) and differences up a hundredfold (20 dB)
        // give (10 + 2 * 20) / 3, about 16.7.
        onsetStrength[(size_t) k] = (float) ((juce::jmax (rE, 0.0) + 2.0 * juce::jmax (rF, 0.0)) / 3.0);
    }
}

std::vector<int> QVTransientSlicer::findOnsets (double sensitivity, double minimumGapMs)
{
    std::vector<int> onsets { 0 };
    const auto n = audio.getNumSamples();
    const auto channels = audio.getNumChannels();

    if (n < 1 || sampleRate <= 0.0)
        return onsets;

    if (! measuresValid)
        computeWindowMeasures();

    const auto w = windowLength, windows = numWindows;

    if (windows <= 2 || channels == 0 || maxEnergy <= 0.0f)
        return onsets;

    // The outer branches hold the values the formulas give at 0 and 100, so sensitivity is in
    // effect clamped. At 50 the threshold is 9.75 dB and the gate lies 36 dB below the loudest
    // window.
    const auto s = sensitivity / 100.0;
    double threshold, gate;

    if (s < 0.0)
    {
        threshold = 18.0;
        gate = maxEnergy * std::pow (10.0, -1.2);
    }
    else if (s > 1.0)
    {
        threshold = 1.5;
        gate = maxEnergy * std::pow (10.0, -6.0);
    }
    else
    {
        threshold = 18.0 - 16.5 * s;
        gate = maxEnergy * std::pow (10.0, -(48.0 * s + 12.0) / 10.0);
    }

    // At least one frame, which keeps the result strictly increasing even for a gap of zero.
    const auto minimumGap = juce::jmax (1, (int) std::lround (minimumGapMs * 0.001 * sampleRate));
    const auto crossingReach = (int) std::lround (sampleRate * 0.002);
    const auto* first = audio.getReadPointer (0);
    const auto* second = channels > 1 ? audio.getReadPointer (1) : nullptr;
    const auto magnitude = [first, second] (int i)
    {
        const auto a = std::abs (first[i]);
        return second != nullptr ? juce::jmax (a, std::abs (second[i])) : a;
    };

    std::array<float, 17> neighbourhood {};
    int last = 0;

    // The first and last windows are left out because the peak test reads a neighbour on both
    // sides.
    for (int j = 1; j <= windows - 2; ++j)
    {
        const auto d = onsetStrength[(size_t) j];

        if (onsetStrength[(size_t) j - 1] > d || onsetStrength[(size_t) j + 1] > d)
            continue;

        // The next window counts as well, since a hit that begins late in this one has most of its
        // energy there.
        if (energy[(size_t) j] < gate && energy[(size_t) j + 1] < gate)
            continue;

        // Up to 8 windows on either side make the 17 the array holds; near the ends the range is
        // cut short and the median is taken of what remains.
        const auto from = juce::jmax (0, j - 8), to = juce::jmin (j + 8, windows - 1);
        const auto count = to - from + 1;
        std::copy (onsetStrength.begin() + from, onsetStrength.begin() + to + 1, neighbourhood.begin());
        std::nth_element (neighbourhood.begin(), neighbourhood.begin() + count / 2, neighbourhood.begin() + count);

        if ((double) d < threshold + (double) neighbourhood[(size_t) (count / 2)])
            continue;

        // Where the hit first reaches a tenth of its peak, in the window before and its own.
        const auto ws = j * w;
        const auto rangeStart = juce::jmax (0, ws - w), rangeEnd = juce::jmin (ws + w, n);
        float peak = 0.0f;

        for (int i = rangeStart; i < rangeEnd; ++i)
            peak = juce::jmax (peak, magnitude (i));

        auto onset = ws;

        for (int i = rangeStart; i < rangeEnd; ++i)
        {
            if (magnitude (i) >= 0.1f * peak)
            {
                onset = i;
                break;
            }
        }

        // Back to a zero crossing close by, so the slice starts without a click.
        const auto lo = juce::jmax (onset - crossingReach, 0);

        // Looks back at most 2 ms, in the first channel, and takes whichever frame of the crossing
        // pair is nearer zero. Without a crossing the onset stays where it was.
        for (int i = onset; i >= lo + 1; --i)
        {
            const auto before = first[i - 1], here = first[i];

            if ((before <= 0.0f && here >= 0.0f) || (before >= 0.0f && here <= 0.0f))
            {
                onset = std::abs (here) <= std::abs (before) ? i : i - 1;
                break;
            }
        }

        // Measured from the last onset kept, not the last one found, so a run of close candidates
        // cannot push the next slice further and further away.
        if (onset - last >= minimumGap)
        {
            onsets.push_back (onset);
            last = onset;
        }
    }

    return onsets;
}
