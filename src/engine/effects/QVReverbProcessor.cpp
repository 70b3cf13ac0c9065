/*
 * Runs a room reverb and a fixed output gain over blocks of audio in place, and leaves out the
 * work when the effect is off or has gone quiet. Settings are limited and kept as members, then
 * handed to the reverb, which glides to them. Modulation frames are combined with those members
 * but change only the reverb, so each frame starts again from the settings. Preparing comes before
 * processing, as it gives the reverb, the gain and the silence hold their rate.
 */
#include "engine/effects/QVReverbProcessor.h"

#include "engine/effects/QVParameterLimits.h"

namespace
{
    // As a linear level this is -100 dB.
    constexpr float reverbSilentWet = 0.00001f;
}

QVReverbProcessor::QVReverbProcessor()
{
    // The reverb doubles its dry level, so dry sound leaves at 1 * 2 * 0.5011872, about 1.002:
    // close to its level when the effect is passed over.
    outputGain.setGainLinear (outputGainFactor);
    setReverbParameters (wetLevel, roomSize, damping);
}

QVReverbProcessor::~QVReverbProcessor() = default;

const juce::String QVReverbProcessor::getName() const
{
    static const juce::String name ("Reverb");
    return name;
}

void QVReverbProcessor::setReverbParameters (float wet, float room, float damp) noexcept
{
    juce::Reverb::Parameters parameters;
    parameters.roomSize = room;
    parameters.damping = damp;
    parameters.wetLevel = wet;
    parameters.dryLevel = dryLevel;
    // At full width the second wet gain is 0.5 * wet * (1 - 1) = 0, so neither side receives the
    // other's filter output.
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);
}

void QVReverbProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    // An unusable rate changes nothing, so the stored rate stays fit for snapToSettings().
    if (newSampleRate <= 0.0)
        return;

    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);

    const juce::dsp::ProcessSpec spec { newSampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), 2 };
    reverb.setSampleRate (newSampleRate);
    outputGain.prepare (spec);

    silence.prepare (newSampleRate);
    sampleRate = newSampleRate;
}

void QVReverbProcessor::reset()
{
    reverb.reset();
    outputGain.reset();
}

void QVReverbProcessor::snapToSettings() noexcept
{
    // Targets go first, because the rate call below ends each glide at its target. The other way
    // round, new values would glide in over 10 ms, 441 steps at 44.1 kHz.
    setReverbParameters (wetLevel, roomSize, damping);

    // Taking the rate it has again only brings the reverb's own ramps to their targets
    // (and clears it): nothing is allocated.
    reverb.setSampleRate (sampleRate);
    silence.reset();
    QVModulatableProcessorBase::snapToSettings();
}

void QVReverbProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    // Beyond 0..1 the reverb's combs feed back more than they take in, or damp negatively,
    // and the output runs away to infinity.
    // Likewise a wet level past full scale multiplies into every comb's output: held to 0..1,
    // as `dryWet` already is.
    roomSize = QVParameterLimits::limit (0.0f, 1.0f, settings->roomSize);
    wetLevel = QVParameterLimits::limit (0.0f, 1.0f, settings->wetLevel);
    damping = QVParameterLimits::limit (0.0f, 1.0f, settings->damping);
    // Room size 1 becomes a comb feedback of 1 * 0.28 + 0.7 = 0.98, still below one.
    setReverbParameters (wetLevel, roomSize, damping);
}

bool QVReverbProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                     int effectIndex, const int* tags, int tagCount) const
{
    // These are the codes applyModulationFrame() combines; the two lists must agree.
    return isAnyParameterTargeted (data, { wetParameter, roomSizeParameter, dampingParameter },
                                   level, groupIndex, effectIndex, tags, tagCount);
}

void QVReverbProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                              int effectIndex, const int* tags, int tagCount)
{
    if (frame == nullptr)
        return;

    // A modulated reverb keeps working, even on silence.
    silence.reset();

    const auto combined = [&] (float value, int code)
    {
        return combineFrame (*frame, value, code, level, groupIndex, effectIndex, tags, tagCount);
    };

    const float wet = QVParameterLimits::limit (0.0f, 1.0f, combined (wetLevel, wetParameter), wetLevel);
    const float room = QVParameterLimits::limit (0.0f, 1.0f, combined (roomSize, roomSizeParameter), roomSize);
    const float damp = QVParameterLimits::limit (0.0f, 1.0f, combined (damping, dampingParameter), damping);

    // Compared with what the reverb has: results back at the settings' values take it back.
    const auto& current = reverb.getParameters();

    // The reverb keeps the parameters exactly as given, so an exact comparison is enough to skip
    // repeated frames.
    if (wet != current.wetLevel || room != current.roomSize || damp != current.damping)
        setReverbParameters (wet, room, damp);
}

void QVReverbProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! enabled || (disableWhenNotInUse && wetLevel < reverbSilentWet) || numSamples < 1)
        return;

    if (silence.skipsInput (buffer, startSample, numSamples))
        return;

    const int channels = buffer.getNumChannels();

    // Any other channel count passes through unchanged.
    if (channels == 1 || channels == 2)
    {
        if (channels == 2)
            reverb.processStereo (buffer.getWritePointer (0, startSample), buffer.getWritePointer (1, startSample), numSamples);
        else
            reverb.processMono (buffer.getWritePointer (0, startSample), numSamples);

        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels,
                                            (size_t) startSample, (size_t) numSamples);
        const juce::dsp::ProcessContextReplacing<float> context (block);
        outputGain.process (context);
    }

    // Checked after the reverb and gain, so a tail still sounding counts as output.
    silence.checkOutput (buffer, startSample, numSamples);
}
