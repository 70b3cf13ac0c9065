/*
 * Turns settings and modulation into a linked gain for one or two channels, in place.
 * applySettings holds the settings to their ranges and keeps them as base values;
 * applyModulationFrame combines those with a frame, and both hand the result to applyParameters,
 * which aims the glides and renews the time coefficients. process then advances the glides, has
 * takeGains turn decibels into factors, and lets processPairs run the detector and the gain sample
 * by sample. Envelope, bypass state and wet share carry over from block to block until reset.
 */
#include "engine/effects/QVCompressorProcessor.h"

#include "engine/effects/QVParameterLimits.h"

#include <cmath>

namespace
{
    // Nothing at -100 dB and below.
    inline float decibelsToGain (float decibels) noexcept
    {
        return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
    }

    // The one-pole coefficient of a time constant, never shorter than 0.1 ms.
    inline float coefficientFor (double sampleRate, float seconds) noexcept
    {
        // The share of the remaining distance covered per sample: 5 ms at 44100 Hz is 220.5
        // samples, so about 0.0045, and a step is some 63 % reached after that time. The lower
        // limit also keeps a time of 0 from dividing by zero.
        return (float) (1.0 - std::exp (-1.0 / (sampleRate * (double) juce::jmax (seconds, 0.0001f))));
    }
}

QVCompressorProcessor::~QVCompressorProcessor() = default;

const juce::String QVCompressorProcessor::getName() const
{
    static const juce::String name ("Compressor");
    return name;
}

void QVCompressorProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);
    sampleRate = newSampleRate;
    // Computed here unconditionally, since applyParameters renews a coefficient only when its time
    // changes and would miss a new rate.
    attackCoefficient = coefficientFor (sampleRate, attackTime);
    releaseCoefficient = coefficientFor (sampleRate, releaseTime);
    fadeCoefficient = coefficientFor (sampleRate, 0.01f);
    reset();
}

void QVCompressorProcessor::reset()
{
    envelope = 0.0f;
    bypassed = false;
    wetShare = 1.0f;

    // 50 ms in samples: 2400 at 48000 Hz. Before a rate has been set it is 2205, the same time at
    // 44100 Hz.
    const int rampLength = getSampleRate() > 0.0 ? (int) std::floor (0.05 * sampleRate) : 2205;

    for (auto [smoother, base] : { std::pair { &thresholdSmoother, baseThreshold },
                                   std::pair { &inputGainSmoother, baseInputGain },
                                   std::pair { &outputGainSmoother, baseOutputGain } })
    {
        smoother->reset (rampLength);
        // Current value and target are set together, so that a note doesn't begin with a glide
        // left over from earlier settings.
        smoother->setCurrentAndTargetValue (base);
    }

    // processPairs reads these plain members, not the smoothers, so they have to follow the jump
    // too.
    threshold = baseThreshold;
    takeGains();
}

void QVCompressorProcessor::takeGains() noexcept
{
    // The power is computed only when the decibels have moved. The decibel value and its factor
    // must therefore change together; they start as a matching pair, 0 dB and 1.
    if (inputGainSmoother.getCurrentValue() != inputGainDb)
    {
        inputGainDb = inputGainSmoother.getCurrentValue();
        inputGain = decibelsToGain (inputGainDb);
    }

    if (outputGainSmoother.getCurrentValue() != outputGainDb)
    {
        outputGainDb = outputGainSmoother.getCurrentValue();
        outputGain = decibelsToGain (outputGainDb);
    }
}

void QVCompressorProcessor::applyParameters (float thresholdDb, float newRatio, float attackMs, float releaseMs,
                                             float inputDb, float outputDb) noexcept
{
    // Every finite value keeps the detector and the gains finite within these ranges; a
    // result that is no number (from modulation) keeps the value from the settings.
    thresholdDb = QVParameterLimits::limit (-maximumDecibels, maximumDecibels, thresholdDb, baseThreshold);
    // A ratio of at least 1 keeps the slope 1 / ratio between 0.001 and 1, so the compressor never
    // expands and never divides by zero.
    newRatio = QVParameterLimits::limit (1.0f, maximumRatio, newRatio, baseRatio);
    attackMs = QVParameterLimits::limit (0.0f, maximumTimeMs, attackMs, baseAttack);
    releaseMs = QVParameterLimits::limit (0.0f, maximumTimeMs, releaseMs, baseRelease);
    inputDb = QVParameterLimits::limit (-maximumDecibels, maximumDecibels, inputDb, baseInputGain);
    outputDb = QVParameterLimits::limit (-maximumDecibels, maximumDecibels, outputDb, baseOutputGain);

    // Only the target moves here; process does the gliding. Ratio and times take effect at once.
    thresholdSmoother.setTargetValue (thresholdDb);
    ratio = newRatio;

    // Frames may arrive often, so the exponential is spared while the time stays the same.
    if (attackMs * 0.001f != attackTime)
    {
        attackTime = attackMs * 0.001f;
        attackCoefficient = coefficientFor (sampleRate, attackTime);
    }

    if (releaseMs * 0.001f != releaseTime)
    {
        releaseTime = releaseMs * 0.001f;
        releaseCoefficient = coefficientFor (sampleRate, releaseTime);
    }

    inputGainSmoother.setTargetValue (inputDb);
    outputGainSmoother.setTargetValue (outputDb);
}

void QVCompressorProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    // The settings' values are held to the ranges here, once: reset and a re-preparation
    // start the glides from them, and a gain of 1000 dB taken raw there is an infinity that
    // silences the chain for good.
    baseThreshold = QVParameterLimits::limit (-maximumDecibels, maximumDecibels, settings->threshold, -12.0f);
    baseRatio = QVParameterLimits::limit (1.0f, maximumRatio, settings->ratio, 4.0f);
    baseAttack = QVParameterLimits::limit (0.0f, maximumTimeMs, settings->attack, 5.0f);
    baseRelease = QVParameterLimits::limit (0.0f, maximumTimeMs, settings->release, 100.0f);
    baseInputGain = QVParameterLimits::limit (-maximumDecibels, maximumDecibels, settings->inputGain, 0.0f);
    baseOutputGain = QVParameterLimits::limit (-maximumDecibels, maximumDecibels, settings->outputGain, 0.0f);
    // Comes after the base values are stored, because applyParameters falls back on them.
    applyParameters (baseThreshold, baseRatio, baseAttack, baseRelease, baseInputGain, baseOutputGain);
    autoBypass = settings->autoBypass;
}

bool QVCompressorProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                         int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { thresholdParameter, ratioParameter, attackParameter, releaseParameter,
                                           inputGainParameter, outputGainParameter },
                                   level, groupIndex, effectIndex, tags, tagCount);
}

void QVCompressorProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                                  int effectIndex, const int* tags, int tagCount)
{
    if (frame == nullptr)
        return;

    const auto combined = [&] (float base, int parameter)
    {
        // Each frame starts from the base value, not from the last modulated one, so modulation
        // doesn't pile up from frame to frame.
        return combineFrame (*frame, base, parameter, level, groupIndex, effectIndex, tags, tagCount);
    };

    applyParameters (combined (baseThreshold, thresholdParameter),
                     combined (baseRatio, ratioParameter),
                     combined (baseAttack, attackParameter),
                     combined (baseRelease, releaseParameter),
                     combined (baseInputGain, inputGainParameter),
                     combined (baseOutputGain, outputGainParameter));
}

void QVCompressorProcessor::processPairs (float* left, float* right, int numSamples) noexcept
{
    const float t = threshold;
    const float slope = 1.0f / ratio;
    const float gainIn = inputGain;
    const float gainOut = outputGain;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = left[i];
        const float y = right != nullptr ? right[i] : x;
        const float a = gainIn * x;
        const float b = gainIn * y;
        const float peak = juce::jmax (std::abs (a), std::abs (b));

        // A peak above the envelope uses the attack, one at or below it the release.
        const float c = envelope < peak ? attackCoefficient : releaseCoefficient;
        envelope = (1.0f - c) * envelope + c * peak;

        float level = -100.0f;

        // 0.00001 is -100 dB; anything quieter keeps that floor, and the logarithm never sees
        // zero.
        if (envelope >= 0.00001f)
            level = juce::jmax (-100.0f, 20.0f * std::log10 (envelope));

        // Between the two limits the state stays as it was, which prevents flutter: with a
        // threshold of -12 dB, bypass starts below -13.5 dB and ends above -10.5 dB. The envelope
        // keeps running while bypassed, as it is what ends the bypass.
        if (! autoBypass)
            bypassed = false;
        else if (bypassed && level > t + 1.5f)
            bypassed = false;
        else if (! bypassed && level < t - 1.5f)
            bypassed = true;

        float k = 1.0f;

        if (level > t)
        {
            // The level wanted minus the level present: at -4 dB with a threshold of -12 dB and a
            // ratio of 4, 8 * 0.25 - 12 + 4 = -6 dB, a factor of about 0.5.
            const float change = (level - t) * slope + t - level;
            k = decibelsToGain (change);
        }

        const float scale = k * gainOut;
        wetShare += ((bypassed ? 0.0f : 1.0f) - wetShare) * fadeCoefficient;

        // The dry part is the untouched input, without input or output gain. x and y were read
        // before this write, so working in place is fine.
        left[i] = wetShare * (a * scale) + (1.0f - wetShare) * x;

        if (right != nullptr)
            right[i] = wetShare * (b * scale) + (1.0f - wetShare) * y;
    }
}

void QVCompressorProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! enabled || numSamples < 1 || buffer.getNumChannels() < 1)
        return;

    auto* left = buffer.getWritePointer (0, startSample);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, startSample) : nullptr;

    if (! thresholdSmoother.isSmoothing() && ! inputGainSmoother.isSmoothing() && ! outputGainSmoother.isSmoothing())
    {
        // A change made while no ramp length was set yet has reached its value at once.
        threshold = thresholdSmoother.getCurrentValue();
        takeGains();
        processPairs (left, right, numSamples);
        return;
    }

    constexpr int subBlock = 32;

    // Threshold and gains stand still within a piece, each taking the value its glide reaches at
    // the piece's end; 100 samples run as 32, 32, 32 and 4. The glide is thus a fine staircase, at
    // the cost of at most one conversion per gain and piece.
    for (int done = 0; done < numSamples; done += subBlock)
    {
        const int n = juce::jmin (subBlock, numSamples - done);
        thresholdSmoother.skip (n);
        inputGainSmoother.skip (n);
        outputGainSmoother.skip (n);
        threshold = thresholdSmoother.getCurrentValue();
        takeGains();
        processPairs (left + done, right != nullptr ? right + done : nullptr, n);
    }
}
