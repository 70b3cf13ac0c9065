#include "engine/processor/QVLimiterProcessor.h"

#include "engine/effects/QVFiniteAudio.h"

QVLimiterProcessor::QVLimiterProcessor()
{
    limiter.setThreshold (threshold);
    limiter.setRelease (release);
}

QVLimiterProcessor::~QVLimiterProcessor() = default;

const juce::String QVLimiterProcessor::getName() const
{
    // Shared, so that asking never allocates.
    static const juce::String name ("Limiter");
    return name;
}

void QVLimiterProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    spec = { sampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), 2 };
    limiter.prepare (spec);
    prepared = true;
    initialiseBrickwallCompressor();
}

void QVLimiterProcessor::reset()
{
    limiter.reset();
}

void QVLimiterProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int length)
{
    if (! enabled || ! prepared || length <= 0)
        return;

    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);

    if (numChannels <= 0)
        return;

    jassert (startSample >= 0 && startSample + length <= buffer.getNumSamples());

    // A NaN or an infinity would make both stages' envelopes non-finite for good, and the
    // output would sit at full scale from then on: such samples are silenced first.
    QVFiniteAudio::silenceNonFinite (buffer, numChannels, startSample, length);
    buffer.setNotClear();

    auto block = juce::dsp::AudioBlock<float> (buffer)
                     .getSubsetChannelBlock (0, (size_t) numChannels)
                     .getSubBlock ((size_t) startSample, (size_t) length);
    juce::dsp::ProcessContextReplacing<float> context (block);

    if (brickwall != 0)
    {
        brickwallCompressor.process (context);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = buffer.getWritePointer (channel, startSample);
            juce::FloatVectorOperations::clip (samples, samples, -1.0f, 1.0f, length);
        }
    }
    else
    {
        // The limiter's last step is its own clip to -1..1.
        limiter.process (context);
    }

    // Finite input can still overflow a stage (samples near the largest float): a state
    // that went non-finite is cleared, and this block is silence.
    if (QVFiniteAudio::containsNonFinite (buffer, numChannels, startSample, length))
    {
        limiter.reset();
        brickwallCompressor.reset();

        for (int channel = 0; channel < numChannels; ++channel)
            buffer.clear (channel, startSample, length);
    }
}

void QVLimiterProcessor::applySettings()
{
    const auto* values = getValues();

    if (values == nullptr)
        return;

    if (values->threshold != QVEffectValues::unset && values->threshold != threshold)
    {
        threshold = values->threshold;
        limiter.setThreshold (threshold);
    }

    if (values->release != QVEffectValues::unset && values->release != release)
    {
        release = values->release;
        limiter.setRelease (release);
    }
}

bool QVLimiterProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                      int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { thresholdParameter }, level, groupIndex, effectIndex, tags, tagCount);
}

void QVLimiterProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                               int effectIndex, const int* tags, int tagCount)
{
    if (frame == nullptr)
        return;

    const float newThreshold = combineFrame (*frame, threshold, thresholdParameter, level, groupIndex, effectIndex, tags, tagCount);
    const float newRelease = combineFrame (*frame, release, releaseParameter, level, groupIndex, effectIndex, tags, tagCount);

    if (newThreshold != threshold)
        limiter.setThreshold (newThreshold);

    if (newRelease != release)
        limiter.setRelease (newRelease);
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
