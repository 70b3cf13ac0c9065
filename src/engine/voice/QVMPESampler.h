#pragma once

#include "engine/voice/QVOscillatorPlayer.h"
#include "engine/voice/QVSamplerSound.h"

#include <juce_audio_basics/juce_audio_basics.h>

class QVAudioProcessor;
class QVInstrument;

// The instrument's synthesiser: the list of sounds ready to play, the pool of oscillator
// players that voices borrow and the round-robin table.
class QVMPESampler : public juce::MPESynthesiser,
                     public QVSamplerSound::Listener
{
public:
    // The longest round-robin sequence, and the number of (trigger, sequence mode) cells
    // of each row of the round-robin table: 7 trigger codes times 4 sequence modes.
    static constexpr int maxSequenceLength = 99;
    static constexpr int numSequenceCells = 28;

    // One cell of the round-robin table: a cycle length and the current position in it.
    struct SequenceCounter
    {
        int length = 0;
        int position = 0;
    };

    QVMPESampler (QVAudioProcessor& processor, QVInstrument& instrument);
    ~QVMPESampler() override;

    // The sound list, read under the sound-list lock; getSound gives null out of range.
    int getNumSounds() const;
    QVSamplerSound::Ptr getSound (int index) const;

    // Stops listening to the sound at that index and drops it from the list, under the
    // synthesiser lock and then the sound-list lock. Nothing when out of range.
    void removeSound (int index);

    // Empties the sound list and resets every row n of the round-robin table to {n, 0}.
    void clearAllSounds();

    // Records a zone's round-robin sequence: for a length of 1 or more the cell of that
    // length (at most 99) grows to the length; for a length below 1 the cell of row 0
    // grows to max(1, position). Zones without a trigger use the trigger-0 column, at
    // cell index mode. Modes outside 0 to 3 record nothing.
    void registerSequence (int mode, int length, int position);

    void samplerSoundLoaded (QVSamplerSound* sound) override;

    // The sound list and its lock. The sample loader appends to the list holding the
    // wave-player pool lock and then the sound-list lock, the order the audio thread uses.
    juce::ReferenceCountedArray<QVSamplerSound>& getSounds() noexcept    { return sounds; }
    juce::CriticalSection& getSoundListLock() const noexcept              { return soundListLock; }
    juce::CriticalSection& getWavePlayerPoolLock() const noexcept         { return wavePlayerPoolLock; }

    // The oscillator-player pool and its lock; take the lock for every access.
    juce::ReferenceCountedArray<QVOscillatorPlayer>& getOscillatorPlayers() noexcept  { return oscillatorPlayers; }
    juce::CriticalSection& getOscillatorPlayerPoolLock() const noexcept               { return oscillatorPlayerPoolLock; }

    const SequenceCounter& getSequenceCounter (int length, int cell) const noexcept  { return sequenceCounters[length][cell]; }

    // Size of the oscillator-player pool.
    int maxOscillatorVoices = 32;

private:
    QVAudioProcessor& processor;
    QVInstrument& instrument;

    juce::ReferenceCountedArray<QVSamplerSound> sounds;
    juce::ReferenceCountedArray<QVOscillatorPlayer> oscillatorPlayers;

    SequenceCounter sequenceCounters[maxSequenceLength + 1][numSequenceCells];

    mutable juce::CriticalSection wavePlayerPoolLock, oscillatorPlayerPoolLock, soundListLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMPESampler)
};
