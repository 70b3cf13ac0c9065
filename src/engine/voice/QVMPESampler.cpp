#include "engine/voice/QVMPESampler.h"

#include "engine/effects/QVConvolutionTailThreads.h"
#include "engine/modulation/QVModulationData.h"
#include "engine/voice/QVMPECurveSettings.h"
#include "engine/voice/QVSamplerOwner.h"
#include "engine/voice/QVVelocityPreprocessor.h"
#include "engine/modulation/QVModulationModel.h"
#include "shared/QVIdentifiers.h"

#include <cmath>
#include <limits>
#include <span>

namespace
{
    // The binding codes of the instrument's output volume: level instrument, type amp,
    // parameter AMP_VOLUME.
    constexpr int instrumentLevel = 3;
    constexpr int ampType = 1;
    constexpr int ampVolumeParameter = 4;

    // The message thread, read from JUCE once when a sampler is made: asking JUCE on every
    // controller takes a mutex the message thread holds whenever it asks too, which the audio
    // thread must never wait for. Not the thread the sampler is made on: a host or a test may
    // build the processor on the thread that then plays it.
    std::atomic<juce::Thread::ThreadID> messageThreadId { nullptr };

    bool isMessageThread() noexcept
    {
        return juce::Thread::getCurrentThreadId() == messageThreadId.load (std::memory_order_relaxed);
    }

    // The size both streaming buffers take in the automatic mode.
    constexpr int autoModeBufferSize = juce::jmax (16384, 32 * 32);
}

QVMPESampler::QVMPESampler (QVSamplerOwner& processorToUse, QVModulationModel& instrumentToUse, QVLevelStatistics& statisticsToUse,
                            QVTuningManager& tuningManagerToUse, QVTempoManager& tempoManagerToUse,
                            const QVStreamingThread::PriorityRefused& streamingPriorityRefused)
    : juce::MPESynthesiser (noteTracker),
      processor (processorToUse),
      instrumentModel (instrumentToUse),
      statistics (statisticsToUse),
      tuningManager (tuningManagerToUse),
      tempoManager (tempoManagerToUse),
      streamingThread (std::make_shared<QVStreamingThread> (true, std::chrono::microseconds {}, streamingPriorityRefused)),
      globalModulators (std::make_shared<QVModulatorSet> (instrumentToUse, this))
{
    noteTracker.setListener (this);

    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
        messageThreadId.store (messageManager->getCurrentMessageThread(), std::memory_order_relaxed);
    globalModulators->setLastReceivedControllerValues (channelCcValues);

    for (int id = 1; id <= maxVoices + sparePlayersFor (maxVoices); ++id)
        wavePlayers.add (new QVWavePlayer (*this, tuningManager, tempoManager, streamingThread, id));

    setCurrentPlaybackSampleRate (44100.0);

    for (int id = 1; id <= maxOscillatorVoices + sparePlayersFor (maxOscillatorVoices); ++id)
        oscillatorPlayers.add (new QVOscillatorPlayer (*this, tuningManager, tempoManager, id));

    numberChainSlots();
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

    for (int length = 0; length <= maxSequenceLength; ++length)
        for (auto& cell : sequenceCounters[length])
            cell = { length, 0 };

    for (int i = 0; i < numBuses; ++i)
        buses.add (new Bus());

    outputGain.reset (64);
    outputGain.setCurrentAndTargetValue (1.0f);
    effectMidi.ensureSize (256);

    publishSnapshot (std::make_shared<QVInstrumentSnapshot>());
    drainPace.start (*this);
}

QVMPESampler::~QVMPESampler()
{
    drainPace.stop (*this);
    listenedModulators.removeListener (this);
    playingPreview.release();
    playingDemoTrack.release();

    buses.clear();
    masterReference.clear();

    // The voices let go of their players first, so that the pools hold the last references.
    if (continuousVoice != nullptr)
        continuousVoice->stopAllPlayers (false);

    for (auto* voice : controllerVoices)
        voice->stopAllPlayers (false);

    continuousVoice.reset();
    controllerVoices.clear();
    streamingThread.reset();

    globalModulators.reset();

    {
        const juce::ScopedLock sl (voicesLock);

        for (auto* voice : voices)
            static_cast<QVMPESamplerVoice*> (voice)->stopAllPlayers (false);
    }

    oscillatorPlayers.clear();
    wavePlayers.clear();
    currentPlayState.release();
}

void QVMPESampler::numberChainSlots() noexcept
{
    for (int i = 0; i < wavePlayers.size(); ++i)
        wavePlayers.getUnchecked (i)->chainSlot = i;

    for (int i = 0; i < oscillatorPlayers.size(); ++i)
        oscillatorPlayers.getUnchecked (i)->chainSlot = wavePlayers.size() + i;
}

//==============================================================================
void QVMPESampler::setMaxVoices (int count)
{
    if (count == maxVoices)
        return;

    // The new players are made before the audio thread is held up; the pool then changes
    // under voicesLock with every voice off, and the players that left are freed here.
    juce::ReferenceCountedArray<QVWavePlayer> resized;
    const auto size = count + sparePlayersFor (count);

    for (int i = 0; i < juce::jmin (size, wavePlayers.size()); ++i)
        resized.add (wavePlayers[i]);

    const auto kept = resized.size();
    const int preparedSize = blockSize;

    while (resized.size() < size)
    {
        auto* player = resized.add (new QVWavePlayer (*this, tuningManager, tempoManager, streamingThread, resized.size() + 1));
        player->prepareBuffers (preparedSize);
        player->initPreloadBuffer (sampleEngineMode.load() == diskStreamingMode ? diskStreamingReadBufferSize.load() : 0);
    }

    {
        // No block runs meanwhile, so no note starts between the voices going off and the
        // pool changing. The exclusion comes first: turning voices off takes the note
        // record's lock, which must never be taken inside voicesLock.
        const juce::ScopedLock exclusion (renderExclusion);

        // The rate and block size are the preparing thread's, which writes them under the
        // exclusion too.
        for (int i = kept; i < resized.size(); ++i)
        {
            auto* player = resized.getObjectPointerUnchecked (i);
            player->sampleRate = getSampleRate();
            player->envelope.setSampleRate (getSampleRate());

            if (blockSize != preparedSize)
                player->prepareBuffers (blockSize);
        }

        turnOffAllVoices (false);
        const juce::ScopedLock sl (voicesLock);
        releaseStoppedPlayers();
        wavePlayers.swapWith (resized);
        maxVoices = count;
        reserveVoicePlayerLists();
        numberChainSlots();
    }

    // Only the old pool is let go here. Its players that stay in the new pool are the audio
    // thread's again from now on (a note may start on one at once): nothing here touches
    // them. Those that left were stopped above, no voice holds them, and they go with their
    // last reference.
    resized.clear();
    publishPlayState();
}

void QVMPESampler::setMaxOscillatorVoices (int count)
{
    if (count == maxOscillatorVoices)
        return;

    juce::ReferenceCountedArray<QVOscillatorPlayer> resized;
    const auto size = count + sparePlayersFor (count);

    for (int i = 0; i < juce::jmin (size, oscillatorPlayers.size()); ++i)
        resized.add (oscillatorPlayers[i]);

    const auto kept = resized.size();
    const int preparedSize = blockSize;

    while (resized.size() < size)
    {
        auto* player = resized.add (new QVOscillatorPlayer (*this, tuningManager, tempoManager, resized.size() + 1));
        player->prepareBuffers (preparedSize);
    }

    {
        const juce::ScopedLock exclusion (renderExclusion);

        for (int i = kept; i < resized.size(); ++i)
        {
            auto* player = resized.getObjectPointerUnchecked (i);
            player->sampleRate = getSampleRate();
            player->envelope.setSampleRate (getSampleRate());

            if (blockSize != preparedSize)
                player->prepareBuffers (blockSize);
        }

        turnOffAllVoices (false);
        const juce::ScopedLock sl (voicesLock);
        releaseStoppedPlayers();
        oscillatorPlayers.swapWith (resized);
        maxOscillatorVoices = count;
        reserveVoicePlayerLists();
        numberChainSlots();
    }

    // As for the wave players: the players kept are the audio thread's again.
    resized.clear();
    publishPlayState();
}

void QVMPESampler::releaseStoppedPlayers()
{
    // Every voice was turned off without a tail: their lists still name the stopped players
    // until their next render, which would drop a player that left the pool (and free it)
    // on the audio thread. A voice's pitch-bend walk drops the free players from its lists
    // (every player is free here) and changes nothing else: the voice keeps its hold on the
    // state its modulators belong to until it lets go of both together.
    const juce::ScopedLock cl (controllerVoiceLock);

    for (auto* voice : voices)
        voice->notePitchbendChanged();

    for (auto* voice : controllerVoices)
        voice->notePitchbendChanged();

    if (continuousVoice != nullptr)
        continuousVoice->notePitchbendChanged();
}

void QVMPESampler::reserveVoicePlayerLists()
{
    const juce::ScopedLock cl (controllerVoiceLock);

    for (auto* voice : voices)
        static_cast<QVMPESamplerVoice*> (voice)->reservePlayerLists (wavePlayers.size(), oscillatorPlayers.size());

    for (auto* voice : controllerVoices)
        voice->reservePlayerLists (wavePlayers.size(), oscillatorPlayers.size());

    if (continuousVoice != nullptr)
        continuousVoice->reservePlayerLists (wavePlayers.size(), oscillatorPlayers.size());
}

void QVMPESampler::setDisableEffectsWhenNotInUse (bool shouldDisable)
{
    if (disableEffectsWhenNotInUse.exchange (shouldDisable) != shouldDisable)
        publishPlayState();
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
void QVMPESampler::initPreloadBuffers()
{
    // Streaming players need their two refill buffers; in memory mode they hold none.
    const auto wantedSize = sampleEngineMode.load() == diskStreamingMode ? diskStreamingReadBufferSize.load() : 0;

    for (auto* player : wavePlayers)
        player->initPreloadBuffer (wantedSize);

    setStreamingLead();
}

void QVMPESampler::setStreamingLead() noexcept
{
    // A loader asks for its first refill when it starts to play the zone's preload, and for
    // the next ones with three quarters of its ring (two read buffers) still ahead: the
    // shorter of the two is how long the streaming thread may take to look.
    const auto preload = diskStreamingPreloadBufferSize.load();
    const auto ringLead = (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(),
                                            (juce::int64) diskStreamingReadBufferSize.load() * 3 / 2);
    streamingThread->setLead (preload > 0 ? juce::jmin (preload, ringLead) : ringLead, getSampleRate());
}

void QVMPESampler::publishSnapshot (std::shared_ptr<const QVInstrumentSnapshot> snapshot)
{
    latestSnapshot = snapshot != nullptr ? std::move (snapshot) : std::make_shared<QVInstrumentSnapshot>();
    publishPlayState();
}

void QVMPESampler::publishPlayState()
{
    if (latestSnapshot == nullptr)
        return;

    QVEffectChainBank::Shape shape;
    shape.layouts = latestSnapshot->effectLayouts;

    for (int bus = 0; bus < numBuses; ++bus)
        shape.busSettings[(size_t) bus] = latestSnapshot->buses[(size_t) bus].effects;

    shape.numPlayers = getNumPlayerSlots();
    shape.sampleRate = preparedSampleRate;
    shape.blockSize = blockSize;
    shape.disableWhenNotInUse = disableEffectsWhenNotInUse.load();

    if (const auto modulators = instrumentModel.getModulatorsElement(); listenedModulators != modulators)
    {
        listenedModulators.removeListener (this);
        listenedModulators = modulators;
        listenedModulators.addListener (this);
        ++modulatorsGeneration;
    }

    QVVoiceModulationBank::Shape modulationShape;
    modulationShape.numSlots = numVoiceModulationSlots;
    modulationShape.sampleRate = (int) preparedSampleRate;
    // A block that starts inside a frame reaches into one frame more.
    modulationShape.numFrames = QVModulationData::getNumFramesForBlockSize (blockSize + QVModulationData::samplesPerFrame - 1);
    modulationShape.globalOutputs = globalModulators->getTotalNumBindings();
    modulationShape.modulatorsGeneration = modulatorsGeneration;
    playStateWanted = false;

    // The snapshot's impulse responses are made ready for this rate and block size before
    // any chain can play them.
    convolutionResponses.prepare (*latestSnapshot, preparedSampleRate, blockSize, shape.numPlayers);

    auto state = std::make_shared<QVPlayState>();
    state->snapshot = latestSnapshot;

    // The chains of the last state are kept while they fit, and what still fits of them
    // otherwise, so that effect tails go on.
    if (const auto previous = playStates.getLatest(); previous != nullptr && previous->chains->getShape() == shape)
        state->chains = previous->chains;
    else
        state->chains = std::make_shared<QVEffectChainBank> (tempoManager, std::move (shape),
                                                             previous != nullptr ? previous->chains.get() : nullptr);

    // The global set and its data while they fit, so that the modulators keep running.
    if (const auto previous = playStates.getLatest(); previous != nullptr && previous->globalModulation != nullptr
                                                       && previous->globalModulation->set == globalModulators
                                                       && previous->globalModulation->data->getNumFrames() == modulationShape.numFrames
                                                       && previous->globalModulation->data->getOutputsPerFrame() == modulationShape.globalOutputs)
        state->globalModulation = previous->globalModulation;
    else
        state->globalModulation = std::make_shared<QVGlobalModulation> (QVGlobalModulation {
            globalModulators, std::make_shared<QVModulationData> (modulationShape.numFrames, modulationShape.globalOutputs) });

    // The voices' modulators too, so that they keep running across publications.
    if (const auto previous = playStates.getLatest(); previous != nullptr && previous->voiceModulation != nullptr
                                                       && previous->voiceModulation->getShape() == modulationShape)
        state->voiceModulation = previous->voiceModulation;
    else
        state->voiceModulation = std::make_shared<QVVoiceModulationBank> (instrumentModel, *this, instrumentModel.getModulatorsElement(),
                                                                          modulationShape);

    playStates.publish (std::move (state));
}

void QVMPESampler::publishPendingPlayState()
{
    if (playStateWanted)
        publishPlayState();
}

const QVPublished<const QVPlayState>::Pin& QVMPESampler::getPlayState() noexcept
{
    // Inside a block the state stays the one the block started with: a reference taken to
    // it (or to what it holds) stays valid until the block ends.
    if (! blockInProgress && ! playStates.isCurrent (currentPlayState))
    {
        currentPlayState = playStates.pin();

        if (currentPlayState)
            adoptPlayState (*currentPlayState);
    }

    return currentPlayState;
}

void QVMPESampler::adoptPlayState (const QVPlayState& state) noexcept
{
    const auto& snapshot = *state.snapshot;

    // An emptied sound list starts every cycle again.
    if (snapshot.soundListGeneration != sequenceGeneration)
    {
        sequenceGeneration = snapshot.soundListGeneration;

        for (int length = 0; length <= maxSequenceLength; ++length)
            for (auto& cell : sequenceCounters[length])
                cell = { length, 0 };
    }

    for (int length = 0; length <= maxSequenceLength; ++length)
        for (int cell = 0; cell < numSequenceCells; ++cell)
            sequenceCounters[length][cell].length = juce::jmax (sequenceCounters[length][cell].length,
                                                                snapshot.sequenceLengths[(size_t) length][(size_t) cell]);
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

bool QVMPESampler::shouldSoundPlay (const QVZoneSnapshot& zone, const QVInstrumentSnapshot& snapshot, int channel,
                                    int note, int trigger, const bool (&heldNotes)[128], float velocity) const noexcept
{
    if (! zone.enabled || zone.trigger != trigger)
        return false;

    if (! zone.appliesToNote (note) || ! juce::isPositiveAndBelow (channel, 17))
        return false;

    for (const auto& range : zone.controllerRanges)
        if (ccValues[range.controller] < range.low || ccValues[range.controller] >= range.high)
            return false;

    if (velocity < zone.loVel || velocity >= zone.hiVel + 1.0f / 127.0f)
        return false;

    if (zone.hasPreviousNotes)
    {
        auto previousNoteHeld = false;

        for (int n = 0; n < 128 && ! previousNoteHeld; ++n)
            previousNoteHeld = zone.previousNotes[(size_t) n] && heldNotes[n];

        if (! previousNoteHeld)
            return false;
    }

    if (zone.legatoInterval != -99)
    {
        const auto held = note - zone.legatoInterval;

        if (! juce::isPositiveAndBelow (held, 128) || ! heldNotes[held])
            return false;
    }

    for (const auto tag : zone.tags)
        if (juce::isPositiveAndBelow (tag, (int) snapshot.tags.size()) && ! snapshot.tags[(size_t) tag]->enabled.load())
            return false;

    return isSequencePositionDue (zone.seqMode, zone.seqLength, zone.seqPosition, trigger);
}

bool QVMPESampler::shouldSoundTriggerOnController (const QVZoneSnapshot& zone, int channel, int controller, int value) const noexcept
{
    if (! juce::isPositiveAndBelow (channel, 17) || ! juce::isPositiveAndBelow (controller, 128))
        return false;

    for (const auto& range : zone.controllerTriggers)
        if (range.controller == controller)
            return value >= range.low && value < range.high
                && isSequencePositionDue (zone.seqMode, zone.seqLength, zone.seqPosition, QVZoneSnapshot::ccTrigger);

    return false;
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
void QVMPESampler::prepare (double newSampleRate, int newBlockSize)
{
    {
        // No block runs meanwhile (the host stops them), nor does the message thread change
        // the voices or the pools.
        const juce::ScopedLock exclusion (renderExclusion);
        const auto size = juce::jmax (1, newBlockSize);
        blockSize = size;

        for (auto* player : wavePlayers)
        {
            if (newSampleRate > 0.0)
            {
                player->sampleRate = newSampleRate;
                player->envelope.setSampleRate (newSampleRate);
            }

            player->prepareBuffers (size);
        }

        for (auto* player : oscillatorPlayers)
        {
            player->sampleRate = newSampleRate;
            player->envelope.setSampleRate (newSampleRate);
            player->prepareBuffers (size);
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
            bus->buffer.setSize (2, size, false, true, false);

        outputSampleRate = newSampleRate;
    }

    // The chains and the modulators for the new rate and size are made by the message
    // thread, which owns what is published: at once when this is it, else at its timer's
    // next turn. Until then blocks play the state they have, in pieces of its block size.
    if (newSampleRate > 0.0)
        rateToPublish.store (newSampleRate);

    if (juce::MessageManager::existsAndIsCurrentThread() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        publishPreparation();
    else
        preparationWanted = true;
}

void QVMPESampler::publishPreparation()
{
    preparationWanted = false;
    const auto newSampleRate = rateToPublish.load();

    // The modulators follow whole-number rate changes only. The set the audio thread plays
    // is never changed: a new one at the new rate is published, as a preset's is.
    if (newSampleRate > 0.0 && (int) newSampleRate != globalModulators->getSampleRate())
    {
        auto set = std::make_shared<QVModulatorSet> (instrumentModel, this);
        set->setLastReceivedControllerValues (channelCcValues);
        set->createFromValueTree (globalModulatorsSource, QVModulatorSet::globalScope, newSampleRate);
        globalModulators = std::move (set);
    }

    if (newSampleRate > 0.0)
        preparedSampleRate = newSampleRate;

    publishPlayState();
}

int QVMPESampler::getPlayedBlockSize() noexcept
{
    // Only looked at, not taken up: taking a state up resets what voices the message thread
    // may be stopping under the callback lock read, and this is asked before that lock is
    // held. The pieces fit both the state taken up and a newer one.
    auto size = currentPlayState ? currentPlayState->chains->getShape().blockSize : 0;

    if (! playStates.isCurrent (currentPlayState))
        if (const auto newest = playStates.pin())
            size = size > 0 ? juce::jmin (size, newest->chains->getShape().blockSize) : newest->chains->getShape().blockSize;

    return size;
}

void QVMPESampler::renderBlockToBuses (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi,
                                       const juce::MidiBuffer* keyNotes)
{
    // While the message thread turns voices off the block stays silent: the audio thread
    // never waits for it.
    const juce::ScopedTryLock exclusion (renderExclusion);

    if (! exclusion.isLocked())
        return;

    const auto numSamples = output.getNumSamples();

    // The block plays one state from start to end, with a hold of its own on it.
    const auto state = getPlayState();
    const juce::ScopedValueSetter<bool> inBlock (blockInProgress, true);
    auto& global = *state->globalModulation;
    auto& modulationData = global.data;

    // Offline, streamed frames are waited for rather than played late, and convolution
    // tails are computed here rather than on their threads.
    streamingThread->setWaitsForRefills (processor.isRenderingOffline());
    const QVConvolutionTailThreads::OfflineScope offlineTails (processor.isRenderingOffline());

    for (auto* bus : buses)
    {
        if (bus->buffer.getNumSamples() != numSamples)
            bus->buffer.setSize (2, numSamples, false, false, true);

        if (! bus->buffer.hasBeenCleared())
            bus->buffer.clear();
    }

    if (modulationData != nullptr)
        modulationData->resetForBlock();

    blockFramePhase = carriedFramePhase;
    carriedFramePhase = (blockFramePhase + numSamples) % QVModulationData::samplesPerFrame;

    // The global modulators read the controllers as they stand at the block's start and
    // write their frames for the whole block before any voice or bus chain reads them; the
    // keys start and release them at their samples.
    if (controllerValuesChanged.load (std::memory_order_relaxed) || ! global.set->controllerValuesFollowBlocks)
    {
        controllerValuesChanged.store (false, std::memory_order_relaxed);
        global.set->controllerValuesFollowBlocks = true;

        for (int channel = 0; channel < QVModulatorSet::numChannels; ++channel)
            for (int controller = 0; controller < QVModulatorSet::numControllers; ++controller)
                global.set->controllerValues[channel][controller] = (float) channelCcValues[channel][controller] / 127.0f;
    }

    global.set->renderBlock (modulationData, numSamples, blockFramePhase, keyNotes);

    {
        const juce::ScopedLock cl (controllerVoiceLock);
        continuousVoice->followContinuousZones();
    }

    renderNextBlock (output, midi, 0, numSamples);

    auto& chains = *state->chains;

    if (! disableGlobalEffects)
    {
        for (int i = 1; i < buses.size(); ++i)
            chains.getBusChain (i).process (buses.getUnchecked (i)->buffer, effectMidi, modulationData, blockFramePhase);

        routeAuxBuses (numSamples);
        chains.getBusChain (0).process (buses.getUnchecked (0)->buffer, effectMidi, modulationData, blockFramePhase);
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

    statistics.lateFrames.store ((long long) streamingThread->getLateFrameCount(), std::memory_order_relaxed);
}

void QVMPESampler::routeAuxBuses (int numSamples)
{
    const auto& snapshot = *getPlayState()->snapshot;
    auto& mainBus = buses.getUnchecked (0)->buffer;

    for (int i = 0; i < snapshot.numBusSettings; ++i)
    {
        const auto& setting = *snapshot.buses[(size_t) i + 1].live;
        const auto& source = buses.getUnchecked (i + 1)->buffer;

        for (int out = 0; out < QVBusLive::numOutputs; ++out)
        {
            if (setting.outputTarget[out].load() != mainOutput)
                continue;

            const auto gain = setting.busVolume.load() * setting.outputVolume[out].load();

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
    const auto& snapshot = *getPlayState()->snapshot;

    for (int k = 0; k < snapshot.numBusSettings; ++k)
    {
        const auto& setting = *snapshot.buses[(size_t) k + 1].live;
        const auto& source = buses.getUnchecked (k + 1)->buffer;

        for (int out = 0; out < QVBusLive::numOutputs; ++out)
        {
            const auto target = setting.outputTarget[out].load();

            if (target < firstAuxOutput || target >= firstBus)
                continue;

            const auto gain = setting.outputVolume[out].load() * setting.busVolume.load();
            const auto channel = 2 * (target - 1);

            if (gain > 0.0f && output.getNumChannels() >= channel + 2)
            {
                output.addFrom (channel, 0, source, 0, 0, numSamples, gain);
                output.addFrom (channel + 1, 0, source, 1, 0, numSamples, gain);
            }
        }
    }
}

bool QVMPESampler::findDestination (int targetCode, juce::AudioBuffer<float>& output, juce::OwnedArray<Bus>& buses,
                                    int startSample, int numSamples, float*& left, float*& right)
{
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

    if (destination == nullptr || startSample < 0 || numSamples <= 0
        || destination->getNumChannels() < firstChannel + 2
        || destination->getNumSamples() < startSample + numSamples)
        return false;

    left = destination->getWritePointer (firstChannel, startSample);
    right = destination->getWritePointer (firstChannel + 1, startSample);
    return true;
}

void QVMPESampler::addToDestination (const juce::AudioBuffer<float>& source, int targetCode, float gain,
                                     juce::AudioBuffer<float>& output, juce::OwnedArray<Bus>& buses,
                                     int startSample, int numSamples)
{
    float* left = nullptr;
    float* right = nullptr;

    if (source.getNumChannels() < 2 || source.getNumSamples() < numSamples || numSamples <= 0
        || ! findDestination (targetCode, output, buses, startSample, numSamples, left, right))
        return;

    juce::FloatVectorOperations::addWithMultiply (left, source.getReadPointer (0), gain, numSamples);
    juce::FloatVectorOperations::addWithMultiply (right, source.getReadPointer (1), gain, numSamples);
}

void QVMPESampler::applyOutputGain (juce::AudioBuffer<float>& output, int numSamples)
{
    const auto baseGain = getPlayState()->snapshot->instrument->volume.load() * processor.getUserVolume();

    const auto* data = getModulationData().get();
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

    // Frame by frame on the grid: the block's first frame may have begun in the block before.
    for (int frameStart = 0, frame = 0, length = 0; frameStart < numSamples; frameStart += length, ++frame)
    {
        auto frameGain = baseGain;

        if (modulated && frame < data->getFramesUsed())
            if (const auto* f = data->getFrame (frame))
                frameGain = f->combine (baseGain, instrumentLevel, ampType, ampVolumeParameter, -1, -1, nullptr, 0);

        outputGain.setTargetValue (frameGain);

        length = juce::jmin (QVModulationData::samplesPerFrame - (frame == 0 ? blockFramePhase : 0), numSamples - frameStart);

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
            demoTrackFinished = true;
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
    auto& modulationData = getModulationData();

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

void QVMPESampler::setCurrentPlaybackSampleRate (double newRate)
{
    // JUCE's synthesiser turns the voices off while it holds voicesLock, and turning them
    // off releases the notes of the record, under the record's lock: the reverse of a
    // note-on, which the record passes to the voices under its lock. The same steps here
    // take the locks in the one order. (The base only stores the rate: the record it
    // releases is JUCE's own, always empty.)
    const juce::ScopedLock exclusion (renderExclusion);
    juce::MPESynthesiserBase::setCurrentPlaybackSampleRate (newRate);
    turnOffAllVoices (false);
    setStreamingLead();

    const juce::ScopedLock sl (voicesLock);

    for (auto* voice : voices)
        voice->setCurrentSampleRate (newRate);
}

void QVMPESampler::turnOffAllVoices (bool allowTailOff)
{
    // Off the audio thread, no block touches the voices, their players or the note record
    // meanwhile (a block already holds it on the audio thread: the lock is recursive).
    const juce::ScopedLock exclusion (renderExclusion);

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

    noteTracker.releaseAllNotes();
    updateVoiceCounts();
}

juce::MPESynthesiserVoice* QVMPESampler::findVoiceToSteal (juce::MPENote noteToStealVoiceFor) const
{
    static_assert (numMpeVoices <= maxStealCandidates);

    // The notes to keep if at all possible: the lowest and the highest that a key or the
    // pedal still holds (a released note is not protected).
    juce::MPESynthesiserVoice* low = nullptr;
    juce::MPESynthesiserVoice* top = nullptr;
    int count = 0;

    for (auto* voice : voices)
    {
        if (count == maxStealCandidates)
            break;

        // Kept in order of note start by insertion: a handful of voices.
        auto position = count++;

        while (position > 0 && stealCandidates[(size_t) position - 1]->noteOnTime > voice->noteOnTime)
        {
            stealCandidates[(size_t) position] = stealCandidates[(size_t) position - 1];
            --position;
        }

        stealCandidates[(size_t) position] = voice;

        if (! voice->isPlayingButReleased())
        {
            const auto noteNumber = voice->getCurrentlyPlayingNote().initialNote;

            if (low == nullptr || noteNumber < low->getCurrentlyPlayingNote().initialNote)
                low = voice;

            if (top == nullptr || noteNumber > top->getCurrentlyPlayingNote().initialNote)
                top = voice;
        }
    }

    if (count == 0)
        return nullptr;

    // A single held note is the lowest one.
    if (top == low)
        top = nullptr;

    const auto candidates = std::span<juce::MPESynthesiserVoice* const> (stealCandidates.data(), (size_t) count);
    const auto unprotected = [&] (const juce::MPESynthesiserVoice* voice) { return voice != low && voice != top; };

    // The same key played again takes over its oldest voice.
    if (noteToStealVoiceFor.isValid())
        for (auto* voice : candidates)
            if (voice->getCurrentlyPlayingNote().initialNote == noteToStealVoiceFor.initialNote)
                return voice;

    // Then the oldest released note, then the oldest no key holds, then the oldest at all.
    for (auto* voice : candidates)
        if (unprotected (voice) && voice->isPlayingButReleased())
            return voice;

    for (auto* voice : candidates)
    {
        const auto keyState = voice->getCurrentlyPlayingNote().keyState;

        if (unprotected (voice) && keyState != juce::MPENote::keyDown && keyState != juce::MPENote::keyDownAndSustained)
            return voice;
    }

    for (auto* voice : candidates)
        if (unprotected (voice))
            return voice;

    // Only protected notes are left: the highest goes before the bass note.
    return top != nullptr ? top : low;
}

void QVMPESampler::handleController (int channel, int controller, int value)
{
    if (isMessageThread())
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
    controllerValuesChanged.store (true, std::memory_order_relaxed);

    if (getPlayState()->snapshot->controllerZones.empty())
        return;

    // The first controller voice that is free takes the zones; with all four busy the first
    // one adds them to what it plays.
    const juce::ScopedLock cl (controllerVoiceLock);
    auto* voice = controllerVoices.getFirst();

    for (auto* candidate : controllerVoices)
    {
        if (! candidate->isActive())
        {
            voice = candidate;
            break;
        }
    }

    if (voice != nullptr && voice->startControllerZones (channel, controller, value))
        updateVoiceCounts();
}

void QVMPESampler::modulatorsEdited()
{
    ++modulatorsGeneration;
    playStateWanted = true;

    drainPace.wake (*this);
}

void QVMPESampler::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name)
{
    // Values reach the modulators through their own listeners; only a scope moves one
    // between the global and the voices' sets.
    if (name == QVIdentifiers::scope && tree.getParent() == listenedModulators)
        modulatorsEdited();
}

void QVMPESampler::timerCallback()
{
    if (preparationWanted.load())
        publishPreparation();

    bool foundWork = playStateWanted;

    if (playStateWanted)
        publishPlayState();

    foundWork = (playStates.reclaim() + previewBuffer.reclaim() + demoTrack.reclaim()) > 0 || foundWork;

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

        foundWork = true;
        listeners.call ([&message] (Listener& l) { l.midiControllerLearned (message.channel, message.controller, message.value); });
    }

    drainPace.afterTick (foundWork, *this);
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
    // The rate the message thread last published: the synthesiser's own is the audio thread's.
    const auto rate = preparedSampleRate > 0.0 ? preparedSampleRate : 44100.0;

    globalModulatorsSource = instrumentModel.getModulatorsElement();

    auto set = std::make_shared<QVModulatorSet> (instrumentModel, this);
    set->setLastReceivedControllerValues (channelCcValues);
    set->createFromValueTree (globalModulatorsSource, QVModulatorSet::globalScope, rate);
    globalModulators = std::move (set);

    // The voices' data makes room for the global outputs.
    publishPlayState();
}

void QVMPESampler::removeGlobalModulators()
{
    globalModulatorsSource = {};

    auto set = std::make_shared<QVModulatorSet> (instrumentModel, this);
    set->setLastReceivedControllerValues (channelCcValues);
    set->setSampleRate (globalModulators->getSampleRate());
    globalModulators = std::move (set);
    publishPlayState();
}

QVModulatorSet& QVMPESampler::getGlobalModulators() noexcept
{
    return *getPlayState()->globalModulation->set;
}

std::shared_ptr<QVModulationData>& QVMPESampler::getModulationData() noexcept
{
    return getPlayState()->globalModulation->data;
}
