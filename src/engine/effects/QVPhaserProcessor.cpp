/*
 * Drives JUCE's phaser from two sets of values: base, the settings held to their ranges, and
 * inForce, what the setters last handed over. applySettings() updates base and pushes all five
 * values when one has changed; applyModulationFrame() computes from base and calls the setters
 * without touching it. Modulation therefore does not build up from frame to frame, and
 * pushPhaserParameters() is enough to return to the settings. process() leaves the audio as it is
 * until prepareToPlay() has run.
 */
#include "engine/effects/QVPhaserProcessor.h"

#include "engine/effects/QVParameterLimits.h"

namespace
{
    constexpr float maxRate = 10.0f;
    constexpr float maxCentreFrequency = 22000.0f;
}

QVPhaserProcessor::QVPhaserProcessor()
{
    pushPhaserParameters();
}

QVPhaserProcessor::~QVPhaserProcessor() = default;

const juce::String QVPhaserProcessor::getName() const
{
    static const juce::String name ("Phaser");
    return name;
}

void QVPhaserProcessor::setRate (float v) noexcept             { inForce.rate = v; phaser.setRate (v); }
void QVPhaserProcessor::setDepth (float v) noexcept            { inForce.depth = v; phaser.setDepth (v); }
void QVPhaserProcessor::setCentreFrequency (float v) noexcept
{
    // Keeps the value asked for, not the capped one, so that prepareToPlay() can apply it again at
    // another rate. A centre of 22000 Hz is capped to 21609 Hz at 44.1 kHz but goes through whole
    // at 96 kHz.
    inForce.centreFrequency = v;

    // The phaser takes only centres below half its rate (and sweeps below 0.49 of it anyway);
    // before it is prepared it runs at 44.1 kHz.
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    phaser.setCentreFrequency (juce::jmin (v, (float) (0.49 * rate)));
}
void QVPhaserProcessor::setFeedback (float v) noexcept         { inForce.feedback = v; phaser.setFeedback (v); }
void QVPhaserProcessor::setMix (float v) noexcept              { inForce.mix = v; phaser.setMix (v); }

void QVPhaserProcessor::pushPhaserParameters()
{
    setRate (base.rate);
    setDepth (base.depth);
    setCentreFrequency (base.centreFrequency);
    setFeedback (base.feedback);
    setMix (base.mix);
}

void QVPhaserProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // The rate is stored first because setCentreFrequency() reads it for its cap. The centre is
    // handed over again after phaser.prepare(), when the phaser knows the new rate too.
    setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    preparedChannels = juce::jmax (1, numChannels);
    preparedBlockSize = juce::jmax (1, maximumBlockSize);
    phaser.prepare ({ sampleRate, (juce::uint32) preparedBlockSize, (juce::uint32) preparedChannels });
    setCentreFrequency (inForce.centreFrequency);
    phaser.reset();
}

void QVPhaserProcessor::reset()
{
    phaser.reset();
}

void QVPhaserProcessor::snapToSettings() noexcept
{
    // The values go in before the reset, so the phaser restarts from the settings and not from
    // what the last modulation frame left.
    pushPhaserParameters();
    phaser.reset();
    QVModulatableProcessorBase::snapToSettings();
}

void QVPhaserProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    // The initialisers follow the order in which Parameters declares its fields; reordering the
    // struct would silently swap values. A NaN becomes the low end, 0 for all five.
    const Parameters read {
        QVParameterLimits::limit (0.0f, maxRate, settings->modRate),
        QVParameterLimits::limit (0.0f, 1.0f, settings->modDepth),
        QVParameterLimits::limit (0.0f, maxCentreFrequency, settings->centerFrequency),
        QVParameterLimits::limit (0.0f, 1.0f, settings->feedback),
        QVParameterLimits::limit (0.0f, 1.0f, settings->mix)
    };

    // The comparison is with base, not inForce, so values published again unchanged do not disturb
    // a modulation in force. As limit() has removed any NaN, no field can differ from itself and
    // force a push each time.
    bool changed = false;

    for (auto field : { &Parameters::mix, &Parameters::rate, &Parameters::depth,
                        &Parameters::centreFrequency, &Parameters::feedback })
    {
        if (read.*field != base.*field)
        {
            base.*field = read.*field;
            changed = true;
        }
    }

    if (changed)
        pushPhaserParameters();
}

bool QVPhaserProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                     int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { mixParameter, depthParameter, rateParameter, centreFrequencyParameter, feedbackParameter },
                                   level, groupIndex, effectIndex, tags, tagCount);
}

void QVPhaserProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                              int effectIndex, const int* tags, int tagCount)
{
    if (frame == nullptr)
        return;

    // Starts from the settings' value for each frame, so the order and number of earlier frames
    // have no effect on the result.
    const auto combined = [&] (float Parameters::* field, int parameter)
    {
        return combineFrame (*frame, base.*field, parameter, level, groupIndex, effectIndex, tags, tagCount);
    };

    const float newMix = combined (&Parameters::mix, mixParameter);
    const float newDepth = combined (&Parameters::depth, depthParameter);
    const float newRate = combined (&Parameters::rate, rateParameter);
    const float newCentre = combined (&Parameters::centreFrequency, centreFrequencyParameter);
    const float newFeedback = combined (&Parameters::feedback, feedbackParameter);

    // A NaN compares unequal to base, so it reaches limit() and falls back to the settings' value.
    // Other results are held to the range: a combined mix of 1.3 is set as 1.
    if (newMix != base.mix)                 setMix (QVParameterLimits::limit (0.0f, 1.0f, newMix, base.mix));
    if (newDepth != base.depth)             setDepth (QVParameterLimits::limit (0.0f, 1.0f, newDepth, base.depth));
    if (newRate != base.rate)               setRate (QVParameterLimits::limit (0.0f, maxRate, newRate, base.rate));
    if (newCentre != base.centreFrequency)  setCentreFrequency (QVParameterLimits::limit (0.0f, maxCentreFrequency, newCentre, base.centreFrequency));
    if (newFeedback != base.feedback)       setFeedback (QVParameterLimits::limit (0.0f, 1.0f, newFeedback, base.feedback));
}

void QVPhaserProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    // preparedChannels stays 0 until prepareToPlay(), which also keeps the loop below from
    // stepping by a preparedBlockSize of 0.
    if (! enabled || numSamples < 1 || preparedChannels == 0)
        return;

    // The phaser keeps state for the channels it was prepared for, and no more.
    const int channels = juce::jmin (buffer.getNumChannels(), preparedChannels);

    if (channels < 1)
        return;

    // Its scratch space holds one prepared block: longer ranges go through in pieces.
    for (int done = 0; done < numSamples; done += preparedBlockSize)
    {
        // With 512 samples prepared, a range of 1200 goes through as 512, 512 and 176. The
        // phaser's state carries on across the pieces, as no reset comes between them.
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels,
                                            (size_t) (startSample + done),
                                            (size_t) juce::jmin (preparedBlockSize, numSamples - done));
        phaser.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}
