#pragma once

#include "engine/processor/QVSequencePlayer.h"
#include "engine/processor/QVTempoManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

class QVInstrument;

// Owns the 128 sequence players and the map from a binding's trigger to the player it
// started. The map and the players' playing state belong to the thread that writes the
// blocks: MIDI notes start and stop players there, at the note's sample, and what other
// threads ask for (a control starting a sequence, all sequences stopped, a reset after a
// load) waits in queues and flags that the next block takes up in order, before it writes.
// No lock is shared with the audio thread, and nothing it does allocates or frees.
class QVSequenceManager : public QVTempoManager::Listener
{
public:
    static constexpr int numPlayers = 128;

    // Requests of the message thread that the audio thread has not taken up yet, at most.
    static constexpr int maxPendingRequests = 64;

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

    // Takes up what the other threads asked for, then every player writes its events of
    // the block, in index order; audio thread.
    void processBlock (juce::MidiBuffer& midi, int numSamples);

    // Takes up what the other threads asked for, in the order they asked; audio thread (the
    // start of a block, or a MIDI start within it).
    void takePendingRequests() noexcept;

    // Resets every player and empties the trigger map. Safe while blocks are running: each
    // player is reset by the audio thread at the start of its next block (a start before
    // then wins), and the map is emptied there too. Any thread.
    void resetPlayers();

    // One sequence binding firing under a key on the message thread: the snapshot is made
    // here and the request queued; the next block stops the player the key started and
    // forgets the key, then, when startsPlayer, starts the first idle player and maps the
    // key to it. The started player follows the sequence once the message thread has heard
    // of the start (followStartedSequences). Returns false when the queue was full and the
    // request was dropped.
    bool triggerSequence (const juce::String& key, bool startsPlayer, const juce::ValueTree& sequence,
                          const QVSequencePlayer::StartSettings& settings);

    // The same from the audio thread with a prebuilt snapshot, before the block is written:
    // the key's player stops at startOffset and the new one starts there. No allocation, no
    // tree, no listener. The snapshot's owner is held by the started player while it plays
    // it. Returns the started slot (and its start number) or -1; the caller arranges
    // followSequence on the message thread.
    int triggerSequenceOnAudioThread (juce::uint64 keyHash, bool startsPlayer, const QVSequenceSnapshot* snapshot,
                                      QVKeepAlive snapshotOwner, const QVSequencePlayer::StartSettings& settings,
                                      juce::uint32& startNumber) noexcept;

    // Every playing player is asked to stop and the trigger map emptied: queued for the next
    // block after what the message thread asked for before. Message thread.
    void stopAllPlayers();

    // The same at once; audio thread.
    void stopAllPlayersOnAudioThread() noexcept;

    // Message thread: lets a player started on the audio thread follow its sequence.
    void followSequence (int slot, juce::uint32 startNumber, const juce::ValueTree& sequence);

    // Message thread: lets the players that its own requests started follow their sequences.
    // Returns how many starts it heard of.
    int followStartedSequences();

    void tempoChanged (float, float) override {}

    // When the transport stops, every playing player stops and the trigger map is emptied.
    // Audio thread (the tempo manager's update at a block's start).
    void playingStateChanged (bool isPlaying) override;

    QVSequencePlayer* getPlayer (int index) const noexcept  { return players[index]; }

    // How many players the next block visits: those given something since they last fell
    // asleep, and those still playing. Audio thread, or while no block runs.
    int getNumAwakePlayers() const noexcept;

    QVTempoManager& tempoManager;
    QVInstrument& instrument;

    // The audio thread's, like the players' playing state.
    TriggerMap triggerMap;

private:
    // One request of the message thread.
    struct Request
    {
        bool stopsAll = false;
        juce::uint64 keyHash = 0;
        bool startsPlayer = false;
        QVSequencePlayer::StartSettings settings;
        juce::uint32 number = 0;   // the message thread's count of its requests
    };

    // A start the audio thread made for a request.
    struct Started
    {
        juce::uint32 request = 0;
        int slot = -1;
        juce::uint32 startNumber = 0;
    };

    // Stops the key's player, forgets the key and picks the first idle player when one is
    // to start (-1 otherwise). A stopOffset of 0 or more stops the key's player at that
    // sample of the block the audio thread is about to write; audio thread.
    int releaseKeyAndFindIdle (juce::uint64 keyHash, bool startsPlayer, int stopOffset) noexcept;

    void takeRequest (int index) noexcept;

    // Each request's sequence, published into the queue slot it travels in, so that the
    // started player can hold it while it plays: the message thread publishes a slot only
    // after the audio thread has taken up what it carried before.
    std::array<QVPublished<const QVSequenceSnapshot>, maxPendingRequests> requestSequences;
    std::array<Request, maxPendingRequests> requests;
    juce::AbstractFifo requestQueue { maxPendingRequests };

    std::array<Started, maxPendingRequests> started;
    juce::AbstractFifo startedQueue { maxPendingRequests };

    std::atomic<bool> mapClearRequested { false };

    // Message thread: the trees of the requests the audio thread has not reported yet.
    std::vector<std::pair<juce::uint32, juce::ValueTree>> requestTrees;
    juce::uint32 requestCount = 0;

    // One bit per player that has something for the audio thread (see QVSequencePlayer::
    // setWakeBit); each block visits only those.
    std::array<std::atomic<juce::uint64>, (numPlayers + 63) / 64> awakePlayers {};

public:
    // The players, in index order. Made last and let go of first: a player's hold on a
    // request's sequence ends before the sequences do.
    juce::OwnedArray<QVSequencePlayer> players;

private:

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSequenceManager)
};
