#pragma once

#include <juce_dsp/juce_dsp.h>

// The limiter on the instrument's final output. Its default style is JUCE's two-stage
// limiter; the brick-wall style is one compressor set as a limiter.
class QVLimiterProcessor
{
public:
    QVLimiterProcessor();

    void prepareToPlay (double sampleRate, int maximumBlockSize);

    // 1 selects the brick-wall style, 0 the default style. After the first preparation a
    // change re-initialises the brick-wall compressor at once, from cleared state.
    void setLimiterStyle (int style);

    int getLimiterStyle() const noexcept  { return brickwall; }
    bool isPrepared() const noexcept      { return prepared; }

private:
    void initialiseBrickwallCompressor();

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
