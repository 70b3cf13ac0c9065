/*
 * Generates a vowel-like tone by sending a band-limited pulse train through three parallel
 * resonators and scaling their sum to a steady loudness. The setters for zone and modulation
 * values only store formants and raise filterPending; the next sample then recomputes the filter
 * once for all of them. setFrequency prepares the rotations that drive the pulse and must run
 * after setUp, which does not set them. For each frame updateFromZone restores the zone's formants
 * and applyModulation moves them from there.
 */
#include "engine/oscillators/FormantOscillator.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
    // Three resonances in Hz with their widths in Hz, listed from the lowest up.
    struct Vowel
    {
        double frequencies[3];
        double bandwidths[3];
    };

    // "ee", "ih", "eh", "aa", "oh", "oo", "uh".
    constexpr Vowel vowels[FormantOscillator::numVowels] {
        { { 270.0, 2300.0, 3000.0 }, { 130.0, 70.0, 160.0 } },
        { { 400.0, 2000.0, 2550.0 }, { 60.0, 100.0, 120.0 } },
        { { 530.0, 1850.0, 2500.0 }, { 80.0, 90.0, 120.0 } },
        { { 730.0, 1090.0, 2440.0 }, { 80.0, 90.0, 120.0 } },
        { { 570.0, 840.0, 2410.0 }, { 60.0, 80.0, 100.0 } },
        { { 300.0, 870.0, 2240.0 }, { 70.0, 80.0, 100.0 } },
        { { 440.0, 1020.0, 2240.0 }, { 70.0, 80.0, 100.0 } },
    };

    constexpr double pi = 3.141592653589793;
    constexpr int powerPoints = 384;

    double clampFrequency (double hz) noexcept   { return std::clamp (hz, 20.0, 20000.0); }
    // The lower limit of 1 Hz keeps each pole radius below 1, about 0.99993 at 44100 Hz, so the
    // resonators decay.
    double clampBandwidth (double hz) noexcept   { return std::clamp (hz, 1.0, 20000.0); }

    // Frame outputs for the vowel (76) and the six formant values (77..82) of this caller.
    bool concerns (const QVModulationTarget& target, int level, int groupIndex, int effectIndex,
                   const int* tags, int numTags) noexcept
    {
        return target.level == level && target.type == QVModulatableOscillator::generalType
                && target.parameter >= FormantOscillator::vowelParameter
                && target.parameter <= FormantOscillator::lastFormantParameter
                && target.matchesScope (groupIndex, effectIndex, tags, numTags);
    }
}

FormantOscillator::FormantOscillator()
{
    setUp (QVOscillatorParameters {});
}

// Closed form of a sum of N equal cosines: half of sin ((N + 1/2) x) / sin (x / 2) - 1, times a
// scale of 1 / N. Near x = 0 the quotient is 0 / 0, and the limit N * 1 / N = 1 is returned
// instead.
double FormantOscillator::pulse (double halfPhaseSine, double sineOfNAndAHalf, double scale) noexcept
{
    if (std::abs (halfPhaseSine) > 1.0e-10)
        return (sineOfNAndAHalf / halfPhaseSine - 1.0) * 0.5 * scale;

    return 1.0;
}

void FormantOscillator::setUp (const QVOscillatorParameters& zone) noexcept
{
    sampleRate = 44100.0f;
    frequency = 220.0f;
    increment = 2.0 * pi * frequency / sampleRate;
    // Matches the values above: 22050 / 220 is 100.2, so 100 harmonics fit below half the sample
    // rate.
    harmonics = 100;
    pulseScale = 0.01;
    vowel = 0;

    for (int k = 0; k < numFormants; ++k)
    {
        formantFrequencies[k] = vowels[0].frequencies[k];
        bandwidths[k] = vowels[0].bandwidths[k];
    }

    outputScale = 0.002;
    loudnessGain = 1.0;
    // Zero makes computeFilter take the first vowel's power as the reference. That call therefore
    // has to come before applyZone; the zone's own vowel is then matched to this loudness.
    referencePower = 0.0;
    computeFilter();
    reset();
    applyZone (zone);
    updateFilter();
}

void FormantOscillator::updateFilter() noexcept
{
    if (! filterPending)
        return;

    filterPending = false;
    // A raised flag does not prove a change. If modulation holds a formant at 300 over a zone
    // value of 270, each frame moves it to 270 and back to 300, and comparing with the last
    // computed values skips the costly work.
    auto same = sampleRate == computedRate;

    for (int k = 0; k < numFormants; ++k)
        same = same && formantFrequencies[k] == computedFrequencies[k] && bandwidths[k] == computedBandwidths[k];

    if (! same)
        computeFilter();
}

void FormantOscillator::setVowel (int index) noexcept
{
    index = std::clamp (index, 0, numVowels - 1);

    // Returning here keeps formants that were overridden or modulated; loading the table would
    // erase them.
    if (index == vowel)
        return;

    vowel = index;

    for (int k = 0; k < numFormants; ++k)
    {
        formantFrequencies[k] = vowels[index].frequencies[k];
        bandwidths[k] = vowels[index].bandwidths[k];
    }

    filterPending = true;
}

// Value index 0..5 in the order F1, B1, F2, B2, F3, B3.
void FormantOscillator::setFormantValue (int valueIndex, double value) noexcept
{
    // Even indices are frequencies and odd ones bandwidths: index 3 gives k = 1, the second
    // bandwidth.
    const auto k = valueIndex / 2;
    auto& stored = (valueIndex & 1) == 0 ? formantFrequencies[k] : bandwidths[k];
    const auto clamped = (valueIndex & 1) == 0 ? clampFrequency (value) : clampBandwidth (value);

    if (stored != clamped)
    {
        stored = clamped;
        filterPending = true;
    }
}

void FormantOscillator::applyZone (const QVOscillatorParameters& zone) noexcept
{
    // Must precede the overrides, because a new vowel reloads all six values.
    setVowel (zone.vowel);

    // The zone lists its given values frequencies first, then bandwidths.
    for (int k = 0; k < numFormants; ++k)
    {
        if (zone.formantOverrides[k])
            setFormantValue (2 * k, (double) zone.formantFreq[k]);

        if (zone.formantOverrides[numFormants + k])
            setFormantValue (2 * k + 1, (double) zone.formantBw[k]);
    }
}

void FormantOscillator::updateFromZone (const QVOscillatorParameters& zone)
{
    // Each frame starts from the zone's own values, so the vowel's table values come back
    // first when the zone's vowel is not the one modulation left.
    if (std::clamp (zone.vowel, 0, numVowels - 1) != vowel)
        setVowel (zone.vowel);
    else
        for (int k = 0; k < numFormants; ++k)
        {
            // The vowel is unchanged, so just the values the zone does not give return to the
            // table; applyZone sets the others.
            if (! zone.formantOverrides[k])
                setFormantValue (2 * k, vowels[vowel].frequencies[k]);

            if (! zone.formantOverrides[numFormants + k])
                setFormantValue (2 * k + 1, vowels[vowel].bandwidths[k]);
        }

    applyZone (zone);
}

void FormantOscillator::setFrequency (float hz, float rate)
{
    // Pitch does not affect the filter, only the sample rate does. A rate that is not positive is
    // ignored and the old one stays.
    if (rate > 0.0f && rate != sampleRate)
    {
        sampleRate = rate;
        filterPending = true;
    }

    frequency = std::max (hz, 0.001f);
    increment = 2.0 * pi * frequency / sampleRate;
    // Counts the harmonics up to half the sample rate: 440 Hz at 48000 Hz gives 54.5, so 54. At
    // least one is kept for very high pitches.
    harmonics = std::max (1, (int) (sampleRate * 0.5f / frequency));
    pulseScale = 1.0 / harmonics;

    const auto top = (double) harmonics + 0.5;
    halfRotationSine = std::sin (increment * 0.5);
    halfRotationCosine = std::cos (increment * 0.5);
    topRotationSine = std::sin (increment * top);
    topRotationCosine = std::cos (increment * top);
    // Taken anew from the phase, since a changed harmonic count gives topSine a different angle;
    // the pulse continues where it was.
    halfSine = std::sin (phase * 0.5);
    halfCosine = std::cos (phase * 0.5);
    topSine = std::sin (phase * top);
    topCosine = std::cos (phase * top);
    renormalizeCounter = 0;
}

void FormantOscillator::reset()
{
    phase = 0.0;
    // These are the sine and cosine of phase 0, so the first pulse value is the limit case 1.
    halfSine = topSine = 0.0;
    halfCosine = topCosine = 1.0;
    renormalizeCounter = 0;

    for (auto& section : sections)
        section.s1 = section.s2 = 0.0f;
}

void FormantOscillator::computeFilter() noexcept
{
    using Complex = std::complex<double>;
    Complex poles[2 * numFormants];
    double radii[numFormants], angles[numFormants];

    for (int k = 0; k < numFormants; ++k)
    {
        // The bandwidth sets how near the pole lies to the unit circle: 130 Hz at 44100 Hz gives a
        // radius of about 0.9908.
        radii[k] = std::exp (-pi * bandwidths[k] / sampleRate);
        angles[k] = 2.0 * pi * formantFrequencies[k] / sampleRate;
        poles[k] = std::polar (radii[k], angles[k]);
        poles[numFormants + k] = std::conj (poles[k]);
    }

    // Splits the product of all six poles into parallel sections by partial fractions. Each pole's
    // residue combines with that of its conjugate, which leaves real coefficients.
    for (int k = 0; k < numFormants; ++k)
    {
        Complex product (1.0, 0.0);

        for (int q = 0; q < 2 * numFormants; ++q)
            if (q != k)
                product *= poles[k] - poles[q];

        const auto residue = Complex (1.0, 0.0) / product;
        auto& section = sections[k];
        section.b0 = (float) (2.0 * residue.real());
        section.b1 = (float) (-2.0 * (std::conj (poles[k]) * residue).real());
        section.a1 = (float) (-2.0 * radii[k] * std::cos (angles[k]));
        section.a2 = (float) (radii[k] * radii[k]);
    }

    // The mean of |H|² over the band: what the loudness gain holds steady. The points of
    // the unit circle come from repeated rotation and the divisions are written out, which
    // keeps the computation free of library calls.
    const auto step = std::polar (1.0, -pi / powerPoints);
    // The first point lies at π / 384 and the last at π, so zero frequency is not counted.
    Complex z1 = step;
    auto sum = 0.0;

    for (int j = 1; j <= powerPoints; ++j, z1 *= step)
    {
        const auto z2 = z1 * z1;
        auto hRe = 0.0, hIm = 0.0;

        for (const auto& section : sections)
        {
            const auto dRe = 1.0 + (double) section.a1 * z1.real() + (double) section.a2 * z2.real();
            const auto dIm = (double) section.a1 * z1.imag() + (double) section.a2 * z2.imag();
            const auto magnitude = dRe * dRe + dIm * dIm;

            // |D| below 1e-12.
            if (magnitude < 1.0e-24)
                continue;

            const auto nRe = (double) section.b0 + (double) section.b1 * z1.real();
            const auto nIm = (double) section.b1 * z1.imag();
            // Divides by multiplying with the conjugate of D. The sections are added as complex
            // values before squaring, because their outputs are summed and can partly cancel.
            hRe += (nRe * dRe + nIm * dIm) / magnitude;
            hIm += (nIm * dRe - nRe * dIm) / magnitude;
        }

        sum += hRe * hRe + hIm * hIm;
    }

    power = std::max (sum / powerPoints, 1.0e-8);
    computedRate = sampleRate;

    for (int k = 0; k < numFormants; ++k)
    {
        computedFrequencies[k] = formantFrequencies[k];
        computedBandwidths[k] = bandwidths[k];
    }


    if (filterComputations++ == 0 || referencePower <= 0.0)
        referencePower = std::max (power, 1.0e-8);

    // Four times the reference power gives a gain of 0.5. The limits stop extreme formants from
    // being raised or lowered without bound.
    loudnessGain = std::clamp (std::sqrt (referencePower / power), 0.05, 6.0);
    gain = (float) (outputScale * loudnessGain);
}

float FormantOscillator::getNextSample()
{
    // The zone's values and the frame's modulation may both have moved the formants; the
    // filter follows once, with the first sample after them.
    if (filterPending)
        updateFilter();

    // Reads the sines before they are rotated, so the value belongs to the current phase.
    const auto x = (float) pulse (halfSine, topSine, pulseScale);

    // Adds an angle by the sum formulas, which spares a sine call per sample. The new sine is held
    // aside because the cosine still needs the old one.
    const auto rotate = [] (double& s, double& c, double rs, double rc)
    {
        const auto newS = rc * s + rs * c;
        c = rc * c - rs * s;
        s = newS;
    };

    rotate (halfSine, halfCosine, halfRotationSine, halfRotationCosine);
    rotate (topSine, topCosine, topRotationSine, topRotationCosine);

    phase += increment;

    // Wrapping turns the half angle by π and the top angle by an odd multiple of π. Both sines
    // change sign, so their quotient is the same when setFrequency recomputes them.
    if (phase >= 2.0 * pi)
        phase -= 2.0 * pi;

    // Repeated rotation lets rounding errors change the length of each pair, so both are scaled
    // back to 1 every 1024 samples.
    if (++renormalizeCounter >= 1024)
    {
        renormalizeCounter = 0;

        for (auto* pair : { &halfSine, &topSine })
        {
            auto& s = *pair;
            auto& c = pair == &halfSine ? halfCosine : topCosine;
            const auto length = std::sqrt (s * s + c * c);

            if (length > 1.0e-12)
            {
                s /= length;
                c /= length;
            }
        }
    }

    auto sum = 0.0f;

    for (auto& section : sections)
    {
        const auto y = section.b0 * x + section.s1;
        // Uses s2 from the previous sample, so it has to run before s2 is replaced.
        section.s1 = section.b1 * x - section.a1 * y + section.s2;
        section.s2 = -section.a2 * y;
        sum += y;
    }

    return sum * gain;
}

bool FormantOscillator::isModulated (const QVModulationData& data, int level, int groupIndex, int effectIndex,
                                     const int* tags, int numTags) const
{
    if (data.getFramesUsed() <= 0)
        return false;

    for (const auto& target : data.getTargets())
        if (concerns (target, level, groupIndex, effectIndex, tags, numTags))
            return true;

    return false;
}

void FormantOscillator::applyModulation (const QVModulationData::Frame& frame, int level, int groupIndex, int effectIndex,
                                         const int* tags, int numTags)
{
    // A frame that picks a new vowel loads that vowel first; the same frame's formant
    // outputs then combine onto its values.
    auto vowelValue = (float) vowel;
    auto vowelTouched = false;

    for (const auto& output : frame)
        if (output.parameter == vowelParameter && concerns (output, level, groupIndex, effectIndex, tags, numTags))
        {
            vowelValue = (float) output.applyTo ((double) vowelValue);
            vowelTouched = true;
        }

    if (vowelTouched && std::isfinite (vowelValue))
        setVowel ((int) std::clamp (std::nearbyint (vowelValue), 0.0f, (float) (numVowels - 1)));

    float values[2 * numFormants];
    // Untouched values are not written back: their float copies may differ from the stored doubles
    // and would raise filterPending for nothing.
    bool touched[2 * numFormants] {};

    for (int k = 0; k < numFormants; ++k)
    {
        values[2 * k] = (float) formantFrequencies[k];
        values[2 * k + 1] = (float) bandwidths[k];
    }

    for (const auto& output : frame)
    {
        if (output.parameter == vowelParameter || ! concerns (output, level, groupIndex, effectIndex, tags, numTags))
            continue;

        // Codes 77 to 82 become 0 to 5 in setFormantValue's order, so 80 is the second bandwidth.
        // The vowel code was skipped above because it would index before the array.
        const auto i = output.parameter - firstFormantParameter;
        values[i] = (float) output.applyTo ((double) values[i]);
        touched[i] = true;
    }

    for (int i = 0; i < 2 * numFormants; ++i)
        if (touched[i] && std::isfinite (values[i]))
            setFormantValue (i, (double) values[i]);
}
