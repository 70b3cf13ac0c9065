#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"

// The "stutter" effect, named "Gate": every 50 ms it decides at random whether to mute the
// next 50 ms, muting with the probability `amount`; the gate opens and closes along 10 ms
// ramps and the gated signal is mixed with the dry one. Amount and mix glide over 50 ms.
// Handles channels 0 and 1.
class QVStutterProcessor : public QVModulatableProcessorBase
{
public:
    // Binding parameter codes (FX_STUTTER_AMOUNT, FX_MIX).
    static constexpr int amountParameter = 52;
    static constexpr int mixParameter = 33;

    QVStutterProcessor();
    ~QVStutterProcessor() override;

    const juce::String getName() const override;

    // Records the rate, then resets.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // A new step starts at the next sample with the gate open; amount and mix jump to the
    // settings' values.
    void reset() override;

    void applySettings() override;
    bool canSkipWhenIdle() const override  { return true; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // Amount and mix from the settings' values and the frame become the ramps' targets.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    // Makes the decisions repeatable from here on (they are seeded at random otherwise).
    void setRandomSeed (juce::int64 seed) noexcept  { random.setSeed (seed); }

    float getAmountTarget() const noexcept  { return amountSmoother.getTargetValue(); }
    float getMixTarget() const noexcept     { return mixSmoother.getTargetValue(); }

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void processPositions (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 44100.0;
    juce::Random random;
    int samplesLeft = 0;
    float gateTarget = 1.0f;
    float gateGain = 1.0f;
    float amount = 0.5f, mix = 1.0f;
    Smoother amountSmoother { 0.5f }, mixSmoother { 1.0f };
    float baseAmount = 0.5f, baseMix = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVStutterProcessor)
};
