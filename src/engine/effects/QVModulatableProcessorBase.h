#pragma once

#include "engine/effects/QVProcessorBase.h"
#include "engine/modulation/QVModulationData.h"

// An effect whose parameters follow the modulators. While the block's modulation data
// targets the effect, the block is processed in chunks of at most 64 samples and the
// frame of each chunk is applied before it, so modulated parameters move at frame rate.
class QVModulatableProcessorBase : public QVProcessorBase
{
public:
    // The binding type of every output an effect reads.
    static constexpr int effectBindingType = 5;

    // Processes the whole buffer in one piece when enabled.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using QVProcessorBase::processBlock;

    // Untouched when disabled; in one piece when there is no data or the effect is not
    // targeted; otherwise chunk i (64·i up to 64 samples) after frame i while i is below
    // the data's used frames, later chunks with the values the last frame left.
    void processWithModulation (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                std::shared_ptr<QVModulationData>& data,
                                int level, int groupIndex, int effectIndex,
                                const int* tags, int tagCount, int firstSample = 0) override;

    // Whether the data targets one of the effect's parameters for this caller.
    virtual bool isModulated (const std::shared_ptr<QVModulationData>& data,
                              int level, int groupIndex, int effectIndex,
                              const int* tags, int tagCount) const = 0;

    // Applies one frame (null does nothing) to the effect's parameters.
    virtual void applyModulationFrame (const QVModulationData::Frame* frame,
                                       int level, int groupIndex, int effectIndex,
                                       const int* tags, int tagCount) = 0;

    // Processes samples start to start + numSamples - 1 of every handled channel in place.
    virtual void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) = 0;

protected:
    // Whether the data targets any of these parameter codes, asked in order.
    static bool isAnyParameterTargeted (const std::shared_ptr<QVModulationData>& data,
                                        std::initializer_list<int> parameterCodes,
                                        int level, int groupIndex, int effectIndex,
                                        const int* tags, int tagCount) noexcept;

    // The value of one effect parameter after the frame's outputs for it.
    static float combineFrame (const QVModulationData::Frame& frame, float unmodulatedValue, int parameterCode,
                               int level, int groupIndex, int effectIndex, const int* tags, int tagCount) noexcept
    {
        return frame.combine (unmodulatedValue, level, effectBindingType, parameterCode,
                              groupIndex, effectIndex, tags, tagCount);
    }

    // The same, setting anyApplied when an output for the parameter applied.
    static float combineFrame (const QVModulationData::Frame& frame, float unmodulatedValue, int parameterCode,
                               int level, int groupIndex, int effectIndex, const int* tags, int tagCount,
                               bool& anyApplied) noexcept
    {
        return frame.combine (unmodulatedValue, level, effectBindingType, parameterCode,
                              groupIndex, effectIndex, tags, tagCount, anyApplied);
    }
};
