/*
 * Turns note-on and note-off into a level, computed sample by sample from a stage and the count of
 * samples left in it. noteOn and noteOff pick the stage and load samplesRemaining; getNextSample
 * turns the count into a position, shapes it with applyCurve and moves on to the next stage.
 * skipSamples walks the same counts without levels, so a change to the counting in one has to be
 * made in the other. The owner writes the public fields, then calls updateParameters, which
 * derives the segment lengths.
 */
#include "engine/voice/QVADSREnvelope.h"

#include <algorithm>
#include <cmath>

namespace
{
    // f(x) = ((10x - 1) / b + b^(10x - 1)) / N over the 101 positions; mirrored tables hold
    // 1 - f(x) at index 100 - i, which turns the curve around.
    QVADSREnvelope::CurveTable makeCurveTable (float base, float normaliser, bool rising)
    {
        // At x = 0 the two terms cancel, and the normaliser brings x = 1 to 1. For base 1.6,
        // f(0.5) = (2.5 + 6.55) / 74.34, about 0.12, and the mirrored table holds about 0.88
        // there. Base 1 with normaliser 10 reduces to x.
        QVADSREnvelope::CurveTable table;
        table.base = base;
        table.steepness = 10.0f;
        table.rising = rising;

        for (int i = 0; i < QVADSREnvelope::CurveTable::numPoints; ++i)
        {
            const float x = (float) i / 100.0f;
            const float t = table.steepness * x - 1.0f;
            const auto f = (float) (((double) t / (double) base + std::pow ((double) base, (double) t)) / (double) normaliser);

            if (rising)
                table.values[i] = f;
            else
                table.values[100 - i] = 1.0f - f;
        }

        return table;
    }

    constexpr float curvedBase = 1.6f;
    constexpr float curvedNormaliser = 74.344482421875f;   // f(1) for the base 1.6
}

QVADSREnvelope::QVADSREnvelope()
{
    // applyCurve picks the tables by index, so they have to be added in this order.
    curveTables.reserve (3);
    curveTables.push_back (makeCurveTable (curvedBase, curvedNormaliser, false));
    curveTables.push_back (makeCurveTable (1.0f, 10.0f, true));
    curveTables.push_back (makeCurveTable (curvedBase, curvedNormaliser, true));

    fiveMsSamples = (std::uint64_t) (0.005 * sampleRate);
    updateParameters();
}

void QVADSREnvelope::setSampleRate (double newSampleRate)
{
    sampleRate = newSampleRate;
    updateParameters();
}

std::uint64_t QVADSREnvelope::samplesForTime (float& seconds) const noexcept
{
    const float ms = seconds * 1000.0f;
    seconds = ms / 1000.0f;

    if (! (ms > 0.0f) || ! (sampleRate > 0.0))
        return 1;

    // Far beyond any real segment, and kept inside what the counter can hold.
    const double count = std::min ((double) ms * sampleRate / 1000.0, 1.0e18);
    const auto samples = (std::uint64_t) count;
    // getNextSample divides by these lengths, so 0 becomes 1. At 44100 Hz an attack of 0.0105 s
    // gives 463.05, cut to 463.
    return samples == 0 ? 1 : samples;
}

void QVADSREnvelope::updateParameters()
{
    // samplesRemaining is left alone, so a running segment is measured against its new length: an
    // attack cut from 1000 to 300 samples with 800 left ends at the next sample.
    attackSamples = samplesForTime (attack);
    decaySamples = samplesForTime (decay);
    releaseSamples = samplesForTime (release);

    sustain = std::clamp (sustain, 0.0f, 1.0f);
    sustainTarget = sustain;

    activeAttackCurve = attackCurve;
    activeDecayCurve = decayCurve;
    activeReleaseCurve = releaseCurve;
}

float QVADSREnvelope::readTable (int table, float position) const noexcept
{
    const auto& values = curveTables[(size_t) table].values;
    const float scaled = position * 100.0f;
    // Position 0.375 becomes 37.5, halfway between points 37 and 38. Point 100 has no successor to
    // interpolate towards.
    const int d = std::clamp ((int) scaled, 0, 100);
    const float fraction = scaled - (float) d;

    if (d < 100)
        return values[d] + (values[d + 1] - values[d]) * fraction;

    return values[d];
}

float QVADSREnvelope::applyCurve (float curve, float position) const noexcept
{
    const float c = std::clamp (curve, -100.0f, 100.0f);

    if (position >= 1.0f)
        return 1.0f;

    if (position <= -1.0f)
        return -1.0f;

    // The tables cover 0..1; a position between -1 and 0 takes the mirror image, so the
    // result runs on continuously to the -1 of the lower end.
    if (position < 0.0f)
        return -applyCurve (c, -position);

    // Only NaN fails this test; it must not reach the int conversion in readTable.
    if (! (position >= 0.0f))
        return 0.0f;

    const float linear = readTable (1, position);

    if (c > 0.0f)
        return (1.0f - c / 100.0f) * linear + (c / 100.0f) * readTable (2, position);

    if (c < 0.0f)
        return (1.0f - (-c) / 100.0f) * linear + ((-c) / 100.0f) * readTable (0, position);

    return linear;
}

void QVADSREnvelope::noteOn() noexcept
{
    peakLevel = 1.0f;

    if (attack > 0.0f)
    {
        // The attack starts at position 0 whatever the present level, so a note struck during a
        // release climbs from the bottom again.
        state = stateAttack;
        samplesRemaining = attackSamples;
    }
    else if (decay > 0.0f)
    {
        level = peakLevel;
        state = stateDecay;
        samplesRemaining = decaySamples;
    }
    else
    {
        state = stateSustain;
        level = sustain;
        samplesRemaining = 65535;
    }
}

void QVADSREnvelope::noteOff() noexcept
{
    if (state == stateIdle)
        return;

    if (release > 0.0f)
    {
        // The first release sample reads the curve at position 1, so the level continues without a
        // jump. A noteOff during a release starts it again from the level reached, at full length.
        releaseStartLevel = level;
        state = stateRelease;
        samplesRemaining = releaseSamples;
    }
    else
    {
        level = 0.0f;
        state = stateIdle;
        samplesRemaining = 65535;
    }
}

void QVADSREnvelope::reset() noexcept
{
    level = 0.0f;
    state = stateIdle;
    samplesRemaining = 65535;
}

float QVADSREnvelope::getNextSample() noexcept
{
    switch (state)
    {
        case stateIdle:
            return 0.0f;

        case stateAttack:
        {
            // The count exceeds the length when updateParameters has shortened the attack; the
            // unsigned subtraction below would then wrap around.
            bool ends = samplesRemaining > attackSamples;

            if (! ends)
            {
                const float x = (float) (attackSamples - samplesRemaining) / (float) attackSamples;
                level = applyCurve (activeAttackCurve, x) * peakLevel;
                ends = level >= 1.0f || samplesRemaining == 0;
            }

            if (! ends)
            {
                --samplesRemaining;
                break;
            }

            level = 1.0f;

            if (decay > 0.0f)
            {
                state = stateDecay;
                // A straight attack of 4 samples returns 0, 0.25, 0.5, 0.75 and then the peak 1.
                // That peak counts as the first decay sample, hence the minus 1.
                samplesRemaining = decaySamples - 1;
            }
            else
            {
                state = stateSustain;
                samplesRemaining = 65534;
            }

            return 1.0f;
        }

        case stateDecay:
        {
            // The position falls towards 0, so the curve is read backwards: curve 100 drops fast,
            // then flattens. Halfway down to a sustain of 0.5 the level is 0.5 x 0.12 + 0.5, about
            // 0.56.
            const float x = (float) samplesRemaining / (float) decaySamples;
            level = (peakLevel - sustainTarget) * applyCurve (activeDecayCurve, x) + sustainTarget;

            if (sustain >= level || samplesRemaining == 0)
            {
                level = sustain;
                state = stateSustain;
                samplesRemaining = 65534;
            }
            else
            {
                --samplesRemaining;
            }

            break;
        }

        case stateSustain:
            level = sustain;
            // Nothing tests the count during sustain, and unsigned wrap-around is well defined, so
            // the stage can last indefinitely.
            --samplesRemaining;
            break;

        case stateRelease:
        {
            const float x = (float) samplesRemaining / (float) releaseSamples;
            level = applyCurve (activeReleaseCurve, x) * releaseStartLevel;

            // 0.001 is 60 dB below full level; a release that gets there ends before its count
            // runs out.
            if (level <= 0.001f || samplesRemaining == 0)
            {
                level = 0.0f;
                state = stateIdle;
                samplesRemaining = 65534;
                return 0.0f;
            }

            --samplesRemaining;
            break;
        }

        default:
            --samplesRemaining;
            break;
    }

    if (level > 1.0f)
        level = 1.0f;

    return level;
}

void QVADSREnvelope::skipSamples (int numSamples) noexcept
{
    auto n = (std::uint64_t) std::max (0, numSamples);

    while (n > 0)
    {
        switch (state)
        {
            case stateIdle:
                // An idle envelope does not count, as getNextSample does not.
                return;

            case stateAttack:
            case stateDecay:
            case stateRelease:
            {
                const bool overlongAttack = state == stateAttack && samplesRemaining > attackSamples;

                if (! overlongAttack)
                {
                    // A count that has just reached 0 does not end the segment yet; that takes one
                    // more sample. Skipping 6 from the start of a 4-sample attack spends 4 on the
                    // attack, 1 on its end and 1 in the decay.
                    const auto step = std::min (n, samplesRemaining);
                    samplesRemaining -= step;
                    n -= step;

                    if (n == 0)
                        return;
                }

                // The segment ends on this sample.
                if (state == stateAttack)
                {
                    if (decay > 0.0f)
                    {
                        state = stateDecay;
                        samplesRemaining = decaySamples - 1;
                    }
                    else
                    {
                        state = stateSustain;
                        samplesRemaining = 65534;
                    }
                }
                else if (state == stateDecay)
                {
                    state = stateSustain;
                    samplesRemaining = 65534;
                }
                else
                {
                    level = 0.0f;
                    state = stateIdle;
                    samplesRemaining = 65534;
                }

                --n;
                break;
            }

            default:
                samplesRemaining -= n;
                return;
        }
    }
}
