/*
 * Converts a shift in semitones into a rate ratio and runs each of the first two channels sample
 * by sample through a shifter of its own. Settings write the base values, a modulation frame
 * recombines from them, and process reads the resulting shift and mix once per call. What lasts
 * between calls is the shifters' own state and the shift last applied, which saves computing the
 * power again while the shift stays the same.
 */
#include "engine/effects/QVStkPitchShiftProcessor.h"

#include "engine/effects/QVParameterLimits.h"

#include <cmath>

QVStkPitchShiftProcessor::QVStkPitchShiftProcessor()
    : first (std::make_unique<QVPitchShifter>()),
      second (std::make_unique<QVPitchShifter>())
{
}

QVStkPitchShiftProcessor::~QVStkPitchShiftProcessor() = default;

const juce::String QVStkPitchShiftProcessor::getName() const
{
    static const juce::String name ("PitchShift");
    return name;
}

void QVStkPitchShiftProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    if (sampleRate <= 0.0 || maximumBlockSize < 1)
        return;

    setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    first->prepare (sampleRate);
    second->prepare (sampleRate);
}

void QVStkPitchShiftProcessor::reset()
{
    first->reset();
    second->reset();
}

void QVStkPitchShiftProcessor::snapToSettings() noexcept
{
    shift = baseShift;
    mix = baseMix;
    first->restartSweep();
    second->restartSweep();
    QVModulatableProcessorBase::snapToSettings();
}

void QVStkPitchShiftProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    // The working values are set along with the bases, so new settings replace what the last
    // modulation frame left until another frame arrives.
    baseShift = shift = QVParameterLimits::limit (-maxShift, maxShift, settings->pitchShift, 0.0f);
    baseMix = mix = QVParameterLimits::limit (0.0f, 1.0f, settings->mix);
}

bool QVStkPitchShiftProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                            int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { mixParameter, shiftParameter }, level, groupIndex, effectIndex, tags, tagCount);
}

void QVStkPitchShiftProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                                     int effectIndex, const int* tags, int tagCount)
{
    if (frame == nullptr)
        return;

    mix = QVParameterLimits::limit (0.0f, 1.0f, combineFrame (*frame, baseMix, mixParameter, level, groupIndex, effectIndex, tags, tagCount), baseMix);
    shift = QVParameterLimits::limit (-maxShift, maxShift, combineFrame (*frame, baseShift, shiftParameter, level, groupIndex, effectIndex, tags, tagCount), baseShift);
}

void QVStkPitchShiftProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! enabled || numSamples < 1)
        return;

    // The buffer stays dry and the shifters are not ticked, so their delay lines stand still until
    // the mix rises again.
    if (disableWhenNotInUse && mix < 0.00001f)
        return;

    const juce::ScopedNoDenormals noDenormals;

    // An exact comparison works because appliedShift is a plain copy of an earlier shift.
    if (shift != appliedShift)
    {
        // Twelve semitones double the rate: 12 gives 2, -24 gives 0.25 and 0 gives 1.
        const auto ratio = (float) std::pow (2.0, (double) shift / 12.0);
        first->setShift (ratio);
        second->setShift (ratio);
        appliedShift = shift;
    }

    first->effectMix = second->effectMix = juce::jlimit (0.0f, 1.0f, mix);

    // A mono buffer uses the first shifter alone; channels past the second pass through unchanged.
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        auto& shifter = ch == 0 ? *first : *second;
        auto* samples = buffer.getWritePointer (ch, startSample);

        for (int i = 0; i < numSamples; ++i)
            samples[i] = shifter.tick (samples[i]);
    }
}
