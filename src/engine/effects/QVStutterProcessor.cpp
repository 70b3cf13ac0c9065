/*
 * Multiplies channels 0 and 1 by one shared gain that walks towards a target drawn at random at
 * the start of each step. process moves the amount and mix ramps forward in short slices and
 * passes each slice to processPositions, which splits it again wherever a step ends. The samples
 * left in the step, the target and the gain are kept between calls, so a step or a gate ramp may
 * span several blocks. The drawn pattern therefore does not depend on block boundaries while the
 * amount is steady.
 */
#include "engine/effects/QVStutterProcessor.h"

#include "engine/effects/QVParameterLimits.h"

#include <cmath>

QVStutterProcessor::QVStutterProcessor()
{
    random.setSeedRandomly();
}

QVStutterProcessor::~QVStutterProcessor() = default;

const juce::String QVStutterProcessor::getName() const
{
    static const juce::String name ("Gate");
    return name;
}

void QVStutterProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    // Both rates must be in place before reset, which tests the base class's and computes with
    // this class's own.
    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);
    sampleRate = newSampleRate;
    reset();
}

void QVStutterProcessor::reset()
{
    samplesLeft = 0;
    gateTarget = 1.0f;
    gateGain = 1.0f;

    // While the base class has no rate yet, 2205 steps are used, which is 50 ms at 44.1 kHz.
    const int rampLength = getSampleRate() > 0.0 ? (int) std::floor (0.05 * sampleRate) : 2205;

    amountSmoother.reset (rampLength);
    amountSmoother.setCurrentAndTargetValue (baseAmount);
    mixSmoother.reset (rampLength);
    mixSmoother.setCurrentAndTargetValue (baseMix);

    // processPositions reads these two and not the ramps, so they have to be brought up to date as
    // well.
    amount = juce::jlimit (0.0f, 1.0f, baseAmount);
    mix = juce::jlimit (0.0f, 1.0f, baseMix);
}

void QVStutterProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    baseAmount = QVParameterLimits::limit (0.0f, 1.0f, settings->amount, 0.5f);
    amountSmoother.setTargetValue (baseAmount);
    baseMix = QVParameterLimits::limit (0.0f, 1.0f, settings->mix, 1.0f);
    mixSmoother.setTargetValue (baseMix);
}

bool QVStutterProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                      int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { amountParameter, mixParameter }, level, groupIndex, effectIndex, tags, tagCount);
}

void QVStutterProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                               int effectIndex, const int* tags, int tagCount)
{
    if (frame == nullptr)
        return;

    // Held to 0..1 before the ramps: a ramp towards an infinity never comes back.
    amountSmoother.setTargetValue (QVParameterLimits::limit (0.0f, 1.0f, combineFrame (*frame, baseAmount, amountParameter, level, groupIndex,
                                                                                       effectIndex, tags, tagCount), baseAmount));
    mixSmoother.setTargetValue (QVParameterLimits::limit (0.0f, 1.0f, combineFrame (*frame, baseMix, mixParameter, level, groupIndex,
                                                                                    effectIndex, tags, tagCount), baseMix));
}

void QVStutterProcessor::processPositions (float* left, float* right, int numSamples) noexcept
{
    // At 44.1 kHz a step has 2205 samples. The minimum of 1 keeps the loop below moving: a step of
    // zero samples would make n zero and never end.
    const int stepLength = juce::jmax (1, (int) (0.05 * sampleRate));
    const double rampSamples = 0.01 * sampleRate;
    // The change in gain per sample, 1/441 at 44.1 kHz. If 10 ms is no more than one sample, the
    // gate moves all the way at once.
    const float slope = rampSamples > 1.0 ? (float) (1.0 / rampSamples) : 1.0f;
    const float wet = mix;
    const float dry = 1.0f - mix;

    for (int i = 0; i < numSamples;)
    {
        if (samplesLeft <= 0)
        {
            // The draw lies in 0..1 without reaching 1, so an amount of 0 never mutes and an
            // amount of 1 mutes every step. An amount changed in mid-step counts from the next
            // draw.
            gateTarget = random.nextFloat() < amount ? 0.0f : 1.0f;
            samplesLeft = stepLength;
        }

        // Up to the next decision the target stays; the gain walks towards it.
        const int n = juce::jmin (numSamples - i, samplesLeft);
        const float target = gateTarget;
        float gain = gateGain;

        for (int end = i + n; i < end; ++i)
        {
            // Stopping at the target prevents overshoot, and a gain already there stays put.
            gain = gain < target ? juce::jmin (gain + slope, target) : juce::jmax (gain - slope, target);
            // With the gate closed the dry share remains: a mix of 0.25 still lets 0.75 of the
            // signal through.
            const float factor = gain * wet + dry;
            left[i] *= factor;

            if (right != nullptr)
                right[i] *= factor;
        }

        gateGain = gain;
        samplesLeft -= n;
    }
}

void QVStutterProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! enabled || numSamples < 1 || buffer.getNumChannels() < 1)
        return;

    if (disableWhenNotInUse && baseMix < 0.00001f)
        return;

    auto* left = buffer.getWritePointer (0, startSample);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, startSample) : nullptr;

    if (! amountSmoother.isSmoothing() && ! mixSmoother.isSmoothing())
    {
        // A change made while no ramp length was set yet has reached its value at once.
        amount = juce::jlimit (0.0f, 1.0f, amountSmoother.getCurrentValue());
        mix = juce::jlimit (0.0f, 1.0f, mixSmoother.getCurrentValue());
        processPositions (left, right, numSamples);
        return;
    }

    // While a ramp moves, amount and mix are held constant over slices of up to 32 samples, each
    // using the ramp's value at the slice's end.
    constexpr int subBlock = 32;

    for (int done = 0; done < numSamples; done += subBlock)
    {
        const int n = juce::jmin (subBlock, numSamples - done);
        // Advancing by n, not by the full slice size, keeps the ramps in time on a short last
        // slice: 1000 samples make 31 slices of 32 and one of 8.
        amountSmoother.skip (n);
        mixSmoother.skip (n);
        amount = juce::jlimit (0.0f, 1.0f, amountSmoother.getCurrentValue());
        mix = juce::jlimit (0.0f, 1.0f, mixSmoother.getCurrentValue());
        processPositions (left + done, right != nullptr ? right + done : nullptr, n);
    }
}
