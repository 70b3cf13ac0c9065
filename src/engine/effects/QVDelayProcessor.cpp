#include "engine/effects/QVDelayProcessor.h"

#include "engine/effects/QVParameterLimits.h"

#include <cmath>

namespace
{
    // Beats of each tempo division, in the order of the tempo manager's division names.
    constexpr double divisionBeats[QVDelayProcessor::numDivisions] =
    {
        1.0 / 24.0, 1.0 / 16.0, 1.0 / 12.0, 3.0 / 32.0, 1.0 / 8.0,
        1.0 / 6.0,  3.0 / 16.0, 1.0 / 4.0,  1.0 / 3.0,  3.0 / 8.0,
        1.0 / 2.0,  2.0 / 3.0,  3.0 / 4.0,  1.0,        4.0 / 3.0,
        3.0 / 2.0,  2.0,        8.0 / 3.0,  3.0,        4.0,
        6.0,        8.0,        12.0,       16.0,       20.0
    };

    constexpr float silentWet = 0.00001f;
    constexpr float lowestFilterCutoff = 20.0f;
}

double QVDelayProcessor::getDivisionBeats (int division) noexcept
{
    return divisionBeats[juce::jlimit (0, numDivisions - 1, division)];
}

float QVDelayProcessor::musicalTimeToSeconds (float divisionIndex, float tempo) noexcept
{
    // Compared before the conversion to an integer, which a huge or undefined value would
    // not survive.
    const int index = ! (divisionIndex >= 0.0f) ? 0
                    : divisionIndex >= (float) (numDivisions - 1) ? numDivisions - 1
                                                                   : (int) divisionIndex;
    const double beats = divisionBeats[index];
    return (float) (tempo > 0.0f ? beats * 60.0 / (double) tempo : beats * 0.5);
}

//==============================================================================
QVDelayProcessor::QVDelayProcessor (QVTempoManager& tempoManagerToUse)
    : tempoManager (tempoManagerToUse)
{
    bpm = tempoManager.getBpm();
    announcedBpm = bpm;

    // The line is sized by the first prepare, at the rate it will play at: ten seconds at a
    // guessed rate would be megabytes made and cleared only to be made again.
    updateDelayTimes();

    for (auto& ramp : timeRamps)
    {
        ramp.setCurrentAndTargetValue (ramp.getTargetValue());
        addRamp (ramp);
    }

    tempoManager.addListener (this);
}

QVDelayProcessor::~QVDelayProcessor()
{
    tempoManager.removeListener (this);
}

const juce::String QVDelayProcessor::getName() const
{
    static const juce::String name ("Delay");
    return name;
}

//==============================================================================
void QVDelayProcessor::updateDelayTimes() noexcept
{
    // A huge time and offset add up to an infinity, which is held to the range like any value.
    leftSeconds = QVParameterLimits::limit (minimumTime, maximumTime, effectiveTime - offset / 2.0f, 0.5f);
    rightSeconds = QVParameterLimits::limit (minimumTime, maximumTime, effectiveTime + offset / 2.0f, 0.5f);

    // Nearest, ties to even (the default rounding mode).
    leftSamples = (juce::int64) std::nearbyint ((double) leftSeconds * (double) sampleRate);
    rightSamples = (juce::int64) std::nearbyint ((double) rightSeconds * (double) sampleRate);

    timeRamps[0].setTargetValue ((float) leftSamples);
    timeRamps[1].setTargetValue ((float) rightSamples);
}

float QVDelayProcessor::settingsTime() const noexcept
{
    return timeFormat == 1 ? musicalTimeToSeconds (settingsDelayTime, bpm) : settingsDelayTime;
}

void QVDelayProcessor::followSettingsTime() noexcept
{
    const float time = settingsTime();

    if (time != effectiveTime)
    {
        effectiveTime = time;
        updateDelayTimes();
    }
}

void QVDelayProcessor::followTempo() noexcept
{
    const float announced = announcedBpm.load (std::memory_order_relaxed);

    if (announced == bpm)
        return;

    bpm = announced;
    followSettingsTime();
}

void QVDelayProcessor::tempoChanged (float newBpm, float)
{
    announcedBpm.store (newBpm, std::memory_order_relaxed);
}

void QVDelayProcessor::setCutoff (float newCutoff) noexcept
{
    const auto coefficientFor = [this] (float frequency)
    {
        const double limited = juce::jlimit ((double) lowestFilterCutoff, 0.45 * (double) sampleRate, (double) frequency);
        return (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * limited / (double) sampleRate));
    };

    // A cutoff that is no number switches the filter off, as the default does.
    if (newCutoff != newCutoff)
        newCutoff = filterOffCutoff;

    if (newCutoff < 0.0f)
    {
        if (cutoff != 0.0f)
        {
            cutoff = 0.0f;
            filterOn = true;
            filterCoefficient = coefficientFor (lowestFilterCutoff);
        }

        return;
    }

    const float limited = juce::jmin (newCutoff, filterOffCutoff);

    if (limited != cutoff)
    {
        cutoff = limited;
        filterOn = limited < filterOffCutoff;

        if (filterOn)
            filterCoefficient = coefficientFor (limited);
    }
}

//==============================================================================
void QVDelayProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    if (newSampleRate <= 0.0)
        return;

    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);

    if (lineLength == 0 || (float) newSampleRate != sampleRate)
    {
        // The first prepare makes the memory once, zeroed as it comes (the line has no
        // channels until line.prepare, so the sizing before it makes nothing). A new rate
        // makes it again only if the line grows, and clears it once; line.prepare then
        // finds it sized and cleared. The block size plays no part in the line's size.
        const int maximumDelay = (int) std::ceil (maximumTime * newSampleRate);
        line.setMaximumDelayInSamples (maximumDelay);
        line.prepare ({ newSampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), 2 });
        lineLength = maximumDelay + 1;
        written[0] = written[1] = lineLength;
        filterState[0] = filterState[1] = 0.0f;
    }
    else
    {
        reset();
    }

    sampleRate = (float) newSampleRate;

    // The tempo may have moved since the settings were read.
    followTempo();
    updateDelayTimes();

    const float currentCutoff = cutoff;
    cutoff = -1.0f;
    setCutoff (currentCutoff);

    const int rampSteps = (int) std::floor (0.2 * newSampleRate);

    for (auto& ramp : timeRamps)
    {
        ramp.reset (rampSteps);
        ramp.setCurrentAndTargetValue (ramp.getTargetValue());
    }
}

void QVDelayProcessor::reset()
{
    written[0] = written[1] = 0;
    filterState[0] = filterState[1] = 0.0f;
}

void QVDelayProcessor::snapToSettings() noexcept
{
    const float announced = announcedBpm.load (std::memory_order_relaxed);
    bpm = announced;
    effectiveTime = settingsTime();
    offset = settingsOffset;
    wetGain = settingsWet;
    feedbackGain = settingsFeedback;
    setCutoff (settingsCutoff);
    updateDelayTimes();
    QVModulatableProcessorBase::snapToSettings();
}

//==============================================================================
void QVDelayProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    settingsWet = QVParameterLimits::limit (0.0f, 1.0f, settings->wetLevel);
    wetGain = settingsWet;

    bool timeChanged = false;

    if (settings->delayTimeFormat != timeFormat)
    {
        timeFormat = settings->delayTimeFormat;
        timeChanged = true;
    }

    if (settings->delayTime != settingsDelayTime)
    {
        settingsDelayTime = settings->delayTime;
        timeChanged = true;
    }

    if (timeChanged)
        followSettingsTime();

    if (settings->stereoOffset != settingsOffset)
    {
        settingsOffset = settings->stereoOffset;

        if (settingsOffset != offset)
        {
            offset = settingsOffset;
            updateDelayTimes();
        }
    }

    settingsFeedback = QVParameterLimits::limit (0.0f, 1.0f, settings->feedback);
    feedbackGain = settingsFeedback;

    settingsCutoff = settings->feedbackCutoff < 0.0f ? 0.0f
                                                     : QVParameterLimits::limit (0.0f, filterOffCutoff, settings->feedbackCutoff, filterOffCutoff);
    setCutoff (settings->feedbackCutoff);
}

bool QVDelayProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                    int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { wetParameter, timeParameter, offsetParameter, feedbackParameter, cutoffParameter },
                                   level, groupIndex, effectIndex, tags, tagCount);
}

void QVDelayProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                             int effectIndex, const int* tags, int tagCount)
{
    if (frame == nullptr)
        return;

    const auto combined = [&] (float value, int code)
    {
        return combineFrame (*frame, value, code, level, groupIndex, effectIndex, tags, tagCount);
    };

    // A result equal to the settings' value brings that value back: a modulator that returns
    // to its neutral point must not leave the delay where it last pushed it.
    wetGain = QVParameterLimits::limit (0.0f, 1.0f, combined (settingsWet, wetParameter), settingsWet);

    const float time = combined (settingsDelayTime, timeParameter);
    const float newTime = time == settingsDelayTime ? settingsTime() : QVParameterLimits::limit (minimumTime, maximumTime, time, settingsTime());

    const float offsetResult = combined (settingsOffset, offsetParameter);
    const float newOffset = (offsetResult == settingsOffset || offsetResult != offsetResult)
                                ? settingsOffset
                                : QVParameterLimits::limit (0.0f, maximumModulatedOffset, offsetResult);

    if (newTime != effectiveTime || newOffset != offset)
    {
        effectiveTime = newTime;
        offset = newOffset;
        updateDelayTimes();
    }

    feedbackGain = QVParameterLimits::limit (0.0f, 1.0f, combined (settingsFeedback, feedbackParameter), settingsFeedback);
    setCutoff (combined (settingsCutoff, cutoffParameter));
}

float QVDelayProcessor::readLine (int channel, float d, int fresh) noexcept
{
    // The two samples a linear read takes lie `whole` and `whole + 1` pushes back (a delay
    // below one sample reads the oldest one). Those not written since the last clear read
    // as zero, exactly as from a cleared line.
    const int whole = (int) d;
    const int nearer = whole == 0 ? lineLength : whole;

    if (whole + 1 <= fresh && nearer <= fresh)
        return line.popSample (channel, d);

    const float v1 = nearer <= fresh ? line.popSample (channel, (float) whole, false) : 0.0f;
    const float v2 = whole + 1 <= fresh ? line.popSample (channel, (float) (whole + 1), false) : 0.0f;
    line.popSample (channel, d);

    const float fraction = d - (float) whole;
    return v1 + fraction * (v2 - v1);
}

void QVDelayProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! enabled || (disableWhenNotInUse && settingsWet < silentWet))
        return;

    followTempo();

    // Unprepared, there is no line yet: the signal passes dry.
    if (numSamples < 1 || lineLength < 2)
        return;

    const juce::ScopedNoDenormals noDenormals;
    const int channels = juce::jmin (2, buffer.getNumChannels());
    const float longestRead = (float) (lineLength - 2);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch, startSample);
        auto& ramp = timeRamps[ch];
        float z = filterState[ch];
        int fresh = written[ch];

        for (int i = 0; i < numSamples; ++i)
        {
            const float d = juce::jlimit (0.0f, longestRead, ramp.getNextValue());
            float y = fresh >= lineLength ? line.popSample (ch, d) : readLine (ch, d, fresh);

            if (filterOn)
                y = z + filterCoefficient * (y - z);

            z = y;

            const float x = samples[i];
            line.pushSample (ch, std::tanh (x + feedbackGain * y));
            samples[i] = x + wetGain * y;

            if (fresh < lineLength)
                ++fresh;
        }

        filterState[ch] = z;
        written[ch] = fresh;
    }
}
