#pragma once

#include "engine/effects/QVModulatableProcessorBase.h"
#include "engine/effects/QVRoomReverb.h"
#include "engine/effects/QVSilenceHold.h"

#include <juce_dsp/juce_dsp.h>

// The algorithmic room reverb of the "reverb" effect: JUCE's reverb, as QVRoomReverb
// computes it, with the dry signal at full level, then a fixed output gain of −6 dB. Room
// size and damping are held in 0..1, where the reverb's comb filters stay stable. After a
// second of silence in and out the reverb stops working until sound or a modulation frame
// arrives.
class QVReverbProcessor : public QVModulatableProcessorBase
{
public:
    // Binding parameter codes (FX_REVERB_WET_LEVEL, FX_REVERB_ROOM_SIZE, FX_REVERB_DAMPING).
    static constexpr int wetParameter = 40;
    static constexpr int roomSizeParameter = 39;
    static constexpr int dampingParameter = 38;

    static constexpr float outputGainFactor = 0.5011872f;   // −6 dB

    QVReverbProcessor();
    ~QVReverbProcessor() override;

    const juce::String getName() const override;

    // The reverb takes the rate (allocating only for a new rate) with cleared buffers.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    // Clears the reverb's buffers.
    void reset() override;

    // Wet level, room size and damping as the settings give them, in force at once, the
    // silence count started again.
    void snapToSettings() noexcept override;

    void applySettings() override;
    bool canSkipWhenIdle() const override  { return false; }

    bool isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                      int effectIndex, const int* tags, int tagCount) const override;

    // Wakes the reverb; wet level, room size and damping from the settings' values and the
    // frame's outputs (room size and damping held in 0..1) go to the reverb when they differ
    // from what it has. The settings' values stay.
    void applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                               int effectIndex, const int* tags, int tagCount) override;

    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    float getWetLevel() const noexcept     { return wetLevel; }
    float getRoomSize() const noexcept     { return roomSize; }
    float getDamping() const noexcept      { return damping; }
    const juce::Reverb::Parameters& getReverbParameters() const noexcept  { return reverb.getParameters(); }
    const QVSilenceHold& getSilenceHold() const noexcept  { return silence; }

private:
    void setReverbParameters (float wet, float room, float damp) noexcept;

    juce::dsp::Gain<float> outputGain;
    QVRoomReverb reverb;
    float dryLevel = 1.0f;
    float wetLevel = 0.0f;
    float roomSize = 0.7f;
    float damping = 0.3f;
    double sampleRate = 44100.0;
    QVSilenceHold silence;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVReverbProcessor)
};
