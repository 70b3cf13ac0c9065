#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"
#include "engine/effects/QVPitchShifter.h"

#include <memory>

// The "pitch_shift" effect: shifts channel 0 and channel 1 by up to two octaves either way,
// each through its own delay-line pitch shifter, and mixes the result with the dry signal.
class QVStkPitchShiftProcessor : public QVModulatableProcessorBase
{
public:
    // Binding parameter codes (FX_MIX, FX_PITCH_SHIFT).
    static constexpr int mixParameter = 33;
    static constexpr int shiftParameter = 45;

    static constexpr float maxShift = 24.0f;

    QVStkPitchShiftProcessor();
    ~QVStkPitchShiftProcessor() override;

    const juce::String getName() const override;

    // Prepares both shifters for the rate; nothing for a rate or block size that is not
    // positive.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // Empties both shifters' delay lines.
    void reset() override;

    // Shift and mix as the settings give them; both shifters start their sweeps again.
    void snapToSettings() noexcept override;

    void applySettings() override;
    bool canSkipWhenIdle() const override  { return true; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // Mix and shift from the settings' values and the frame, held in their ranges.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    float getShift() const noexcept  { return shift; }
    float getMix() const noexcept    { return mix; }
    const QVPitchShifter& getShifter (int channel) const noexcept  { return channel == 0 ? *first : *second; }

private:
    std::unique_ptr<QVPitchShifter> first, second;
    float baseShift = 0.0f, baseMix = 0.0f;
    float shift = 0.0f, mix = 0.0f;

    // The shift the shifters' rate was computed for; none at first, so that the first call
    // computes it whatever the shift.
    float appliedShift = -999.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVStkPitchShiftProcessor)
};
