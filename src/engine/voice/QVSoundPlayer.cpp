#include "engine/voice/QVSoundPlayer.h"

QVSoundPlayer::QVSoundPlayer (QVMPESampler& samplerToUse, QVTuningManager& tuningManagerToUse,
                              QVTempoManager& tempoManagerToUse, int playerId)
    : sampler (samplerToUse),
      tuningManager (tuningManagerToUse),
      tempoManager (tempoManagerToUse),
      id (playerId),
      effectChain (tempoManagerToUse)
{
    leftGainSmoother.reset (64);
    rightGainSmoother.reset (64);
    leftGainSmoother.setCurrentAndTargetValue (1.0f);
    rightGainSmoother.setCurrentAndTargetValue (1.0f);
}
