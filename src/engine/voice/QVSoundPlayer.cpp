/*
 * Ties a player to one group of a pinned play state and to an effect chain taken from that state,
 * and fades its output. startPlaying first undoes the previous start through stopPlaying. The
 * snapshot and tag pointers lead into what the pin holds, so they are of use only while it is
 * held.
 */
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

    // With no such group the player keeps the pin but has group index -1, no tags and no chain.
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
    stealFadeFrom = -1;

    // The chain came from the pinned state, so it is deselected before the pin is released.
    if (effectChain != nullptr)
        effectChain->deselect();

    effectChain = nullptr;
    snapshot = nullptr;
    playState.release();
}

bool QVSoundPlayer::fadeOut (juce::AudioBuffer<float>& buffer, int start, int numSamples, juce::int64 clock,
                             juce::int64 fadeStart, int fadeLength) noexcept
{
    if (numSamples <= 0)
        return clock >= fadeStart + fadeLength;

    // Samples before the fade stay untouched. With clock 1000, fadeStart 1100 and fadeLength 200,
    // from is 100 and sample 200 is halved; a block of 256 ends at 1256, before 1300, so the
    // result is false.
    const auto from = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, fadeStart - clock);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* data = buffer.getWritePointer (channel, start);

        for (auto j = from; j < numSamples; ++j)
        {
            const auto elapsed = clock + j - fadeStart;
            data[j] *= elapsed < fadeLength ? 1.0f - (float) elapsed / (float) fadeLength : 0.0f;
        }
    }

    return clock + numSamples >= fadeStart + fadeLength;
}

int QVSoundPlayer::fadeSamples (double seconds) const noexcept
{
    // At least one sample, even for zero seconds; 0.005 s at 48000 Hz gives 240.
    return juce::jmax (1, juce::roundToInt (seconds * sampleRate));
}
