/*
 * Shapes samples with a tanh curve read from a table, at the stream's rate or, in high quality, at
 * four times that rate. Drive, level and boost each exist as a base from the settings, a value in
 * force that modulation may move, and a ramp. process() decides once per call whether a ramp is
 * moving: if so both paths read the ramps, otherwise the values in force, so whatever changes one
 * has to keep the other in step. prepareToPlay() sizes the oversampler, and until then the plain
 * path is used.
 */
#include "engine/effects/QVWaveShaperProcessor.h"

#include "engine/effects/QVParameterLimits.h"

#include <cmath>

QVWaveShaperProcessor::QVWaveShaperProcessor()
{
    // Entry k holds the curve at tableStart + k * 0.0390625. shape() finds its way back to k by
    // multiplying with tableScale, so step and scale must be changed together (the reciprocal of
    // this step is 25.6).
    for (int k = 0; k < tableSize; ++k)
        table[k] = (float) std::tanh (tableStart + k * 0.0390625);

    // Inputs below the table's start read this entry, so the curve ends at exactly -1 there, which
    // tanh itself only approaches.
    table[0] = -1.0f;

    using Oversampling = juce::dsp::Oversampling<float>;
    // Two channels, and two stages that each double the rate: four samples for one. The channel
    // limit and the ramp stepping in processOversampled() depend on these two numbers.
    oversampler = std::make_unique<Oversampling> (2, 2, Oversampling::filterHalfBandPolyphaseIIR, false, false);

    addRamp (driveSmoother);
    addRamp (levelSmoother);
    addRamp (boostSmoother);
}

QVWaveShaperProcessor::~QVWaveShaperProcessor() = default;

const juce::String QVWaveShaperProcessor::getName() const
{
    static const juce::String name ("WaveShaper");
    return name;
}

float QVWaveShaperProcessor::shape (float x, float g) const noexcept
{
    const float i = (x * g - tableStart) * tableScale;

    // Bounded before the conversion to an integer, which a modulated drive could push far
    // beyond what an int holds (an undefined value is read as the top of the curve).
    if (! (i < (float) (tableSize - 1)))
        return table[tableSize - 1];

    if (i < 0.0f)
        return table[0];

    // Linear between neighbours: an index of 3.25 gives table[3] plus a quarter of the way to
    // table[4]. The checks above keep k at tableSize - 2 or less, so k + 1 is still inside the
    // table.
    const int k = (int) i;
    return table[k] + (i - (float) k) * (table[k + 1] - table[k]);
}

//==============================================================================
void QVWaveShaperProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);
    sampleRate = (double) (float) newSampleRate;
    blockSize = juce::jmax (1, maximumBlockSize);
    channelCount = numChannels;

    // initProcessing() allocates the oversampler's buffers, so it is called only for a new block
    // size; reset() below clears the filters in either case.
    if (blockSize != preparedBlockSize)
    {
        oversampler->initProcessing ((size_t) blockSize);
        preparedBlockSize = blockSize;
    }

    reset();
}

void QVWaveShaperProcessor::reset()
{
    oversampler->reset();

    // The ramps' length, a tenth of a second: 4800 steps at 48000 Hz. One step is meant per sample
    // at the stream's rate, not at the raised one.
    const int steps = (int) std::floor (0.1 * sampleRate);

    for (auto* smoother : { &driveSmoother, &levelSmoother, &boostSmoother })
        smoother->reset (steps);
}

void QVWaveShaperProcessor::snapToSettings() noexcept
{
    drive = baseDrive;
    level = baseLevel;
    boost = baseBoost;
    driveSmoother.setTargetValue (baseDrive);
    levelSmoother.setTargetValue (baseLevel);
    boostSmoother.setTargetValue (baseBoost);
    QVModulatableProcessorBase::snapToSettings();
}

void QVWaveShaperProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    // Acts only when the setting itself has moved. An unchanged setting keeps the value in force
    // and the ramp's target, both of which modulation may have placed elsewhere.
    const auto follow = [] (float value, float& base, float& inForce, Smoother& smoother)
    {
        if (value != base)
        {
            base = value;
            inForce = value;
            smoother.setTargetValue (value);
        }
    };

    follow (QVParameterLimits::limit (0.0f, maximumDrive, settings->drive, 1.0f), baseDrive, drive, driveSmoother);
    follow (QVParameterLimits::limit (0.0f, maximumLevel, settings->outputLevel, 0.1f), baseLevel, level, levelSmoother);
    follow (QVParameterLimits::limit (0.0f, 1.0f, settings->driveBoost), baseBoost, boost, boostSmoother);
    // Not ramped: the next process() call takes the other path from its first sample.
    highQuality = settings->highQuality;
}

bool QVWaveShaperProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int bindingLevel, int groupIndex,
                                         int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { driveParameter, levelParameter, boostParameter },
                                   bindingLevel, groupIndex, effectIndex, tags, tagCount);
}

void QVWaveShaperProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int bindingLevel, int groupIndex,
                                                  int effectIndex, const int* tags, int tagCount)
{
    drive = baseDrive;
    boost = baseBoost;
    level = baseLevel;

    if (frame == nullptr)
        return;

    // Always given a base value, so that a frame replaces the effect of the one before it instead
    // of adding to it.
    const auto combined = [&] (float value, int code)
    {
        return combineFrame (*frame, value, code, bindingLevel, groupIndex, effectIndex, tags, tagCount);
    };

    // Modulation may go past the settings' ranges (the curve reads its top for any drive),
    // but not to an infinity or a number: a ramp towards either never comes back.
    constexpr float widest = 1.0e30f;
    drive = QVParameterLimits::limit (-widest, widest, combined (baseDrive, driveParameter), baseDrive);
    boost = QVParameterLimits::limit (-widest, widest, combined (baseBoost, boostParameter), baseBoost);
    level = QVParameterLimits::limit (-widest, widest, combined (baseLevel, levelParameter), baseLevel);

    if (drive != baseDrive)
        driveSmoother.setTargetValue (drive);

    if (boost != baseBoost)
        boostSmoother.setTargetValue (boost);

    if (level != baseLevel)
        levelSmoother.setTargetValue (level);
}

//==============================================================================
void QVWaveShaperProcessor::processPlain (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, bool ramping) noexcept
{
    const int channels = buffer.getNumChannels();

    if (! ramping)
    {
        // Nothing is moving, so one gain serves the whole call, taken from the values in force and
        // not from the ramps.
        const float g = gainFor (drive, boost);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* samples = buffer.getWritePointer (ch, startSample);

            for (int i = 0; i < numSamples; ++i)
                samples[i] = level * shape (samples[i], g);
        }

        return;
    }

    auto* const* data = buffer.getArrayOfWritePointers();

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        // Each ramp is read once per sample, before the channel loop; reading inside it would
        // shorten the glide with every further channel and give the channels different gains.
        const float d = driveSmoother.getNextValue();
        const float l = levelSmoother.getNextValue();
        const float g = gainFor (d, boostSmoother.getNextValue());

        for (int ch = 0; ch < channels; ++ch)
            data[ch][i] = l * shape (data[ch][i], g);
    }
}

void QVWaveShaperProcessor::processOversampled (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, bool ramping) noexcept
{
    // The oversampler was made for two channels, so a third and later ones are left as they are on
    // this path.
    const int channels = juce::jmin (buffer.getNumChannels(), numChannels, 2);

    if (channels < 1)
        return;

    float d = drive, l = level, b = boost;

    if (ramping)
    {
        d = driveSmoother.getCurrentValue();
        l = levelSmoother.getCurrentValue();
        b = boostSmoother.getCurrentValue();
    }

    // The oversampler holds at most a prepared block at a time.
    for (int done = 0; done < numSamples; done += preparedBlockSize)
    {
        // With 512 prepared and 1200 samples to do, the pieces are 512, 512 and 176 long. The
        // ramps and the oversampler's filters carry their state from one piece to the next, so the
        // output continues across the joins.
        const int piece = juce::jmin (preparedBlockSize, numSamples - done);
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels,
                                            (size_t) (startSample + done), (size_t) piece);
        auto up = oversampler->processSamplesUp (block);
        const int upLength = (int) up.getNumSamples();
        float g = gainFor (d, b);

        if (! ramping)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                auto* samples = up.getChannelPointer ((size_t) ch);

                for (int i = 0; i < upLength; ++i)
                    samples[i] = l * shape (samples[i], g);
            }
        }
        else
        {
            for (int i = 0; i < upLength; ++i)
            {
                // Four raised samples make one of the stream's, so the ramps step at every fourth
                // and glide as long as on the plain path. A piece's raised length is a multiple of
                // four, so each piece begins with a step.
                if ((i & 3) == 0)
                {
                    d = driveSmoother.getNextValue();
                    l = levelSmoother.getNextValue();
                    g = gainFor (d, boostSmoother.getNextValue());
                }

                for (int ch = 0; ch < channels; ++ch)
                {
                    auto& sample = up.getChannelPointer ((size_t) ch)[i];
                    sample = l * shape (sample, g);
                }
            }
        }

        // Filters the shaped samples back down into the same stretch of the buffer. The raised
        // samples live in the oversampler's own memory, which the next piece overwrites, so this
        // has to come first.
        oversampler->processSamplesDown (block);
    }
}

void QVWaveShaperProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! enabled || numSamples < 1)
        return;

    // Judged by the values in force, modulation included. The samples stay untouched and the ramps
    // do not advance.
    if (disableWhenNotInUse && drive == 1.0f && boost == 0.0f && level == 1.0f)
        return;

    // The oversampler's recursive filters decay towards zero in silence, and denormal numbers
    // there would be slow to compute.
    const juce::ScopedNoDenormals noDenormals;

    // Taken before the extra step below: a ramp that ends on that step still counts as moving for
    // this call, and its further reads return the target.
    const bool ramping = driveSmoother.isSmoothing() || levelSmoother.isSmoothing() || boostSmoother.isSmoothing();

    // A call that ramps takes one step at its start before the per-sample steps.
    if (ramping)
    {
        driveSmoother.getNextValue();
        levelSmoother.getNextValue();
        boostSmoother.getNextValue();
    }

    // The block size is also the step of the loop in processOversampled(), which would never end
    // with a size of 0.
    if (highQuality && preparedBlockSize > 0)
        processOversampled (buffer, startSample, numSamples, ramping);
    else
        processPlain (buffer, startSample, numSamples, ramping);
}
