/*
 * Crushes a buffer in place from values kept at two levels: the base values taken from the
 * settings, and the ones in force, which process reads. applySettings sets both;
 * applyModulationFrame works out the values in force afresh from the base, so successive frames do
 * not add up. The counter and held sample of a channel carry over from one block to the next,
 * which makes the result independent of where blocks are cut while the parameters stay the same.
 */
#include "engine/effects/QVBitCrusherProcessor.h"

#include "engine/effects/QVParameterLimits.h"

#include <cmath>

namespace
{
    // A depth of at least 1 bit keeps the step count at 1 or more, so the division by it is well
    // defined. A reduction of at least 1 lets one subtraction per sample keep up with the counter.
    constexpr float minBits = 1.0f, maxBits = 24.0f;
    constexpr float minReduction = 1.0f, maxReduction = 32.0f;

    // round() of the C library (half away from zero), without its call: every float of
    // magnitude 2^23 or more is a whole number already, and below that the fraction left by
    // truncation is exact.
    inline float roundHalfAwayFromZero (float v) noexcept
    {
        // The negated comparison also sends NaN back unchanged. What goes on is below 2^23 in
        // magnitude and fits an int.
        if (! (std::abs (v) < 8388608.0f))
            return v;

        const auto whole = (float) (int) v;
        // -2.5 gives whole -2 and fraction -0.5, hence -3; 2.4 gives fraction 0.4 and stays 2.
        const float fraction = v - whole;
        return fraction >= 0.5f ? whole + 1.0f : (fraction <= -0.5f ? whole - 1.0f : whole);
    }
}

QVBitCrusherProcessor::~QVBitCrusherProcessor() = default;

const juce::String QVBitCrusherProcessor::getName() const
{
    static const juce::String name ("BitCrusher");
    return name;
}

void QVBitCrusherProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);
    sampleRate = newSampleRate;
    silence.prepare (sampleRate);
}

void QVBitCrusherProcessor::reset()
{
    for (auto& crusher : crushers)
    {
        crusher.heldSample = 0.0f;
        crusher.counter = 0.0f;
    }

    silence.reset();
}

void QVBitCrusherProcessor::setCrushing (float bitDepth, float rateReduction) noexcept
{
    // Both channels get the same values, which is why the getters can read the first one. Counters
    // and held samples stay, so a change does not interrupt the holding.
    for (auto& crusher : crushers)
    {
        crusher.bitDepth = bitDepth;
        crusher.rateReduction = rateReduction;
    }
}

void QVBitCrusherProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    // Writing the mix in force along with its base replaces whatever the last modulation frame
    // left there.
    baseMix = mix = QVParameterLimits::limit (0.0f, 1.0f, settings->mix);
    baseBitDepth = QVParameterLimits::limit (minBits, maxBits, settings->bitDepth, maxBits);
    baseRateReduction = QVParameterLimits::limit (minReduction, maxReduction, settings->sampleRateReduction);
    setCrushing (baseBitDepth, baseRateReduction);
}

bool QVBitCrusherProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                         int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { mixParameter, bitDepthParameter, rateReductionParameter },
                                   level, groupIndex, effectIndex, tags, tagCount);
}

void QVBitCrusherProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                                  int effectIndex, const int* tags, int tagCount)
{
    if (frame == nullptr)
        return;

    const auto combined = [&] (float base, int parameter)
    {
        return combineFrame (*frame, base, parameter, level, groupIndex, effectIndex, tags, tagCount);
    };

    mix = QVParameterLimits::limit (0.0f, 1.0f, combined (baseMix, mixParameter), baseMix);
    setCrushing (QVParameterLimits::limit (minBits, maxBits, combined (baseBitDepth, bitDepthParameter), baseBitDepth),
                 QVParameterLimits::limit (minReduction, maxReduction, combined (baseRateReduction, rateReductionParameter), baseRateReduction));
}

void QVBitCrusherProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! enabled || numSamples < 1)
        return;

    // This tests the mix in force, modulation included. The buffer stays as it is and the counters
    // stand still.
    if (disableWhenNotInUse && mix < 0.00001f)
        return;

    if (silence.skipsInput (buffer, startSample, numSamples))
        return;

    const float wet = mix;
    const float dry = 1.0f - mix;

    // Channels beyond the second pass through unchanged.
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        auto& crusher = crushers[ch];
        auto* samples = buffer.getWritePointer (ch, startSample);
        // 3 bits give 4 steps per unit: 0.3 becomes 1.2, rounds to 1 and comes out as 0.25.
        const float steps = std::pow (2.0f, crusher.bitDepth - 1.0f);
        const float reduction = crusher.rateReduction;
        float counter = crusher.counter;
        float held = crusher.heldSample;

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            counter += 1.0f;

            if (counter >= reduction)
            {
                held = roundHalfAwayFromZero (steps * x) / steps;
                // Subtracting instead of zeroing keeps the fraction. From 0 with a reduction of
                // 2.5, samples 3, 5, 8 and 10 are taken, 2.5 apart on average.
                counter -= reduction;
            }

            samples[i] = wet * held + dry * x;
        }

        crusher.counter = counter;
        crusher.heldSample = held;
    }

    silence.checkOutput (buffer, startSample, numSamples);
}
