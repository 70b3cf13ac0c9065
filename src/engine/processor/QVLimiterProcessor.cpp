#include "engine/processor/QVLimiterProcessor.h"

QVLimiterProcessor::QVLimiterProcessor()
{
    limiter.setThreshold (threshold);
    limiter.setRelease (release);
}

void QVLimiterProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    spec = { sampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), 2 };
    limiter.prepare (spec);
    prepared = true;
    initialiseBrickwallCompressor();
}

void QVLimiterProcessor::setLimiterStyle (int style)
{
    if (style == brickwall)
        return;

    brickwall = style;

    if (prepared)
        initialiseBrickwallCompressor();
}

void QVLimiterProcessor::initialiseBrickwallCompressor()
{
    brickwallCompressor.prepare (spec);
    brickwallCompressor.setThreshold (threshold);
    brickwallCompressor.setRatio (1000.0f);
    brickwallCompressor.setAttack (0.001f);
    brickwallCompressor.setRelease (release);
}
