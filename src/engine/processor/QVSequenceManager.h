#pragma once

#include "engine/processor/QVTempoManager.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

class QVInstrument;

// Plays one note sequence of the preset into the MIDI of each block. Players are started
// by the instrument's sequence bindings; an idle player writes nothing.
class QVSequencePlayer : public QVTempoManager::Listener,
                         public juce::ValueTree::Listener
{
public:
    explicit QVSequencePlayer (QVTempoManager& tempoManager);
    ~QVSequencePlayer() override;

    // Writes the block's sequence events into the buffer; audio thread.
    void processBlock (juce::MidiBuffer& midi, int numSamples);

    void tempoChanged (float bpm, float samplesPerBeat) override;
    void playingStateChanged (bool) override {}

    // 0 idle, 1 stopping (the next block ends its notes), 2 playing.
    int state = 0;
    juce::ValueTree sequence;
    QVTempoManager& tempoManager;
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
    int playMode = 1;
    juce::Random random;
    bool followGlobalTempo = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSequencePlayer)
};

// Owns the 128 sequence players and the map from a binding's trigger to the player it
// started.
class QVSequenceManager : public QVTempoManager::Listener
{
public:
    static constexpr int numPlayers = 128;

    QVSequenceManager (QVTempoManager& tempoManager, QVInstrument& instrument);
    ~QVSequenceManager() override;

    // Every player writes its events of the block; audio thread.
    void processBlock (juce::MidiBuffer& midi, int numSamples);

    void tempoChanged (float, float) override {}
    void playingStateChanged (bool isPlaying) override;

    QVTempoManager& tempoManager;
    QVInstrument& instrument;
    juce::OwnedArray<QVSequencePlayer> players;
    juce::HashMap<juce::String, int> triggerMap { 101 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSequenceManager)
};
