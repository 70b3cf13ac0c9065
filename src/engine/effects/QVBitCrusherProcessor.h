#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"
#include "engine/effects/QVSilenceHold.h"

// The "bit_crusher" effect: lowers the resolution of every sample to a number of bits (2 to
// the power bits - 1 steps per unit, rounded half away from zero) and the sample rate by
// holding each taken sample for a number of samples, the counter keeping its fraction, and
// mixes the result with the dry signal. Stops after a second of silence in and out.
// Handles two channels at most, each with its own counter and held sample.
class QVBitCrusherProcessor : public QVModulatableProcessorBase
{
public:
    // Binding parameter codes (FX_MIX, FX_BIT_DEPTH, FX_SAMPLE_RATE_REDUCTION).
    static constexpr int mixParameter = 33;
    static constexpr int bitDepthParameter = 46;
    static constexpr int rateReductionParameter = 47;

    QVBitCrusherProcessor() = default;
    ~QVBitCrusherProcessor() override;

    const juce::String getName() const override;

    // Records rate and block size; the hold ends. Counters and held samples are kept.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // Counters and held samples go to 0; the hold ends.
    void reset() override;

    void applySettings() override;
    bool canSkipWhenIdle() const override  { return true; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // Mix, bit depth and rate reduction from the settings' values and the frame, held in
    // their ranges; the settings' values themselves stay.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    float getMix() const noexcept            { return mix; }
    float getBitDepth() const noexcept       { return crushers[0].bitDepth; }
    float getRateReduction() const noexcept  { return crushers[0].rateReduction; }
    bool isHolding() const noexcept          { return silence.isHolding(); }

private:
    struct Crusher
    {
        float bitDepth = 24.0f;
        float rateReduction = 1.0f;
        float heldSample = 0.0f;
        float counter = 0.0f;
    };

    void setCrushing (float bitDepth, float rateReduction) noexcept;

    Crusher crushers[2];
    float baseMix = 1.0f, mix = 1.0f;
    float baseBitDepth = 24.0f;
    float baseRateReduction = 1.0f;
    double sampleRate = 44100.0;
    QVSilenceHold silence;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVBitCrusherProcessor)
};
