/*
 * Adds up sine partials held as rotating phasors, each weighted by its level and a shared spectral
 * shape. The work is layered so that a steady note does little: setFrequency sets rotations and
 * band gains, recomputeGains folds these with tilt, balance and count into gains, updateWeights
 * multiplies in the levels and finds the output scale, and step turns the phasors and sums them.
 * Setters only store values and raise flags; the next step does the pending layers in that order.
 * A reset after setUp makes the note start on its targets instead of gliding to them.
 */
#include "engine/oscillators/HarmonicOscillator.h"

#include "engine/oscillators/QVPhasors.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float smoothingSeconds = 0.008f;
    constexpr float nyquistFade = 0.08f;
    constexpr float snapDistance = 0.0001f;

    float coefficientFor (float sampleRate) noexcept
    {
        // At 44.1 kHz this is 352.8 samples, giving a coefficient of about 0.0028: after 8 ms a
        // glide has covered some 63% of its distance. A rate of zero gives 1, an immediate jump.
        const auto samples = smoothingSeconds * sampleRate;
        return samples > 0.0f ? 1.0f - std::exp (-1.0f / samples) : 1.0f;
    }

    float clampedOrSame (float value, float low, float high, float fallback) noexcept
    {
        return std::isfinite (value) ? std::clamp (value, low, high) : fallback;
    }
}

HarmonicOscillator::HarmonicOscillator()
    : eightLanes (QVPhasors::hasEightLanes())
{
    levels[0] = 1.0f;
    // A phasor at angle zero has cosine 1. Left at zero it would have no length, and no rotation
    // could make it sound.
    std::fill (std::begin (cosines), std::end (cosines), 1.0f);
    std::fill (std::begin (rotationCosines), std::end (rotationCosines), 1.0f);
}

void HarmonicOscillator::setUp (const QVOscillatorParameters& zone) noexcept
{
    coefficient = coefficientFor (44100.0f);
    // Forces the next setFrequency to do its work even if pitch and rate are the same as for the
    // last note.
    firstCall = true;
    updateFromZone (zone);
}

void HarmonicOscillator::setTargets (float newCount, float newTilt, float newBalance, float newNormalization) noexcept
{
    const auto store = [this] (Smoothed& value, float target)
    {
        if (value.target != target)
        {
            value.target = target;
            smoothing = true;
        }
    };

    store (count, newCount);
    store (tilt, newTilt);
    store (balance, newBalance);
    store (normalization, newNormalization);
}

void HarmonicOscillator::setLevel (int index, float value) noexcept
{
    if (levels[index] != value)
    {
        levels[index] = value;
        weightsChanged = true;
        smoothing = true;
    }
}

void HarmonicOscillator::updateFromZone (const QVOscillatorParameters& zone)
{
    setTargets ((float) std::clamp (zone.numPartials, 1, maxPartials), std::clamp (zone.harmonicTilt, -1.0f, 1.0f),
                std::clamp (zone.harmonicOddEvenBalance, 0.0f, 1.0f), std::clamp (zone.harmonicNormalization, 0.0f, 1.0f));

    for (int i = 0; i < maxPartials; ++i)
        setLevel (i, std::clamp (zone.partialLevels[i], 0.0f, 1.0f));
}

void HarmonicOscillator::setFrequency (float hz, float rate)
{
    // Written as a negated test so that NaN is refused along with zero and negative values; the
    // previous pitch then stays.
    if (! (hz > 0.0f && rate > 0.0f))
        return;

    if (! firstCall && hz == frequency && rate == sampleRate)
        return;

    if (rate != sampleRate)
        coefficient = coefficientFor (rate);

    frequency = hz;
    sampleRate = rate;
    firstCall = false;

    const auto w = 2.0f * juce::MathConstants<float>::pi * hz / rate;
    const auto nyquist = rate * 0.5f;
    const auto fadeStart = (1.0f - nyquistFade) * nyquist;
    const auto sinW = std::sin (w), cosW = std::cos (w);
    auto s = sinW, c = cosW;
    auto highestActive = 0;

    for (int i = 0; i < maxPartials; ++i)
    {
        const auto f = (float) (i + 1) * hz;

        if (f <= 0.0f || f >= nyquist)
        {
            bandGains[i] = 0.0f;
            rotationSines[i] = 0.0f;
            // Sine 0 and cosine 1 turn by nothing, so a partial outside the band holds its angle
            // and resumes from there when the pitch comes back down.
            rotationCosines[i] = 1.0f;
        }
        else
        {
            highestActive = i + 1;
            auto band = 1.0f;

            // At 44.1 kHz the fade runs from 20286 to 22050 Hz. For a 441 Hz note, partial 48 at
            // 21168 Hz gets 0.5, partial 49 gets 0.25 and partial 50, exactly on the limit, is
            // off.
            if (f > fadeStart)
                band = nyquist - fadeStart > 1.0f ? std::clamp ((nyquist - f) / (nyquist - fadeStart), 0.0f, 1.0f)
                                                  : std::clamp (nyquist - f, 0.0f, 1.0f);

            bandGains[i] = band;
            rotationSines[i] = s;
            rotationCosines[i] = c;
        }

        // sin and cos of (n + 1)·w from those of n·w and of w.
        const auto nextS = s * cosW + c * sinW;
        const auto nextC = c * cosW - s * sinW;
        // Stored only now, since both new values need the old s and c.
        s = nextS;
        c = nextC;
    }

    // Whole steps of sixteen partials: those above the highest active one have no gain and
    // do not turn.
    activeCount = (highestActive + QVPhasors::partialsPerStep - 1) / QVPhasors::partialsPerStep * QVPhasors::partialsPerStep;
    // The gains include the band gains, so they are stale after any pitch change. The phasors
    // themselves are left alone, which keeps the waveform continuous.
    recompute = true;
}

void HarmonicOscillator::reset()
{
    std::fill (std::begin (sines), std::end (sines), 0.0f);
    std::fill (std::begin (cosines), std::end (cosines), 1.0f);

    // Glides end here, so a value set before the reset is heard at once.
    for (auto* value : { &count, &tilt, &balance, &normalization })
        value->current = value->target;

    smoothing = false;
    recompute = true;
    renormalizeCounter = 0;
}

void HarmonicOscillator::recomputeGains() noexcept
{
    const auto t = tilt.current, b = balance.current, c = count.current;
    // One side is always at full gain while the other drops: a balance of 0.75 halves the odd
    // partials, 0.25 halves the even ones, and 0.5 leaves both.
    const auto oddFactor = b <= 0.5f ? 1.0f : std::clamp (1.0f - 2.0f * (b - 0.5f), 0.0f, 1.0f);
    const auto evenFactor = b >= 0.5f ? 1.0f : std::clamp (1.0f - 2.0f * (0.5f - b), 0.0f, 1.0f);

    for (int i = 0; i < maxPartials; ++i)
    {
        const auto n = (float) (i + 1);
        // Tilt 0.5 gives 1/n, tilt 1 gives 1/n², and negative tilt lifts the upper partials
        // instead.
        const auto shape = t == 0.0f ? 1.0f : std::pow (n, -2.0f * t);
        // Index 0 is partial 1, so even indices are the odd partials. The last factor fades by
        // count: at 8.5, partial 8 is full, partial 9 has half and partial 10 none.
        gains[i] = shape * ((i & 1) == 0 ? oddFactor : evenFactor) * bandGains[i] * std::clamp (c - (float) i, 0.0f, 1.0f);
    }

    cachedTilt = t;
    cachedBalance = b;
    cachedCount = c;
    recompute = false;
    weightsChanged = true;
}

void HarmonicOscillator::updateWeights() noexcept
{
    auto sum = 0.0f;

    for (int i = 0; i < maxPartials; ++i)
    {
        weights[i] = levels[i] * gains[i];
        sum += std::abs (weights[i]);
    }

    // The sum of the weights is the highest peak the sines could reach together. With a sum of 4,
    // full normalization scales by 0.25 and an amount of 0.5 by 0.625.
    const auto a = normalization.current;

    // Only a sum above 1 is scaled down; a quiet spectrum is left as it is.
    outputScale = a > 0.000001f && sum > 0.0f ? 1.0f - a + a * (sum > 1.0f ? 1.0f / sum : 1.0f) : 1.0f;
    weightsChanged = false;
}

void HarmonicOscillator::smoothAndRecompute() noexcept
{
    // In single precision a step can become too small to move a large value before it is
    // within the snapping distance; such a value has arrived.
    for (auto* value : { &count, &tilt, &balance, &normalization })
    {
        const auto next = value->current + (value->target - value->current) * coefficient;
        // For example, a count rising to 64 at 44.1 kHz would stall roughly 0.0007 short, outside
        // the 0.0001 snap distance, and smoothing would never end.
        value->current = next == value->current ? value->target : next;
    }

    // Gains cost a power per partial, so they are redone only once a value has moved far enough
    // from the one they were made with. Normalization is missing here because it enters only in
    // updateWeights.
    if (recompute || std::abs (tilt.current - cachedTilt) > snapDistance || std::abs (balance.current - cachedBalance) > snapDistance
         || std::abs (count.current - cachedCount) > snapDistance)
        recomputeGains();

    auto settled = true;

    for (auto* value : { &count, &tilt, &balance, &normalization })
        settled = settled && std::abs (value->current - value->target) <= snapDistance;

    if (settled)
    {
        for (auto* value : { &count, &tilt, &balance, &normalization })
            value->current = value->target;

        smoothing = false;

        // Settled gains are those of the targets themselves.
        if (tilt.current != cachedTilt || balance.current != cachedBalance || count.current != cachedCount)
            recomputeGains();
    }

    // The normalization glides too, so the output scale follows it every sample.
    weightsChanged = true;
}

inline float HarmonicOscillator::step() noexcept
{
    // The order matters: new gains mark the weights as changed, and the weights must be ready
    // before the sum.
    if (smoothing || recompute)
        smoothAndRecompute();

    if (weightsChanged)
        updateWeights();

    const auto sum = eightLanes
                         ? QVPhasors::rotateAndWeighWide (sines, cosines, rotationSines, rotationCosines, weights, activeCount)
                         : QVPhasors::rotateAndWeighNarrow (sines, cosines, rotationSines, rotationCosines, weights, activeCount);

    // Rounding slowly changes the length of the phasors, and with it their loudness, so they are
    // brought back to length every 1024 samples.
    if (++renormalizeCounter >= 1024)
    {
        renormalizeCounter = 0;
        QVPhasors::renormalize (sines, cosines, activeCount);
    }

    return sum * outputScale;
}

float HarmonicOscillator::getNextSample()
{
    return step();
}

void HarmonicOscillator::skipSamples (int numSamples)
{
    // Skipped samples run the full step, so phases and glides end up where playing them would have
    // left them.
    for (auto n = (unsigned) numSamples; n > 0; --n)
        step();
}

bool HarmonicOscillator::isModulated (const QVModulationData& data, int, int, int, const int*, int) const
{
    // Any frame in use counts, whatever its scope; applyModulation does the filtering by level,
    // type and scope.
    return data.getFramesUsed() > 0;
}

void HarmonicOscillator::applyModulation (const QVModulationData::Frame& frame, int level, int groupIndex, int effectIndex,
                                          const int* tags, int numTags)
{
    // The order must follow the parameter numbers from 72 to 75, which index this array.
    // Modulation starts from the targets, not the gliding values, so it does not depend on how far
    // a glide has come.
    float values[4] { count.target, tilt.target, balance.target, normalization.target };
    bool touched[4] {};
    float partials[maxPartials];
    bool partialTouched[maxPartials] {};
    auto anyPartial = false;

    for (const auto& output : frame)
    {
        const auto p = output.parameter;
        const auto shaping = p >= numPartialsParameter && p <= normalizationParameter;
        const auto partial = p >= firstPartialParameter && p < firstPartialParameter + maxPartials;

        if ((! shaping && ! partial) || output.level != level || output.type != generalType
             || ! output.matchesScope (groupIndex, effectIndex, tags, numTags))
            continue;

        if (shaping)
        {
            auto& value = values[p - numPartialsParameter];
            value = (float) output.applyTo ((double) value);
            touched[p - numPartialsParameter] = true;
        }
        else
        {
            const auto i = p - firstPartialParameter;

            // Loads the present level on first touch only, so several outputs aimed at one partial
            // act on each other's result in frame order.
            if (! partialTouched[i])
                partials[i] = levels[i];

            partials[i] = (float) output.applyTo ((double) partials[i]);
            partialTouched[i] = anyPartial = true;
        }
    }

    // Limits apply after all outputs have acted, so a passing excursion beyond the range is not
    // cut off midway. A result that is not finite leaves the old target.
    setTargets (touched[0] ? clampedOrSame (values[0], 1.0f, (float) maxPartials, count.target) : count.target,
                touched[1] ? clampedOrSame (values[1], -1.0f, 1.0f, tilt.target) : tilt.target,
                touched[2] ? clampedOrSame (values[2], 0.0f, 1.0f, balance.target) : balance.target,
                touched[3] ? clampedOrSame (values[3], 0.0f, 1.0f, normalization.target) : normalization.target);

    if (anyPartial)
        for (int i = 0; i < maxPartials; ++i)
            if (partialTouched[i])
                setLevel (i, clampedOrSame (partials[i], 0.0f, 1.0f, levels[i]));
}
