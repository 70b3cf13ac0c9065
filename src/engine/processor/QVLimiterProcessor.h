#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"

#include <juce_dsp/juce_dsp.h>

// The limiter on the instrument's final output. Its default style is JUCE's two-stage
// limiter; the brick-wall style is one compressor set as a limiter. It speaks the effect
// protocol, so a setting or modulation can drive its threshold and release, although the
// processor runs it directly with neither attached.
class QVLimiterProcessor : public QVModulatableProcessorBase
{
public:
    // Binding parameter codes of the two values it follows.
    static constexpr int thresholdParameter = 42;
    static constexpr int releaseParameter = 37;

    QVLimiterProcessor();
    ~QVLimiterProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // Clears both stages of the default style and restarts its output-gain ramp. The
    // brick-wall compressor keeps its state.
    void reset() override;

    // Limits channels 0 and 1 (those that exist) of samples start .. start + length - 1 in
    // place and clips them to -1..1. Audio thread; never allocates. Needs a preparation first.
    // Silence reaching a limiter whose envelopes have died away to exactly zero (and whose
    // gain has stopped moving) is left as it is: processing it would change neither the
    // samples nor the state.
    void process (juce::AudioBuffer<float>& buffer, int startSample, int length) override;

    // Copies the enabled flag, threshold and release of an attached setting; unset values
    // leave the current ones.
    void applySettings() override;
    bool canSkipWhenIdle() const override  { return false; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // Threshold and release start from the settings in effect; a frame's result is given to
    // the limiter stages without becoming the new settings.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    float getThreshold() const noexcept  { return threshold; }
    float getRelease() const noexcept    { return release; }

    void setEnabled (bool shouldBeEnabled) noexcept  { enabled = shouldBeEnabled; }
    bool isEnabled() const noexcept                  { return enabled; }

    // 1 selects the brick-wall style, 0 the default style. After the first preparation a
    // change re-initialises the brick-wall compressor at once, from cleared state.
    void setLimiterStyle (int style);

    int getLimiterStyle() const noexcept  { return brickwall; }
    bool isPrepared() const noexcept      { return prepared; }

    // Whether the state is known to be exactly at rest, so that silence passes untouched.
    bool isAtRest() const noexcept        { return samplesUntilRest == 0; }

private:
    void initialiseBrickwallCompressor();
    void setStageValues (float newThreshold, float newRelease);

    // After a change of the stages' settings: their gain ramps again, and their envelopes may
    // take longer to die away.
    void settingsChanged() noexcept;

    // How many silent samples take envelopes that saw at most `peak` down to exactly zero and
    // let the output gain finish its ramp, at the given release times; the largest count
    // when they may never get there.
    std::int64_t samplesToRest (float peak) const noexcept;

    // Samples of silence still to process before the state is exactly at rest (0: at rest),
    // and the largest input magnitude since it last was.
    std::int64_t samplesUntilRest = 0;
    float peakSinceRest = 0.0f;

    // The release times the stages run with, in ms (a modulated release is not a setting).
    float stageRelease = 0.0f;
    float brickwallRelease = 0.0f;

    int brickwall = 0;
    juce::dsp::Compressor<float> brickwallCompressor;
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    bool prepared = false;
    juce::dsp::Limiter<float> limiter;

    // The settings in effect: threshold in dB, release in ms.
    float threshold = 0.0f;
    float release = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLimiterProcessor)
};
