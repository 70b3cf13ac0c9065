/*
 * Scales audio by a linearly ramped factor. baseLevel holds the settings' level, while modulation
 * frames may move the ramp's target away from it. applySettings and applyModulationFrame only set
 * that target; process is what advances the ramp and applies it to the samples.
 */
#include "engine/effects/QVGainProcessor.h"

#include "engine/effects/QVParameterLimits.h"

#include <cmath>

QVGainProcessor::~QVGainProcessor() = default;

const juce::String QVGainProcessor::getName() const
{
    static const juce::String name ("Gain");
    return name;
}

void QVGainProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);
    // The rate has to be stored before reset, which derives the ramp's length from it: 882 samples
    // at 44100 Hz.
    sampleRate = newSampleRate;
    reset();
}

void QVGainProcessor::reset()
{
    gain.reset ((int) std::floor (0.02 * sampleRate));
    gain.setCurrentAndTargetValue (baseLevel >= 0.0f ? baseLevel : 1.0f);
}

void QVGainProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    const float level = QVParameterLimits::limit (0.0f, maxLevel, settings->level);

    // Compared with the previous settings, not with the ramp's target: applying 0.5 again while
    // modulation holds the target at 0.8 leaves 0.8 in place.
    if (level != baseLevel)
        gain.setTargetValue (level);

    baseLevel = level;
}

bool QVGainProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                   int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { levelParameter }, level, groupIndex, effectIndex, tags, tagCount);
}

void QVGainProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                            int effectIndex, const int* tags, int tagCount)
{
    if (frame == nullptr)
        return;

    const float result = combineFrame (*frame, baseLevel, levelParameter, level, groupIndex, effectIndex, tags, tagCount);

    if (result == gain.getTargetValue())
        return;

    gain.setTargetValue (QVParameterLimits::limit (0.0f, maxLevel, result, baseLevel));
}

void QVGainProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! enabled || numSamples < 1)
        return;

    const int channels = juce::jmin (numChannels, buffer.getNumChannels());

    if (! gain.isSmoothing())
    {
        // A settled ramp gives the same factor for every sample: scale whole channels.
        const float factor = gain.getTargetValue();

        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch, startSample), factor, numSamples);

        return;
    }

    // While ramping, the factors of up to 64 samples are taken first and then applied to
    // each channel in one vector operation. The ramp runs on a local copy, which the
    // compiler can keep in registers.
    constexpr int span = 64;
    float factors[span];
    auto ramp = gain;

    // 150 samples are done as 64, 64 and 22. The factors are taken once per span and shared by the
    // channels; taking them per channel would advance the ramp twice as fast in stereo.
    for (int done = 0; done < numSamples; done += span)
    {
        const int n = juce::jmin (span, numSamples - done);

        for (int i = 0; i < n; ++i)
            factors[i] = ramp.getNextValue();

        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch, startSample + done), factors, n);
    }

    // Without this the next call would start the ramp again from the same value.
    gain = ramp;
}
