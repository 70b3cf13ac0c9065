#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"
#include "engine/processor/QVTempoManager.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// The stereo feedback delay of the "delay" effect: up to 10 seconds, a time in seconds or in
// tempo-synchronised note values, a stereo offset that lengthens one side and shortens the
// other, a tanh-saturated feedback path and an optional one-pole low-pass on the delayed
// signal. Each channel feeds back only into its own line. Time changes glide over 200 ms.
//
// Musical times follow the tempo manager, which the delay listens to for its whole life.
// The tempo arrives on whatever thread announces it and is only stored; the delay takes it
// up when it next processes, on the audio thread.
class QVDelayProcessor : public QVModulatableProcessorBase,
                         public QVTempoManager::Listener
{
public:
    // Binding parameter codes (FX_WET_LEVEL, FX_DELAY_TIME, FX_STEREO_OFFSET, FX_FEEDBACK,
    // FX_FEEDBACK_CUTOFF).
    static constexpr int wetParameter = 43;
    static constexpr int timeParameter = 20;
    static constexpr int offsetParameter = 41;
    static constexpr int feedbackParameter = 24;
    static constexpr int cutoffParameter = 25;

    static constexpr float minimumTime = 0.001f;
    static constexpr float maximumTime = 10.0f;
    static constexpr float maximumModulatedOffset = 5.0f;

    // A cutoff at or above this switches the feedback filter off.
    static constexpr float filterOffCutoff = 22000.0f;

    // The length in beats of tempo division i ("1/64 triplet" is 0, "1/4" is 13, "5/1" 24).
    static constexpr int numDivisions = 25;
    static double getDivisionBeats (int division) noexcept;

    // Seconds of a musical delay time (a division index, truncated) at a tempo; a tempo of
    // 0 or less counts as 120 BPM, a negative index as the shortest division, one beyond the
    // table as the longest.
    static float musicalTimeToSeconds (float divisionIndex, float bpm) noexcept;

    // Registers with the tempo manager and takes its current tempo.
    explicit QVDelayProcessor (QVTempoManager& tempoManager);
    ~QVDelayProcessor() override;

    const juce::String getName() const override;

    // A line of 10 seconds at this rate, cleared; the delay times jump to their targets.
    // Allocates (message thread): the line is made here, not by the constructor; until
    // the first prepare the delay passes its input dry. At the rate of the last prepare
    // nothing is allocated and the clearing costs nothing (see reset).
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // The line reads as silence again and the feedback filter starts from zero. Costs no
    // more than a few stores: the line remembers how much of it was written since, and what
    // lies behind that reads as zero until it has been written over.
    void reset() override;

    // Time, offset, wet, feedback and cutoff as the settings give them at the current
    // tempo, the times there at once.
    void snapToSettings() noexcept override;

    void applySettings() override;
    bool canSkipWhenIdle() const override  { return false; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // Wet, time (in seconds, whatever the settings' format), offset (0 to 5 s), feedback and
    // cutoff from the settings' values and the frame's outputs; the settings' values stay.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    // Stores the tempo for the next processing; lock-free, any thread.
    void tempoChanged (float bpm, float samplesPerBeat) override;
    void playingStateChanged (bool) override  {}

    float getEffectiveTime() const noexcept        { return effectiveTime; }
    float getLeftSeconds() const noexcept          { return leftSeconds; }
    float getRightSeconds() const noexcept         { return rightSeconds; }
    juce::int64 getLeftSamples() const noexcept    { return leftSamples; }
    juce::int64 getRightSamples() const noexcept   { return rightSamples; }
    float getCurrentDelaySamples (int channel) const noexcept  { return timeRamps[channel & 1].getCurrentValue(); }
    float getWetGain() const noexcept              { return wetGain; }
    float getFeedbackGain() const noexcept         { return feedbackGain; }
    float getCutoff() const noexcept               { return cutoff; }
    bool isFeedbackFilterOn() const noexcept       { return filterOn; }
    float getFeedbackCoefficient() const noexcept  { return filterCoefficient; }
    float getStereoOffset() const noexcept         { return offset; }
    float getBpm() const noexcept                  { return bpm; }
    int getLineLength() const noexcept             { return lineLength; }

private:
    // Left and right times from the effective time and the offset; the glides head there.
    void updateDelayTimes() noexcept;

    // The effective time the settings give at the current tempo.
    float settingsTime() const noexcept;

    // A new effective time from the settings (after a change of them or of the tempo).
    void followSettingsTime() noexcept;

    // Takes up a tempo stored by tempoChanged.
    void followTempo() noexcept;

    // A cutoff for the feedback filter; a negative one filters at 20 Hz.
    void setCutoff (float newCutoff) noexcept;

    // One interpolated read d samples back, as from a line cleared when it was last reset.
    float readLine (int channel, float d, int written) noexcept;

    QVTempoManager& tempoManager;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line;
    int lineLength = 0;
    int written[2] {};       // samples pushed since the last clear, up to the line's length
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> timeRamps[2];
    juce::int64 leftSamples = 0, rightSamples = 0;
    float leftSeconds = 0.51f, rightSeconds = 0.49f;
    float effectiveTime = 0.5f;
    float offset = -0.02f;
    float wetGain = 0.5f;
    float feedbackGain = 0.5f;
    float cutoff = filterOffCutoff;
    float filterCoefficient = 1.0f;
    bool filterOn = false;
    float filterState[2] {};
    float sampleRate = 44100.0f;

    int timeFormat = 0;
    float settingsWet = 0.5f;
    float settingsDelayTime = 0.5f;
    float settingsOffset = -0.02f;
    float settingsFeedback = 0.5f;
    float settingsCutoff = filterOffCutoff;

    float bpm = 120.0f;
    std::atomic<float> announcedBpm { 120.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVDelayProcessor)
};
