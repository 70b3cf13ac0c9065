#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"

// The "stereo_simulator" effect: makes a stereo pair out of the left channel alone (the right
// input is discarded) by one of three methods: 0 sums and differences the signal and one
// delayed copy; 1 makes a three-tap sum and difference (delays D and 3D); 2 adds a copy
// whose delay an LFO sweeps to one side and subtracts it from the other. Delay, LFO rate
// and depth glide over 50 ms; the history holds one second plus one block.
class QVStereoSimulatorProcessor : public QVModulatableProcessorBase
{
public:
    // Binding parameter codes (FX_WIDTH, FX_DELAY_TIME, FX_MOD_RATE, FX_MOD_DEPTH).
    static constexpr int widthParameter = 44;
    static constexpr int delayParameter = 20;
    static constexpr int rateParameter = 35;
    static constexpr int depthParameter = 34;

    // The ranges the delay (ms), the LFO's rate (Hz) and its depth are held to: a delay past
    // the history reads its far end, and a depth past 1 would read ahead of the write position.
    static constexpr float maximumDelay = 10000.0f;
    static constexpr float maximumRate = 20.0f;
    static constexpr float maximumDepth = 1.0f;

    enum Method
    {
        lauridsen = 0,
        schroeder = 1,
        adt = 2
    };

    QVStereoSimulatorProcessor();
    ~QVStereoSimulatorProcessor() override;

    const juce::String getName() const override;

    // Sizes and clears the history for the rate and block size (allocating only when it
    // grows past what an earlier prepare made); the ramps jump to the settings' values.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // Clears the history and restarts the LFO; the ramps stay.
    void reset() override;

    // Width, delay, rate and depth as the settings give them, the ramps there at once.
    void snapToSettings() noexcept override;

    void applySettings() override;
    bool canSkipWhenIdle() const override  { return false; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // Width from the settings' value and the frame, held in 0..1; delay (ms), rate and depth,
    // held to their ranges, become their ramps' targets.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    // Needs two channels; another method number leaves the buffer as it is.
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    int getMethod() const noexcept          { return algorithm; }
    float getWidth() const noexcept         { return width; }
    float getDelayTarget() const noexcept   { return delaySmoother.getTargetValue(); }
    int getHistoryLength() const noexcept   { return bufferLength; }

    // The delay in whole samples that methods 0 and 1 use for a delay in milliseconds.
    int getDelaySamples (float milliseconds) const noexcept;

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void processLauridsen (float* left, float* right, int numSamples) noexcept;
    void processSchroeder (float* left, float* right, int numSamples) noexcept;
    void processAdt (float* left, float* right, int numSamples) noexcept;

    int algorithm = adt;
    float baseDelay = 5.0f;
    float baseWidth = 0.5f, width = 0.5f;
    float baseRate = 0.5f;
    float baseDepth = 0.3f;
    juce::AudioBuffer<float> history { 2, 0 };
    int bufferLength = 0;
    int writePosition = 0;
    float lfoPhase = 0.0f;
    double sampleRate = 44100.0;
    Smoother delaySmoother { 0.0f }, rateSmoother { 0.0f }, depthSmoother { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVStereoSimulatorProcessor)
};
