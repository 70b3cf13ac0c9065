#include "engine/voice/QVMPESamplerVoice.h"

#include "engine/modulation/QVModulationData.h"
#include "engine/processor/QVAudioProcessor.h"
#include "engine/voice/QVMPESampler.h"

#include <cmath>

QVMPESamplerVoice::QVMPESamplerVoice (QVAudioProcessor& processorToUse, QVMPESampler& samplerToUse,
                                      QVInstrument& instrumentToUse, QVTuningManager& tuningManagerToUse)
    : processor (processorToUse),
      sampler (samplerToUse),
      instrument (instrumentToUse),
      tuningManager (tuningManagerToUse)
{
    wavePlayers.reserve (32);
    oscillatorPlayers.reserve (32);
}

QVMPESamplerVoice::~QVMPESamplerVoice()
{
    modulationData.reset();
    oscillatorPlayers.clear();
    wavePlayers.clear();
}

bool QVMPESamplerVoice::isActive() const
{
    return currentlyPlayingNote.isValid() || hasPlayers();
}

void QVMPESamplerVoice::noteStarted()
{
    const juce::ScopedLock sl (voiceLock);
    released = false;

    // Choosing the zones of the note and starting their players is not part of the voice
    // yet: the note holds the voice and sounds nothing.
}

void QVMPESamplerVoice::noteStopped (bool allowTailOff)
{
    {
        const juce::ScopedLock sl (voiceLock);
        released = true;
        stopAllPlayers (allowTailOff);
    }

    if (! allowTailOff || ! hasPlayers())
        clearCurrentNote();
}

void QVMPESamplerVoice::stopAllPlayers (bool allowTailOff)
{
    for (auto& player : wavePlayers)
        if (player->owner == this && player->isPlaying())
            player->stop (allowTailOff, 0.0f);

    for (auto& player : oscillatorPlayers)
        if (player->owner == this && player->isPlaying())
        {
            if (allowTailOff)
                player->startRelease();
            else
                player->clearPlaybackState();
        }

    // Without a tail the players go back to their pools now, and the references go here
    // rather than on the audio thread at the next render.
    if (! allowTailOff)
    {
        wavePlayers.clear();
        oscillatorPlayers.clear();
    }
}

void QVMPESamplerVoice::turnOff (bool allowTailOff)
{
    currentlyPlayingNote.noteOffVelocity = juce::MPEValue::from7BitInt (64);
    currentlyPlayingNote.keyState = juce::MPENote::off;
    noteStopped (allowTailOff);
}

int QVMPESamplerVoice::shapeExpression (float value, float sensitivity, float minimum, float maximum) noexcept
{
    static const juce::NormalisableRange<float> exponentRange (0.001f, 20.0f, 0.0f, 0.2313048237466334f);

    const auto exponent = exponentRange.convertFrom0to1 ((sensitivity + 100.0f) / 200.0f);
    return juce::roundToInt ((std::pow (value, exponent) * (maximum - minimum) + minimum) * 16383.0f);
}

void QVMPESamplerVoice::updateExpressionCurves()
{
    mpeEnabled = processor.isMpeEnabled();

    const auto timbre = currentlyPlayingNote.timbre.as14BitInt() / 16383.0f;

    if (! curvesComputed || timbre != cachedTimbre)
    {
        const auto& curves = processor.getMpeCurveSettings();
        curvedTimbre = shapeExpression (timbre, curves.timbreSensitivity, curves.timbreMin, curves.timbreMax);
        cachedTimbre = timbre;
    }

    const auto pressure = currentlyPlayingNote.pressure.as14BitInt() / 16383.0f;

    if (! curvesComputed || pressure != cachedPressure)
    {
        const auto& curves = processor.getMpeCurveSettings();
        curvedPressure = shapeExpression (pressure, curves.pressureSensitivity, curves.pressureMin, curves.pressureMax);
        cachedPressure = pressure;
    }

    curvesComputed = true;
}

void QVMPESamplerVoice::renderToBuses (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                                       std::shared_ptr<QVModulationData>& globalModulation)
{
    // The modulation this sub-block reads: without modulators of its own the voice reads the
    // global data; with them, its own data starts from a copy of the global outputs.
    const auto globalCounts = globalModulation != nullptr && globalModulation->getFramesUsed() > 0;
    auto* modulation = &globalModulation;

    if (numModulationTargets > 0 && modulationData != nullptr)
    {
        if (globalCounts)
            modulationData->copyGlobalOutputs (*globalModulation);
        else
            modulationData->resetForBlock();

        modulation = &modulationData;
    }
    else if (! globalCounts && modulationData != nullptr)
    {
        modulationData->resetForBlock();
        modulation = &modulationData;
    }

    updateExpressionCurves();

    auto& buses = sampler.getBuses();

    for (auto i = (int) wavePlayers.size(); --i >= 0;)
    {
        auto* player = wavePlayers[(size_t) i].get();

        if (player->note < 0 || player->owner != this)
        {
            wavePlayers.erase (wavePlayers.begin() + i);
            continue;
        }

        auto& buffer = player->outputBuffer;

        if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != output.getNumSamples())
            buffer.setSize (2, output.getNumSamples(), false, false, true);

        buffer.clear();

        // The start delay holds the player back for whole sub-blocks, then starts it inside one.
        auto offset = 0;

        if (player->startDelay > numSamples)
        {
            player->startDelay -= numSamples;
            continue;
        }

        if (player->startDelay > 0)
        {
            offset = player->startDelay;
            player->startDelay = 0;
        }

        if (offset < numSamples)
            player->render (offset, numSamples - offset);

        if (auto* sound = player->getSound())
            for (int out = 0; out < QVSamplerSound::numOutputs; ++out)
                if (sound->outputTarget[out] != QVMPESampler::noOutput && sound->outputVolume[out] > 0.0f)
                    QVMPESampler::addToDestination (buffer, sound->outputTarget[out], sound->outputVolume[out],
                                                    output, buses, startSample, numSamples);
    }

    for (auto i = (int) oscillatorPlayers.size(); --i >= 0;)
    {
        auto* player = oscillatorPlayers[(size_t) i].get();

        if (player->note < 0 || player->owner != this)
        {
            oscillatorPlayers.erase (oscillatorPlayers.begin() + i);
            continue;
        }

        player->render (output, startSample, numSamples, *modulation);
    }
}

//==============================================================================
QVContinuousSoundsMPESamplerVoice::~QVContinuousSoundsMPESamplerVoice()
{
    sounds.clear();
}

bool QVContinuousSoundsMPESamplerVoice::isActive() const
{
    return ! sounds.isEmpty() || hasPlayers();
}

void QVContinuousSoundsMPESamplerVoice::stopSound (QVSamplerSound* sound)
{
    const juce::ScopedLock sl (getVoiceLock());

    for (auto& player : wavePlayers)
        if (player->owner == this && player->getSound() == sound && player->isPlaying())
            player->stop (true, 0.0f);

    sounds.removeObject (sound);
}

void QVContinuousSoundsMPESamplerVoice::stopAllSounds()
{
    const juce::ScopedLock sl (getVoiceLock());

    for (auto& player : wavePlayers)
        if (player->owner == this && player->isPlaying())
            player->stop (true, 0.0f);

    sounds.clear();
}
