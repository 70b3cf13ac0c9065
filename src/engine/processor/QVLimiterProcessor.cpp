#include "engine/processor/QVLimiterProcessor.h"

#include "engine/effects/QVFiniteAudio.h"

#include <cmath>
#include <limits>

namespace
{
    // The release the default style's first stage always has, in ms.
    constexpr float firstStageReleaseMs = 200.0f;

    // The ramp of the default style's output gain after a threshold or release change, in s.
    constexpr double outputGainRampSeconds = 0.001;

    constexpr auto neverAtRest = std::numeric_limits<std::int64_t>::max();

    // The factor by which an envelope falls per sample of silence at that release time,
    // computed as the envelope filters compute it.
    float releaseFactor (double sampleRate, float releaseMs) noexcept
    {
        if (releaseMs < 1.0e-3f)
            return 0.0f;

        return (float) std::exp ((-2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate) / (double) releaseMs);
    }
}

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

    // Both styles start from cleared envelopes and a settled gain.
    samplesUntilRest = 0;
    peakSinceRest = 0.0f;
}

void QVLimiterProcessor::reset()
{
    limiter.reset();

    // The brick-wall compressor keeps its state, so only the default style is now at rest.
    if (brickwall == 0)
    {
        samplesUntilRest = 0;
        peakSinceRest = 0.0f;
    }
}

std::int64_t QVLimiterProcessor::samplesToRest (float peak) const noexcept
{
    // An envelope only falls in silence, each sample to at most its release factor times what
    // it was (plus rounding), and a value below the smallest normal float is flushed to zero.
    const auto factor = brickwall != 0 ? releaseFactor (spec.sampleRate, brickwallRelease)
                                       : juce::jmax (releaseFactor (spec.sampleRate, stageRelease),
                                                     releaseFactor (spec.sampleRate, firstStageReleaseMs));

    const auto rampSamples = (std::int64_t) std::ceil (outputGainRampSeconds * spec.sampleRate) + 1;

    if (! (peak > 0.0f))
        return rampSamples;

    const auto perSample = (double) factor * (1.0 + 0x1p-22);

    if (perSample >= 1.0)
        return neverAtRest;

    const auto above = std::log ((double) peak / (double) std::numeric_limits<float>::min());

    if (factor <= 0.0f || above <= 0.0)
        return rampSamples + 2;

    const auto decay = std::ceil (above / -std::log (perSample));

    if (! (decay < 1.0e15))
        return neverAtRest;

    return (std::int64_t) decay + rampSamples + 2;
}

void QVLimiterProcessor::settingsChanged() noexcept
{
    // The envelopes hold at most the peak since they last were at rest (zero, which they keep
    // whatever the release), and fall from now on at the new release; the gain ramps anew.
    samplesUntilRest = samplesToRest (peakSinceRest);
}

void QVLimiterProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int length)
{
    if (! enabled || ! prepared || length <= 0)
        return;

    const auto channels = juce::jmin (buffer.getNumChannels(), 2);

    if (channels <= 0)
        return;

    jassert (startSample >= 0 && startSample + length <= buffer.getNumSamples());

    // A NaN or an infinity would make both stages' envelopes non-finite for good, and the
    // output would sit at full scale from then on: such samples are silenced first.
    QVFiniteAudio::silenceNonFinite (buffer, channels, startSample, length);

    auto peak = 0.0f;

    for (int channel = 0; channel < channels; ++channel)
        peak = juce::jmax (peak, buffer.getMagnitude (channel, startSample, length));

    // Silence into envelopes at zero leaves them there and comes out as silence. Counting
    // silence towards rest needs denormals flushed: a denormal envelope may never reach zero.
    const auto flushing = juce::FloatVectorOperations::areDenormalsDisabled();

    if (peak == 0.0f && samplesUntilRest == 0)
        return;

    if (peak == 0.0f)
    {
        if (flushing && samplesUntilRest != neverAtRest)
        {
            samplesUntilRest = juce::jmax ((std::int64_t) 0, samplesUntilRest - length);

            if (samplesUntilRest == 0)
                peakSinceRest = 0.0f;
        }
    }
    else
    {
        peakSinceRest = juce::jmax (peakSinceRest, peak);
        samplesUntilRest = samplesToRest (peakSinceRest);
    }

    buffer.setNotClear();

    auto block = juce::dsp::AudioBlock<float> (buffer)
                     .getSubsetChannelBlock (0, (size_t) channels)
                     .getSubBlock ((size_t) startSample, (size_t) length);
    juce::dsp::ProcessContextReplacing<float> context (block);

    if (brickwall != 0)
    {
        brickwallCompressor.process (context);

        for (int channel = 0; channel < channels; ++channel)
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
    if (QVFiniteAudio::containsNonFinite (buffer, channels, startSample, length))
    {
        limiter.reset();
        brickwallCompressor.reset();
        samplesUntilRest = 0;
        peakSinceRest = 0.0f;

        for (int channel = 0; channel < channels; ++channel)
            buffer.clear (channel, startSample, length);
    }
}

void QVLimiterProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    auto changed = false;

    if (settings->threshold != QVEffectValues::unset && settings->threshold != threshold)
    {
        threshold = settings->threshold;
        limiter.setThreshold (threshold);
        changed = true;
    }

    if (settings->release != QVEffectValues::unset && settings->release != release)
    {
        release = settings->release;
        limiter.setRelease (release);
        stageRelease = release;
        changed = true;
    }

    if (changed)
        settingsChanged();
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
    {
        limiter.setRelease (newRelease);
        stageRelease = newRelease;
    }

    if (newThreshold != threshold || newRelease != release)
        settingsChanged();
}

void QVLimiterProcessor::setLimiterStyle (int style)
{
    if (style == brickwall)
        return;

    brickwall = style;

    if (prepared)
        initialiseBrickwallCompressor();

    // The brick-wall compressor starts cleared; the default style's stages kept whatever
    // they held when it was last used.
    if (brickwall != 0)
    {
        samplesUntilRest = 0;
        peakSinceRest = 0.0f;
    }
    else
    {
        peakSinceRest = std::numeric_limits<float>::max();
        samplesUntilRest = samplesToRest (peakSinceRest);
    }
}

void QVLimiterProcessor::initialiseBrickwallCompressor()
{
    brickwallCompressor.prepare (spec);
    brickwallCompressor.setThreshold (threshold);
    brickwallCompressor.setRatio (1000.0f);
    brickwallCompressor.setAttack (0.001f);
    brickwallCompressor.setRelease (release);
    brickwallRelease = release;
}
