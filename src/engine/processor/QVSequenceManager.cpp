#include "engine/processor/QVSequenceManager.h"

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
        player->writeBlockEvents (midi, numSamples);
}

void QVSequenceManager::resetPlayers()
{
    for (auto* player : players)
        player->requestReset();

    triggerMap.clear();
}

void QVSequenceManager::playingStateChanged (bool isPlaying)
{
    if (isPlaying)
        return;

    for (auto* player : players)
        player->stop();

    triggerMap.clear();
}
