#pragma once

#include "engine/processor/QVSequencePlayer.h"
#include "engine/processor/QVTempoManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

class QVInstrument;

// Owns the 128 sequence players and the map from a binding's trigger to the player it
// started. Players are started and stopped by key from the message thread (controls) and
// from the audio thread (MIDI notes, at the note's sample); both go through the same
// trigger map under one spin lock whose holders never allocate or wait inside it.
class QVSequenceManager : public QVTempoManager::Listener
{
public:
    static constexpr int numPlayers = 128;

    // Which key started each player. A key is kept as a 64-bit hash of its text, so the
    // map has a fixed size and is used from the audio thread without allocating. A player
    // belongs to the key that last started it: starting it under another key drops the
    // old entry, so a key never stops a player that someone else has started since.
    class TriggerMap
    {
    public:
        static juce::uint64 hashKey (const char* utf8) noexcept;
        static juce::uint64 hashKey (const juce::String& key) noexcept  { return hashKey (key.toRawUTF8()); }

        // The key of a MIDI note's sequence start, "MIDI_NOTE_<note>_SEQUENCE_<index>",
        // hashed without building the text.
        static juce::uint64 hashMidiNoteKey (int note, int sequenceIndex) noexcept;

        int find (juce::uint64 hash) const noexcept;
        void set (juce::uint64 hash, int slot) noexcept;
        void remove (juce::uint64 hash) noexcept;
        void clear() noexcept;

        bool contains (const juce::String& key) const noexcept     { return find (hashKey (key)) >= 0; }
        int operator[] (const juce::String& key) const noexcept    { return find (hashKey (key)); }
        void set (const juce::String& key, int slot) noexcept      { set (hashKey (key), slot); }
        void remove (const juce::String& key) noexcept             { remove (hashKey (key)); }
        int size() const noexcept;

    private:
        juce::uint64 keys[numPlayers] {};   // 0: the player belongs to no key
    };

    QVSequenceManager (QVTempoManager& tempoManager, QVInstrument& instrument);
    ~QVSequenceManager() override;

    // Every player writes its events of the block, in index order; audio thread.
    void processBlock (juce::MidiBuffer& midi, int numSamples);

    // Resets every player and empties the trigger map. Safe while blocks are running: each
    // player is reset by the audio thread at the start of its next block (a start before
    // then wins), so nothing here writes a player's playing state under the audio thread.
    void resetPlayers();

    // One sequence binding firing under a key: the player the key started is asked to stop
    // and the key forgotten; then, when startsPlayer, the first idle player starts and the
    // key maps to it. Message thread: the snapshot is made here before the lock is taken
    // and the player listens to the sequence afterwards. Returns the started slot or -1.
    int triggerSequence (const juce::String& key, bool startsPlayer, const juce::ValueTree& sequence,
                         const QVSequencePlayer::StartSettings& settings);

    // The same from the audio thread with a prebuilt snapshot, before the block is written:
    // the key's player stops at startOffset and the new one starts there. No allocation, no
    // tree, no listener. The snapshot's owner is held by the started player while it plays
    // it. Returns the started slot (and its start number) or -1; the caller arranges
    // followSequence on the message thread.
    int triggerSequenceOnAudioThread (juce::uint64 keyHash, bool startsPlayer, const QVSequenceSnapshot* snapshot,
                                      QVKeepAlive snapshotOwner, const QVSequencePlayer::StartSettings& settings,
                                      juce::uint32& startNumber) noexcept;

    // Every playing player is asked to stop and the trigger map emptied. Any thread.
    void stopAllPlayers() noexcept;

    // Message thread: lets a player started on the audio thread follow its sequence.
    void followSequence (int slot, juce::uint32 startNumber, const juce::ValueTree& sequence);

    void tempoChanged (float, float) override {}

    // When the transport stops, every playing player stops and the trigger map is emptied.
    void playingStateChanged (bool isPlaying) override;

    QVSequencePlayer* getPlayer (int index) const noexcept  { return players[index]; }

    QVTempoManager& tempoManager;
    QVInstrument& instrument;
    juce::OwnedArray<QVSequencePlayer> players;

    // Guarded by triggerLock while blocks may run.
    TriggerMap triggerMap;
    juce::SpinLock triggerLock;

private:
    // Under triggerLock: stops the key's player, forgets the key and picks the first idle
    // player when one is to start (-1 otherwise).
    // A stopOffset of 0 or more stops the key's player at that sample of the block the
    // audio thread is about to write.
    int releaseKeyAndFindIdle (juce::uint64 keyHash, bool startsPlayer, int stopOffset) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSequenceManager)
};
