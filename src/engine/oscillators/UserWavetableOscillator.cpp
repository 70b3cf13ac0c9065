#include "engine/oscillators/UserWavetableOscillator.h"

#include <cmath>

namespace
{
    constexpr float sampleScale = 1.0f / 32767.0f;
}

void UserWavetableOscillator::setLevels (const QVWavetableLevels* newLevels) noexcept
{
    levels = newLevels != nullptr && newLevels->isPlayable() ? newLevels : nullptr;
    phase = 0.0f;
    increment = 0.0f;
    level = 0;
    maxLevel = 0;

    if (levels == nullptr)
    {
        samples = nullptr;
        frameSize = frameLength = numFrames = 0;
        return;
    }

    // The levels' own frame size, not the attribute's: after a failed reload the attribute
    // may name a size these tables were not cut to.
    frameSize = levels->levels[0].frameLength;
    numFrames = levels->getNumFrames();
    samples = levels->levels[0].samples.data();
    frameLength = frameSize;

    // Frames of fewer than two samples hold no cycle to interpolate.
    for (int l = 1; l < QVWavetableLevels::numLevels; ++l)
    {
        const auto& table = levels->levels[(size_t) l];

        if (table.frameLength < 2 || table.totalLength < numFrames * table.frameLength
             || (int) table.samples.size() < table.totalLength)
            break;

        maxLevel = l;
    }
}

void UserWavetableOscillator::setPhase (float newPhase) noexcept
{
    phase = frameLength > 0 ? foldPhase (newPhase, (float) frameLength) : 0.0f;
}

void UserWavetableOscillator::setFrequency (float hz, float sampleRate)
{
    if (! (hz > 0.0f && sampleRate > 0.0f) || levels == nullptr)
        return;

    auto x = (float) frameSize * hz / sampleRate;
    auto newLevel = 0;

    while (x > 1.0f && newLevel < maxLevel)
    {
        x *= 0.5f;
        ++newLevel;
    }

    if (newLevel != level)
    {
        const auto newLength = frameSize >> newLevel;
        phase = juce::jlimit (0.0f, (float) (newLength - 1), phase * (float) newLength / (float) frameLength);
        level = newLevel;
        frameLength = newLength;
        samples = levels->levels[(size_t) newLevel].samples.data();
    }

    increment = hz * (float) frameLength / sampleRate;
}

float UserWavetableOscillator::readFrame (int frame, int i, int j, float fraction) const noexcept
{
    const auto* start = samples + frame * frameLength;
    const auto a = (float) start[i];
    return (a + ((float) start[j] - a) * fraction) * sampleScale;
}

float UserWavetableOscillator::getNextSample()
{
    if (samples == nullptr)
        return 0.0f;

    const auto i = (int) phase;
    const auto j = i + 1 < frameLength ? i + 1 : 0;
    const auto fraction = phase - (float) i;
    const auto framePosition = position * (float) (numFrames - 1);
    float y;

    if (frameInterpolation)
    {
        const auto k = (int) framePosition;
        const auto k2 = juce::jmin (k + 1, numFrames - 1);
        y = readFrame (k, i, j, fraction);

        if (k2 != k)
            y += (readFrame (k2, i, j, fraction) - y) * (framePosition - (float) k);
    }
    else
    {
        // Round to nearest, ties to even.
        const auto k = juce::jlimit (0, numFrames - 1, (int) std::nearbyint (framePosition));
        y = readFrame (k, i, j, fraction);
    }

    phase = foldPhase (phase + increment, (float) frameLength);
    return y;
}

void UserWavetableOscillator::skipSamples (int numSamples)
{
    if (frameLength > 0)
        phase = foldPhase (phase + (float) (unsigned) numSamples * increment, (float) frameLength);
}

void UserWavetableOscillator::updateFromZone (const QVOscillatorParameters& zone)
{
    setPosition (zone.wavetablePosition);
    frameInterpolation = zone.wavetableFrameInterpolation;
}

bool UserWavetableOscillator::isModulated (const QVModulationData& data, int modulationLevel, int groupIndex, int effectIndex,
                                           const int* tags, int numTags) const
{
    return targets (data, positionParameter, modulationLevel, groupIndex, effectIndex, tags, numTags);
}

void UserWavetableOscillator::applyModulation (const QVModulationData::Frame& frame, int modulationLevel, int groupIndex,
                                               int effectIndex, const int* tags, int numTags)
{
    const auto result = frame.combine (position, modulationLevel, generalType, positionParameter, groupIndex, effectIndex,
                                       tags, numTags);
    position = result < 0.0f ? 0.0f : juce::jmin (result, 1.0f);
}
