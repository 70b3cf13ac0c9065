#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

// The "wave_shaper" saturation: each sample times a drive factor through a tanh curve read
// from a 1,024-entry table of the processor's own, then scaled by an output level;
// optionally shaped on a four-times oversampled signal to keep aliasing down (its filters
// delay the output a little; the delay is not compensated). Drive, drive boost and level
// glide over 100 ms.
class QVWaveShaperProcessor : public QVModulatableProcessorBase
{
public:
    // Binding parameter codes (FX_DRIVE, FX_OUTPUT_LEVEL, FX_DRIVE_BOOST).
    static constexpr int driveParameter = 22;
    static constexpr int levelParameter = 36;
    static constexpr int boostParameter = 23;

    static constexpr int tableSize = 1024;
    static constexpr float tableScale = 25.6f;     // entries per input unit: 1024 / 40
    static constexpr float tableStart = -20.0f;

    static constexpr float maximumDrive = 1000.0f;
    static constexpr float maximumLevel = 10.0f;

    // Fills the table and builds the oversampler (two stages of half-band polyphase IIR
    // filters for two channels).
    QVWaveShaperProcessor();
    ~QVWaveShaperProcessor() override;

    const juce::String getName() const override;

    // The oversampler is sized for the block (allocating only when it grows), then reset.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // Clears the oversampler's filters; the glides become 100 ms long and stop.
    void reset() override;

    // Drive, output level and boost as the settings give them, the ramps there at once.
    void snapToSettings() noexcept override;

    void applySettings() override;
    bool canSkipWhenIdle() const override  { return true; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // Drive, boost and level from the settings' values and the frame's outputs, unclamped;
    // a result other than the settings' value starts a glide towards it.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    // The curve at x for the gain g = drive · (1 + 0.25 · boost · drive), before the level.
    float shape (float x, float g) const noexcept;

    float getDrive() const noexcept                { return drive; }
    float getOutputLevel() const noexcept          { return level; }
    float getDriveBoost() const noexcept           { return boost; }
    float getBaseDrive() const noexcept            { return baseDrive; }
    float getDriveTarget() const noexcept          { return driveSmoother.getTargetValue(); }
    float getCurrentDrive() const noexcept         { return driveSmoother.getCurrentValue(); }
    bool isHighQuality() const noexcept            { return highQuality; }
    float getTableEntry (int k) const noexcept     { return table[juce::jlimit (0, tableSize - 1, k)]; }

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    static float gainFor (float drive, float boost) noexcept  { return drive * (1.0f + 0.25f * boost * drive); }

    void processPlain (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, bool ramping) noexcept;
    void processOversampled (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, bool ramping) noexcept;

    bool highQuality = false;
    double sampleRate = 44100.0;
    int blockSize = 512;
    int channelCount = 2;
    int preparedBlockSize = 0;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    float baseDrive = 1.0f, drive = 1.0f;
    Smoother driveSmoother { 1.0f };
    float baseLevel = 1.0f, level = 1.0f;
    Smoother levelSmoother { 1.0f };
    float baseBoost = 0.0f, boost = 0.0f;
    Smoother boostSmoother { 0.0f };
    float table[tableSize];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVWaveShaperProcessor)
};
