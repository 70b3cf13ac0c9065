#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"

// The single-band equaliser of the "peak", "notch", "low_shelf" and "high_shelf" effects:
// one biquad per channel (the first two) with JUCE's coefficient recipes, recomputed only
// when an input changed. Gain changes from the settings glide over 50 ms, the coefficients
// following every 32 samples.
class QVEQProcessor : public QVModulatableProcessorBase
{
public:
    // Binding parameter codes (FX_FILTER_FREQUENCY, FX_FILTER_Q, FX_FILTER_GAIN).
    static constexpr int frequencyParameter = 26;
    static constexpr int qParameter = 28;
    static constexpr int gainParameter = 29;

    static constexpr double minimumFrequency = 60.0;
    static constexpr double minimumQ = 0.01;
    static constexpr double maximumQ = 18.0;
    static constexpr double butterworthQ = 0.7071067811865476;
    static constexpr float minimumGain = 0.0001f;
    static constexpr float maximumGain = 10.0f;

    // Samples between two coefficient updates while the gain glides.
    static constexpr int rampPieceLength = 32;

    enum Kind { notch = 0, peak = 1, lowShelf = 2, highShelf = 3 };

    QVEQProcessor() = default;
    ~QVEQProcessor() override;

    const juce::String getName() const override;

    // Zeroed filters and coefficients for the new rate. The frequency is held below the new
    // rate's Nyquist frequency first: one kept from a higher rate would make the filter
    // unstable. Nothing happens for a rate of 0 or less or an empty block.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // Zeroed filters; the gain stops gliding at the settings' value.
    void reset() override;

    void applySettings() override;
    bool canSkipWhenIdle() const override  { return true; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // Frequency, Q and gain from the settings' values and the frame's outputs (the gain in
    // decibels when the settings give it so), applied at once; the settings' values stay.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    int getKind() const noexcept                   { return kind; }
    double getFrequency() const noexcept           { return frequency; }
    double getQ() const noexcept                   { return q; }
    double getGain() const noexcept                { return gain; }
    float getCurrentGain() const noexcept          { return gainRamp.getCurrentValue(); }
    bool isGainGliding() const noexcept            { return gainRamp.isSmoothing(); }
    juce::IIRCoefficients getCoefficients() const noexcept  { return filters[0].getCoefficients(); }

    // How many times new coefficients were given to the filters.
    int getCoefficientUpdateCount() const noexcept  { return coefficientUpdates; }

private:
    struct CoefficientInputs
    {
        int kind = peak;
        double sampleRate = 0.0;
        double frequency = 0.0;
        double q = 0.0;
        double gain = 0.0;

        bool operator== (const CoefficientInputs&) const = default;
    };

    // New coefficients for both filters unless nothing changed or no rate is known yet.
    void updateCoefficients (double frequencyToUse, double qToUse, double gainToUse) noexcept;

    // The gain in force for a coefficient update outside the glide.
    double gainInForce() const noexcept;

    double limitFrequency (double f) const noexcept;

    void filterRange (juce::AudioBuffer<float>& buffer, int channels, int startSample, int numSamples) noexcept;

    juce::SingleThreadedIIRFilter filters[2];
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainRamp { 1.0f };
    bool decibelGain = false;
    int kind = peak;
    double frequency = 22040.0;
    double q = 0.7071067811865476;
    double gain = 0.0;
    double sampleRate = 0.0;
    CoefficientInputs cache;
    float maximumFrequency = 22040.0f;
    int coefficientUpdates = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEQProcessor)
};
