#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"

// The "compressor" effect: a stereo-linked peak compressor with a hard knee. The louder of
// the two channels (after the input gain) drives a one-pole envelope with separate attack
// and release; above the threshold the level is brought down by the ratio, then the output
// gain applies. With auto bypass on, the effect fades to the dry signal (10 ms) while the
// level stays 1.5 dB below the threshold and comes back 1.5 dB above it. Threshold, input
// and output gain glide over 50 ms.
class QVCompressorProcessor : public QVModulatableProcessorBase
{
public:
    // Binding parameter codes (FX_THRESHOLD, FX_RATIO, FX_ATTACK, FX_RELEASE,
    // FX_INPUT_GAIN, FX_OUTPUT_GAIN).
    static constexpr int thresholdParameter = 42;
    static constexpr int ratioParameter = 48;
    static constexpr int attackParameter = 49;
    static constexpr int releaseParameter = 37;
    static constexpr int inputGainParameter = 50;
    static constexpr int outputGainParameter = 51;

    // The ranges the parameters are held to: levels and gains in dB, the ratio, times in ms.
    static constexpr float maximumDecibels = 100.0f;
    static constexpr float maximumRatio = 1000.0f;
    static constexpr float maximumTimeMs = 60000.0f;

    QVCompressorProcessor() = default;
    ~QVCompressorProcessor() override;

    const juce::String getName() const override;

    // Records the rate, derives the coefficients from it and resets.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // The envelope empties, the effect engages fully, and threshold and gains jump to the
    // settings' values.
    void reset() override;

    void applySettings() override;
    bool canSkipWhenIdle() const override  { return true; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // All six values from the settings' values and the frame; the settings' values stay.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    // Channel 0 and 1 as a linked pair; a one-channel buffer is its own pair.
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    float getThreshold() const noexcept        { return threshold; }
    float getThresholdTarget() const noexcept  { return thresholdSmoother.getTargetValue(); }
    float getRatio() const noexcept            { return ratio; }
    float getAttackCoefficient() const noexcept   { return attackCoefficient; }
    float getReleaseCoefficient() const noexcept  { return releaseCoefficient; }
    float getOutputGain() const noexcept       { return outputGain; }
    bool isBypassed() const noexcept           { return bypassed; }

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void applyParameters (float thresholdDb, float ratio, float attackMs, float releaseMs,
                          float inputGainDb, float outputGainDb) noexcept;
    void processPairs (float* left, float* right, int numSamples) noexcept;
    void takeGains() noexcept;

    bool autoBypass = false;
    float inputGainDb = 0.0f, inputGain = 1.0f;
    float outputGainDb = 0.0f, outputGain = 1.0f;
    float threshold = 0.0f;
    float ratio = 4.0f;
    double sampleRate = 44100.0;
    float attackTime = 0.005f, releaseTime = 0.1f;
    float attackCoefficient = 0.01f, releaseCoefficient = 0.01f, fadeCoefficient = 0.01f;
    float wetShare = 1.0f;
    bool bypassed = false;
    float envelope = 0.0f;
    Smoother thresholdSmoother { 0.0f }, inputGainSmoother { 0.0f }, outputGainSmoother { 0.0f };
    float baseThreshold = 0.0f, baseRatio = 4.0f, baseAttack = 5.0f, baseRelease = 100.0f;
    float baseInputGain = 0.0f, baseOutputGain = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVCompressorProcessor)
};
