/*
 * Filters up to two channels in place with one biquad each, both given the same coefficients.
 * Settings, modulation frames and the gain glide all end in updateCoefficients, which recomputes
 * only when its inputs differ from the last ones used. Frequency and Q from the settings take
 * effect at once, while a new gain becomes the target of a ramp that process advances.
 * prepareToPlay has to come first, since no coefficients are made while the sample rate is 0.
 */
#include "engine/effects/QVEQProcessor.h"

#include "engine/effects/QVParameterLimits.h"

#include <cmath>

namespace
{
    constexpr double silentDecibels = -100.0;

    // Anything at or below -100 dB becomes exactly 0, which undoes the floor of gainToDecibels. 20
    // dB gives 10, and -6 dB about 0.501.
    double decibelsToGain (double decibels) noexcept
    {
        return decibels > silentDecibels ? std::pow (10.0, decibels / 20.0) : 0.0;
    }

    // The logarithm is taken only of positive gains, so 0 gives -100 and not minus infinity.
    double gainToDecibels (double gain) noexcept
    {
        return gain > 0.0 ? juce::jmax (silentDecibels, 20.0 * std::log10 (gain)) : silentDecibels;
    }
}

QVEQProcessor::~QVEQProcessor() = default;

const juce::String QVEQProcessor::getName() const
{
    // Has to equal the name QVEffectFactory gives for the four EQ type codes, by which a chain
    // recognises a processor it can keep.
    static const juce::String name ("EQ");
    return name;
}

double QVEQProcessor::limitFrequency (double f) const noexcept
{
    return QVParameterLimits::limit (minimumFrequency, (double) maximumFrequency, f);
}

// Reads the ramp's current value, not its target, so a frequency or Q change in mid-glide does not
// make the gain jump to its end.
double QVEQProcessor::gainInForce() const noexcept
{
    return QVParameterLimits::limit ((double) minimumGain, (double) maximumGain, (double) gainRamp.getCurrentValue(), 1.0);
}

void QVEQProcessor::updateCoefficients (double frequencyToUse, double qToUse, double gainToUse) noexcept
{
    const CoefficientInputs inputs { kind, sampleRate, frequencyToUse, qToUse, gainToUse };

    // Returns before the cache is written, so inputs refused for want of a rate do not count as
    // applied.
    if (inputs == cache || sampleRate <= 0.0)
        return;

    cache = inputs;

    const auto gainFactor = (float) gainToUse;
    juce::IIRCoefficients coefficients;

    switch (kind)
    {
        case notch:      coefficients = juce::IIRCoefficients::makeNotchFilter (sampleRate, frequencyToUse, qToUse); break;
        case lowShelf:   coefficients = juce::IIRCoefficients::makeLowShelf (sampleRate, frequencyToUse, qToUse, gainFactor); break;
        case highShelf:  coefficients = juce::IIRCoefficients::makeHighShelf (sampleRate, frequencyToUse, qToUse, gainFactor); break;
        default:         coefficients = juce::IIRCoefficients::makePeakFilter (sampleRate, frequencyToUse, qToUse, gainFactor); break;
    }

    // Only the coefficients are replaced; the filters keep their state, so the signal runs on
    // through a change.
    for (auto& filter : filters)
        filter.setCoefficients (coefficients);

    ++coefficientUpdates;
}

void QVEQProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    if (newSampleRate <= 0.0 || maximumBlockSize <= 0)
        return;

    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);
    sampleRate = newSampleRate;

    for (auto& filter : filters)
        filter.reset();

    // Has to precede limitFrequency, which uses it as the upper bound: 23990 at 48000 Hz. The
    // limited value replaces the stored frequency, so a return to a higher rate brings the old one
    // back only with the next applySettings.
    maximumFrequency = (float) (0.5 * newSampleRate - 10.0);
    frequency = limitFrequency (frequency);

    // The glide is counted in samples, 2400 at 48000 Hz.
    gainRamp.reset ((int) std::floor (0.05 * newSampleRate));
    gainRamp.setCurrentAndTargetValue ((float) gain);
    updateCoefficients (frequency, q, gainInForce());
}

void QVEQProcessor::reset()
{
    for (auto& filter : filters)
        filter.reset();

    // Without a known rate, 44100 gives the ramp 2205 steps, and updateCoefficients below does
    // nothing.
    gainRamp.reset ((int) std::floor (0.05 * (sampleRate > 0.0 ? sampleRate : 44100.0)));
    gainRamp.setCurrentAndTargetValue ((float) gain);
    updateCoefficients (frequency, q, gainInForce());
}

void QVEQProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    const int newKind = settings->typeCode == QVEffectValues::notch     ? notch
                      : settings->typeCode == QVEffectValues::lowShelf  ? lowShelf
                      : settings->typeCode == QVEffectValues::highShelf ? highShelf
                                                                      : peak;

    if (newKind != kind)
    {
        kind = newKind;
        updateCoefficients (frequency, q, gainInForce());
    }

    decibelGain = settings->gainUnit == 1;

    frequency = limitFrequency ((double) settings->frequency);
    updateCoefficients (frequency, q, gainInForce());

    q = QVParameterLimits::limit (minimumQ, maximumQ, (double) settings->q, butterworthQ);
    updateCoefficients (frequency, q, gainInForce());

    double newGain = settings->gain;

    // A gain that was not given is taken as a linear factor even when the unit is decibels.
    if (decibelGain && settings->gainGiven)
        newGain = decibelsToGain (newGain);

    gain = QVParameterLimits::limit ((double) minimumGain, (double) maximumGain, newGain, 1.0);
    gainRamp.setTargetValue ((float) gain);

    // The ramp stands still here when the target did not change or the ramp has no length yet. No
    // glide will then refresh the coefficients in process, so it happens now.
    if (! gainRamp.isSmoothing())
    {
        gainRamp.setCurrentAndTargetValue ((float) gain);
        updateCoefficients (frequency, q, gainInForce());
    }
}

bool QVEQProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                 int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { frequencyParameter, qParameter, gainParameter },
                                   level, groupIndex, effectIndex, tags, tagCount);
}

void QVEQProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                          int effectIndex, const int* tags, int tagCount)
{
    if (frame == nullptr)
        return;

    // Modulation is combined in the settings' unit: a stored gain of 0.5 goes in as about -6.02
    // dB, and the result is converted back before it is limited.
    const double baseGain = decibelGain ? gainToDecibels (gain) : gain;

    double f = combineFrame (*frame, (float) frequency, frequencyParameter, level, groupIndex, effectIndex, tags, tagCount);
    double newQ = combineFrame (*frame, (float) q, qParameter, level, groupIndex, effectIndex, tags, tagCount);
    double g = combineFrame (*frame, (float) baseGain, gainParameter, level, groupIndex, effectIndex, tags, tagCount);

    if (decibelGain)
        g = decibelsToGain (g);

    // Bypasses the ramp and the members, so the next frame starts from the settings' values again
    // and modulation does not pile up.
    updateCoefficients (limitFrequency (f),
                        QVParameterLimits::limit (minimumQ, maximumQ, newQ, q),
                        QVParameterLimits::limit ((double) minimumGain, (double) maximumGain, g, gain));
}

void QVEQProcessor::filterRange (juce::AudioBuffer<float>& buffer, int channels, int startSample, int numSamples) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
        filters[ch].processSamples (buffer.getWritePointer (ch, startSample), numSamples);
}

void QVEQProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    // A disabled processor leaves the buffer untouched and its ramp where it stands.
    if (! enabled || numSamples < 1)
        return;

    const int channels = juce::jmin (2, buffer.getNumChannels(), numChannels);

    if (! gainRamp.isSmoothing())
    {
        filterRange (buffer, channels, startSample, numSamples);
        return;
    }

    for (int done = 0; done < numSamples; done += rampPieceLength)
    {
        const int piece = juce::jmin (rampPieceLength, numSamples - done);
        // skip moves the ramp past the piece and returns the gain at its end, which then holds for
        // the whole piece. 100 samples split into 32, 32, 32 and 4.
        const double pieceGain = juce::jlimit ((double) minimumGain, (double) maximumGain, (double) gainRamp.skip (piece));
        updateCoefficients (frequency, q, pieceGain);

        if (! gainRamp.isSmoothing())
        {
            // Arrived: the rest of the range has one set of coefficients.
            filterRange (buffer, channels, startSample + done, numSamples - done);
            return;
        }

        filterRange (buffer, channels, startSample + done, piece);
    }
}
