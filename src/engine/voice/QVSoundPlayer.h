#pragma once

#include "engine/voice/QVADSREnvelope.h"
#include "engine/voice/QVEffectChain.h"
#include "engine/voice/QVPlayState.h"

#include <juce_audio_basics/juce_audio_basics.h>

class QVMPESampler;
class QVMPESamplerVoice;
class QVTuningManager;
class QVTempoManager;

// What wave and oscillator players share. The sampler owns a pool of each kind and lends
// players to voices: a player is in use while its note is 0 or more, and belongs to the
// voice in owner until the pool takes it back.
class QVSoundPlayer : public juce::ReferenceCountedObject
{
public:
    // id: the player's 1-based position in its pool when it was made.
    QVSoundPlayer (QVMPESampler& sampler, QVTuningManager& tuningManager, QVTempoManager& tempoManager, int id);
    ~QVSoundPlayer() override = default;

    bool isPlaying() const noexcept  { return note >= 0; }

    QVMPESampler& sampler;
    QVTuningManager& tuningManager;
    QVTempoManager& tempoManager;

    // The voice that plays it; null while it has never been lent.
    QVMPESamplerVoice* owner = nullptr;

    double sampleRate = 44100.0;
    const int id;

    // -1 while the player is free.
    int note = -1;

    // The value of the sampler's start counter when the player started: the smallest is the
    // oldest, stolen first when a pool is full.
    int startCounter = 0;

    double pitchBend = 0.0;   // semitones

    QVADSREnvelope envelope;

    // The state of the preset the player plays, held while it plays, and the snapshot in it.
    QVPlayState::Pin playState;
    const QVInstrumentSnapshot* snapshot = nullptr;

    // The effects of the group whose zone the player plays: the player's own chain of that
    // state for the group's layout; null when the group has no effect.
    QVEffectChain* effectChain = nullptr;

    // That group's index (-1 without a group) and its tag list, which the chain reads.
    int groupIndex = -1;
    const int* groupTags = nullptr;
    int groupTagCount = 0;

    float leftGain = 1.0f, rightGain = 1.0f;
    juce::LinearSmoothedValue<float> leftGainSmoother, rightGainSmoother;

    float glideTime = 0.0f;     // seconds; 0 is no glide
    int glideStartNote = -1;    // -1 is none

    // The player's slot among the chains of a play state (QVMPESampler::getNumPlayerSlots).
    int chainSlot = 0;

    // Takes up a state of the preset for a new note: holds it and selects the group's chain
    // (reset), or none. Audio thread.
    void startPlaying (const QVPlayState::Pin& state, int group) noexcept;

    // Lets go of the chain and the state (the chain's hold on the group's settings first).
    void stopPlaying() noexcept;

    // What the player rendered in the current sub-block, stereo.
    juce::AudioBuffer<float> outputBuffer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSoundPlayer)
};
