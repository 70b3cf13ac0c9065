#pragma once

#include "engine/voice/QVRelaxedAtomic.h"

#include <juce_dsp/juce_dsp.h>

// Reshapes incoming note-on velocities: drive, compression, an output range and random
// variation, all from the settings. The message thread writes the fields (the settings
// screen, a preset load) while note starts on the audio thread read them: each is a
// relaxed atomic, so a note sees every field whole, with no lock.
class QVVelocityPreprocessor
{
public:
    QVVelocityPreprocessor();

    // The output velocity (0 to 127) for an incoming 7-bit velocity; inputs outside 0..127
    // count as 0 or 127. Draws the random variation from the calling thread's generator.
    // Allocates nothing.
    int processVelocity (int velocity) const noexcept;

    // The same with the random variation drawn from the given generator.
    int processVelocity (int velocity, juce::Random& randomSource) const noexcept;

    QVRelaxedAtomic<int> outLow { 0 };              // 0 to 127
    QVRelaxedAtomic<int> outHigh { 127 };           // 0 to 127; below outLow inverts the mapping
    QVRelaxedAtomic<float> drive { 0.0f };          // -1 to 1
    QVRelaxedAtomic<float> compression { 0.0f };    // -1 to 1
    QVRelaxedAtomic<int> random { 0 };              // 0 to 64

    // The calling thread's generator, seeded randomly on its first use: note starts on the
    // audio thread never share (or lock) a generator with another thread.
    static juce::Random& threadRandom() noexcept;

    // The compression shapes over [0, 1]; each is the other's inverse.
    juce::dsp::LookupTableTransform<float> positiveCompand, negativeCompand;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVVelocityPreprocessor)
};
