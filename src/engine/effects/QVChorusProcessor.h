#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"
#include "engine/effects/QVSilenceHold.h"

#include <array>
#include <memory>

class QVChannelChorus;

// The "chorus" effect: two sine-modulated delay lines per channel from STK's chorus, one
// chorus per channel (channel j takes output j of chorus j, the only line of it that is
// computed). Mix changes from the settings glide over 50 ms; after a second of silence in
// and out the chorus stops working until sound arrives again.
class QVChorusProcessor : public QVModulatableProcessorBase
{
public:
    // Binding parameter codes (FX_MIX, FX_MOD_DEPTH, FX_MOD_RATE).
    static constexpr int mixParameter = 33;
    static constexpr int depthParameter = 34;
    static constexpr int rateParameter = 35;

    static constexpr float baseDelaySeconds = 0.02f;
    static constexpr float maximumRate = 10.0f;

    // Builds the two choruses for 44.1 kHz.
    QVChorusProcessor();
    ~QVChorusProcessor() override;

    const juce::String getName() const override;

    // Rebuilds the choruses for a new rate (allocates; at the rate they were built for,
    // nothing is built), then resets.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // Clears the choruses; the mix stops gliding at the settings' value; no silence counted.
    void reset() override;

    // Depth and rate as the settings give them, the modulating sines at the start of their
    // cycles.
    void snapToSettings() noexcept override;

    void applySettings() override;
    bool canSkipWhenIdle() const override  { return false; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // Mix, depth and rate from the settings' values and the frame's outputs, given to both
    // choruses at once; the settings' values stay.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    float getMix() const noexcept            { return mix; }
    float getDepth() const noexcept          { return depth; }
    float getRate() const noexcept           { return rate; }
    float getMixInForce() const noexcept     { return mixInForce; }
    float getDepthInForce() const noexcept   { return depthInForce; }
    float getRateInForce() const noexcept    { return rateInForce; }
    double getBuiltRate() const noexcept     { return builtRate; }
    const QVSilenceHold& getSilenceHold() const noexcept  { return silence; }

private:
    void rebuildChoruses (double newRate);
    void setMixInForce (float newMix) noexcept;
    void setDepthInForce (float newDepth) noexcept;
    void setRateInForce (float newRate) noexcept;
    void processPiece (juce::AudioBuffer<float>& buffer, int channels, int startSample, int numSamples) noexcept;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp { 0.5f };
    std::array<std::unique_ptr<QVChannelChorus>, 2> choruses;
    double builtRate = 0.0;
    float mix = 0.5f;
    float depth = 0.2f;
    float rate = 0.2f;
    float mixInForce = 0.5f, depthInForce = 0.2f, rateInForce = 0.2f;
    double sampleRate = 44100.0;
    QVSilenceHold silence;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVChorusProcessor)
};
