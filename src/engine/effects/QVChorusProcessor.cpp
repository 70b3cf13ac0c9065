/*
 * Gives each of the first two channels a chorus of its own and processes the buffer in place. The
 * members mix, depth and rate hold the settings, while the InForce values record what the choruses
 * were last told, which may include modulation. Changes go through the three InForce setters,
 * which keep that record and the choruses in step. A new mix from the settings is ramped during
 * process; depth and rate apply at once. A new sample rate means new choruses, so prepareToPlay
 * rebuilds them before it resets.
 */
#include "engine/effects/QVChorusProcessor.h"

#include "engine/effects/QVChannelChorus.h"
#include "engine/effects/QVParameterLimits.h"

#include <cmath>
#include <mutex>

namespace
{
    constexpr float silentMix = 0.00001f;
    // The mix changes once per piece while ramping, so this length sets how fine the steps of the
    // ramp are.
    constexpr int mixPieceLength = 32;

    // STK keeps process-wide state: its sample rate and the list of objects told when that
    // changes, which every sine oscillator joins when built and leaves when destroyed.
    // Choruses are built and destroyed under this lock, so two threads never edit the list
    // at once.
    std::mutex& stkLock()
    {
        // Created at the first call, which C++ makes safe even when several threads arrive
        // together.
        static std::mutex lock;
        return lock;
    }
}

QVChorusProcessor::QVChorusProcessor()
{
    addRamp (mixRamp);
    // The setters, reset and processPiece use the choruses without a null check, so they have to
    // exist before prepareToPlay is called.
    rebuildChoruses (44100.0);
}

QVChorusProcessor::~QVChorusProcessor()
{
    const std::lock_guard<std::mutex> building (stkLock());

    // Destroyed here by hand, because the members' own destructors run after this body, when the
    // lock is already released.
    for (auto& chorus : choruses)
        chorus.reset();
}

const juce::String QVChorusProcessor::getName() const
{
    static const juce::String name ("Chorus");
    return name;
}

void QVChorusProcessor::rebuildChoruses (double newRate)
{
    // An unchanged rate keeps the choruses, with the contents of their lines, and does not take
    // the lock.
    if (newRate == builtRate)
        return;

    const std::lock_guard<std::mutex> building (stkLock());

    for (auto& chorus : choruses)
    {
        chorus.reset();

        // STK turns a frequency into a table step with its global rate, so that rate has to be
        // right before setModFrequency below. Once the first chorus has set it, the next finds it
        // in place.
        if (newRate > 0.0 && newRate != stk::Stk::sampleRate())
            stk::Stk::setSampleRate (newRate);

        // The constructor takes the base delay in samples: 0.01 s at 48000 Hz would be 480.
        chorus = std::make_unique<QVChannelChorus> (baseDelaySeconds * newRate);
        chorus->setModDepth (depth);
        chorus->setModFrequency (rate);
        chorus->setEffectMix (mix);
    }

    // The new choruses start from the settings. Without this the record would still describe the
    // old ones, and applyModulationFrame could skip a change that is needed.
    mixInForce = mix;
    depthInForce = depth;
    rateInForce = rate;
    builtRate = newRate;
}

void QVChorusProcessor::setMixInForce (float newMix) noexcept
{
    // Only the record and the choruses change; the settings' mix stays as the base for later
    // modulation frames.
    mixInForce = newMix;

    for (auto& chorus : choruses)
        chorus->setEffectMix (newMix);
}

void QVChorusProcessor::setDepthInForce (float newDepth) noexcept
{
    depthInForce = newDepth;

    for (auto& chorus : choruses)
        chorus->setModDepth (newDepth);
}

void QVChorusProcessor::setRateInForce (float newRate) noexcept
{
    rateInForce = newRate;

    for (auto& chorus : choruses)
        chorus->setModFrequency (newRate);
}

void QVChorusProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    setRateAndBufferSizeDetails (newSampleRate, maximumBlockSize);
    sampleRate = newSampleRate;
    silence.prepare (newSampleRate);
    // Comes before reset, which clears the choruses and must find the new ones. reset also reads
    // sampleRate for the ramp length, so that is stored first.
    rebuildChoruses (newSampleRate);
    reset();
}

void QVChorusProcessor::reset()
{
    for (auto& chorus : choruses)
        chorus->clear();

    // The ramp lasts 50 ms, or 2400 samples at 48000 Hz. It is put straight at the settings' mix
    // and the choruses are told, so nothing fades in after a reset.
    mixRamp.reset ((int) std::floor (0.05 * sampleRate));
    mixRamp.setCurrentAndTargetValue (mix);
    setMixInForce (mix);
    silence.reset();
}

void QVChorusProcessor::snapToSettings() noexcept
{
    // Depth and rate return to the settings, dropping any modulation, and the restarted sines make
    // the sweep begin at the same phase each time.
    setDepthInForce (depth);
    setRateInForce (rate);

    for (auto& chorus : choruses)
        chorus->restartModulation();

    QVModulatableProcessorBase::snapToSettings();
}

void QVChorusProcessor::applySettings()
{
    const auto* settings = getValues();

    if (settings == nullptr)
        return;

    mix = QVParameterLimits::limit (0.0f, 1.0f, settings->mix);
    mixRamp.setTargetValue (mix);

    // process passes the mix on only while the ramp runs. If the new target starts no ramp, the
    // choruses must be told here, which also takes back a modulated mix.
    if (! mixRamp.isSmoothing())
        setMixInForce (mix);

    rate = QVParameterLimits::limit (0.0f, maximumRate, settings->modRate);
    setRateInForce (rate);

    depth = QVParameterLimits::limit (0.0f, 1.0f, settings->modDepth);
    setDepthInForce (depth);
}

bool QVChorusProcessor::isModulated (const std::shared_ptr<QVModulationData>& data, int level, int groupIndex,
                                     int effectIndex, const int* tags, int tagCount) const
{
    return isAnyParameterTargeted (data, { mixParameter, depthParameter, rateParameter },
                                   level, groupIndex, effectIndex, tags, tagCount);
}

void QVChorusProcessor::applyModulationFrame (const QVModulationData::Frame* frame, int level, int groupIndex,
                                              int effectIndex, const int* tags, int tagCount)
{
    if (frame == nullptr)
        return;

    // Starts from the settings' value and not from the one in force, so successive frames do not
    // add up.
    const auto combined = [&] (float value, int code)
    {
        return combineFrame (*frame, value, code, level, groupIndex, effectIndex, tags, tagCount);
    };

    // Compared with what the choruses have, not with the settings: a result back at the
    // settings' value takes the chorus back there.
    const float newMix = QVParameterLimits::limit (0.0f, 1.0f, combined (mix, mixParameter), mix);
    const float newDepth = QVParameterLimits::limit (0.0f, 1.0f, combined (depth, depthParameter), depth);
    const float newRate = QVParameterLimits::limit (0.0f, maximumRate, combined (rate, rateParameter), rate);

    // While the ramp runs, process sets the mix again for each piece, so the ramp has the last
    // word until it ends.
    if (newMix != mixInForce)
        setMixInForce (newMix);

    if (newDepth != depthInForce)
        setDepthInForce (newDepth);

    if (newRate != rateInForce)
        setRateInForce (newRate);
}

void QVChorusProcessor::processPiece (juce::AudioBuffer<float>& buffer, int channels, int startSample, int numSamples) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
        choruses[(size_t) ch]->processLine (buffer.getWritePointer (ch, startSample), numSamples, (unsigned int) ch);
}

void QVChorusProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    // On this early return the delay lines, the sines and the ramp all stand still.
    if (! enabled || (disableWhenNotInUse && mix < silentMix) || numSamples < 1)
        return;

    if (silence.skipsInput (buffer, startSample, numSamples))
        return;

    const int channels = juce::jmin (2, buffer.getNumChannels());

    if (! mixRamp.isSmoothing())
    {
        processPiece (buffer, channels, startSample, numSamples);
    }
    else
    {
        // 100 samples are cut into pieces of 32, 32, 32 and 4.
        for (int done = 0; done < numSamples; done += mixPieceLength)
        {
            const int piece = juce::jmin (mixPieceLength, numSamples - done);
            // One ramp value serves the whole piece and has to reach the choruses before the piece
            // is processed.
            setMixInForce (mixRamp.skip (piece));
            processPiece (buffer, channels, startSample + done, piece);
        }
    }

    silence.checkOutput (buffer, startSample, numSamples);
}
