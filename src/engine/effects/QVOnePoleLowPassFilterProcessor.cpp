/*
 * Smooths up to two channels with recursive one-pole filters that share one cutoff. The target
 * frequency travels from applySettings through the changed flag, or through applyModulationFrame,
 * to moveTo, which jumps or sets a ramp's target depending on running. process then compares the
 * ramp's value with the cutoff held by the first filter and updates both filters on a difference.
 * prepareToPlay has to come before process, so that coefficients, ceiling and ramp length fit the
 * sample rate.
 */
#include "engine/effects/QVOnePoleLowPassFilterProcessor.h"

#include "engine/effects/QVParameterLimits.h"

#include <cmath>
#include <limits>

//==============================================================================
void QVOnePoleLowPassFilterProcessor::OnePole::setSampleRate (float newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    maximumFrequency = newSampleRate * 0.5f;
    cutoff = juce::jlimit (1.0, (double) maximumFrequency, cutoff);
    // Computed even when the cutoff stayed the same, because c depends on the rate as well;
    // setCutoff would return early here.
    updateCoefficients();
}

void QVOnePoleLowPassFilterProcessor::OnePole::setCutoff (double frequency) noexcept
{
    const double limited = juce::jlimit (1.0, (double) maximumFrequency, frequency);

    if (limited == cutoff)
        return;

    cutoff = limited;
    updateCoefficients();
}

void QVOnePoleLowPassFilterProcessor::OnePole::copyCoefficients (const OnePole& other) noexcept
{
    // The state stays out of the copy: it is the channel's own last output, and taking over
    // another channel's would make the signal jump.
    cutoff = other.cutoff;
    a = other.a;
    c = other.c;
}

void QVOnePoleLowPassFilterProcessor::OnePole::updateCoefficients() noexcept
{
    // At 44100 Hz a cutoff of 1000 Hz gives c = 0.867 and a = 0.133. As a and c add up to 1, a
    // constant input settles at its own level.
    c = std::exp (-juce::MathConstants<double>::twoPi * cutoff / (double) sampleRate);
    a = 1.0 - c;
}

//==============================================================================
QVOnePoleLowPassFilterProcessor::~QVOnePoleLowPassFilterProcessor() = default;

const juce::String QVOnePoleLowPassFilterProcessor::getName() const
{
    static const juce::String name ("OnePoleLowPass");
    return name;
}

float QVOnePoleLowPassFilterProcessor::limitCutoff (float frequency) const noexcept
{
    // The ceiling lies 10 Hz below half the rate, inside the filters' own limit, so at audio rates
    // they hold exactly the value they are given and the comparisons in process find no difference
    // once it is set.
    return QVParameterLimits::limit (minimumFrequency, maximumCutoff, frequency);
}

void QVOnePoleLowPassFilterProcessor::setFilterCutoffs (float cutoff) noexcept
{
    // Both filters run at one rate: the second takes the first's coefficients rather than
    // computing the same exponential again.
    filters[0].setCutoff ((double) cutoff);
    filters[1].copyCoefficients (filters[0]);
}

void QVOnePoleLowPassFilterProcessor::moveTo (float cutoff) noexcept
{
    if (running)
    {
        cutoffRamp.setTargetValue (cutoff);
        return;
    }

    currentCutoff = cutoff;
    cutoffRamp.setCurrentAndTargetValue (cutoff);
    setFilterCutoffs (cutoff);
}

void QVOnePoleLowPassFilterProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    if (newSampleRate <= 0.0 || maximumBlockSize < 1)
        return;

    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);

    for (auto& filter : filters)
        filter.setSampleRate ((float) newSampleRate);

    maximumCutoff = (float) (0.5 * newSampleRate - 10.0);
    cutoffRamp.reset ((int) std::floor (0.005 * newSampleRate));
    changed = false;

    // Cleared first so that moveTo jumps and gives the filters their coefficients at once instead
    // of only setting a ramp's target.
    running = false;
    moveTo (limitCutoff (targetFrequency));
}

void QVOnePoleLowPassFilterProcessor::reset()
{
    // A ramp under way goes on. Only a change taken up before or at the start of the next enabled
    // process call jumps, as that call sets running again.
    running = false;
}

void QVOnePoleLowPassFilterProcessor::snapToSettings() noexcept
{
    for (auto& filter : filters)
        filter.clearState();

    changed = false;
    running = false;
    modulated = false;
    moveTo (limitCutoff (targetFrequency));
    QVModulatableProcessorBase::snapToSettings();
}

void QVOnePoleLowPassFilterProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    targetFrequency = QVParameterLimits::limit (minimumFrequency, std::numeric_limits<float>::max(), settings->frequency);
    changed.store (true, std::memory_order_seq_cst);
}

bool QVOnePoleLowPassFilterProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                                   int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { frequencyParameter }, level, groupIndex, effectIndex, tags, tagCount);
}

void QVOnePoleLowPassFilterProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                                            int effectIndex, const int* tags, int tagCount)
{
    if (frame == nullptr)
        return;

    // Modulation starts from the settings' newest value, so it takes pending settings up.
    changed = false;

    const float frequency = combineFrame (*frame, targetFrequency, frequencyParameter, level, groupIndex,
                                          effectIndex, tags, tagCount);
    // There is no test for whether an output applied, so each non-null frame sets the cutoff and
    // holds newer settings off for the chunk that follows.
    modulated = true;
    moveTo (limitCutoff (frequency));
}

void QVOnePoleLowPassFilterProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! enabled)
        return;

    if (! modulated && changed.load (std::memory_order_relaxed) && changed.exchange (false))
        moveTo (limitCutoff (targetFrequency));

    running = true;
    modulated = false;

    const int channels = juce::jmin (2, buffer.getNumChannels());

    if (numSamples < 1 || channels < 1)
        return;

    if (! cutoffRamp.isSmoothing())
    {
        currentCutoff = cutoffRamp.getCurrentValue();

        if ((double) currentCutoff != filters[0].getCutoff())
            setFilterCutoffs (currentCutoff);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* samples = buffer.getWritePointer (ch, startSample);
            auto& filter = filters[ch];

            for (int i = 0; i < numSamples; ++i)
                samples[i] = (float) filter.processSample ((double) samples[i]);
        }

        return;
    }

    auto* const* channelData = buffer.getArrayOfWritePointers();

    // The cutoff is set in both filters before either channel's sample is processed, so the
    // channels stay matched throughout the ramp.
    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        currentCutoff = cutoffRamp.getNextValue();

        if ((double) currentCutoff != filters[0].getCutoff())
            setFilterCutoffs (currentCutoff);

        for (int ch = 0; ch < channels; ++ch)
            channelData[ch][i] = (float) filters[ch].processSample ((double) channelData[ch][i]);
    }
}
