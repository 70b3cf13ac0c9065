/*
 * Searches for sustain loops by comparing the audio just before a candidate's start with the audio
 * up to its end, since those are the stretches that meet when the loop repeats. findLoopPoints
 * derives its lengths from the detected pitch and scores each candidate with measureLoopMatch. The
 * remaining functions help with loop points in a cached file: readMixedFrames supplies mono audio,
 * findNearestZeroCrossing searches it, and suggestCrossfadeLength compares two windows that the
 * caller has already read.
 */
#include "editor/tools/QVLoopDetection.h"

#include "editor/tools/QVPitchDetection.h"
#include "model/QVWaveCacheFile.h"

#include <cmath>
#include <limits>

namespace
{
    int roundHalfAway (double value)  { return (int) std::round (value); }
}

LoopMatch measureLoopMatch (const std::vector<float>& mono, int s, int e, int w)
{
    const auto n = (int) mono.size();

    // The start window stops at s - 1, so s may equal the size, while e itself is read and must
    // lie below it.
    if (e - w + 1 < 0 || s - w < 0 || e >= n || s > n)
        return {};

    const auto* a = mono.data() + (e - w + 1);
    const auto* b = mono.data() + (s - w);

    double sumA = 0.0, sumB = 0.0, sumAB = 0.0;

    for (int i = 0; i < w; ++i)
    {
        sumA += (double) a[i] * a[i];
        sumB += (double) b[i] * b[i];
        sumAB += (double) a[i] * b[i];
    }

    const auto divisor = w > 0 ? (double) w : 1.0;
    const auto rmsEnd = std::sqrt (sumA / divisor);
    const auto rmsStart = std::sqrt (sumB / divisor);

    if (rmsEnd <= 1e-6 || rmsStart <= 1e-6)
        return {};

    const auto ratio = rmsStart / rmsEnd;

    // Checked separately because the normalised correlation ignores level: the same waveform at
    // half the volume would still score 1.
    if (ratio < (double) 0.85f || ratio > (double) 1.18f)
        return {};

    const auto norm = std::sqrt (sumA * sumB);
    return { true, norm > 1e-9 ? sumAB / norm : 0.0 };
}

LoopPointResult findLoopPoints (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0 || ! (sampleRate > 0.0))
        return {};

    const auto note = detectPitch (buffer, sampleRate).midiNote;

    if (note < 0)
        return {};

    // The period comes from the tempered note, with 69 as 440 Hz, not from a measured frequency.
    // At 48 kHz note 69 gives 109 frames.
    const auto period = juce::jmax (1, roundHalfAway (sampleRate / (440.0 * std::pow (2.0, (note - 69) / 12.0))));
    const auto f5 = roundHalfAway (0.005 * sampleRate);
    const auto f50 = roundHalfAway (0.05 * sampleRate);
    // Three periods, held between 5 and 50 ms: 327 frames for a period of 109 at 48 kHz.
    const auto w = 3 * period < f5 ? f5 : juce::jmin (3 * period, f50);

    const auto mono = mixToMono (buffer);
    const auto n = (int) mono.size();

    const auto minLength = juce::jmax (f5, period);
    // Including w leaves room for a full comparison window in front of the earliest start.
    const auto minStart = juce::jmax (roundHalfAway (0.15 * sampleRate), roundHalfAway (0.15 * n), w);
    const auto lastEnd = n - 1 - juce::jmax (roundHalfAway (0.1 * n), w);
    // For two seconds at 48 kHz and a period of 109, starts begin at 14400 and ends stop at 86399.
    // That leaves 71999 frames, so the search opens with 660 periods and goes on with 330, 165, 82
    // and so on.
    const auto maxLength = juce::jmin (roundHalfAway (5.0 * sampleRate), lastEnd - minStart);

    if (maxLength < minLength || maxLength / period <= 0)
        return {};

    const auto hop = juce::jmax (period / 2, 1);
    constexpr double goodEnough = (double) 0.85f;

    // Longest first: a long loop hides its repetition best, so the first length that fits
    // is kept even when a shorter one would match more closely.
    for (int multiple = maxLength / period; multiple >= 1; multiple /= 2)
    {
        const auto length = multiple * period;

        if (length < minLength || minStart + length - 1 > lastEnd)
            continue;

        double best = 0.0;
        int bestEnd = -1;

        // Slides a loop of fixed length through the allowed range, beginning with the end that
        // puts its start at minStart.
        for (int e = minStart + length - 1; e <= lastEnd; e += hop)
        {
            const auto match = measureLoopMatch (mono, e - length + 1, e, w);

            if (match.valid && match.correlation > best)
            {
                best = match.correlation;
                bestEnd = e;
            }
        }

        if (bestEnd < 0 || best < goodEnough)
            continue;

        // The scan stepped by half a period; a few frames either side line the loop up.
        auto finalEnd = bestEnd;

        // Moves both ends together, so the length stays a whole number of periods. Offset 0 is
        // left out because best already holds its score.
        for (const auto offset : { -4, -3, -2, -1, 1, 2, 3, 4 })
        {
            const auto e = bestEnd + offset;

            if (e < minStart || e > lastEnd || e - length + 1 < w)
                continue;

            const auto match = measureLoopMatch (mono, e - length + 1, e, w);

            if (match.valid && match.correlation > best)
            {
                best = match.correlation;
                finalEnd = e;
            }
        }

        // The end is inclusive, hence the + 1 when the start is derived from it.
        return { true, finalEnd - length + 1, finalEnd, w };
    }

    return {};
}

std::vector<float> readMixedFrames (QVWaveCacheFile& file, int start, int count)
{
    // The zero fill matters: a file without channels yields silence of the requested length, and a
    // count of 0 or less yields an empty vector.
    std::vector<float> mono ((size_t) juce::jmax (0, count), 0.0f);
    const auto channels = juce::jmin (2, file.numChannels);

    if (count <= 0 || channels <= 0)
        return mono;

    juce::AudioBuffer<float> audio (2, count);
    audio.clear();
    file.read (audio, 0, count, start, channels > 1);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < count; ++i)
            mono[(size_t) i] += audio.getSample (c, i) / (float) channels;

    return mono;
}

int findNearestZeroCrossing (QVWaveCacheFile& file, int position, int lengthInFrames)
{
    // The window is cut off at the ends of the file: position 100 in a long file searches frames 0
    // to 400.
    const auto lo = juce::jmax (0, position - 300);
    const auto hi = juce::jmin (lengthInFrames - 1, position + 300);
    const auto count = hi - lo + 1;

    if (count <= 1 || file.numChannels <= 0)
        return position;

    const auto mono = readMixedFrames (file, lo, count);
    const auto target = position - lo;
    int found = -1;

    for (int k = 0; k + 1 < count; ++k)
    {
        const auto a = mono[(size_t) k], b = mono[(size_t) k + 1];

        // Stepping away from exactly zero counts as a crossing, but a pair of zeros does not, so a
        // silent stretch offers nothing until it ends.
        if (! ((a <= 0.0f && b > 0.0f) || (a >= 0.0f && b < 0.0f)))
            continue;

        // Takes the quieter frame of the pair: -0.2 followed by 0.1 picks the second. When two
        // crossings are equally far from the position, the earlier one is kept.
        const auto frame = std::abs (a) <= std::abs (b) ? k : k + 1;

        if (found < 0 || std::abs (frame - target) < std::abs (found - target))
            found = frame;
    }

    return found < 0 ? position : lo + found;
}

// Both vectors must hold at least maxFade frames, and maxFade must be at least 20 for the clamp
// below to have a valid range.
int suggestCrossfadeLength (const std::vector<float>& intoLoopEnd, const std::vector<float>& intoLoopStart, int maxFade)
{
    int bestLength = 20;
    auto bestError = std::numeric_limits<float>::max();

    for (int a = 0; a < 20; ++a)
    {
        // With maxFade 2000 the first step gives 20, the eleventh 226 and the last 2000.
        auto length = (int) std::nearbyint (20.0 * std::pow (maxFade / 20.0, a / 19.0));
        length = juce::jlimit (20, maxFade, length);

        // The last frames of both windows: where the fade ends, right at the loop points.
        const auto* x = intoLoopEnd.data() + (maxFade - length);
        const auto* y = intoLoopStart.data() + (maxFade - length);
        float sum = 0.0f;

        for (int i = 0; i < length; ++i)
        {
            const auto d = x[i] - y[i];
            sum += d * d;
        }

        // Dividing by the length makes short and long fades comparable. The strict comparison
        // below keeps the shorter one on a tie, so identical windows give 20.
        const auto error = sum / (float) length;

        if (error < bestError)
        {
            bestError = error;
            bestLength = length;
        }
    }

    return bestLength;
}
