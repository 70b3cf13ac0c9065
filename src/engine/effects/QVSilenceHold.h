#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Lets an effect with a long tail stop working once nothing comes in and nothing goes out:
// after input and output have both stayed silent (nothing above 0.00001 in magnitude) for
// one second, calls with silent input are skipped until a sample above the threshold comes
// in. Audio thread, except prepare.
class QVSilenceHold
{
public:
    static constexpr float silenceThreshold = 0.00001f;

    // The hold length becomes the rate's integer part in samples; the hold ends.
    void prepare (double sampleRate) noexcept;

    // Both counts start again; the hold ends.
    void reset() noexcept;

    // Before processing a range: whether the call can be skipped, the buffer left as it is.
    // Any sound in the range ends the hold.
    bool skipsInput (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    // After processing the range: counts silent output, and starts holding once input and
    // output have both been silent for the hold length.
    void checkOutput (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    bool isHolding() const noexcept  { return holding; }

    // Whether any sample of the range, in any channel, is above the threshold in magnitude.
    static bool hasSound (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

private:
    int holdLength = 44100;
    int inputSilence = 0;
    int outputSilence = 0;
    bool holding = false;
};
