#pragma once

#include "engine/voice/QVSoundPlayer.h"
#include "snapshot/QVInstrumentSnapshot.h"

#include <memory>

class QVModulationData;

// Plays one oscillator zone for one note of one voice, through its chain of the group's
// effects, into the output buses. The zone is the snapshot's copy, valid while the player
// holds the play state it started with.
class QVOscillatorPlayer : public QVSoundPlayer
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<QVOscillatorPlayer>;

    QVOscillatorPlayer (QVMPESampler& sampler, QVTuningManager& tuningManager, QVTempoManager& tempoManager, int id);
    ~QVOscillatorPlayer() override = default;

    const QVOscillatorZoneSnapshot* getZone() const noexcept  { return zone; }

    // Moves the note to its release stage.
    void startRelease();
    bool isReleasing() const noexcept              { return releasing; }

    // Forgets the note: no sound, note -1, envelope idle, effects reset.
    void clearPlaybackState();

    // Sizes the stereo work buffer for blocks of that many samples.
    void prepareBuffers (int blockSize);

    // Adds the sub-block start..start + numSamples - 1 into the buses and outputs its sound
    // names. Nothing happens unless the player has a note and a sound.
    void render (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                 std::shared_ptr<QVModulationData>& modulation);

    const QVOscillatorZoneSnapshot* zone = nullptr;

    int samplesSinceStart = 0;
    bool fmSelfEnvelope = false;
    juce::AudioBuffer<float> workBuffer;
    float releaseGain = 1.0f;

private:
    bool releasing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVOscillatorPlayer)
};
