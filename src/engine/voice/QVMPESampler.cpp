#include "engine/voice/QVMPESampler.h"

#include "engine/modulation/QVModulationData.h"
#include "engine/processor/QVAudioBusSetting.h"
#include "engine/processor/QVAudioProcessor.h"
#include "engine/voice/QVVelocityPreprocessor.h"
#include "model/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "model/QVLogger.h"

#include <cmath>

namespace
{
    // The binding codes of the instrument's output volume: level instrument, type amp,
    // parameter AMP_VOLUME.
    constexpr int instrumentLevel = 3;
    constexpr int ampType = 1;
    constexpr int ampVolumeParameter = 4;

    // The size both streaming buffers take in the automatic mode.
    constexpr int autoModeBufferSize = juce::jmax (16384, 32 * 32);

    juce::AudioBuffer<float>* makeTable (int length, const std::function<float (double)>& shape)
    {
        auto* table = new juce::AudioBuffer<float> (1, length + 1);
        auto* samples = table->getWritePointer (0);

        for (int j = 0; j < length; ++j)
            samples[j] = shape (juce::MathConstants<double>::twoPi * j / length);

        samples[length] = samples[0];
        return table;
    }
}

QVMPESampler::QVMPESampler (QVAudioProcessor& processorToUse, QVInstrument& instrumentToUse, QVLevelStatistics& statisticsToUse,
                            QVTuningManager& tuningManagerToUse, QVTempoManager& tempoManagerToUse)
    : processor (processorToUse),
      instrumentModel (instrumentToUse),
      statistics (statisticsToUse),
      tuningManager (tuningManagerToUse),
      tempoManager (tempoManagerToUse),
      streamingPool (std::make_shared<juce::ThreadPool> (juce::SystemStats::getNumCpus())),
      globalModulators (std::make_unique<QVModulatorSet> (instrumentToUse, this))
{
    makeWavetables();
    globalModulators->setLastReceivedControllerValues (channelCcValues);

    for (int id = 1; id <= maxVoices; ++id)
        wavePlayers.add (new QVWavePlayer (*this, tuningManager, tempoManager, streamingPool, id));

    setCurrentPlaybackSampleRate (44100.0);

    for (int id = 1; id <= maxOscillatorVoices; ++id)
        oscillatorPlayers.add (new QVOscillatorPlayer (*this, tuningManager, tempoManager, id));

    setVoiceStealingEnabled (true);

    for (int i = 0; i < numMpeVoices; ++i)
        addVoice (new QVMPESamplerVoice (processor, *this, instrumentModel, tuningManager));

    {
        const juce::ScopedLock sl (controllerVoiceLock);

        for (int i = 0; i < numControllerVoices; ++i)
        {
            auto* voice = controllerVoices.add (new QVMPESamplerVoice (processor, *this, instrumentModel, tuningManager));
            voice->setCurrentSampleRate (getSampleRate());
        }
    }

    continuousVoice = std::make_unique<QVContinuousSoundsMPESamplerVoice> (processor, *this, instrumentModel, tuningManager);
    continuousVoice->setCurrentSampleRate (getSampleRate());

    clearAllSounds();

    for (int i = 0; i < numBuses; ++i)
        buses.add (new Bus (tempoManager));

    outputGain.reset (64);
    outputGain.setCurrentAndTargetValue (1.0f);
    effectMidi.ensureSize (256);

    publishTagSettings();
    processor.getPresetTree().addListener (this);
    startTimer (10);
}

QVMPESampler::~QVMPESampler()
{
    processor.getPresetTree().removeListener (this);
    cancelPendingUpdate();
    stopTimer();
    playingPreview.release();
    playingDemoTrack.release();

    sawTables.clear();
    squareTables.clear();
    triangleTables.clear();
    buses.clear();
    masterReference.clear();

    // The voices let go of their players first, so that the pools hold the last references.
    if (continuousVoice != nullptr)
        continuousVoice->stopAllPlayers (false);

    for (auto* voice : controllerVoices)
        voice->stopAllPlayers (false);

    continuousVoice.reset();
    controllerVoices.clear();
    streamingPool.reset();

    // Sounds outlive the sampler when others still hold them: they must not call back.
    clearAllSounds();

    modulationData.reset();
    globalModulators.reset();

    {
        const juce::ScopedLock sl (voicesLock);

        for (auto* voice : voices)
            static_cast<QVMPESamplerVoice*> (voice)->stopAllPlayers (false);
    }

    {
        const juce::ScopedLock sl (oscillatorPlayerPoolLock);
        oscillatorPlayers.clear();
    }

    const juce::ScopedLock sl (wavePlayerPoolLock);
    wavePlayers.clear();
}

void QVMPESampler::makeWavetables()
{
    sineTable.setSize (1, wavetableLength + 1);
    auto* sine = sineTable.getWritePointer (0);

    for (int j = 0; j < wavetableLength; ++j)
        sine[j] = (float) std::sin (juce::MathConstants<double>::twoPi * j / wavetableLength);

    sine[wavetableLength] = sine[0];

    const auto pi = juce::MathConstants<double>::pi;

    for (int level = 0; level < numWavetableLevels; ++level)
    {
        const auto length = wavetableLength >> level;

        sawTables.add (makeTable (length, [pi] (double x) { return (float) ((pi - x) / 2.0); }));
        squareTables.add (makeTable (length, [pi] (double x) { return x < pi ? 1.0f : -1.0f; }));
        triangleTables.add (makeTable (length, [pi] (double x) { return (float) (x < pi ? 2.0 * x / pi - 1.0
                                                                                        : 3.0 - 2.0 * x / pi); }));
    }
}

//==============================================================================
void QVMPESampler::setMaxVoices (int count)
{
    if (count == maxVoices)
        return;

    const juce::ScopedLock sl (voicesLock);
    turnOffAllVoices (false);

    for (;;)
    {
        const juce::ScopedLock poolLock (wavePlayerPoolLock);

        if (wavePlayers.size() >= count)
            break;

        auto* player = wavePlayers.add (new QVWavePlayer (*this, tuningManager, tempoManager, streamingPool,
                                                          wavePlayers.size() + 1));
        player->sampleRate = getSampleRate();
        player->envelope.setSampleRate (getSampleRate());
        player->prepareBuffers (blockSize);
        player->effectChain.setDisableWhenNotInUse (disableEffectsWhenNotInUse);
    }

    for (int index = wavePlayers.size(); --index >= count;)
    {
        QVWavePlayer::Ptr player;

        {
            const juce::ScopedLock poolLock (wavePlayerPoolLock);
            player = wavePlayers[index];
        }

        if (player == nullptr)
            continue;

        player->stop (false, 0.0f);

        const juce::ScopedLock poolLock (wavePlayerPoolLock);
        player->clearPlaybackState();
        wavePlayers.remove (index);
    }

    maxVoices = count;
}

void QVMPESampler::setMaxOscillatorVoices (int count)
{
    if (count == maxOscillatorVoices)
        return;

    const juce::ScopedLock sl (voicesLock);
    turnOffAllVoices (false);

    for (;;)
    {
        const juce::ScopedLock poolLock (oscillatorPlayerPoolLock);

        if (oscillatorPlayers.size() >= count)
            break;

        auto* player = oscillatorPlayers.add (new QVOscillatorPlayer (*this, tuningManager, tempoManager,
                                                                      oscillatorPlayers.size() + 1));
        player->sampleRate = getSampleRate();
        player->envelope.setSampleRate (getSampleRate());
        player->prepareBuffers (blockSize);
        player->effectChain.setDisableWhenNotInUse (disableEffectsWhenNotInUse);
    }

    for (int index = oscillatorPlayers.size(); --index >= count;)
    {
        const juce::ScopedLock poolLock (oscillatorPlayerPoolLock);

        if (auto* player = oscillatorPlayers[index].get())
        {
            player->clearPlaybackState();
            oscillatorPlayers.remove (index);
        }
    }

    maxOscillatorVoices = count;
}

void QVMPESampler::setDisableEffectsWhenNotInUse (bool shouldDisable)
{
    disableEffectsWhenNotInUse = shouldDisable;

    for (auto* bus : buses)
        bus->effectChain.setDisableWhenNotInUse (shouldDisable);

    for (int i = 0;; ++i)
    {
        const juce::ScopedLock poolLock (wavePlayerPoolLock);

        if (i >= wavePlayers.size())
            break;

        wavePlayers.getObjectPointerUnchecked (i)->effectChain.setDisableWhenNotInUse (shouldDisable);
    }

    for (int i = 0;; ++i)
    {
        const juce::ScopedLock poolLock (oscillatorPlayerPoolLock);

        if (i >= oscillatorPlayers.size())
            break;

        oscillatorPlayers.getObjectPointerUnchecked (i)->effectChain.setDisableWhenNotInUse (shouldDisable);
    }
}

bool QVMPESampler::setSampleEngineMode (int mode)
{
    const auto newMode = mode == ramMode ? ramMode : diskStreamingMode;

    if (newMode == sampleEngineMode.load())
        return false;

    turnOffAllVoices (false);
    sampleEngineMode = newMode;
    return true;
}

void QVMPESampler::applyAutoModeSettings()
{
    setSampleEngineMode (diskStreamingMode);
    diskStreamingPreloadBufferSize = autoModeBufferSize;
    diskStreamingReadBufferSize = autoModeBufferSize;
}

//==============================================================================
int QVMPESampler::getNumSounds() const
{
    const juce::ScopedLock sl (soundListLock);
    return sounds.size();
}

QVSamplerSound::Ptr QVMPESampler::getSound (int index) const
{
    const juce::ScopedLock sl (soundListLock);
    return sounds[index];
}

void QVMPESampler::removeSound (int index)
{
    const juce::ScopedLock synthesiserLock (voicesLock);
    const juce::ScopedLock sl (soundListLock);

    if (auto* sound = sounds[index].get())
    {
        sound->removeListener (this);
        sounds.remove (index);
    }
}

void QVMPESampler::clearAllSounds()
{
    {
        const juce::ScopedLock sl (soundListLock);

        for (auto* sound : sounds)
            sound->removeListener (this);
    }

    const juce::ScopedLock poolLock (wavePlayerPoolLock);

    {
        const juce::ScopedLock sl (soundListLock);

        for (int i = sounds.size(); --i >= 0;)
            sounds.remove (i);

        sounds.clear();
    }

    for (int length = 0; length <= maxSequenceLength; ++length)
        for (auto& cell : sequenceCounters[length])
            cell = { length, 0 };
}

bool QVMPESampler::playsFromMemory (const QVSamplerSound& sound) const noexcept
{
    // Granular and slice modes need random access to the whole sample.
    return sound.sampleMode.load() != QVSamplerSound::normalMode
        || sound.playbackMode.load() == QVSamplerSound::memoryPlayback
        || (sound.playbackMode.load() == QVSamplerSound::autoPlayback && sampleEngineMode.load() == ramMode);
}

void QVMPESampler::prepareSoundForPlayback (QVSamplerSound& sound)
{
    const auto file = sound.getWaveCacheFile();

    if (playsFromMemory (sound))
    {
        sound.setPreloadSize (0);

        if (file != nullptr && file->loaded && ! file->fullyInMemory)
            file->loadIntoMemory();

        return;
    }

    sound.setPreloadSize (juce::jmax (diskStreamingPreloadBufferSize.load(), diskStreamingReadBufferSize.load()));

    if (file == nullptr || file->getInMemoryAudio() == nullptr)
        return;

    // The copy stays while another zone on the same file plays from memory.
    for (auto* group : instrumentModel.groups)
        for (auto* other : group->sampleZones)
            if (other != nullptr && other != &sound && other->getWaveCacheFile() == file && playsFromMemory (*other))
                return;

    file->releaseMemory();
}

void QVMPESampler::prepareSoundCatchingErrors (QVSamplerSound& sound)
{
    // Running out of memory for one zone's buffers leaves that zone unprepared (it stays
    // silent); it must not end the thread that prepares every zone.
    try
    {
        prepareSoundForPlayback (sound);
    }
    catch (const QVSamplerSound::LoadingError& error)
    {
        QVLogger::getInstance()->logError ("Sample failed to load: " + error.sampleName + " (" + error.message + ")");
    }
}

void QVMPESampler::initPreloadBuffers()
{
    // Streaming players need their two refill buffers; in memory mode they hold none.
    const auto wantedSize = sampleEngineMode.load() == diskStreamingMode ? diskStreamingReadBufferSize.load() : 0;

    for (auto* player : wavePlayers)
        player->initPreloadBuffer (wantedSize);

    for (auto* group : instrumentModel.groups)
    {
        for (auto* sound : group->sampleZones)
        {
            if (sound == nullptr)
                QVLogger::getInstance()->log (QVLogger::critical, "Init preload buffers was called, but one of the sounds in `synth` was nullptr. This should never happen.");
            else
                prepareSoundCatchingErrors (*sound);
        }
    }

    preloadBuffersNeedInit = false;
}

void QVMPESampler::samplerSoundLoaded (QVSamplerSound* sound)
{
    if (sound == nullptr)
        return;

    const QVSamplerSound::Ptr retained (sound);
    prepareSoundCatchingErrors (*sound);
}

void QVMPESampler::registerSequence (int mode, int length, int position)
{
    if (! juce::isPositiveAndBelow (mode, 4))
        return;

    if (length >= 1)
    {
        const auto row = juce::jmin (length, maxSequenceLength);
        auto& cell = sequenceCounters[row][mode];
        cell.length = juce::jmax (cell.length, row);
    }
    else
    {
        auto& cell = sequenceCounters[0][mode];
        cell.length = juce::jmax (cell.length, juce::jmax (1, position));
    }
}

void QVMPESampler::registerSequence (int trigger, int mode, int length, int position)
{
    if (! juce::isPositiveAndBelow (trigger, 7) || ! juce::isPositiveAndBelow (mode, 4))
        return;

    const auto cell = sequenceCell (trigger, mode);

    if (length >= 1)
    {
        const auto row = juce::jmin (length, maxSequenceLength);
        sequenceCounters[row][cell].length = juce::jmax (sequenceCounters[row][cell].length, row);
    }
    else
    {
        sequenceCounters[0][cell].length = juce::jmax (sequenceCounters[0][cell].length, juce::jmax (1, position));
    }
}

//==============================================================================
bool QVMPESampler::isSequencePositionDue (int mode, int length, int position, int trigger) const noexcept
{
    // Unknown modes play like "always".
    if (! juce::isPositiveAndBelow (mode, 4) || mode == sequenceAlways)
        return true;

    if (! juce::isPositiveAndBelow (trigger, 7))
        return false;

    const auto row = juce::jlimit (0, maxSequenceLength, length);
    return sequenceCounters[row][sequenceCell (trigger, mode)].position == position;
}

bool QVMPESampler::shouldSoundPlay (QVSamplerSound& sound, int channel, int note, int trigger,
                                    const bool (&heldNotes)[128], float velocity) const noexcept
{
    if (! sound.enabled || sound.trigger != trigger)
        return false;

    if (! juce::isPositiveAndBelow (note, 128) || ! sound.appliesToNote (note))
        return false;

    if (! sound.appliesToChannel (channel))
        return false;

    for (int c = 0; c < QVSamplerSound::numControllers; ++c)
    {
        const auto& range = sound.ccRanges[c];

        if (ccValues[c] < range.low || ccValues[c] >= range.high)
            return false;
    }

    if (velocity < sound.loVel || velocity >= sound.hiVel + 1.0f / 127.0f)
        return false;

    auto listsPreviousNotes = false, previousNoteHeld = false;

    for (int n = 0; n < 128; ++n)
    {
        if (sound.previousNoteTable[n] != 0)
        {
            listsPreviousNotes = true;
            previousNoteHeld = previousNoteHeld || heldNotes[n];
        }
    }

    if (listsPreviousNotes && ! previousNoteHeld)
        return false;

    if (sound.legatoInterval != -99)
    {
        auto found = false;

        for (int n = 0; n < 128 && ! found; ++n)
            found = heldNotes[n] && note - n == sound.legatoInterval;

        if (! found)
            return false;
    }

    const auto tagSnapshot = tagSettings.read();
    const auto numTags = juce::jmin (sound.tags.count, QVSamplerSound::TagList::capacity);

    for (int i = 0; i < numTags; ++i)
    {
        const auto tag = sound.tags.indices[i];

        if (juce::isPositiveAndBelow (tag, (int) tagSnapshot->size()) && ! (*tagSnapshot)[(size_t) tag].enabled)
            return false;
    }

    return isSequencePositionDue (sound.seqMode, sound.seqLength, sound.seqPosition, trigger);
}

bool QVMPESampler::shouldSoundTriggerOnController (QVSamplerSound& sound, int channel, int controller, int value) const noexcept
{
    if (! sound.appliesToChannel (channel)
        || ! juce::isPositiveAndBelow (controller, QVSamplerSound::numControllers))
        return false;

    const auto& range = sound.ccTriggerRanges[controller];

    if (range.low < 0 || value < range.low || value >= range.high)
        return false;

    return isSequencePositionDue (sound.seqMode, sound.seqLength, sound.seqPosition, QVSamplerSound::ccTrigger);
}

void QVMPESampler::advanceSequenceCounters (int trigger) noexcept
{
    if (! juce::isPositiveAndBelow (trigger, 7))
        return;

    auto& random = QVVelocityPreprocessor::threadRandom();

    for (auto& row : sequenceCounters)
    {
        for (int mode = sequenceRoundRobin; mode <= sequenceRandom; ++mode)
        {
            auto& cell = row[sequenceCell (trigger, mode)];

            if (cell.length <= 0)
                continue;

            if (cell.length == 1)
            {
                cell.position = 1;
            }
            else if (mode == sequenceRoundRobin)
            {
                cell.position = cell.position + 1 > cell.length ? 1 : cell.position + 1;
            }
            else if (mode == sequenceTrueRandom)
            {
                cell.position = random.nextInt (cell.length) + 1;
            }
            else
            {
                auto draw = cell.position;

                while (draw == cell.position)
                    draw = random.nextInt (cell.length) + 1;

                cell.position = draw;
            }
        }
    }
}

//==============================================================================
void QVMPESampler::publishTagSettings()
{
    auto settings = std::make_shared<TagSettings>();
    settings->reserve ((size_t) instrumentModel.tags.size());

    for (const auto* tag : instrumentModel.tags)
        settings->push_back ({ tag->enabled, tag->polyphony });

    tagSettings.publish (std::move (settings));
    tagSettingsDirty = false;
}

void QVMPESampler::tagsMayHaveChanged()
{
    tagSettingsDirty = true;
    triggerAsyncUpdate();
}

void QVMPESampler::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (tree.hasType (QVIdentifiers::tag))
        tagsMayHaveChanged();
}

void QVMPESampler::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent.hasType (QVIdentifiers::tags) || child.hasType (QVIdentifiers::tags) || parent == processor.getPresetTree())
        tagsMayHaveChanged();
}

void QVMPESampler::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent.hasType (QVIdentifiers::tags) || child.hasType (QVIdentifiers::tags) || parent == processor.getPresetTree())
        tagsMayHaveChanged();
}

void QVMPESampler::valueTreeRedirected (juce::ValueTree&)
{
    tagsMayHaveChanged();
}

//==============================================================================
void QVMPESampler::prepare (double newSampleRate, int newBlockSize)
{
    blockSize = juce::jmax (1, newBlockSize);

    for (int i = 0;; ++i)
    {
        const juce::ScopedLock poolLock (wavePlayerPoolLock);

        if (i >= wavePlayers.size())
            break;

        auto* player = wavePlayers.getObjectPointerUnchecked (i);

        if (newSampleRate > 0.0)
        {
            player->sampleRate = newSampleRate;
            player->envelope.setSampleRate (newSampleRate);
        }

        player->effectChain.prepare (blockSize, 2, false, newSampleRate);
        player->prepareBuffers (blockSize);
    }

    for (int i = 0;; ++i)
    {
        const juce::ScopedLock poolLock (oscillatorPlayerPoolLock);

        if (i >= oscillatorPlayers.size())
            break;

        auto* player = oscillatorPlayers.getObjectPointerUnchecked (i);
        player->sampleRate = newSampleRate;
        player->envelope.setSampleRate (newSampleRate);
        player->effectChain.prepare (blockSize, 2, false, newSampleRate);
        player->prepareBuffers (blockSize);
    }

    {
        const juce::ScopedLock sl (controllerVoiceLock);

        for (auto* voice : controllerVoices)
            voice->setCurrentSampleRate (newSampleRate);

        continuousVoice->setCurrentSampleRate (newSampleRate);
    }

    if (sampleEngineAutoMode)
        applyAutoModeSettings();

    for (auto* bus : buses)
    {
        bus->effectChain.prepare (blockSize, 2, false, newSampleRate);
        bus->buffer.setSize (2, blockSize, false, true, false);
    }

    outputSampleRate = newSampleRate;

    // The modulators follow whole-number rate changes only.
    if (newSampleRate > 0.0 && (int) newSampleRate != globalModulators->getSampleRate())
        globalModulators->setSampleRate (newSampleRate);

    QVModulationData::prepareShared (modulationData, QVModulationData::getNumFramesForBlockSize (blockSize),
                                     globalModulators->getTotalNumBindings());
}

void QVMPESampler::renderBlockToBuses (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi)
{
    const auto numSamples = output.getNumSamples();

    for (auto* bus : buses)
    {
        if (bus->buffer.getNumSamples() != numSamples)
            bus->buffer.setSize (2, numSamples, false, false, true);

        if (! bus->buffer.hasBeenCleared())
            bus->buffer.clear();
    }

    if (modulationData != nullptr)
        modulationData->resetForBlock();

    // The global modulators read the controllers as they stand at the block's start and
    // write their frames for the whole block before any voice or bus chain reads them.
    for (int channel = 0; channel < QVModulatorSet::numChannels; ++channel)
        for (int controller = 0; controller < QVModulatorSet::numControllers; ++controller)
            globalModulators->controllerValues[channel][controller] = (float) channelCcValues[channel][controller] / 127.0f;

    globalModulators->renderBlock (modulationData, numSamples);

    renderNextBlock (output, midi, 0, numSamples);

    if (! disableGlobalEffects)
    {
        for (int i = 1; i < buses.size(); ++i)
            buses.getUnchecked (i)->effectChain.process (buses.getUnchecked (i)->buffer, effectMidi, modulationData);

        routeAuxBuses (numSamples);
        buses.getUnchecked (0)->effectChain.process (buses.getUnchecked (0)->buffer, effectMidi, modulationData);
    }
    else
    {
        routeAuxBuses (numSamples);
    }

    // The main bus onto the main output.
    const auto& mainBus = buses.getUnchecked (0)->buffer;

    if (output.getNumChannels() > 0)
        output.addFrom (0, 0, mainBus, 0, 0, numSamples);

    if (output.getNumChannels() > 1)
        output.addFrom (1, 0, mainBus, 1, 0, numSamples);

    routeBusesToAuxOutputs (output, numSamples);

    applyOutputGain (output, numSamples);
    renderPreview (output, numSamples);
    renderDemoTrack (output, numSamples);
}

void QVMPESampler::routeAuxBuses (int numSamples)
{
    const auto& busSettings = instrumentModel.busSettings;
    const auto numRouted = juce::jmin (busSettings.size(), numBuses - 1);
    auto& mainBus = buses.getUnchecked (0)->buffer;

    for (int i = 0; i < numRouted; ++i)
    {
        const auto* setting = busSettings.getUnchecked (i);
        const auto& source = buses.getUnchecked (i + 1)->buffer;

        for (int out = 0; out < QVAudioBusSetting::numOutputs; ++out)
        {
            if (setting->outputTarget[out] != mainOutput)
                continue;

            const auto gain = setting->busVolume * setting->outputVolume[out];

            if (gain > 0.0f)
            {
                mainBus.addFrom (0, 0, source, 0, 0, numSamples, gain);
                mainBus.addFrom (1, 0, source, 1, 0, numSamples, gain);
            }
        }
    }
}

void QVMPESampler::routeBusesToAuxOutputs (juce::AudioBuffer<float>& output, int numSamples)
{
    const auto& busSettings = instrumentModel.busSettings;
    const auto numRouted = juce::jmin (busSettings.size(), numBuses - 1);

    for (int k = 0; k < numRouted; ++k)
    {
        const auto* setting = busSettings.getUnchecked (k);
        const auto& source = buses.getUnchecked (k + 1)->buffer;

        for (int out = 0; out < QVAudioBusSetting::numOutputs; ++out)
        {
            const auto target = setting->outputTarget[out];

            if (target < firstAuxOutput || target >= firstBus)
                continue;

            const auto gain = setting->outputVolume[out] * setting->busVolume;
            const auto channel = 2 * (target - 1);

            if (gain > 0.0f && output.getNumChannels() >= channel + 2)
            {
                output.addFrom (channel, 0, source, 0, 0, numSamples, gain);
                output.addFrom (channel + 1, 0, source, 1, 0, numSamples, gain);
            }
        }
    }
}

void QVMPESampler::addToDestination (const juce::AudioBuffer<float>& source, int targetCode, float gain,
                                     juce::AudioBuffer<float>& output, juce::OwnedArray<Bus>& buses,
                                     int startSample, int numSamples)
{
    if (source.getNumChannels() < 2 || source.getNumSamples() < numSamples || numSamples <= 0)
        return;

    juce::AudioBuffer<float>* destination = nullptr;
    int firstChannel = 0;

    if (targetCode == mainOutput)
    {
        if (! buses.isEmpty())
            destination = &buses.getUnchecked (0)->buffer;
    }
    else if (targetCode >= firstBus && targetCode < firstBus + 16)
    {
        if (auto* bus = buses[targetCode - firstBus + 1])
            destination = &bus->buffer;
    }
    else if (targetCode >= firstAuxOutput && targetCode < firstBus)
    {
        destination = &output;
        firstChannel = 2 * (targetCode - 1);
    }

    if (destination == nullptr
        || destination->getNumChannels() < firstChannel + 2
        || destination->getNumSamples() < startSample + numSamples)
        return;

    destination->addFrom (firstChannel, startSample, source, 0, 0, numSamples, gain);
    destination->addFrom (firstChannel + 1, startSample, source, 1, 0, numSamples, gain);
}

void QVMPESampler::applyOutputGain (juce::AudioBuffer<float>& output, int numSamples)
{
    const auto baseGain = instrumentModel.globalVolume.load() * processor.getUserVolume();

    const auto* data = modulationData.get();
    auto modulated = false;

    if (data != nullptr && data->getFramesUsed() > 0)
        for (const auto& target : data->getTargets())
            if (target.level == instrumentLevel && target.type == ampType && target.parameter == ampVolumeParameter)
                modulated = true;

    if (! modulated && outputGain.getCurrentValue() == baseGain)
    {
        outputGain.setCurrentAndTargetValue (baseGain);
        output.applyGain (baseGain);
        return;
    }

    const auto numChannels = output.getNumChannels();
    const auto isClear = output.hasBeenCleared();
    float gains[QVModulationData::samplesPerFrame];

    for (int frameStart = 0, frame = 0; frameStart < numSamples; frameStart += QVModulationData::samplesPerFrame, ++frame)
    {
        auto frameGain = baseGain;

        if (modulated && frame < data->getFramesUsed())
            if (const auto* f = data->getFrame (frame))
                frameGain = f->combine (baseGain, instrumentLevel, ampType, ampVolumeParameter, -1, -1, nullptr, 0);

        outputGain.setTargetValue (frameGain);

        const auto length = juce::jmin (QVModulationData::samplesPerFrame, numSamples - frameStart);

        for (int i = 0; i < length; ++i)
            gains[i] = outputGain.getNextValue();

        if (isClear)
            continue;

        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::multiply (output.getWritePointer (channel, frameStart), gains, length);
    }
}

void QVMPESampler::renderPreview (juce::AudioBuffer<float>& output, int numSamples)
{
    if (! previewPlaying)
        return;

    // A new buffer starts from its beginning.
    if (! previewBuffer.isCurrent (playingPreview))
    {
        playingPreview = previewBuffer.pin();
        previewPosition = 0.0;
    }

    const auto* preview = playingPreview.get();

    if (preview == nullptr || preview->audio.getNumSamples() == 0 || preview->audio.getNumChannels() == 0
        || outputSampleRate <= 0.0)
        return;

    const auto length = preview->audio.getNumSamples();
    const auto* samples = preview->audio.getReadPointer (0);
    const auto step = preview->sampleRate / outputSampleRate;
    const auto numChannels = juce::jmin (2, output.getNumChannels());

    for (int i = 0; i < numSamples; ++i)
    {
        const auto index = juce::jlimit (0, length - 1, (int) previewPosition);
        const auto fraction = (float) (previewPosition - index);
        const auto next = index + 1 < length ? samples[index + 1] : samples[0];
        const auto value = (samples[index] + fraction * (next - samples[index])) * 0.7f;

        for (int channel = 0; channel < numChannels; ++channel)
            output.getWritePointer (channel)[i] += value;

        previewPosition += step;

        if (previewPosition >= length)
        {
            if (preview->loop)
            {
                previewPosition -= length;
            }
            else
            {
                previewPlaying = false;
                break;
            }
        }
    }
}

void QVMPESampler::renderDemoTrack (juce::AudioBuffer<float>& output, int numSamples)
{
    if (! demoTrackPlaying)
        return;

    output.applyGain (0.2f);

    const auto isNew = ! demoTrack.isCurrent (playingDemoTrack);

    if (isNew)
        playingDemoTrack = demoTrack.pin();

    const auto* track = playingDemoTrack.get();

    if (track == nullptr || track->audio.getNumSamples() == 0 || track->audio.getNumChannels() == 0
        || outputSampleRate <= 0.0 || track->sampleRate <= 0.0)
        return;

    const auto length = track->audio.getNumSamples();

    if (isNew)
    {
        demoTrackPosition = 0.0;
        demoTrackLengthSeconds = length / track->sampleRate;
    }

    if (demoTrackSeekRequested.exchange (false))
        demoTrackPosition = juce::jlimit (0.0, (double) (length - 1), demoTrackSeekRequest.load() * track->sampleRate);

    const auto* left = track->audio.getReadPointer (0);
    const auto* right = track->audio.getReadPointer (track->audio.getNumChannels() > 1 ? 1 : 0);
    const auto step = track->sampleRate / outputSampleRate;
    const auto numChannels = juce::jmin (2, output.getNumChannels());

    const auto interpolate = [length] (const float* samples, int index, float fraction)
    {
        const auto next = samples[juce::jmin (index + 1, length - 1)];
        return samples[index] + fraction * (next - samples[index]);
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto index = juce::jlimit (0, length - 1, (int) demoTrackPosition);
        const auto fraction = (float) (demoTrackPosition - index);

        if (numChannels > 0)
            output.getWritePointer (0)[i] += interpolate (left, index, fraction);

        if (numChannels > 1)
            output.getWritePointer (1)[i] += interpolate (right, index, fraction);

        demoTrackPosition += step;

        if (demoTrackPosition >= length - 1)
        {
            demoTrackPlaying = false;
            break;
        }
    }

    demoTrackPositionSeconds = demoTrackPosition / track->sampleRate;
}

void QVMPESampler::setPreviewBuffer (std::shared_ptr<PreviewBuffer> buffer)
{
    previewBuffer.publish (std::move (buffer));
}

void QVMPESampler::setDemoTrack (std::shared_ptr<PreviewBuffer> buffer)
{
    demoTrack.publish (std::move (buffer));
}

void QVMPESampler::seekDemoTrack (double seconds)
{
    demoTrackSeekRequest = seconds;
    demoTrackSeekRequested = true;
}

//==============================================================================
void QVMPESampler::renderNextSubBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    const juce::ScopedLock sl (voicesLock);

    for (auto* voice : voices)
        if (voice->isActive())
            static_cast<QVMPESamplerVoice*> (voice)->renderToBuses (output, startSample, numSamples, modulationData);

    const juce::ScopedLock cl (controllerVoiceLock);

    for (auto* voice : controllerVoices)
        if (voice->isActive())
            voice->renderToBuses (output, startSample, numSamples, modulationData);

    if (continuousVoice != nullptr && continuousVoice->isActive())
        continuousVoice->renderToBuses (output, startSample, numSamples, modulationData);
}

void QVMPESampler::turnOffAllVoices (bool allowTailOff)
{
    {
        const juce::ScopedLock cl (controllerVoiceLock);

        for (auto* voice : controllerVoices)
            voice->turnOff (false);

        // JUCE turns the voices off while the sampler is still being built.
        if (continuousVoice != nullptr)
            continuousVoice->stopAllSounds();
    }

    {
        const juce::ScopedLock sl (voicesLock);

        for (auto* voice : voices)
            static_cast<QVMPESamplerVoice*> (voice)->turnOff (allowTailOff);
    }

    instrument.releaseAllNotes();
    updateVoiceCounts();
}

void QVMPESampler::handleController (int channel, int controller, int value)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        listeners.call ([=] (Listener& l) { l.midiControllerLearned (channel, controller, value); });
    }
    else
    {
        // The audio thread only queues the message; the message thread tells the listeners.
        // A full queue drops the message rather than wait.
        const auto scope = learnedFifo.write (1);

        if (scope.blockSize1 > 0)
            learnedControllers[(size_t) scope.startIndex1] = { channel, controller, value };
        else if (scope.blockSize2 > 0)
            learnedControllers[(size_t) scope.startIndex2] = { channel, controller, value };
    }

    if (! juce::isPositiveAndBelow (controller, 128) || ! juce::isPositiveAndBelow (channel - 1, 16))
        return;

    if (value == ccValues[controller])
        return;

    ccValues[controller] = value;
    channelCcValues[channel - 1][controller] = value;
}

void QVMPESampler::handleAsyncUpdate()
{
    if (tagSettingsDirty)
        publishTagSettings();
}

void QVMPESampler::timerCallback()
{
    tagSettings.reclaim();
    previewBuffer.reclaim();
    demoTrack.reclaim();

    for (;;)
    {
        LearnedController message;

        {
            const auto scope = learnedFifo.read (1);

            if (scope.blockSize1 > 0)
                message = learnedControllers[(size_t) scope.startIndex1];
            else if (scope.blockSize2 > 0)
                message = learnedControllers[(size_t) scope.startIndex2];
            else
                break;
        }

        listeners.call ([&message] (Listener& l) { l.midiControllerLearned (message.channel, message.controller, message.value); });
    }
}

void QVMPESampler::updateVoiceCounts()
{
    int active = 0;

    for (auto* voice : voices)
        if (voice->isActive())
            ++active;

    int activeControllerVoices = 0;

    for (auto* voice : controllerVoices)
        if (voice->isActive())
            ++activeControllerVoices;

    int wavePlayersInUse = 0;

    for (auto* player : wavePlayers)
        if (player->isPlaying())
            ++wavePlayersInUse;

    int oscillatorPlayersInUse = 0;

    for (auto* player : oscillatorPlayers)
        if (player->isPlaying())
            ++oscillatorPlayersInUse;

    statistics.activeVoices = active;
    statistics.activeControllerVoices = activeControllerVoices;
    statistics.continuousVoiceActive = continuousVoice != nullptr && continuousVoice->isActive();
    statistics.wavePlayersInUse = wavePlayersInUse;
    statistics.oscillatorPlayersInUse = oscillatorPlayersInUse;
}

//==============================================================================
void QVMPESampler::rebuildEffectsAndModulators()
{
    buses.getUnchecked (0)->effectChain.updateFromSettings (instrumentModel.effectSettings);

    const auto& busSettings = instrumentModel.busSettings;

    for (int i = 1; i < buses.size(); ++i)
    {
        if (i - 1 < busSettings.size())
            buses.getUnchecked (i)->effectChain.updateFromSettings (busSettings.getUnchecked (i - 1)->effects);
        else
            buses.getUnchecked (i)->effectChain.updateFromSettings ({});
    }

    // The loader suspends processing around a load, but the arpeggiator and the note pass
    // reach the set in every block: the set and the data change only while no block runs.
    const juce::ScopedLock callbackLock (processor.getCallbackLock());

    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    globalModulators->createFromValueTree (instrumentModel.modulatorsTree, QVModulatorSet::globalScope, rate);

    QVModulationData::prepareShared (modulationData, QVModulationData::getNumFramesForBlockSize (blockSize),
                                     globalModulators->getTotalNumBindings());
}

void QVMPESampler::removeGlobalModulators()
{
    const juce::ScopedLock callbackLock (processor.getCallbackLock());
    globalModulators->removeAllModulators();
}
