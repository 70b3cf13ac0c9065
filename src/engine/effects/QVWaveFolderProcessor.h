#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"

// The "wave_folder" effect: each sample is amplified by the drive, the part beyond the
// threshold is reflected back once, and the result is divided by the drive again, which
// adds harmonics while keeping the level. Drive and threshold glide over 100 ms.
class QVWaveFolderProcessor : public QVModulatableProcessorBase
{
public:
    // Binding parameter codes (FX_DRIVE, FX_THRESHOLD).
    static constexpr int driveParameter = 22;
    static constexpr int thresholdParameter = 42;

    static constexpr float maximumDrive = 100.0f;

    QVWaveFolderProcessor();
    ~QVWaveFolderProcessor() override;

    const juce::String getName() const override;

    // Stores the rate, then resets.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // The glides become 100 ms long and stop.
    void reset() override;

    // Drive and threshold as the settings give them, the ramps there at once.
    void snapToSettings() noexcept override;

    void applySettings() override;
    bool canSkipWhenIdle() const override  { return true; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // Drive and threshold from the settings' values and the frame's outputs, unclamped,
    // become the glides' targets.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    // One sample folded with drive h and threshold t. A drive of 1 or less leaves the
    // sample unscaled.
    static float fold (float x, float h, float t) noexcept;

    float getCurrentDrive() const noexcept       { return driveSmoother.getCurrentValue(); }
    float getCurrentThreshold() const noexcept   { return thresholdSmoother.getCurrentValue(); }
    float getDriveTarget() const noexcept        { return driveSmoother.getTargetValue(); }
    float getThresholdTarget() const noexcept    { return thresholdSmoother.getTargetValue(); }
    float getBaseDrive() const noexcept          { return baseDrive; }
    float getBaseThreshold() const noexcept      { return baseThreshold; }

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    float sampleRate = 44100.0f;
    Smoother driveSmoother { 1.0f };
    Smoother thresholdSmoother { 0.25f };
    float baseDrive = 1.0f, drive = 1.0f;
    float baseThreshold = 0.25f, threshold = 0.25f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVWaveFolderProcessor)
};
