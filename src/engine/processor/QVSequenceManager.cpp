#include "engine/processor/QVSequenceManager.h"

QVSequencePlayer::QVSequencePlayer (QVTempoManager& tempoManagerToUse)
    : tempoManager (tempoManagerToUse)
{
    tempoManager.addListener (this);
}

QVSequencePlayer::~QVSequencePlayer()
{
    tempoManager.removeListener (this);

    if (sequence.isValid())
        sequence.removeListener (this);
}

void QVSequencePlayer::processBlock (juce::MidiBuffer&, int)
{
    // No binding starts a player yet, so every player stays idle and writes nothing.
}

void QVSequencePlayer::tempoChanged (float, float)
{
}

QVSequenceManager::QVSequenceManager (QVTempoManager& tempoManagerToUse, QVInstrument& instrumentToUse)
    : tempoManager (tempoManagerToUse),
      instrument (instrumentToUse)
{
    for (int i = 0; i < numPlayers; ++i)
        players.add (new QVSequencePlayer (tempoManager));

    tempoManager.addListener (this);
}

QVSequenceManager::~QVSequenceManager()
{
    tempoManager.removeListener (this);
}

void QVSequenceManager::processBlock (juce::MidiBuffer& midi, int numSamples)
{
    for (auto* player : players)
        player->processBlock (midi, numSamples);
}

void QVSequenceManager::playingStateChanged (bool)
{
}
