#pragma once

#include "engine/oscillators/QVOscillatorBank.h"
#include "engine/voice/QVSoundPlayer.h"
#include "snapshot/QVInstrumentSnapshot.h"

#include <memory>
#include <vector>

class QVModulationData;

// Plays one oscillator zone for one note of one voice, through its chain of the group's
// effects, into the output buses. The zone is the snapshot's copy, valid while the player
// holds the play state it started with.
//
// Pitch, pan, gain, modulation and the envelope are worked out once per 64-sample frame;
// the oscillator runs sample by sample. Every buffer is sized at prepare, so rendering
// allocates nothing; a longer block is rendered in pieces of the prepared size.
class QVOscillatorPlayer : public QVSoundPlayer
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<QVOscillatorPlayer>;

    QVOscillatorPlayer (QVMPESampler& sampler, QVTuningManager& tuningManager, QVTempoManager& tempoManager, int id);
    ~QVOscillatorPlayer() override = default;

    const QVOscillatorZoneSnapshot* getZone() const noexcept  { return zone; }

    // Picks and starts the oscillator for the zone's waveform at this frequency and velocity
    // (a random start phase for a wavetable that asks for one). Audio thread.
    void startOscillator (const QVOscillatorZoneSnapshot& zoneToPlay, float frequency, float velocity) noexcept;

    // The oscillator the player runs; a sine before its first note.
    QVOscillator& getOscillator() noexcept         { return *oscillator; }

    // Moves the note to its release stage and tells the oscillator.
    void startRelease();
    bool isReleasing() const noexcept              { return releasing; }

    // Forgets the note: no sound, note -1, envelope idle, effects reset.
    void clearPlaybackState();

    // As a wave player's: whether its sound has ended or fades out (its note no longer
    // counts against the pool's limit), whether its note was released, and whether taking
    // it at once is heard as nothing.
    bool isEnding() const noexcept;
    bool isReleased() const noexcept  { return note >= 0 && releasing; }
    bool isSilent() const noexcept    { return note < 0 || samplesSinceStart == 0 || chainFaded; }

    // The samples the player has output since its note started: its clock.
    juce::int64 getClock() const noexcept  { return samplesSinceStart; }

    // Sizes the stereo work buffer and the per-sample arrays for blocks of that many
    // samples. Message thread, while the player is not rendering.
    void prepareBuffers (int blockSize);

    // Adds the sub-block start..start + numSamples - 1 into the buses and outputs its sound
    // names. Nothing happens unless the player has a note and a sound.
    void render (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                 std::shared_ptr<QVModulationData>& modulation);

    // The frequency the player plays at the frame t seconds after the note started, with
    // the frame's pitch offset in semitones.
    double frequencyAt (double seconds, float pitchOffset) const noexcept;

    const QVOscillatorZoneSnapshot* zone = nullptr;

    int samplesSinceStart = 0;
    bool fmSelfEnvelope = false;
    juce::AudioBuffer<float> workBuffer;
    float releaseGain = 1.0f;

private:
    // One piece of at most the prepared length; firstSample is its first sample on the frame
    // grid of the modulation data (frame 0 starts at 0). Returns false once the note has ended.
    bool renderPiece (juce::AudioBuffer<float>& output, int startSample, int numSamples, int firstSample,
                      std::shared_ptr<QVModulationData>& modulation);

    bool hasEnded() const noexcept;

    // Whether the group's effects run on the player's sound.
    bool chainRuns() const noexcept;

    // Adds the work buffer's first numSamples into the destinations of the zone's outputs.
    void mixInto (juce::AudioBuffer<float>& output, int startSample, int numSamples);

    // Fades the work buffer's first numSamples (from samplesSinceStart on) out from
    // silentFrom, as a wave player fades its effects' output.
    void fadeChainOutput (int numSamples) noexcept;

    // Fades the work buffer's first numSamples out as a stolen note's (see stealFadeSeconds).
    // False once it has faded out.
    bool fadeStolenOutput (int numSamples) noexcept;

    // A piece after the note ended: the effects run on silence, fading.
    bool renderChainTail (juce::AudioBuffer<float>& output, int startSample, int n, int firstSample,
                          std::shared_ptr<QVModulationData>& modulation);

    // Where the note fell silent, in samples since it started (-1 while it sounds), and
    // whether its effects' output has faded out since.
    juce::int64 silentFrom = -1;
    bool chainFaded = false;

    QVOscillatorBank bank;
    QVOscillator* oscillator = nullptr;
    std::vector<float> frequencies, leftGains, rightGains;
    int capacity = 0;
    float lastFrequency = -1.0f;

    // The frame the last piece began and did not finish (a block split by a MIDI event): its
    // frequency, and how many of its samples the next piece continues with.
    float frameFrequency = 0.0f;
    int frameSamplesLeft = 0;
    juce::MidiBuffer effectMidi;
    juce::Random phaseRandom;    // the player's own: a draw takes no lock and shares no state
    bool releasing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVOscillatorPlayer)
};
