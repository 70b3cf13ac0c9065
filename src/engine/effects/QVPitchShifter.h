#pragma once

#include <juce_dsp/juce_dsp.h>

// Shifts one channel's pitch by a ratio with two delay lines whose delays sweep at a rate set
// by the ratio (1 - ratio samples per sample), wrapping within 12 to 5012 samples half a
// sweep apart; a triangular crossfade hides each wrap. The result is mixed with the input.
// One per channel; audio thread, except prepare.
class QVPitchShifter
{
public:
    static constexpr int maximumDelay = 5024;

    // Both lines ready for one channel at 44.1 kHz.
    QVPitchShifter();

    // One input sample in, one output sample out.
    float tick (float input) noexcept;

    // The pitch ratio to shift by (2 is an octave up); 1 leaves the delays where they are.
    void setShift (float ratio) noexcept;

    // Prepares both lines for the rate (allocating), empties them.
    void prepare (double sampleRate);

    // Empties both lines. The delays, their rate and the crossfade are kept.
    void reset() noexcept;

    // The delays and the crossfade back where a new shifter starts its sweep; the rate stays.
    void restartSweep() noexcept;

    float getLastOutput() const noexcept  { return lastOutput; }
    float getRate() const noexcept        { return rate; }

    // The wet share, 0 to 1.
    float effectMix = 0.5f;

private:
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    float wrapped (float delay) const noexcept;

    float lastOutput = 0.0f;
    Line lines[2] { Line (maximumDelay), Line (maximumDelay) };
    float delays[2] { 12.0f, 2512.0f };
    float envelopes[2] { 0.0f, 0.0f };
    float rate = 1.0f;
    float delayLength = (float) (maximumDelay - 24);
    float halfLength = (float) ((maximumDelay - 24) / 2);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPitchShifter)
};
