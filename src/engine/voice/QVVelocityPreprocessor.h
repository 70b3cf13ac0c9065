#pragma once

#include <juce_dsp/juce_dsp.h>

// Reshapes incoming note-on velocities: drive, compression, an output range and random
// variation, all from the settings. The message thread writes the fields; note start
// reads them without a lock.
class QVVelocityPreprocessor
{
public:
    QVVelocityPreprocessor();

    int outLow = 0;               // 0 to 127
    int outHigh = 127;            // 0 to 127; below outLow inverts the mapping
    float drive = 0.0f;           // -1 to 1
    float compression = 0.0f;     // -1 to 1
    int random = 0;               // 0 to 64

    // The compression shapes over [0, 1]; each is the other's inverse.
    juce::dsp::LookupTableTransform<float> positiveCompand, negativeCompand;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVVelocityPreprocessor)
};
