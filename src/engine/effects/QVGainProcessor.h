#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"

// The "gain" effect: multiplies every handled channel by the setting's level, following
// level changes and modulation through a 20 ms linear ramp so that they never click.
class QVGainProcessor : public QVModulatableProcessorBase
{
public:
    // The binding parameter code of the level (LEVEL).
    static constexpr int levelParameter = 59;

    // The range the factor is held in.
    static constexpr float maxLevel = 8.0f;

    QVGainProcessor() = default;
    ~QVGainProcessor() override;

    // A shared string, so that asking the name (as the chain does at every note start)
    // never allocates.
    const juce::String getName() const override;

    // Records rate and block size, then resets.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // The ramp becomes 20 ms long and stops; the factor jumps to the level of the settings
    // (1 when no settings were applied yet).
    void reset() override;

    void applySettings() override;
    bool canSkipWhenIdle() const override  { return true; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // Starts from the level of the settings; a result other than the current target
    // becomes the new target, held in 0..8. The settings' level itself stays.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    // The factor the next sample gets, and the one the ramp heads for.
    float getCurrentGain() const noexcept  { return gain.getCurrentValue(); }
    float getTargetGain() const noexcept   { return gain.getTargetValue(); }

    // The settings' level after clamping; -1 until settings were applied.
    float getBaseLevel() const noexcept    { return baseLevel; }

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain { 1.0f };
    double sampleRate = 44100.0;
    float baseLevel = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVGainProcessor)
};
