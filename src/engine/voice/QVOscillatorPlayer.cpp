#include "engine/voice/QVOscillatorPlayer.h"

QVOscillatorPlayer::QVOscillatorPlayer (QVMPESampler& samplerToUse, int playerId)
    : sampler (samplerToUse),
      id (playerId)
{
}

void QVOscillatorPlayer::startRelease()
{
    releasing = true;
}
