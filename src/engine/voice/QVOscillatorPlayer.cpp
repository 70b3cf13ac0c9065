#include "engine/voice/QVOscillatorPlayer.h"

QVOscillatorPlayer::QVOscillatorPlayer (QVMPESampler& samplerToUse, QVTuningManager& tuningManagerToUse,
                                        QVTempoManager& tempoManagerToUse, int playerId)
    : QVSoundPlayer (samplerToUse, tuningManagerToUse, tempoManagerToUse, playerId)
{
}

void QVOscillatorPlayer::startRelease()
{
    releasing = true;
    envelope.noteOff();
}

void QVOscillatorPlayer::clearPlaybackState()
{
    zone = nullptr;
    note = -1;
    releasing = false;
    samplesSinceStart = 0;
    envelope.reset();
    stopPlaying();
}

void QVOscillatorPlayer::prepareBuffers (int blockSize)
{
    workBuffer.setSize (2, juce::jmax (1, blockSize), false, false, true);
}

void QVOscillatorPlayer::render (juce::AudioBuffer<float>&, int, int, std::shared_ptr<QVModulationData>&)
{
    if (note < 0 || zone == nullptr)
        return;

    // A zone that has left the preset falls silent.
    if (zone->live != nullptr && zone->live->removed.load())
    {
        clearPlaybackState();
        return;
    }

    // Synthesising the oscillator is not part of this player yet: it adds silence.
}
