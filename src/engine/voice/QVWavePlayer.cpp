#include "engine/voice/QVWavePlayer.h"

QVWavePlayer::QVWavePlayer (QVMPESampler& samplerToUse, QVTuningManager& tuningManagerToUse,
                            QVTempoManager& tempoManagerToUse, std::shared_ptr<juce::ThreadPool> pool, int playerId)
    : QVSoundPlayer (samplerToUse, tuningManagerToUse, tempoManagerToUse, playerId),
      streamingPool (std::move (pool))
{
    effectChain.resetProcessors();
    groupGainSmoother.reset (64);
    groupGainSmoother.setCurrentAndTargetValue (1.0f);
}

QVWavePlayer::~QVWavePlayer()
{
    clearPlaybackState();
}

void QVWavePlayer::stop (bool allowTailOff, float)
{
    if (allowTailOff && envelope.isActive())
    {
        envelope.noteOff();
        return;
    }

    note = -1;
    sound = nullptr;
    envelope.reset();
}

void QVWavePlayer::clearPlaybackState()
{
    position = 0.0;
    samplesRendered = 0;
    startDelay = 0;
    retriggerEnabled = false;
    retriggerCountdown = -1;
    endReached = false;
    leavingLoop = false;
    loopExitScheduled = false;
    loopExitFrame = -1;
    crossfadeActive = false;
    crossfadeSourceStart = crossfadeLength = crossfadeRegionStart = 0;
    note = -1;
    sound = nullptr;
    envelope.reset();
    effectChain.resetProcessors();
}

void QVWavePlayer::prepareBuffers (int newBlockSize)
{
    blockSize = juce::jmax (1, newBlockSize);
    outputBuffer.setSize (2, blockSize, false, false, true);
}

void QVWavePlayer::render (int, int)
{
    // Reading and shaping the zone's audio is not part of this player yet: it adds silence.
}
