#pragma once

#include "engine/processor/QVTempoManager.h"
#include "snapshot/QVPublished.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <vector>

// What a player needs of one `sequence` element, copied out of the preset tree so that the
// audio thread never reads the live tree. A snapshot is never changed once built; edits of
// the tree build a new one.
struct QVSequenceSnapshot
{
    struct Note
    {
        int position = -1;
        int note = -1;          // 0..127; notes outside that range are left out
        float velocity = 1.0f;  // 0..1
        int length = 1;         // 1..8096 steps
    };

    float rate = 1.0f;   // 0.001..10000
    int length = 16;
    std::vector<Note> notes;  // in tree order

    static std::shared_ptr<const QVSequenceSnapshot> fromTree (const juce::ValueTree& sequence);
};

// Plays one note sequence of the preset into the MIDI of each block, on channel 1. Players
// are started by the instrument's sequence bindings; an idle player writes nothing.
class QVSequencePlayer : public QVTempoManager::Listener,
                         public juce::ValueTree::Listener
{
public:
    enum PlayMode
    {
        playOnce = 0,
        forward = 1,
        reverse = 2,
        random = 3,
        randomNoRepeat = 4
    };

    enum State
    {
        idle = 0,
        stopping = 1,
        playing = 2
    };

    // How a start plays its sequence.
    struct StartSettings
    {
        int transpose = 0;
        int playMode = forward;
        int startOffset = 0;
        bool followGlobalTempo = true;
        float playbackRate = 1.0f;
        float velocityScale = 1.0f;
    };

    explicit QVSequencePlayer (QVTempoManager& tempoManager);
    ~QVSequencePlayer() override;

    // Starts the sequence so that its first step falls startOffset samples into the block
    // the player writes next, which takes the start up: the player counts as playing from
    // now on. The velocity scale is limited to 0..1. Message thread; nothing the audio
    // thread reads is written here (the start travels in a publication).
    void start (const juce::ValueTree& sequence, int transpose, int playMode, int startOffset,
                bool followGlobalTempo, float playbackRate, float velocityScale);

    // Starts a prebuilt snapshot from the audio thread, inside the block being processed,
    // so that the first step falls startOffset samples into it when the player writes that
    // block afterwards: no allocation, no tree, no listener change. The snapshot belongs to
    // a publication the caller holds (its binding tables); the player keeps that hold for as
    // long as it plays the snapshot. Until followSequence is called for this start, the
    // player plays the snapshot as it is. Returns the start's number.
    juce::uint32 startOnAudioThread (const QVSequenceSnapshot* snapshot, QVKeepAlive snapshotOwner,
                                     const StartSettings& settings) noexcept;

    // After startOnAudioThread: listens to the sequence and hands the player a fresh
    // snapshot of it, so that later edits are heard. Does nothing when the player has been
    // started again since. Message thread.
    void followSequence (const juce::ValueTree& sequence, juce::uint32 startNumber);

    juce::uint32 getStartNumber() const noexcept  { return startNumber.load(); }

    // A playing player ends its notes in its next block (or at the next step boundary of the
    // block being written) and goes idle; a start not yet taken up is called off. Any thread.
    void stop() noexcept;

    // A stop from the audio thread before this player writes the block: the steps before
    // sampleOffset still play, and the sounding notes end at sampleOffset.
    void stopOnAudioThread (int sampleOffset) noexcept;

    // Forgets the sequence and the start settings without writing note-offs. Only while no
    // block is being processed (the player's owner makes sure of that).
    void reset();

    // Asks the audio thread to reset the player at the start of its next block; safe from
    // any thread while blocks are running. A start before then cancels the request; one
    // made before the request and not yet taken up is called off.
    void requestReset() noexcept;

    // Writes the block's sequence events into the buffer; audio thread.
    void writeBlockEvents (juce::MidiBuffer& midi, int numSamples);

    // A bit the player sets in its owner's word whenever it is given something for the audio
    // thread (a start, a snapshot, a reset), so that the owner can pass over it while it
    // sleeps without touching it: an idle player's block only counts samples, and visiting
    // a hundred idle players, each on memory of its own, was most of an idle block's cost.
    // Set before any block runs; the word must outlive the player.
    void setWakeBit (std::atomic<juce::uint64>& word, juce::uint64 bit) noexcept;

    // Audio thread, after writeBlockEvents: whether the next block would do nothing until
    // the player is given something (idle, no reset asked for, the newest snapshot held).
    bool isAsleep() const noexcept;

    // The step length follows the tempo at each block's start (writeBlockEvents).
    void tempoChanged (float, float) override {}
    void playingStateChanged (bool) override {}

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override  { rebuildSnapshot(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override        { rebuildSnapshot(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { rebuildSnapshot(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override         { rebuildSnapshot(); }

    // Playing also while a start from the message thread waits for the next block. Any thread.
    int getState() const noexcept;

    // The step length, in samples, of what the player plays or is about to play, at the
    // tempo now. Audio thread, or while no block runs: it reads the rates the audio thread
    // plays.
    float getSamplesPerStep() const noexcept;

    // What the audio thread plays (read them there, or while no block runs).
    int getPosition() const noexcept            { return position; }
    int getLength() const noexcept              { return length; }
    int getTranspose() const noexcept           { return transpose; }
    float getVelocityScale() const noexcept     { return velocityScale; }
    int getPlayMode() const noexcept            { return playMode; }
    int getNoteCounter (int note) const noexcept { return juce::isPositiveAndBelow (note, 128) ? noteCounters[note] : 0; }

    // The sequence the player follows; message thread.
    const juce::ValueTree& getSequence() const noexcept { return sequence; }

    // For tests: makes the random play modes repeatable.
    void setRandomSeed (juce::int64 seed)        { randomGenerator.setSeed (seed); }

private:
    // The samples per step for a tempo's samples per beat, a playback rate and a sequence
    // rate.
    float samplesPerStepFor (float samplesPerBeat, bool follow, float playback, float sequenceRate) const noexcept;

    void applyStartSettings (float sequenceRate, const StartSettings& settings) noexcept;
    void rebuildSnapshot();
    void listenTo (const juce::ValueTree& sequence, juce::uint32 startNumber);

    // What the message thread hands over for one start: the snapshot to play and, for a
    // start made on the message thread, its settings.
    struct Publication
    {
        std::shared_ptr<const QVSequenceSnapshot> snapshot;
        juce::uint32 start = 0;
        bool startsPlayer = false;
        StartSettings settings;
    };

    void publish (std::shared_ptr<const QVSequenceSnapshot> newSnapshot, const juce::ValueTree& source,
                  juce::uint32 forStart, bool startsPlayer, const StartSettings& settings);

    // Audio thread: takes up what was published for the newest start.
    void pickUpPublication() noexcept;

    void applyReset() noexcept;
    void wake() noexcept;
    int nextPosition (int played, int n);

    // Whether a start from the message thread waits for the next block.
    bool hasPendingStart() const noexcept;

    QVTempoManager& tempoManager;
    std::atomic<int> state { idle };

    // The hand-over: the message thread publishes each snapshot with the number of the start
    // it is for; the audio thread only takes up one published for the newest start, so
    // neither an older start's snapshot nor an edit of the sequence an audio-thread start
    // left behind replaces what that start plays. The start a publication carries is taken
    // up once.
    QVPublished<const Publication> publication;
    std::atomic<juce::uint32> startNumber { 0 };
    std::atomic<juce::uint32> appliedStart { 0 };     // written by the audio thread
    std::atomic<juce::uint32> calledOffStart { 0 };   // starts up to this one are not taken up

    // Message thread.
    juce::ValueTree sequence;
    juce::ValueTree listenedSequence;
    juce::uint32 listenedStart = 0;
    bool listenedStartsPlayer = false;
    StartSettings listenedSettings;

    // Audio thread: what it plays, and the hold that keeps it alive.
    const QVSequenceSnapshot* audioSnapshot = nullptr;
    QVKeepAlive audioSnapshotOwner;
    QVPublished<const Publication>::Pin heldPublication;
    std::atomic<bool> resetRequested { false };
    std::atomic<juce::uint64>* wakeWord = nullptr;
    juce::uint64 wakeBit = 0;
    int stopSample = -1;
    float playbackRate = 1.0f;
    float rate = 1.0f;
    float samplesPerStep = 48000.0f;
    float sampleCounter = 0.0f;
    juce::int64 runningSampleCount = 0;
    int position = 0;
    int length = 0;
    int transpose = 0;
    float velocityScale = 1.0f;
    int noteCounters[128] {};
    int playMode = forward;
    juce::Random randomGenerator;
    bool followGlobalTempo = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSequencePlayer)
};
