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

    //==============================================================================
    // How the end of a note's output fades, in both kinds of player: a straight line from 1
    // at fadeStart to 0 fadeLength samples later, sample by sample on the player's own clock
    // of output samples, so that the fade is the same however the host splits its blocks.
    // Multiplies numSamples samples of every channel of the buffer from index `start`, which
    // are the player's samples clock to clock + numSamples - 1; those before fadeStart are
    // left alone. True once the line has reached 0 within them.
    static bool fadeOut (juce::AudioBuffer<float>& buffer, int start, int numSamples, juce::int64 clock,
                         juce::int64 fadeStart, int fadeLength) noexcept;

    // A fade's length in samples at the player's rate (at least one).
    int fadeSamples (double seconds) const noexcept;

    // When the player's own sound ends (its envelope, or its sample without an envelope),
    // the group effects' output (echoes, a room, a chorus) fades out over this time from the
    // sample where the sound fell silent, and the player then goes back to its pool: it
    // ends with its note, as the group's effects are the note's, but without a step, and at
    // the same sample whatever blocks the host plays.
    static constexpr double chainFadeSeconds = 0.005;

    // A player whose note is stolen for a newer one (its pool's limit of sounding notes
    // reached) fades its whole output, sound and effects, out over this time from its next
    // sample, then goes back to its pool; meanwhile the new note plays on another player.
    static constexpr double stealFadeSeconds = 0.005;

    // Starts that fade at the player's clock of output samples; its own render applies it.
    // Audio thread.
    void startStealFade (juce::int64 clock) noexcept  { if (stealFadeFrom < 0) stealFadeFrom = clock; }
    bool isStealFading() const noexcept                 { return stealFadeFrom >= 0; }

    // What the player rendered in the current sub-block, stereo.
    juce::AudioBuffer<float> outputBuffer;

protected:
    // Where the stolen note's fade began on the player's clock (-1: not stolen); cleared
    // when the player lets go of its note (stopPlaying).
    juce::int64 stealFadeFrom = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSoundPlayer)
};
