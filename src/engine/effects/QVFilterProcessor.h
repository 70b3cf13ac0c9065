#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// The resonant two-pole filter of the "lowpass" and "lowpass_4pl", "bandpass" and
// "highpass" effects: one topology-preserving state-variable filter over the handled
// channels, cutoff and resonance following settings and modulation through 5 ms ramps,
// recomputed per sample while they move. A change of type switches the response without
// touching the filter's state.
class QVFilterProcessor : public QVModulatableProcessorBase
{
public:
    // Binding parameter codes (FX_FILTER_FREQUENCY, FX_FILTER_RESONANCE).
    static constexpr int frequencyParameter = 26;
    static constexpr int resonanceParameter = 27;

    static constexpr float minimumFrequency = 60.0f;
    static constexpr float minimumResonance = 0.01f;
    static constexpr float maximumResonance = 5.0f;
    static constexpr float butterworthResonance = 0.70710677f;

    enum Kind { lowPass = 0, bandPass = 1, highPass = 2 };

    QVFilterProcessor();
    ~QVFilterProcessor() override;

    const juce::String getName() const override;

    // The filter takes the rate with zeroed states; cutoff and resonance jump to the
    // settings' values. Nothing happens for a rate of 0 or less or an empty block.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // Zeroed states; the ramps stop where they are; the next change applies at once.
    void reset() override;

    void applySettings() override;
    bool canSkipWhenIdle() const override  { return true; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // A frame with outputs for the filter sets cutoff and resonance from the settings'
    // values and the outputs, taking the place of any settings not yet applied; a frame
    // without leaves everything as it is.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    int getKind() const noexcept                   { return kind; }
    float getCurrentCutoff() const noexcept        { return currentCutoff; }
    float getCurrentResonance() const noexcept     { return currentResonance; }
    float getTargetCutoff() const noexcept         { return cutoffRamp.getTargetValue(); }
    float getMaximumCutoff() const noexcept        { return maximumCutoff; }

private:
    // Within 60 Hz and the maximum cutoff.
    float limitCutoff (float frequency) const noexcept;

    // Ramps towards these values while the filter runs; otherwise jumps to them.
    void moveTo (float cutoff, float resonance) noexcept;

    // Cutoff, resonance and response straight into the filter and the ramps.
    void jumpTo (float cutoff, float resonance) noexcept;

    juce::dsp::StateVariableTPTFilter<float> filter;
    int preparedChannels = 2;
    int kind = lowPass;
    float targetFrequency = 22000.0f;
    float targetResonance = 0.70710677f;
    std::atomic<bool> changed { false };
    bool running = false;
    bool modulated = false;
    float currentCutoff = 22000.0f;
    float currentResonance = 0.70710677f;
    float maximumCutoff = 22040.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> cutoffRamp { 22000.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> resonanceRamp { 0.70710677f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVFilterProcessor)
};
