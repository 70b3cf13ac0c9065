#pragma once

#include <juce_dsp/juce_dsp.h>

// The limiter on the instrument's final output. Its default style is JUCE's two-stage
// limiter; the brick-wall style is one compressor set as a limiter.
class QVLimiterProcessor
{
public:
    QVLimiterProcessor();

    juce::String getName() const  { return "Limiter"; }

    void prepareToPlay (double sampleRate, int maximumBlockSize);

    // Clears both stages of the default style and restarts its output-gain ramp. The
    // brick-wall compressor keeps its state.
    void reset();

    // Limits channels 0 and 1 (those that exist) of samples start .. start + length - 1 in
    // place and clips them to -1..1. Audio thread; never allocates. Needs a preparation first.
    void process (juce::AudioBuffer<float>& buffer, int startSample, int length);

    void setEnabled (bool shouldBeEnabled) noexcept  { enabled = shouldBeEnabled; }
    bool isEnabled() const noexcept                  { return enabled; }

    // 1 selects the brick-wall style, 0 the default style. After the first preparation a
    // change re-initialises the brick-wall compressor at once, from cleared state.
    void setLimiterStyle (int style);

    int getLimiterStyle() const noexcept  { return brickwall; }
    bool isPrepared() const noexcept      { return prepared; }

private:
    void initialiseBrickwallCompressor();

    bool enabled = true;
    int brickwall = 0;
    juce::dsp::Compressor<float> brickwallCompressor;
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    bool prepared = false;
    juce::dsp::Limiter<float> limiter;

    // The settings in effect: threshold in dB, release in ms.
    float threshold = 0.0f;
    float release = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLimiterProcessor)
};
