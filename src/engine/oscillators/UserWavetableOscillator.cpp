/*
 * Plays 16-bit frames at a pitch and a position. setLevels() checks which levels can be read,
 * setFrequency() picks one of them with its frame length, and getNextSample() interpolates within
 * the cycle and, if wanted, between two frames. The phase does not depend on the frame length, so
 * only the sample pointer and the length change with the level. They must change together, since
 * readFrame() finds a frame by multiplying the two.
 */
#include "engine/oscillators/UserWavetableOscillator.h"

#include "engine/oscillators/QVCyclePhase.h"

#include <cmath>

namespace
{
    constexpr float sampleScale = 1.0f / 32767.0f;
}

void UserWavetableOscillator::setLevels (const QVWavetableLevels* newLevels) noexcept
{
    levels = newLevels != nullptr && newLevels->isPlayable() ? newLevels : nullptr;
    phase = 0;
    increment = 0;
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
        // A level that is too short or holds less than its frames need ends the search; the pitch
        // then never leads past the last good level.
        const auto& table = levels->levels[(size_t) l];

        if (table.frameLength < 2 || table.totalLength < numFrames * table.frameLength
             || (int) table.samples.size() < table.totalLength)
            break;

        maxLevel = l;
    }
}

void UserWavetableOscillator::setPhase (float newPhase) noexcept
{
    phase = QVCyclePhase::fromPoints (newPhase, frameLength);
}

float UserWavetableOscillator::getPhase() const noexcept
{
    return frameLength > 0 ? QVCyclePhase::toPoints (phase, frameLength) : 0.0f;
}

void UserWavetableOscillator::setFrequency (float hz, float sampleRate)
{
    // Written as a negation so that NaN is turned away too; the previous level and step then stay
    // in force.
    if (! (hz > 0.0f && sampleRate > 0.0f) || levels == nullptr)
        return;

    // The table points passed per output sample, halved until at most one. With frames of 2,048
    // points, 440 Hz at 48,000 Hz gives 18.8, which takes five halvings to 0.59: level 5, frames
    // of 64 points, if maxLevel allows it.
    auto x = (float) frameSize * hz / sampleRate;
    auto newLevel = 0;

    while (x > 1.0f && newLevel < maxLevel)
    {
        x *= 0.5f;
        ++newLevel;
    }

    // The phase is a place in the cycle, which the frames of another level read as it is.
    if (newLevel != level)
    {
        level = newLevel;
        frameLength = frameSize >> newLevel;
        samples = levels->levels[(size_t) newLevel].samples.data();
    }

    increment = QVCyclePhase::stepFor ((double) hz / (double) sampleRate);
}

float UserWavetableOscillator::readFrame (int frame, int i, int j, float fraction) const noexcept
{
    const auto* start = samples + frame * frameLength;
    const auto a = (float) start[i];
    return (a + ((float) start[j] - a) * fraction) * sampleScale;
}

// With five frames, position 0.3 stands at 1.2: blending goes a fifth of the way from frame 1 to
// frame 2, and without blending frame 1 plays alone. At position 1 there is no next frame, so the
// last is read once.
float UserWavetableOscillator::readAt (int i, int j, float fraction) const noexcept
{
    const auto framePosition = position * (float) (numFrames - 1);

    if (frameInterpolation)
    {
        const auto k = (int) framePosition;
        const auto k2 = juce::jmin (k + 1, numFrames - 1);
        const auto y = readFrame (k, i, j, fraction);

        if (k2 == k)
            return y;

        return y + (readFrame (k2, i, j, fraction) - y) * (framePosition - (float) k);
    }

    // Round to nearest, ties to even.
    const auto k = juce::jlimit (0, numFrames - 1, (int) std::nearbyint (framePosition));
    return readFrame (k, i, j, fraction);
}

float UserWavetableOscillator::getNextSample()
{
    if (samples == nullptr)
        return 0.0f;

    const auto place = QVCyclePhase::placeIn (phase, frameLength);
    // The frames carry no guard sample, so the last point interpolates towards the first of its
    // own frame; one further would be the next frame's start.
    const auto j = place.index + 1 < frameLength ? place.index + 1 : 0;
    phase += increment;
    return readAt (place.index, j, place.fraction);
}

void UserWavetableOscillator::skipSamples (int numSamples)
{
    phase += QVCyclePhase::stepsOf (increment, numSamples);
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

// The result replaces the position it was combined with, so repeated calls build on one another
// until updateFromZone() or setPosition() puts a base value back.
void UserWavetableOscillator::applyModulation (const QVModulationData::Frame& frame, int modulationLevel, int groupIndex,
                                               int effectIndex, const int* tags, int numTags)
{
    const auto result = frame.combine (position, modulationLevel, generalType, positionParameter, groupIndex, effectIndex,
                                       tags, numTags);
    position = result < 0.0f ? 0.0f : juce::jmin (result, 1.0f);
}
