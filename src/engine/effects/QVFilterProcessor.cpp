/*
 * Runs a state-variable filter whose cutoff and resonance come from stored settings or from
 * modulation frames. applySettings stores limited targets and raises changed; process, or
 * applyModulationFrame before it, lowers the flag and passes values to moveTo. There running
 * decides between a jump and a ramp, and process feeds the ramps' values to the filter as they
 * change. The modulated flag lasts for one process call, so a frame has to be applied directly
 * before its chunk. prepareToPlay comes first, as it sizes the filter's states and sets the
 * cutoff's ceiling.
 */
#include "engine/effects/QVFilterProcessor.h"

#include "engine/effects/QVParameterLimits.h"

#include <cmath>
#include <limits>

namespace
{
    juce::dsp::StateVariableTPTFilterType responseOf (int kind) noexcept
    {
        switch (kind)
        {
            case QVFilterProcessor::bandPass:  return juce::dsp::StateVariableTPTFilterType::bandpass;
            case QVFilterProcessor::highPass:  return juce::dsp::StateVariableTPTFilterType::highpass;
            default:                           return juce::dsp::StateVariableTPTFilterType::lowpass;
        }
    }
}

QVFilterProcessor::QVFilterProcessor() = default;
QVFilterProcessor::~QVFilterProcessor() = default;

const juce::String QVFilterProcessor::getName() const
{
    static const juce::String name ("Filter");
    return name;
}

// The ceiling follows the sample rate, so it is applied when a value is used, not when it is
// stored: 30000 Hz becomes 22040 Hz at a rate of 44100 but stays as it is at 96000.
float QVFilterProcessor::limitCutoff (float frequency) const noexcept
{
    return QVParameterLimits::limit (minimumFrequency, maximumCutoff, frequency);
}

void QVFilterProcessor::jumpTo (float cutoff, float resonance) noexcept
{
    cutoffRamp.setCurrentAndTargetValue (cutoff);
    resonanceRamp.setCurrentAndTargetValue (resonance);
    currentCutoff = cutoff;
    currentResonance = resonance;
    filter.setType (responseOf (kind));
    filter.setCutoffFrequency (cutoff);
    filter.setResonance (resonance);
}

void QVFilterProcessor::moveTo (float cutoff, float resonance) noexcept
{
    if (! running)
    {
        jumpTo (cutoff, resonance);
        return;
    }

    // A new target in mid-ramp starts a full-length ramp from the value reached so far. At 44100
    // Hz a ramp from 1000 to 2100 Hz takes 220 steps of 5 Hz; a target of 3520 Hz set after 64
    // samples goes on from 1320 Hz in steps of 10 Hz.
    cutoffRamp.setTargetValue (cutoff);
    resonanceRamp.setTargetValue (resonance);
}

void QVFilterProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    if (newSampleRate <= 0.0 || maximumBlockSize < 1)
        return;

    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);

    // Sizing the states allocates only when the channel count grows.
    preparedChannels = juce::jmax (1, numChannels);
    filter.prepare ({ newSampleRate, (juce::uint32) maximumBlockSize, (juce::uint32) preparedChannels });

    // The filter's coefficient contains tan(pi * cutoff / rate), which grows without bound towards
    // half the rate, so the ceiling stays 10 Hz below it. It has to be set before limitCutoff is
    // called below.
    maximumCutoff = (float) (0.5 * newSampleRate - 10.0);

    const int rampSteps = (int) std::floor (0.005 * newSampleRate);
    cutoffRamp.reset (rampSteps);
    resonanceRamp.reset (rampSteps);

    // Lowered before the targets are read, so settings that arrive in between raise the flag again
    // and are taken up by a later chunk.
    changed = false;
    jumpTo (limitCutoff (targetFrequency), targetResonance);
    running = false;
}

void QVFilterProcessor::reset()
{
    filter.reset();
    cutoffRamp.setCurrentAndTargetValue (currentCutoff);
    resonanceRamp.setCurrentAndTargetValue (currentResonance);
    running = false;
}

void QVFilterProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    const int newKind = settings->typeCode == QVEffectValues::bandpass ? bandPass
                      : settings->typeCode == QVEffectValues::highpass ? highPass
                                                                      : lowPass;

    if (newKind != kind)
    {
        // The response only picks another output of the same states: no reset, no click.
        kind = newKind;
        filter.setType (responseOf (kind));
    }

    targetFrequency = QVParameterLimits::limit (minimumFrequency, std::numeric_limits<float>::max(), settings->frequency);
    targetResonance = QVParameterLimits::limit (minimumResonance, maximumResonance, settings->resonance, butterworthResonance);

    // The targets are written before the flag that hands them over.
    changed.store (true, std::memory_order_seq_cst);
}

bool QVFilterProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                     int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { frequencyParameter, resonanceParameter },
                                   level, groupIndex, effectIndex, tags, tagCount);
}

void QVFilterProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                              int effectIndex, const int* tags, int tagCount)
{
    if (frame == nullptr)
        return;

    const bool settingsPending = changed.exchange (false);

    // Both calls share this flag, so an output for the cutoff alone also sets the resonance,
    // starting from targetResonance.
    bool applied = false;
    const float frequency = combineFrame (*frame, targetFrequency, frequencyParameter, level, groupIndex,
                                          effectIndex, tags, tagCount, applied);
    const float resonance = combineFrame (*frame, targetResonance, resonanceParameter, level, groupIndex,
                                          effectIndex, tags, tagCount, applied);

    if (! applied)
    {
        // Settings still wait for a chunk without modulation.
        if (settingsPending)
            changed = true;

        return;
    }

    modulated = true;
    moveTo (limitCutoff (frequency), QVParameterLimits::limit (minimumResonance, maximumResonance, resonance, targetResonance));
}

void QVFilterProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! enabled)
        return;

    // The relaxed load spares the costlier exchange while no new settings wait. After modulation
    // ends, the last modulated values stay until settings are applied again.
    if (! modulated && changed.load (std::memory_order_relaxed) && changed.exchange (false))
        moveTo (limitCutoff (targetFrequency), targetResonance);

    // Set only after the move above: the first chunk after prepareToPlay or reset still jumps to
    // its values, and later changes ramp.
    running = true;
    modulated = false;

    // processSample indexes states sized by prepareToPlay, so a channel count that grew since then
    // must not reach past preparedChannels.
    const int channels = juce::jmin (buffer.getNumChannels(), numChannels, preparedChannels);

    if (numSamples < 1 || channels < 1)
        return;

    if (! cutoffRamp.isSmoothing() && ! resonanceRamp.isSmoothing())
    {
        // A ramp without steps arrives at once: take its value before the settled loop.
        if (cutoffRamp.getCurrentValue() != currentCutoff)
        {
            currentCutoff = cutoffRamp.getCurrentValue();
            filter.setCutoffFrequency (currentCutoff);
        }

        if (resonanceRamp.getCurrentValue() != currentResonance)
        {
            currentResonance = resonanceRamp.getCurrentValue();
            filter.setResonance (currentResonance);
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* samples = buffer.getWritePointer (ch, startSample);

            for (int i = 0; i < numSamples; ++i)
                samples[i] = filter.processSample (ch, samples[i]);
        }

        return;
    }

    auto* const* channelData = buffer.getArrayOfWritePointers();

    // Samples form the outer loop because all channels share one set of coefficients: each ramp
    // must advance once per sample, not once per channel.
    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const float cutoff = cutoffRamp.getNextValue();
        const float resonance = resonanceRamp.getNextValue();

        if (cutoff != currentCutoff)
        {
            currentCutoff = cutoff;
            filter.setCutoffFrequency (cutoff);
        }

        if (resonance != currentResonance)
        {
            currentResonance = resonance;
            filter.setResonance (resonance);
        }

        for (int ch = 0; ch < channels; ++ch)
            channelData[ch][i] = filter.processSample (ch, channelData[ch][i]);
    }
}
