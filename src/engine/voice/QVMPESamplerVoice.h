#pragma once

#include "engine/voice/QVOscillatorPlayer.h"
#include "engine/voice/QVPlayState.h"
#include "engine/voice/QVWavePlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

class QVSamplerOwner;
class QVMPESampler;
class QVModulationModel;
class QVTuningManager;
class QVModulationData;
class QVModulatorSet;
struct QVBindingDescriptor;

// One voice of the sampler: plays one MIDI or MPE note (or one controller-triggered or
// continuous sound) through the wave and oscillator players it borrows from the sampler's
// pools. The sampler renders the voices itself (renderToBuses), so JUCE's per-voice render
// does nothing.
class QVMPESamplerVoice : public juce::MPESynthesiserVoice
{
public:
    QVMPESamplerVoice (QVSamplerOwner& processor, QVMPESampler& sampler, QVModulationModel& instrument,
                       QVTuningManager& tuningManager);
    ~QVMPESamplerVoice() override;

    // Active while its player lists hold anything (entries may already be free), or while
    // its note is valid and its key is down or sustained.
    bool isActive() const override;

    // Shapes the velocity, rebuilds the voice's modulators, steps the round-robin counters
    // and starts a wave player for every ready sample zone that takes the note and an
    // oscillator player for every oscillator zone that does, silencing or releasing players
    // by tags and polyphony on the way. Audio thread, under JUCE's note-state lock.
    void noteStarted() override;

    // Releases (with tail-off) or silences the voice's players; the first release with
    // tail-off also starts the zones triggered by the release.
    void noteStopped (bool allowTailOff) override;

    void notePressureChanged() override;
    void notePitchbendChanged() override;
    void noteTimbreChanged() override;
    void noteKeyStateChanged() override {}

    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}
    void renderNextBlock (juce::AudioBuffer<double>&, int, int) override {}

    // Renders the sub-block startSample..startSample + numSamples - 1 of every player it
    // holds into the sampler's buses and the output's auxiliary channel pairs. Players the
    // pool has taken back are dropped from the voice's lists here.
    void renderToBuses (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                        std::shared_ptr<QVModulationData>& globalModulation);

    // Stops every player the voice holds, with or without its release.
    void stopAllPlayers (bool allowTailOff);

    // Lends a wave player from the pool (the first free one, else the one started first)
    // and sets it up to play the zone for the note, in the voice's state of the preset.
    // heldSeconds is how long the key was held (0 at note start); a release-triggered zone
    // starts that much quieter. False only when the pool is empty. Audio thread, with the
    // voice lock held.
    bool startWavePlayer (const QVZoneSnapshot& zone, int note, bool legato, float pitchBend, float heldSeconds);

    // A controller voice's share of a controller message: takes up the state new notes
    // play, restarts its modulators, steps the cc round-robin counters and starts every
    // ready zone that the controller's value triggers, at the zone's root note and full
    // velocity, beside the players it already has (silencing by tags as note start does).
    // True when any started. Audio thread, under the sampler's controller-voice lock.
    bool startControllerZones (int channel, int controller, int value);

    // Takes the voice's own modulators and modulation data from the state of the preset the
    // note plays (made beforehand on the message thread) and hands them the note's inputs.
    // Allocates nothing.
    void rebuildVoiceModulators();

    // The velocity 0..1 of a 7-bit velocity, through its 14-bit form.
    static double velocityFrom7Bit (int velocity) noexcept;

    // The start gain of a release-triggered zone that loses the fraction decay (0..1) per
    // second held.
    static float releaseTriggerGain (float decay, float heldSeconds) noexcept;

    // A delay or interval in samples from a value in seconds (unit 0), beats (1, at that
    // tempo) or samples (2), truncated.
    static int samplesForUnit (float value, int unit, double sampleRate, double bpm) noexcept;

    // A retriggering player whose interval elapsed starts its sound again from the start,
    // with a new delay and interval and its envelope from the attack.
    void restartForRetrigger (QVWavePlayer& player);

    // What a velocity binding on a filter's cutoff (FX_FILTER_FREQUENCY) or resonance
    // (FX_FILTER_RESONANCE) makes of the effect's present value for a velocity 0..1. A
    // cutoff binding that yields a plain 0..1 value is read through the default cutoff
    // table (onePole picks the one-pole low-pass's); a plain resonance binding maps onto
    // 0.00001..5. The cutoff is at least 60 Hz, the resonance 0.01..5. The binding itself
    // is never changed.
    static double velocityBindingValue (const QVBindingDescriptor& binding, bool onePole, double velocity, double current) noexcept;

    // Stops the note as JUCE's shutdown does: note-off velocity 64, key up, then noteStopped.
    void turnOff (bool allowTailOff);

    // The MPE expression curve of one dimension: value (0 to 1) shaped by a sensitivity
    // (-100 to 100) and limited to min..max, as a 14-bit value.
    static int shapeExpression (float value, float sensitivity, float minimum, float maximum) noexcept;

    juce::CriticalSection& getVoiceLock() noexcept  { return voiceLock; }

    QVSamplerOwner& processor;
    QVMPESampler& sampler;
    QVModulationModel& instrument;
    QVTuningManager& tuningManager;

    double velocity = 0.0;
    float velocityFloat = 0.0f;
    int channel = 1;
    int curvedPressure = 0, curvedTimbre = 0;        // 0 to 16383
    float rawPressure = 0.0f, rawTimbre = 0.0f;      // 0 to 1
    bool mpeValuesValid = false;
    bool mpeEnabled = false;
    bool released = false;

    // The state of the preset the voice's note plays (from note start until the voice falls
    // silent).
    QVPlayState::Pin playState;

    // The players the voice started, each once. Dropping one never gives storage back, so
    // that the audio thread does not reallocate while it prunes the lists; their storage
    // holds every player of the pools (reservePlayerLists), so adding one never grows them.
    std::vector<QVWavePlayer::Ptr> wavePlayers;
    std::vector<QVOscillatorPlayer::Ptr> oscillatorPlayers;

    // Room in the lists for every player of pools of these sizes. Message thread, while no
    // block runs (the sampler holds the render exclusion).
    void reservePlayerLists (int numWavePlayers, int numOscillatorPlayers);

    // The voice's slot in every state's voice modulators.
    const int modulationSlot;

    // The number of targets of the voice's own modulators; 0 while it has none. The set and
    // the data belong to the play state the voice holds (null without one).
    int numModulationTargets = 0;
    std::shared_ptr<QVModulationData>* modulationData = nullptr;
    QVModulatorSet* voiceModulators = nullptr;

    // The expression values the curves were last computed for.
    float cachedTimbre = -1.0f, cachedPressure = -1.0f;
    bool curvesComputed = false;

protected:
    bool hasPlayers() const noexcept  { return ! wavePlayers.empty() || ! oscillatorPlayers.empty(); }

    // A voice without players and without a held key lets go of its state of the preset.
    void releasePlayStateWhenIdle() noexcept;

private:
    void updateExpressionCurves();

    // The note zones are chosen for: the played note, or its tuned pitch rounded to the
    // nearest key when the setting asks for that.
    int getSelectionNote (int note) const;

    // The initial notes of the other voices whose keys are down or sustained.
    bool collectHeldNotes (bool (&heldNotes)[128]) const;

    // Before a sample zone starts for the note: releases the player that plays the same
    // zone on the same note, stops players whose zones the new zone's tags silence, and
    // holds every tag to its polyphony.
    void silenceByTags (const QVZoneSnapshot& zone, const QVInstrumentSnapshot& snapshot, int note);

    // Starts the oscillator zones that take the note; true when any started.
    bool startOscillatorSounds (const QVInstrumentSnapshot& snapshot, int selectionNote, int note, bool anotherNoteHeld,
                                float pitchBend);
    bool startOscillatorPlayer (const QVOscillatorZoneSnapshot& zone, const QVGroupSnapshot& group,
                                const QVInstrumentSnapshot& snapshot, int note, bool anotherNoteHeld, float pitchBend);

    // Starts the zones triggered by releasing the note; true when any started.
    bool startReleaseSamples();

    void setExpressionFromNote();

    juce::CriticalSection voiceLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMPESamplerVoice)
};

// The one voice that plays the zones whose trigger is continuous: they sound from the
// moment their audio is there, with no note.
class QVContinuousSoundsMPESamplerVoice : public QVMPESamplerVoice
{
public:
    QVContinuousSoundsMPESamplerVoice (QVSamplerOwner& processor, QVMPESampler& sampler, QVModulationModel& instrument,
                                       QVTuningManager& tuningManager);
    ~QVContinuousSoundsMPESamplerVoice() override;

    bool isActive() const override;

    // Stops every zone it plays and empties the list (allowTailOff is not used).
    void noteStopped (bool allowTailOff) override;

    // Stops at once every player of the pool that plays the zone, whichever voice owns it,
    // and drops the zone from the list.
    void stopSound (juce::uint32 zoneId);

    // Stops every zone it plays and empties the list.
    void stopAllSounds();

    // Follows the state new notes play: starts each of its enabled continuous zones that is
    // ready and not in the list yet (at its root note, full velocity) and enters it there;
    // stops every listed zone that state no longer holds as an enabled continuous zone.
    // A zone stays listed after its sample ended, so it does not start again. Audio thread,
    // once per block, under the sampler's controller-voice lock; allocates nothing.
    void followContinuousZones();

    // The zones it plays, by their numbers; room for them is made up front.
    std::vector<juce::uint32> zoneIds;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVContinuousSoundsMPESamplerVoice)
};
