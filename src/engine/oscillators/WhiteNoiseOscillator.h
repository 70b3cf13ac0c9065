#pragma once

#include "engine/oscillators/QVOscillator.h"

#include <juce_core/juce_core.h>

// Evenly spread values in [-1, 1) from a generator of its own, seeded at random when the
// oscillator is made, so that no two players share a sequence. Pitch means nothing to it.
class WhiteNoiseOscillator : public QVOscillator
{
public:
    WhiteNoiseOscillator()                           { random.setSeedRandomly(); }

    void setFrequency (float, float) override        {}
    void reset() override                            {}
    float getNextSample() override                   { return 2.0f * random.nextFloat() - 1.0f; }

private:
    juce::Random random { 1 };
};
