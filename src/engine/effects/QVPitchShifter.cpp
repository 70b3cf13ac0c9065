/*
 * Each tick() moves both delays, derives the crossfade from the first one, feeds the input to both
 * lines and mixes their weighted reads.
 */
#include "engine/effects/QVPitchShifter.h"

#include <cmath>

QVPitchShifter::QVPitchShifter()
{
    prepare (44100.0);
}

void QVPitchShifter::setShift (float ratio) noexcept
{
    // The read position advances by 1 minus the delay's change per sample: a ratio of 2 gives a
    // rate of -1, so reading runs at double speed.
    rate = ratio == 1.0f ? 0.0f : 1.0f - ratio;
}

void QVPitchShifter::prepare (double sampleRate)
{
    for (auto& line : lines)
    {
        line.prepare ({ sampleRate, 512, 1 });
        line.reset();
    }

    lastOutput = 0.0f;
}

void QVPitchShifter::reset() noexcept
{
    for (auto& line : lines)
        line.reset();

    lastOutput = 0.0f;
}

void QVPitchShifter::restartSweep() noexcept
{
    delays[0] = 12.0f;
    delays[1] = 2512.0f;
    envelopes[0] = envelopes[1] = 0.0f;
    lastOutput = 0.0f;
}

float QVPitchShifter::wrapped (float delay) const noexcept
{
    // Steps of 5000 keep the delay within 12 to 5012: 5013 becomes 13 and 11 becomes 5011.
    while (delay > (float) (maximumDelay - 12))
        delay -= delayLength;

    while (delay < 12.0f)
        delay += delayLength;

    return delay;
}

float QVPitchShifter::tick (float input) noexcept
{
    delays[0] = wrapped (delays[0] + rate);
    delays[1] = wrapped (delays[0] + halfLength);

    envelopes[1] = std::abs ((delays[0] - halfLength + 12.0f) / (halfLength + 12.0f));
    envelopes[0] = 1.0f - envelopes[1];

    float shifted = 0.0f;

    for (int i = 0; i < 2; ++i)
    {
        lines[i].pushSample (0, input);
        shifted += envelopes[i] * lines[i].popSample (0, delays[i]);
    }

    lastOutput = shifted * effectMix + (1.0f - effectMix) * input;
    return lastOutput;
}
