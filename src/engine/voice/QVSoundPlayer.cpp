#include "engine/voice/QVSoundPlayer.h"

QVSoundPlayer::QVSoundPlayer (QVMPESampler& samplerToUse, QVTuningManager& tuningManagerToUse,
                              QVTempoManager& tempoManagerToUse, int playerId)
    : sampler (samplerToUse),
      tuningManager (tuningManagerToUse),
      tempoManager (tempoManagerToUse),
      id (playerId)
{
    leftGainSmoother.reset (64);
    rightGainSmoother.reset (64);
    leftGainSmoother.setCurrentAndTargetValue (1.0f);
    rightGainSmoother.setCurrentAndTargetValue (1.0f);
}

void QVSoundPlayer::startPlaying (const QVPlayState::Pin& state, int group) noexcept
{
    stopPlaying();

    playState = state;
    snapshot = playState ? playState->snapshot.get() : nullptr;
    groupIndex = -1;
    groupTags = nullptr;
    groupTagCount = 0;

    if (snapshot == nullptr || ! juce::isPositiveAndBelow (group, (int) snapshot->groups.size()))
        return;

    const auto& groupState = snapshot->groups[(size_t) group];
    groupIndex = groupState.groupIndex;
    groupTags = groupState.tags.empty() ? nullptr : groupState.tags.data();
    groupTagCount = (int) groupState.tags.size();

    effectChain = playState->chains->getPlayerChain (groupState.effectLayout, chainSlot);

    if (effectChain != nullptr)
    {
        effectChain->select (groupState.effects, groupIndex, groupTags, groupTagCount);
        effectChain->resetProcessors();
    }
}

void QVSoundPlayer::stopPlaying() noexcept
{
    if (effectChain != nullptr)
        effectChain->deselect();

    effectChain = nullptr;
    snapshot = nullptr;
    playState.release();
}
