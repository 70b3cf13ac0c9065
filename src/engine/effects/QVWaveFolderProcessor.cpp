/*
 * Reflects the part of each sample beyond a threshold, with drive and threshold read from two
 * linear ramps. Settings and modulation frames meet in the ramps' targets: applySettings() stores
 * the base values, applyModulationFrame() combines a frame with those bases, and process() reads
 * the ramps alone. prepareToPlay() stores the rate before it calls reset(), which derives the
 * glide length from it.
 */
#include "engine/effects/QVWaveFolderProcessor.h"

#include "engine/effects/QVParameterLimits.h"

#include <cmath>

QVWaveFolderProcessor::QVWaveFolderProcessor()
{
    addRamp (driveSmoother);
    addRamp (thresholdSmoother);
}

QVWaveFolderProcessor::~QVWaveFolderProcessor() = default;

const juce::String QVWaveFolderProcessor::getName() const
{
    static const juce::String name ("WaveFolder");
    return name;
}

float QVWaveFolderProcessor::fold (float x, float h, float t) noexcept
{
    // The fold starts at an input of t / h. With h = 4 and t = 0.25, 0.05 becomes 0.2, stays below
    // the threshold and comes back as 0.05; 0.1 becomes 0.4, is reflected to 0.1 and leaves as
    // 0.025. An input of 0.5 becomes 2, then -1.5, which is beyond -t but stays there, and leaves
    // as -0.375.
    const bool scaled = h > 1.0f;
    float o = scaled ? x * h : x;

    // One reflection only; the difference in double precision.
    if (o > t)
        o = (float) (2.0 * (double) t - (double) o);
    else if (o < -t)
        o = (float) (-2.0 * (double) t - (double) o);

    return scaled ? o / h : o;
}

void QVWaveFolderProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);
    sampleRate = (float) newSampleRate;
    reset();
}

void QVWaveFolderProcessor::reset()
{
    // A tenth of a second in whole samples, 4800 at 48000 Hz. SmoothedValue::reset() also puts the
    // current value on the target, which ends a glide in progress.
    const int steps = (int) std::floor (0.1 * (double) sampleRate);
    driveSmoother.reset (steps);
    thresholdSmoother.reset (steps);
}

void QVWaveFolderProcessor::snapToSettings() noexcept
{
    drive = baseDrive;
    threshold = baseThreshold;
    driveSmoother.setTargetValue (baseDrive);
    thresholdSmoother.setTargetValue (baseThreshold);
    QVModulatableProcessorBase::snapToSettings();
}

void QVWaveFolderProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    const float newDrive = QVParameterLimits::limit (1.0f, maximumDrive, settings->drive);

    // Compared with the base and not with the ramp's target, so that applying unchanged settings
    // leaves a modulated target in place.
    if (newDrive != baseDrive)
    {
        baseDrive = drive = newDrive;
        driveSmoother.setTargetValue (newDrive);
    }

    const float newThreshold = QVParameterLimits::limit (0.0f, 1.0f, settings->threshold, 0.25f);

    if (newThreshold != baseThreshold)
    {
        baseThreshold = threshold = newThreshold;
        thresholdSmoother.setTargetValue (newThreshold);
    }
}

bool QVWaveFolderProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                         int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { driveParameter, thresholdParameter }, level, groupIndex, effectIndex, tags, tagCount);
}

void QVWaveFolderProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                                  int effectIndex, const int* tags, int tagCount)
{
    // Each frame is combined with the bases, not with the last result, so that successive frames
    // do not add up.
    drive = baseDrive;
    threshold = baseThreshold;

    if (frame == nullptr)
        return;

    // Held to the ranges the settings allow (a drive below 1 folds without scaling, as 1
    // does): an infinite drive scales a sample to infinity and divides it back to nothing.
    drive = QVParameterLimits::limit (0.0f, maximumDrive, combineFrame (*frame, baseDrive, driveParameter, level, groupIndex,
                                                                        effectIndex, tags, tagCount), baseDrive);
    threshold = QVParameterLimits::limit (0.0f, 1.0f, combineFrame (*frame, baseThreshold, thresholdParameter, level, groupIndex,
                                                                     effectIndex, tags, tagCount), baseThreshold);
    driveSmoother.setTargetValue (drive);
    thresholdSmoother.setTargetValue (threshold);
}

void QVWaveFolderProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! enabled || numSamples < 1)
        return;

    const int channels = juce::jmin (buffer.getNumChannels(), numChannels);

    // With both ramps at rest the two values hold for the whole call, so the channels can be done
    // one after the other.
    if (! driveSmoother.isSmoothing() && ! thresholdSmoother.isSmoothing())
    {
        const float h = driveSmoother.getCurrentValue();
        const float t = thresholdSmoother.getCurrentValue();

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* samples = buffer.getWritePointer (ch, startSample);

            for (int i = 0; i < numSamples; ++i)
                samples[i] = fold (samples[i], h, t);
        }

        return;
    }

    auto* const* data = buffer.getArrayOfWritePointers();

    // The ramps advance once per sample, outside the channel loop: all channels get the same
    // values, and the glide's length does not depend on the channel count. These pointers begin at
    // the buffer's first sample, hence the index from startSample.
    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const float h = driveSmoother.getNextValue();
        const float t = thresholdSmoother.getNextValue();

        for (int ch = 0; ch < channels; ++ch)
            data[ch][i] = fold (data[ch][i], h, t);
    }
}
