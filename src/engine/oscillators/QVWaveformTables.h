#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The single-cycle tables the table oscillators, the LFOs and the pan law read: a sine of
// 1,024 points, and the saw, square and triangle each as nine levels of 1,024 down to 4
// points. Every table ends with a guard sample that repeats its first, so that linear
// interpolation never reads past it. Built once for the whole program and never written
// afterwards, so any thread may read them.
class QVWaveformTables
{
public:
    static constexpr int length = 1024;
    static constexpr int numLevels = 9;

    static const QVWaveformTables& getShared();

    juce::AudioBuffer<float> sine;
    juce::OwnedArray<juce::AudioBuffer<float>> saw, square, triangle;

private:
    QVWaveformTables();

    JUCE_DECLARE_NON_COPYABLE (QVWaveformTables)
};
