/*
 * Splits a block along the modulation frames so that an effect gets its parameters before the
 * samples they apply to. Both entry points call refreshSettings first, even when the effect is
 * disabled, and then hand samples to the derived class's process. The modulated path calls
 * applyModulationFrame and then process for each chunk that has a frame.
 */
#include "engine/effects/QVModulatableProcessorBase.h"

void QVModulatableProcessorBase::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    refreshSettings();

    if (enabled)
        process (buffer, 0, buffer.getNumSamples());
}

void QVModulatableProcessorBase::processWithModulation (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&,
                                                        std::shared_ptr<QVModulationData>& data,
                                                        int level, int groupIndex, int effectIndex,
                                                        const int* tags, int tagCount, int firstSample)
{
    refreshSettings();

    if (! enabled)
        return;

    const int numSamples = buffer.getNumSamples();

    if (data == nullptr || ! isModulated (data, level, groupIndex, effectIndex, tags, tagCount))
    {
        process (buffer, 0, numSamples);
        return;
    }

    const int framesUsed = data->getFramesUsed();
    constexpr int chunkSize = QVModulationData::samplesPerFrame;

    // A negative position would give a negative frame index and remainder below.
    firstSample = juce::jmax (0, firstSample);

    // Chunks follow the frame grid: a buffer that starts inside a frame first finishes it.
    for (int start = 0; start < numSamples;)
    {
        // With firstSample 100 and 128 samples, the chunks are 28 samples on frame 1, 64 on frame
        // 2 and 36 on frame 3. If only 3 frames are used, the last chunk runs without applying
        // one.
        const int i = (firstSample + start) / chunkSize;
        const int length = juce::jmin (chunkSize - (firstSample + start) % chunkSize, numSamples - start);

        if (i < framesUsed)
            applyModulationFrame (data->getFrame (i), level, groupIndex, effectIndex, tags, tagCount);

        process (buffer, start, length);
        start += length;
    }
}

bool QVModulatableProcessorBase::isAnyParameterTargeted (const std::shared_ptr<QVModulationData>& data,
                                                         std::initializer_list<int> parameterCodes,
                                                         int level, int groupIndex, int effectIndex,
                                                         const int* tags, int tagCount) noexcept
{
    if (data == nullptr)
        return false;

    for (const int code : parameterCodes)
        if (data->isEffectTargeted (level, code, groupIndex, effectIndex, tags, tagCount))
            return true;

    return false;
}
