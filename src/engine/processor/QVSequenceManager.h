#pragma once

#include "engine/processor/QVSequencePlayer.h"
#include "engine/processor/QVTempoManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

class QVInstrument;

// Owns the 128 sequence players and the map from a binding's trigger to the player it
// started.
class QVSequenceManager : public QVTempoManager::Listener
{
public:
    static constexpr int numPlayers = 128;

    QVSequenceManager (QVTempoManager& tempoManager, QVInstrument& instrument);
    ~QVSequenceManager() override;

    // Every player writes its events of the block, in index order; audio thread.
    void processBlock (juce::MidiBuffer& midi, int numSamples);

    // Resets every player and empties the trigger map. Safe while blocks are running: each
    // player is reset by the audio thread at the start of its next block (a start before
    // then wins), so nothing here writes a player's playing state under the audio thread.
    void resetPlayers();

    void tempoChanged (float, float) override {}

    // When the transport stops, every playing player stops and the trigger map is emptied.
    void playingStateChanged (bool isPlaying) override;

    QVSequencePlayer* getPlayer (int index) const noexcept  { return players[index]; }

    QVTempoManager& tempoManager;
    QVInstrument& instrument;
    juce::OwnedArray<QVSequencePlayer> players;
    juce::HashMap<juce::String, int> triggerMap { 101 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSequenceManager)
};
