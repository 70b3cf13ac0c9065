#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"

#include <juce_dsp/juce_dsp.h>

// The "phaser" effect: JUCE's phaser, driven by the setting's rate, depth, centre frequency,
// feedback and mix and by their modulation. The phaser holds the values in force; the
// processor keeps the settings' values, from which every frame starts.
class QVPhaserProcessor : public QVModulatableProcessorBase
{
public:
    // Binding parameter codes (FX_MIX, FX_MOD_DEPTH, FX_MOD_RATE, FX_CENTER_FREQUENCY,
    // FX_FEEDBACK).
    static constexpr int mixParameter = 33;
    static constexpr int depthParameter = 34;
    static constexpr int rateParameter = 35;
    static constexpr int centreFrequencyParameter = 19;
    static constexpr int feedbackParameter = 24;

    // The phaser starts from the settings' defaults, also where the settings applied later
    // find nothing changed.
    QVPhaserProcessor();
    ~QVPhaserProcessor() override;

    const juce::String getName() const override;

    // Prepares the phaser for the rate, block size and handled channels, and resets it.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void reset() override;

    // The phaser takes the settings' values again and starts from them, its sweep at the
    // start.
    void snapToSettings() noexcept override;

    // Each value held in its range; one that differs from the settings' value kept so far
    // becomes the new one and all five are handed to the phaser.
    void applySettings() override;
    bool canSkipWhenIdle() const override  { return true; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // Each value from the settings' value and the frame that differs from the settings'
    // value is handed to the phaser, held in its range; one equal to it leaves the phaser's
    // value as it is.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    // The handled channels of the range, through the phaser in place.
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    // Hands the five settings' values to the phaser.
    void pushPhaserParameters();

    // The values the phaser was last given: rate, depth, centre frequency, feedback, mix.
    struct Parameters
    {
        float rate, depth, centreFrequency, feedback, mix;
    };

    const Parameters& getPhaserParameters() const noexcept  { return inForce; }

private:
    void setRate (float) noexcept;
    void setDepth (float) noexcept;
    void setCentreFrequency (float) noexcept;
    void setFeedback (float) noexcept;
    void setMix (float) noexcept;

    juce::dsp::Phaser<float> phaser;
    Parameters base { 0.2f, 0.2f, 400.0f, 0.7f, 0.8f };
    Parameters inForce {};
    int preparedChannels = 0;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPhaserProcessor)
};
