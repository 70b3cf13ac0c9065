#include "engine/voice/QVMPESamplerVoice.h"

#include "engine/modulation/QVModulationData.h"
#include "engine/modulation/QVModulator.h"
#include "engine/modulation/QVModulatorSet.h"
#include "model/QVBinding.h"
#include "model/QVGroup.h"
#include "model/QVInstrument.h"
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
    // Room for every player of both pools, so that starting players never grows the lists.
    wavePlayers.reserve (256);
    oscillatorPlayers.reserve (128);
    voiceModulators = std::make_unique<QVModulatorSet> (instrument, &sampler);
    voiceModulators->setLastReceivedControllerValues (sampler.channelCcValues);
}

QVMPESamplerVoice::~QVMPESamplerVoice()
{
    voiceModulators.reset();
    modulationData.reset();
    oscillatorPlayers.clear();
    wavePlayers.clear();
}

bool QVMPESamplerVoice::isActive() const
{
    if (hasPlayers())
        return true;

    const auto& note = currentlyPlayingNote;
    return note.midiChannel >= 1 && note.midiChannel <= 16 && note.initialNote < 128 && note.keyState != juce::MPENote::off;
}

//==============================================================================
double QVMPESamplerVoice::velocityFrom7Bit (int velocity) noexcept
{
    const auto v = juce::jlimit (0, 127, velocity);
    const auto value14 = v <= 64 ? v << 7 : (int) ((float) (v - 64) * 8191.0f / 63.0f) + 8192;
    return (double) ((float) value14 / 16383.0f);
}

float QVMPESamplerVoice::releaseTriggerGain (float decay, float heldSeconds) noexcept
{
    if (decay <= 0.0f)
        return 1.0f;

    return juce::jlimit (0.0f, 1.0f, std::pow (1.0f - decay, heldSeconds));
}

int QVMPESamplerVoice::samplesForUnit (float value, int unit, double sampleRate, double bpm) noexcept
{
    switch (unit)
    {
        case 0:  return (int) (value * sampleRate);
        case 1:  return bpm > 0.0 ? (int) (value / (bpm / 60.0) * sampleRate) : 0;
        case 2:  return (int) value;
        default: return 0;
    }
}

namespace
{
    // The player a new start takes from a pool: the first free one (when a free one may be
    // taken), else the one that started first, the earliest in the pool on ties.
    template <typename Player>
    Player* firstFreeOrOldest (const juce::ReferenceCountedArray<Player>& pool, bool mayTakeFree) noexcept
    {
        if (mayTakeFree)
            for (auto* candidate : pool)
                if (candidate->note < 0)
                    return candidate;

        Player* oldest = nullptr;

        for (auto* candidate : pool)
            if (oldest == nullptr || candidate->startCounter < oldest->startCounter)
                oldest = candidate;

        return oldest;
    }

    constexpr int filterFrequencyParameter = 26;
    constexpr int filterResonanceParameter = 27;

    QVBinding::TranslationPoints makeCutoffTable (std::initializer_list<float> outputs)
    {
        static constexpr float inputs[] { 0.0f, 0.3f, 0.4f, 0.5f, 0.7f, 0.9f, 1.0001f };
        std::vector<QVBinding::TranslationPoints::Point> points;
        auto i = 0;

        for (auto output : outputs)
            points.push_back ({ inputs[i++], output });

        QVBinding::TranslationPoints table;
        table.set (std::move (points));
        return table;
    }

    // Built before any note plays; copies share them without allocating.
    const QVBinding::TranslationPoints filterCutoffTable = makeCutoffTable ({ 140.0f, 350.0f, 450.0f, 1100.0f, 4100.0f, 11000.0f, 22000.0f });
    const QVBinding::TranslationPoints onePoleCutoffTable = makeCutoffTable ({ 33.0f, 150.0f, 450.0f, 1100.0f, 4100.0f, 11000.0f, 22000.0f });
}

double QVMPESamplerVoice::velocityBindingValue (const QVBinding& original, bool onePole, double velocity, double current)
{
    // A copy: the shared binding stays as the preset wrote it.
    QVBinding binding (original);

    if (binding.parameter == filterFrequencyParameter)
    {
        const auto atZero = static_cast<double> (binding.translateValue (0.0, binding.inputMin, binding.inputMax));
        const auto atOne = static_cast<double> (binding.translateValue (1.0, binding.inputMin, binding.inputMax));

        if (atZero >= 0.0 && atOne <= 1.01)
        {
            binding.translationKind = QVBinding::translationTable;
            binding.translationPoints = onePole ? onePoleCutoffTable : filterCutoffTable;
        }
    }
    else if (binding.parameter == filterResonanceParameter && binding.translationKind == QVBinding::translationNone)
    {
        binding.translationKind = QVBinding::translationLinear;
        binding.translationOutputMin = 0.00001;
        binding.translationOutputMax = 5.0;
    }

    const auto v = static_cast<double> (binding.translateValue (velocity, binding.inputMin, binding.inputMax));
    auto result = v;

    switch (binding.modBehavior)
    {
        case QVBinding::modBehaviorAdd:       result = v + current; break;
        case QVBinding::modBehaviorMultiply:  result = v * current; break;
        case QVBinding::modBehaviorModulate:  result = static_cast<double> (binding.translateRelativeToNeutral (velocity)) + current; break;
        default:                              break;
    }

    if (binding.parameter == filterResonanceParameter)
        return juce::jlimit (0.01, 5.0, result);

    return juce::jmax (60.0, result);
}

//==============================================================================
int QVMPESamplerVoice::getSelectionNote (int note) const
{
    if (! processor.selectSamplesBasedOnAdjustedTuning)
        return note;

    return (int) std::nearbyint (tuningManager.getTunedNoteNumber (note));
}

bool QVMPESamplerVoice::collectHeldNotes (bool (&heldNotes)[128]) const
{
    std::fill (std::begin (heldNotes), std::end (heldNotes), false);
    auto anotherNoteHeld = false;

    for (int i = 0; i < sampler.getNumVoices(); ++i)
    {
        auto* other = sampler.getVoice (i);

        if (other == nullptr || other == this || ! other->isActive())
            continue;

        const auto note = other->getCurrentlyPlayingNote();

        if (note.keyState == juce::MPENote::off)
            continue;

        if (note.initialNote < 128)
            heldNotes[note.initialNote] = true;

        anotherNoteHeld = true;
    }

    return anotherNoteHeld;
}

bool QVMPESamplerVoice::isSoundReady (const QVSamplerSound& sound) const
{
    // Granular and slice zones play from memory whatever the modes say.
    if (sound.sampleMode.load() != QVSamplerSound::normalMode)
        return true;

    auto mode = sound.playbackMode.load() == QVSamplerSound::memoryPlayback ? (int) ramMode : 0;

    if (mode == 0)
        mode = sampler.sampleEngineMode.load();

    if (mode == 0 || mode == diskStreamingMode)
        return sound.preparedForPlayback.load();

    return true;
}

void QVMPESamplerVoice::setExpressionFromNote()
{
    const auto& curves = processor.getMpeCurveSettings();

    rawTimbre = (float) currentlyPlayingNote.timbre.as14BitInt() / 16383.0f;
    rawPressure = (float) currentlyPlayingNote.pressure.as14BitInt() / 16383.0f;
    curvedTimbre = shapeExpression (rawTimbre, curves.timbreSensitivity, curves.timbreMin, curves.timbreMax);
    curvedPressure = shapeExpression (rawPressure, curves.pressureSensitivity, curves.pressureMin, curves.pressureMax);
    cachedTimbre = rawTimbre;
    cachedPressure = rawPressure;
    curvesComputed = true;
    mpeValuesValid = true;
    mpeEnabled = processor.isMpeEnabled();
}

void QVMPESamplerVoice::rebuildVoiceModulators()
{
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    voiceModulators->createFromValueTree (instrument.modulatorsTree, QVModulatorSet::voiceScope, rate);

    setExpressionFromNote();

    voiceModulators->mpeInput = mpeEnabled;
    voiceModulators->timbre = curvedTimbre;
    voiceModulators->pressure = curvedPressure;
    voiceModulators->velocity = velocityFloat;
    voiceModulators->channel = currentlyPlayingNote.midiChannel;

    numModulationTargets = voiceModulators->getTotalNumBindings();

    const auto& global = sampler.getModulationData();
    const auto frames = QVModulationData::getNumFramesForBlockSize (sampler.getBlockSize());
    const auto entries = numModulationTargets + (global != nullptr ? global->getOutputsPerFrame() : 0);

    QVModulationData::prepareShared (modulationData, frames, entries);
}

//==============================================================================
void QVMPESamplerVoice::noteStarted()
{
    released = false;

    const auto velocity7 = currentlyPlayingNote.noteOnVelocity.as14BitInt() >> 7;
    velocity = velocityFrom7Bit (processor.getVelocityPreprocessor().processVelocity (velocity7));
    velocityFloat = (float) velocity;

    const auto note = (int) currentlyPlayingNote.initialNote;

    if (juce::isPositiveAndBelow (note, 128))
        sampler.noteOnRecords[note] = { juce::Time::currentTimeMillis(), velocityFloat };

    auto startedAny = false;

    {
        const juce::ScopedLock sl (voiceLock);

        const auto selectionNote = getSelectionNote (note);

        rebuildVoiceModulators();

        for (int i = 0; i < voiceModulators->getNumModulators(); ++i)
            voiceModulators->getModulator (i)->noteStarted();

        bool heldNotes[128];
        const auto anotherNoteHeld = collectHeldNotes (heldNotes);

        sampler.advanceSequenceCounters (QVSamplerSound::attackTrigger);
        sampler.advanceSequenceCounters (anotherNoteHeld ? QVSamplerSound::legatoTrigger : QVSamplerSound::firstTrigger);

        const auto channelNumber = (int) currentlyPlayingNote.midiChannel;
        const auto pitchBend = (float) currentlyPlayingNote.totalPitchbendInSemitones;

        for (int i = 0; i < sampler.getNumSounds(); ++i)
        {
            const auto sound = sampler.getSound (i);

            if (sound == nullptr || ! isSoundReady (*sound))
                continue;

            bool matches;

            if (! anotherNoteHeld)
                matches = sampler.shouldSoundPlay (*sound, channelNumber, selectionNote, QVSamplerSound::attackTrigger, heldNotes, velocityFloat)
                       || sampler.shouldSoundPlay (*sound, channelNumber, selectionNote, QVSamplerSound::firstTrigger, heldNotes, velocityFloat);
            else
                matches = sampler.shouldSoundPlay (*sound, channelNumber, selectionNote, QVSamplerSound::attackTrigger, heldNotes, velocityFloat)
                       || sampler.shouldSoundPlay (*sound, channelNumber, note, QVSamplerSound::legatoTrigger, heldNotes, velocityFloat);

            if (! matches)
                continue;

            silenceByTags (*sound, note);

            if (startWavePlayer (sound.get(), note, anotherNoteHeld, pitchBend, 0.0f))
                startedAny = true;
        }

        if (startOscillatorSounds (selectionNote, note, anotherNoteHeld, pitchBend))
            startedAny = true;

        if (startedAny)
            sampler.updateVoiceCounts();
    }

    if (startedAny)
        sampler.lastNoteNumber = note;

    for (int i = 0; i < voiceModulators->getNumModulators(); ++i)
        voiceModulators->getModulator (i)->noteStarted();

    channel = currentlyPlayingNote.midiChannel;
    setExpressionFromNote();
}

void QVMPESamplerVoice::silenceByTags (const QVSamplerSound& sound, int note)
{
    int counts[QVMPESampler::maxCountedTags] {};
    const auto tagSettings = sampler.readTagSettings();
    const auto numTagSettings = (int) tagSettings->size();

    const auto countable = [] (int tag) { return juce::isPositiveAndBelow (tag, QVMPESampler::maxCountedTags); };

    for (int i = 0; i < sound.tags.count; ++i)
        if (countable (sound.tags.indices[i]))
            counts[sound.tags.indices[i]] = 1;

    auto& pool = sampler.getWavePlayers();

    for (int i = 0;; ++i)
    {
        QVWavePlayer::Ptr player;

        {
            const juce::ScopedLock pl (sampler.getWavePlayerPoolLock());

            if (i >= pool.size())
                break;

            player = pool[i];
        }

        auto* playing = player != nullptr ? player->getSound() : nullptr;

        if (playing == nullptr)
            continue;

        if (player->note == note)
        {
            if (playing == &sound)
            {
                player->stop (true, 0.0f);
                continue;
            }
        }
        else if (player->note < 0)
        {
            continue;
        }

        // A player that is already silent, or fading out as its zone allows, neither
        // counts nor needs silencing.
        const auto envelopeState = player->envelope.state;

        if (! player->retriggerEnabled && ! player->endReached && player->ampEnvEnabled
            && (envelopeState == QVADSREnvelope::stateIdle
                || (envelopeState == QVADSREnvelope::stateRelease && playing->silencingMode == 1)))
            continue;

        const auto soft = playing->silencingDecay > 0.0f || playing->silencingMode == 1;

        if (playing->silencedByTags.count > 0)
            for (int t = 0; t < sound.tags.count; ++t)
                if (playing->silencedByTags.contains (sound.tags.indices[t]))
                    player->stop (soft, playing->silencingDecay);

        for (int t = 0; t < playing->tags.count; ++t)
        {
            const auto tag = playing->tags.indices[t];

            if (! countable (tag))
                continue;

            ++counts[tag];

            if (tag < numTagSettings)
            {
                const auto limit = (*tagSettings)[(size_t) tag].polyphony;

                if (limit >= 0 && counts[tag] > limit)
                {
                    player->stop (soft, playing->silencingDecay);
                    --counts[tag];
                }
            }
        }
    }
}

bool QVMPESamplerVoice::startWavePlayer (juce::SynthesiserSound* soundToPlay, int note, bool legato, float pitchBend, float heldSeconds)
{
    auto* sound = dynamic_cast<QVSamplerSound*> (soundToPlay);
    QVWavePlayer::Ptr player;

    {
        const juce::ScopedLock pl (sampler.getWavePlayerPoolLock());
        const auto& pool = sampler.getWavePlayers();

        player = firstFreeOrOldest (pool, sound != nullptr);
    }

    if (player == nullptr)
        return false;

    // A stolen player falls silent at once, unless it already is.
    if (player->note >= 0
        && ! (! player->retriggerEnabled && ! player->endReached && player->ampEnvEnabled && ! player->envelope.isActive()))
        player->stop (false, 0.0f);

    auto* zone = sound;
    const auto glideMode = zone != nullptr ? zone->glideMode : 1;
    const auto glides = glideMode == 2 || (glideMode == 1 && legato);

    player->glideStartNote = sampler.lastNoteNumber;
    player->glideTime = glides && zone != nullptr ? zone->glideTime : 0.0f;
    player->owner = this;
    player->startCounter = ++sampler.playerStartCounter;

    if (player->getSound() != nullptr)
        player->stop (false, 0.0f);

    player->note = note;
    player->sound = zone;

    const auto file = zone != nullptr ? zone->getWaveCacheFile() : nullptr;

    if (zone != nullptr && zone->audioLoaded.load() && file != nullptr && file->loaded.load())
    {
        player->releaseTriggerGain = zone->trigger == QVSamplerSound::releaseTrigger
                                       ? releaseTriggerGain (zone->releaseTriggerDecay, heldSeconds)
                                       : 1.0f;

        if (zone->sampleMode.load() != QVSamplerSound::normalMode)
        {
            player->source = QVWavePlayer::inMemory;
        }
        else
        {
            auto mode = zone->playbackMode.load() == QVSamplerSound::memoryPlayback ? (int) QVWavePlayer::inMemory : 0;

            if (mode == 0)
                mode = sampler.sampleEngineMode.load();

            player->source = mode == QVWavePlayer::inMemory ? QVWavePlayer::inMemory : QVWavePlayer::streaming;
        }

        if (file->numChannels > 0 && file->numChannels != player->numChannels)
        {
            player->numChannels = file->numChannels;
            player->effectChain.prepare (player->blockSize, player->numChannels, true, player->sampleRate);
        }

        if (player->source == QVWavePlayer::streaming)
        {
            player->prepareBuffers();
            player->sampleLoader.startSound (zone);
        }

        player->resetGranularAndSliceState();

        player->position = player->startPosition = zone->getEffectiveStart();
        player->leavingLoop = false;
        player->loopExitScheduled = false;
        player->loopExitFrame = -1;

        const auto bpm = (double) player->tempoManager.getBpm();
        player->startDelay = zone->delay > 0.0f ? samplesForUnit (zone->delay, zone->delayUnit, player->sampleRate, bpm) : 0;

        player->retriggerEnabled = zone->retriggerEnabled;
        player->retriggerInterval = zone->retriggerEnabled && zone->retriggerInterval > 0.0f
                                      ? samplesForUnit (zone->retriggerInterval, zone->retriggerIntervalUnit, player->sampleRate, bpm)
                                      : -1;
        player->retriggerCountdown = player->retriggerInterval;
        player->endReached = false;

        player->ampEnvEnabled = zone->ampEnvEnabled;

        if (player->ampEnvEnabled)
        {
            auto& envelope = player->envelope;
            envelope.setSampleRate (player->sampleRate);
            envelope.attack = zone->attack;
            envelope.decay = zone->decay;
            envelope.sustain = zone->sustain;
            envelope.release = zone->release;
            envelope.attackCurve = zone->attackCurve;
            envelope.decayCurve = zone->decayCurve;
            envelope.releaseCurve = zone->releaseCurve;
            envelope.updateParameters();
            envelope.noteOn();
        }

        auto* group = zone->group.load();
        static const juce::Array<std::shared_ptr<QVEffectSetting>> noEffects;

        player->effectChain.updateFromSettings (group != nullptr ? group->effectSettings : noEffects);
        player->groupIndex = group != nullptr ? group->groupIndex : -1;
        player->groupTags = group != nullptr ? group->tagIndices : nullptr;
        player->groupTagCount = group != nullptr ? group->tagCount : 0;
        player->effectChain.setGroup (player->groupIndex, player->groupTags, player->groupTagCount);
        player->effectChain.prepare (player->blockSize, player->numChannels, true, player->sampleRate);

        auto gain = player->releaseTriggerGain;

        if (zone->ampVelTrack > 0.0f)
            gain *= zone->ampVelTrack * velocityFloat + 1.0f - zone->ampVelTrack;

        player->leftGain = player->rightGain = gain;
        player->resetRamps();
    }

    player->pitchBend = (double) pitchBend;
    wavePlayers.push_back (player);
    return true;
}

bool QVMPESamplerVoice::startOscillatorSounds (int selectionNote, int note, bool anotherNoteHeld, float pitchBend)
{
    auto startedAny = false;
    auto& groups = instrument.groups;

    for (int g = 0; g < groups.size(); ++g)
    {
        auto* group = groups[g];

        if (group == nullptr)
            continue;

        const juce::ScopedLock gl (group->oscillatorLock);

        for (auto* sound : group->oscillatorZones)
        {
            if (sound == nullptr || ! sound->enabled || ! juce::isPositiveAndBelow (selectionNote, 128)
                || ! sound->appliesToNote (selectionNote))
                continue;

            // Oscillator zones keep their own round-robin lengths, in the attack column.
            const auto mode = juce::isPositiveAndBelow (sound->seqMode, 4) ? sound->seqMode : 0;
            sampler.registerSequence (QVSamplerSound::attackTrigger, mode, sound->seqLength, sound->seqPosition);

            if (! sampler.isSequencePositionDue (mode, sound->seqLength, sound->seqPosition, QVSamplerSound::attackTrigger))
                continue;

            if (startOscillatorPlayer (*sound, *group, note, anotherNoteHeld, pitchBend))
                startedAny = true;
        }
    }

    return startedAny;
}

bool QVMPESamplerVoice::startOscillatorPlayer (QVOscillatorSound& sound, QVGroup& group, int note, bool, float pitchBend)
{
    auto& pool = sampler.getOscillatorPlayers();
    const auto tagSettings = sampler.readTagSettings();
    const auto numTagSettings = (int) tagSettings->size();

    int counts[QVMPESampler::maxCountedTags] {};
    const auto countable = [] (int tag) { return juce::isPositiveAndBelow (tag, QVMPESampler::maxCountedTags); };

    for (int t = 0; t < group.tagCount; ++t)
        if (countable (group.tagIndices[t]))
            counts[group.tagIndices[t]] = 1;

    for (int i = 0;; ++i)
    {
        QVOscillatorPlayer::Ptr player;

        {
            const juce::ScopedLock pl (sampler.getOscillatorPlayerPoolLock());

            if (i >= pool.size())
                break;

            player = pool[i];
        }

        if (player == nullptr || player->note < 0 || player->getSound() == nullptr)
            continue;

        if (player->note == note && player->getSound() == &sound)
        {
            player->startRelease();
            continue;
        }

        for (int t = 0; t < player->groupTagCount && player->note >= 0; ++t)
        {
            const auto tag = player->groupTags[t];

            if (! countable (tag))
                continue;

            ++counts[tag];

            if (tag < numTagSettings && (*tagSettings)[(size_t) tag].polyphony >= 0
                && counts[tag] > (*tagSettings)[(size_t) tag].polyphony)
            {
                player->clearPlaybackState();
                --counts[tag];
            }
        }
    }

    QVOscillatorPlayer::Ptr player;

    {
        const juce::ScopedLock pl (sampler.getOscillatorPlayerPoolLock());
        player = firstFreeOrOldest (pool, true);
    }

    if (player == nullptr)
        return false;

    player->clearPlaybackState();

    player->owner = this;
    player->glideStartNote = sampler.lastNoteNumber;
    player->glideTime = 0.0f;
    player->startCounter = ++sampler.playerStartCounter;
    player->samplesSinceStart = 0;
    player->note = note;
    player->sound = &sound;
    player->pitchBend = (double) pitchBend;

    player->envelope.setSampleRate (player->sampleRate);
    player->envelope.updateParameters();
    player->envelope.noteOn();

    player->leftGain = player->rightGain = 1.0f;
    player->leftGainSmoother.setCurrentAndTargetValue (1.0f);
    player->rightGainSmoother.setCurrentAndTargetValue (1.0f);
    player->fmSelfEnvelope = false;

    player->effectChain.updateFromSettings (group.effectSettings);
    player->groupIndex = group.groupIndex;
    player->groupTags = group.tagIndices;
    player->groupTagCount = group.tagCount;
    player->effectChain.setGroup (player->groupIndex, player->groupTags, player->groupTagCount);
    player->effectChain.prepare (512, 2, true, player->sampleRate);

    oscillatorPlayers.push_back (player);
    return true;
}

//==============================================================================
void QVMPESamplerVoice::noteStopped (bool allowTailOff)
{
    if (allowTailOff && released)
        return;

    for (int i = 0; i < voiceModulators->getNumModulators(); ++i)
        voiceModulators->getModulator (i)->noteReleased();

    for (auto i = (int) wavePlayers.size(); --i >= 0;)
    {
        auto& player = wavePlayers[(size_t) i];

        if (player->note < 0 || player->owner != this)
            wavePlayers.erase (wavePlayers.begin() + i);
        else
            player->stop (allowTailOff, 0.0f);
    }

    for (auto i = (int) oscillatorPlayers.size(); --i >= 0;)
    {
        auto& player = oscillatorPlayers[(size_t) i];

        if (player->note < 0 || player->owner != this)
            oscillatorPlayers.erase (oscillatorPlayers.begin() + i);
        else if (allowTailOff)
            player->startRelease();
        else
            player->clearPlaybackState();
    }

    if (! allowTailOff)
    {
        clearCurrentNote();
        return;
    }

    released = true;
    startReleaseSamples();

    if (! hasPlayers())
        clearCurrentNote();
}

bool QVMPESamplerVoice::startReleaseSamples()
{
    const auto note = (int) currentlyPlayingNote.initialNote;

    if (! juce::isPositiveAndBelow (note, 128))
        return false;

    const auto record = sampler.noteOnRecords[note];
    const auto heldSeconds = (float) (juce::Time::currentTimeMillis() - record.time) / 1000.0f;

    const juce::ScopedLock sl (voiceLock);

    const auto selectionNote = getSelectionNote (note);

    bool heldNotes[128];
    collectHeldNotes (heldNotes);

    sampler.advanceSequenceCounters (QVSamplerSound::releaseTrigger);

    const auto channelNumber = (int) currentlyPlayingNote.midiChannel;
    const auto pitchBend = (float) currentlyPlayingNote.totalPitchbendInSemitones;
    auto startedAny = false;

    for (int i = 0; i < sampler.getNumSounds(); ++i)
    {
        const auto sound = sampler.getSound (i);

        if (sound == nullptr || ! isSoundReady (*sound)
            || ! sampler.shouldSoundPlay (*sound, channelNumber, selectionNote, QVSamplerSound::releaseTrigger, heldNotes, record.velocity))
            continue;

        silenceByTags (*sound, note);

        if (startWavePlayer (sound.get(), note, false, pitchBend, heldSeconds))
            startedAny = true;
    }

    if (startedAny)
        sampler.updateVoiceCounts();

    return startedAny;
}

//==============================================================================
void QVMPESamplerVoice::notePressureChanged()
{
    const auto& curves = processor.getMpeCurveSettings();
    rawPressure = (float) currentlyPlayingNote.pressure.as14BitInt() / 16383.0f;
    curvedPressure = shapeExpression (rawPressure, curves.pressureSensitivity, curves.pressureMin, curves.pressureMax);
    cachedPressure = rawPressure;
    mpeValuesValid = true;
}

void QVMPESamplerVoice::noteTimbreChanged()
{
    const auto& curves = processor.getMpeCurveSettings();
    rawTimbre = (float) currentlyPlayingNote.timbre.as14BitInt() / 16383.0f;
    curvedTimbre = shapeExpression (rawTimbre, curves.timbreSensitivity, curves.timbreMin, curves.timbreMax);
    cachedTimbre = rawTimbre;
    mpeValuesValid = true;
}

void QVMPESamplerVoice::notePitchbendChanged()
{
    const auto bend = currentlyPlayingNote.totalPitchbendInSemitones;

    for (auto i = (int) wavePlayers.size(); --i >= 0;)
    {
        auto& player = wavePlayers[(size_t) i];

        if (player->note < 0 || player->owner != this)
            wavePlayers.erase (wavePlayers.begin() + i);
        else
            player->pitchBend = bend;
    }

    for (auto i = (int) oscillatorPlayers.size(); --i >= 0;)
    {
        auto& player = oscillatorPlayers[(size_t) i];

        if (player->note < 0 || player->owner != this)
            oscillatorPlayers.erase (oscillatorPlayers.begin() + i);
        else
            player->pitchBend = bend;
    }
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
            player->render (offset, numSamples - offset, *modulation);

        if (player->retriggerEnabled && player->retriggerCountdown > 0)
        {
            player->retriggerCountdown -= numSamples;

            if (player->retriggerCountdown <= 0)
                restartForRetrigger (*player);
        }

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

void QVMPESamplerVoice::restartForRetrigger (QVWavePlayer& player)
{
    auto* zone = player.getSound();

    if (zone == nullptr)
        return;

    player.position = player.startPosition = zone->getEffectiveStart();
    player.samplesRendered = 0;
    player.leavingLoop = false;
    player.loopExitScheduled = false;
    player.loopExitFrame = -1;
    player.crossfadeActive = false;
    player.resetGranularAndSliceState();

    const auto bpm = (double) player.tempoManager.getBpm();
    player.startDelay = zone->delay > 0.0f ? samplesForUnit (zone->delay, zone->delayUnit, player.sampleRate, bpm) : 0;
    player.retriggerCountdown = zone->retriggerInterval > 0.0f
                                  ? samplesForUnit (zone->retriggerInterval, zone->retriggerIntervalUnit, player.sampleRate, bpm)
                                  : -1;
    player.endReached = false;

    if (player.ampEnvEnabled)
        player.envelope.noteOn();

    if (player.source == QVWavePlayer::streaming)
        player.sampleLoader.startSound (zone);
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

void QVContinuousSoundsMPESamplerVoice::noteStopped (bool)
{
    stopAllSounds();
}

void QVContinuousSoundsMPESamplerVoice::stopSound (QVSamplerSound* sound)
{
    if (sound == nullptr)
        return;

    auto& pool = sampler.getWavePlayers();

    for (int i = 0;; ++i)
    {
        QVWavePlayer::Ptr player;

        {
            const juce::ScopedLock pl (sampler.getWavePlayerPoolLock());

            if (i >= pool.size())
                break;

            player = pool[i];
        }

        if (player != nullptr && player->getSound() == sound)
            player->stop (false, 0.0f);
    }

    sounds.removeObject (sound);
}

void QVContinuousSoundsMPESamplerVoice::stopAllSounds()
{
    while (! sounds.isEmpty())
    {
        const QVSamplerSound::Ptr sound (sounds.getLast());
        stopSound (sound.get());
        sounds.removeObject (sound.get());
    }

    sounds.clear();
}
