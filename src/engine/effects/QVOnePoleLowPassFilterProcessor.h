#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"

#include <atomic>

// The gentle 6 dB-per-octave low-pass of the "lowpass_1pl" effect: one first-order recursive
// filter per channel (the first two), computed in double precision, its cutoff following
// settings and modulation through a 5 ms ramp recomputed per sample while it moves.
class QVOnePoleLowPassFilterProcessor : public QVModulatableProcessorBase
{
public:
    // Binding parameter code (FX_FILTER_FREQUENCY).
    static constexpr int frequencyParameter = 26;

    static constexpr float minimumFrequency = 60.0f;

    // One channel's filter: state = x·a + state·c, c = exp(−2π·cutoff / rate), a = 1 − c.
    class OnePole
    {
    public:
        // The rate, the cutoff's ceiling (half the rate) and the coefficients for the cutoff.
        void setSampleRate (float newSampleRate) noexcept;

        // The cutoff, held in 1 Hz to half the rate; the coefficients follow a change.
        void setCutoff (double frequency) noexcept;

        // The coefficients and cutoff of another filter at the same rate.
        void copyCoefficients (const OnePole& other) noexcept;

        double processSample (double x) noexcept  { state = x * a + state * c; return state; }

        void clearState() noexcept          { state = 0.0; }

        double getCutoff() const noexcept   { return cutoff; }
        double getState() const noexcept    { return state; }

    private:
        void updateCoefficients() noexcept;

        float sampleRate = 44100.0f;
        float maximumFrequency = 22050.0f;
        double cutoff = 22050.0;
        double a = 1.0;
        double c = 0.0;
        double state = 0.0;
    };

    QVOnePoleLowPassFilterProcessor() = default;
    ~QVOnePoleLowPassFilterProcessor() override;

    const juce::String getName() const override;

    // Both filters take the rate; the cutoff jumps to the settings' value. Nothing happens
    // for a rate of 0 or less or an empty block.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // The next cutoff change applies at once; the filters' states stay.
    void reset() override;

    // The cutoff the settings give, at once, from cleared filters.
    void snapToSettings() noexcept override;

    void applySettings() override;
    bool canSkipWhenIdle() const override  { return true; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // The cutoff from the settings' value and the frame's outputs; pending settings are
    // taken up by it.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    float getCurrentCutoff() const noexcept         { return currentCutoff; }
    float getTargetCutoff() const noexcept          { return cutoffRamp.getTargetValue(); }
    const OnePole& getFilter (int channel) const noexcept  { return filters[channel & 1]; }

private:
    float limitCutoff (float frequency) const noexcept;
    void moveTo (float cutoff) noexcept;
    void setFilterCutoffs (float cutoff) noexcept;

    OnePole filters[2];
    float targetFrequency = 22000.0f;
    std::atomic<bool> changed { false };
    bool running = false;
    bool modulated = false;
    float currentCutoff = 22000.0f;
    float maximumCutoff = 22040.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> cutoffRamp { 22000.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVOnePoleLowPassFilterProcessor)
};
