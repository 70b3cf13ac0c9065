/*
 * Plays one note by taking players from the sampler's shared pools, and renders what they produce
 * into the output and the buses. A note start picks the matching zones, silences players by tag
 * and configures a player for each zone that passes; a note stop releases them and may start
 * release samples. Each start pins the preset state that the zones, modulators and players refer
 * to, and that pin is dropped once the voice has no players and its key is off. Because players
 * belong to the pools and can be taken by another voice, the voice's lists may hold stale entries,
 * so loops check owner and note before acting on a player. A second voice class keeps continuous
 * zones sounding without any note and follows changes of the preset.
 */
#include "engine/voice/QVMPESamplerVoice.h"

#include "engine/modulation/QVBindingDescriptor.h"
#include "engine/modulation/QVModulationData.h"
#include "engine/modulation/QVModulator.h"
#include "engine/modulation/QVModulatorSet.h"
#include "engine/oscillators/FM6OperatorOscillator.h"
#include "engine/processor/QVTempoManager.h"
#include "engine/processor/QVTuningManager.h"
#include "engine/voice/QVMPECurveSettings.h"
#include "engine/voice/QVSamplerOwner.h"
#include "engine/voice/QVVelocityPreprocessor.h"
#include "engine/voice/QVMPESampler.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace
{
    // How quickly the players of a note whose voice is taken for a new note fall silent:
    // short enough not to sound under the new note, long enough not to click.
    constexpr float stolenNoteFadeSeconds = 0.01f;

    // Fades the player out over that time, through its amplitude envelope; a player that
    // plays without one gets one holding full level first, so it fades as well.
    void fadeOut (QVWavePlayer& player)
    {
        if (! player.ampEnvEnabled)
        {
            // Zero attack and decay with full sustain make the envelope stand at level 1 straight
            // after noteOn, so the fade starts from the level the player already has. The
            // parameters are updated before noteOn so that the note begins with these times.
            auto& envelope = player.envelope;
            envelope.attack = 0.0f;
            envelope.decay = 0.0f;
            envelope.sustain = 1.0f;
            envelope.updateParameters();
            envelope.noteOn();
            player.ampEnvEnabled = true;
        }

        player.stop (true, stolenNoteFadeSeconds);
    }
}

// The modulation slot is taken once and kept for the voice's life: it is the index under which
// rebuildVoiceModulators finds this voice's modulators and data in the bank of whichever play
// state is current.
QVMPESamplerVoice::QVMPESamplerVoice (QVSamplerOwner& processorToUse, QVMPESampler& samplerToUse,
                                      QVModulationModel& instrumentToUse, QVTuningManager& tuningManagerToUse)
    : processor (processorToUse),
      sampler (samplerToUse),
      instrument (instrumentToUse),
      tuningManager (tuningManagerToUse),
      modulationSlot (samplerToUse.takeVoiceModulationSlot())
{
    reservePlayerLists (samplerToUse.getWavePlayers().size(), samplerToUse.getOscillatorPlayers().size());
}

// Gives both lists room for a whole pool, so that listPlayer can add players while notes start
// without allocating. At least one place is reserved even for an empty pool.
void QVMPESamplerVoice::reservePlayerLists (int numWavePlayers, int numOscillatorPlayers)
{
    wavePlayers.reserve ((size_t) juce::jmax (1, numWavePlayers));
    oscillatorPlayers.reserve ((size_t) juce::jmax (1, numOscillatorPlayers));
}

// The lists hold counted references to pool players. They are let go here, in the body, while the
// voice's other members still exist.
QVMPESamplerVoice::~QVMPESamplerVoice()
{
    oscillatorPlayers.clear();
    wavePlayers.clear();
}

// A voice counts as active while it still lists players, even after its key is up, so release
// tails keep it in use. Without players the note alone decides: a channel outside 1 to 16, as in a
// default note, or a key that is off makes the voice free.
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
    // The two halves are scaled separately so that 64 lands on the 14-bit centre 8192 and 127
    // exactly on 16383. So 0 gives 0.0, 64 gives about 0.50003, 100 gives 12872 / 16383, about
    // 0.786, and 127 gives 1.0. A single shift by 7 would leave 127 at 16256, short of full
    // velocity.
    const auto value14 = v <= 64 ? v << 7 : (int) ((float) (v - 64) * 8191.0f / 63.0f) + 8192;
    return (double) ((float) value14 / 16383.0f);
}

float QVMPESamplerVoice::releaseTriggerGain (float decay, float heldSeconds) noexcept
{
    if (decay <= 0.0f)
        return 1.0f;

    // The decay is the share of level lost for each second the key was held: with 0.5, a note held
    // for 2 seconds starts its release sample at 0.5 squared, 0.25. A hold of 0 seconds gives full
    // gain.
    return juce::jlimit (0.0f, 1.0f, std::pow (1.0f - decay, heldSeconds));
}

// Unit 0 is seconds, 1 is beats and 2 is samples; another unit gives 0. At 48000 Hz, 0.5 seconds
// is 24000 samples, and one beat at 120 bpm is 1 / 2 * 48000, also 24000. A tempo of zero or below
// makes a length in beats 0 instead of dividing by it.
int QVMPESamplerVoice::samplesForUnit (float value, int unit, double sampleRate, double bpm) noexcept
{
    const double samples = unit == 0 ? (double) value * sampleRate
                         : unit == 1 ? (bpm > 0.0 ? (double) value / (bpm / 60.0) * sampleRate : 0.0)
                         : unit == 2 ? (double) value
                                     : 0.0;

    // Compared before the conversion, which a count past the int range would not survive.
    return samples >= (double) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
         : samples > (double) std::numeric_limits<int>::min() ? (int) samples
                                                               : std::numeric_limits<int>::min();
}

namespace
{
    // Puts a player the voice starts into its list, once: a player taken by another voice
    // and back again is still listed from before. A full list first lets go of the players
    // that are no longer the voice's (which gives no storage back); as it holds a whole
    // pool, that always makes room.
    template <typename Player>
    void listPlayer (std::vector<typename Player::Ptr>& list, Player* player, const QVMPESamplerVoice* voice) noexcept
    {
        if (std::find (list.begin(), list.end(), player) != list.end())
            return;

        if (list.size() == list.capacity())
            list.erase (std::remove_if (list.begin(), list.end(),
                                        [voice] (const typename Player::Ptr& p) { return p->note < 0 || p->owner != voice; }),
                        list.end());

        // Room is checked once more before adding, so push_back cannot grow the storage. The
        // function is noexcept and runs while a note starts, where neither an allocation nor an
        // exception is wanted.
        if (list.size() < list.capacity())
            list.push_back (player);
    }

    // The player a new start takes from a pool that lets `limit` notes sound at once and
    // holds a few players more, for notes that fade out meanwhile (QVMPESampler::sparePlayersFor).
    //
    // With the limit reached a sounding note gives way: a released one first, else the one
    // that started first (the earliest in the pool on ties). It fades out on its player
    // (see QVSoundPlayer::stealFadeSeconds), or, silent yet, is simply taken. The new note
    // takes the first free player; without one, the player whose sound has ended or fades
    // out that started first, then cut (only when more notes fade at once than the pool
    // has spare players), and without any, the note that gave way.
    template <typename Player>
    Player* choosePlayer (const juce::ReferenceCountedArray<Player>& pool, int limit) noexcept
    {
        // The start counter grows with each player started, so the smaller value is the earlier
        // start. The strict comparison keeps the first one found in the pool when two are equal.
        const auto older = [] (const Player* candidate, const Player* than)
        {
            return than == nullptr || candidate->startCounter < than->startCounter;
        };

        Player* free = nullptr;
        Player* ending = nullptr;
        Player* released = nullptr;
        Player* oldest = nullptr;
        int sounding = 0;

        for (auto* candidate : pool)
        {
            if (candidate->note < 0)
            {
                if (free == nullptr)
                    free = candidate;
            }
            else if (candidate->isEnding())
            {
                if (older (candidate, ending))
                    ending = candidate;
            }
            else
            {
                ++sounding;

                if (candidate->isReleased() && older (candidate, released))
                    released = candidate;

                if (older (candidate, oldest))
                    oldest = candidate;
            }
        }

        // Players already ending are left out of the count, so they take no place under the limit.
        // With a limit of 2 and two held notes, the third start makes the older one give way; had
        // the younger one been released, that one would go instead.
        auto* givesWay = sounding >= limit ? (released != nullptr ? released : oldest) : nullptr;

        if (givesWay != nullptr)
        {
            if (givesWay->isSilent())
                return givesWay;

            // The fade begins here, but the player itself is handed back only if the pool has
            // neither a free nor an ending one. As long as there is a spare, the old note fades on
            // its own player while the new note starts on another.
            givesWay->startStealFade (givesWay->getClock());
        }

        if (free != nullptr)
            return free;

        // The last case, with no player free, ending or giving way, arises when the pool is
        // smaller than the limit: the earliest start is then taken without a fade. An empty pool
        // leaves every candidate null, so callers must expect a null result.
        return ending != nullptr ? ending : givesWay != nullptr ? givesWay : oldest;
    }

    constexpr int filterFrequencyParameter = 26;
    constexpr int filterResonanceParameter = 27;

    // The default cutoff tables a plain 0..1 cutoff binding reads through.
    constexpr float cutoffTableInputs[] { 0.0f, 0.3f, 0.4f, 0.5f, 0.7f, 0.9f, 1.0001f };
    constexpr float filterCutoffOutputs[] { 140.0f, 350.0f, 450.0f, 1100.0f, 4100.0f, 11000.0f, 22000.0f };
    // Differs from the table above only in its two lowest points, where the one-pole filter
    // reaches further down: 33 instead of 140 at input 0, and 150 instead of 350 at input 0.3.
    constexpr float onePoleCutoffOutputs[] { 33.0f, 150.0f, 450.0f, 1100.0f, 4100.0f, 11000.0f, 22000.0f };
    constexpr int cutoffTableSize = (int) std::size (cutoffTableInputs);
}

// Translates a note's velocity through one binding and combines the result with the parameter's
// current value as the binding's behaviour says. It is static in effect: it touches neither voice
// nor preset, and the result is limited to the range of the parameter it is for.
double QVMPESamplerVoice::velocityBindingValue (const QVBindingDescriptor& original, bool onePole, double velocity, double current) noexcept
{
    // A copy: the shared binding stays as the preset wrote it.
    auto binding = original;

    if (binding.parameter == filterFrequencyParameter)
    {
        // Probes the binding at both ends of the velocity range to tell which scale its outputs
        // are on. Results between 0 and about 1 mean a normalised cutoff, which needs the table to
        // become a frequency; a binding that reaches 8000 at velocity 1 is already in hertz and
        // keeps its own translation.
        const auto atZero = binding.translate (0.0, binding.inputMin, binding.inputMax);
        const auto atOne = binding.translate (1.0, binding.inputMin, binding.inputMax);

        if (atZero >= 0.0 && atOne <= 1.01)
        {
            const auto* outputs = onePole ? onePoleCutoffOutputs : filterCutoffOutputs;
            binding.translationKind = QVBindingDescriptor::translationTable;
            binding.numPoints = cutoffTableSize;

            for (int i = 0; i < cutoffTableSize; ++i)
                binding.points[i] = { cutoffTableInputs[i], outputs[i] };
        }
    }
    else if (binding.parameter == filterResonanceParameter && binding.translationKind == QVBindingDescriptor::translationNone)
    {
        // A resonance binding without a translation would pass the velocity on as it is, so it is
        // given a linear one spanning the resonance range instead.
        binding.translationKind = QVBindingDescriptor::translationLinear;
        binding.outputMin = 0.00001;
        binding.outputMax = 5.0;
    }

    const auto v = binding.translate (velocity, binding.inputMin, binding.inputMax);
    auto result = v;

    switch (binding.behaviour)
    {
        case QVBindingDescriptor::add:       result = v + current; break;
        case QVBindingDescriptor::multiply:  result = v * current; break;
        case QVBindingDescriptor::modulate:  result = binding.translateRelativeToNeutral (velocity) + current; break;
        default:                             break;
    }

    // The limits apply after the current value has been added or multiplied in, since that step
    // can leave the range even when the translated value was inside it. Resonance stays within
    // 0.01 and 5; other parameters get a floor of 60 and no ceiling.
    if (binding.parameter == filterResonanceParameter)
        return juce::jlimit (0.01, 5.0, result);

    return juce::jmax (60.0, result);
}

//==============================================================================
int QVMPESamplerVoice::getSelectionNote (int note) const
{
    // Chooses the note by which zones are looked up, which can differ from the note played. With
    // selection by tuning on, a key tuned to 60.6 picks the zones of 61 and one tuned to 60.4
    // those of 60; the players still keep the played note.
    if (! processor.selectsSamplesByAdjustedTuning())
        return note;

    return (int) std::nearbyint (tuningManager.getTunedNoteNumber (note));
}

// Marks the keys that other voices hold and returns whether there is such a voice at all. This
// voice is left out, so the note being started or released does not see itself as held;
// noteStarted uses the result to tell a legato note from a first one.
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

        // A voice whose key is up may still be active through its release tail, but it no longer
        // holds a note and must not make the next one legato.
        if (note.keyState == juce::MPENote::off)
            continue;

        // Guards the array of 128 flags. A voice with a note number past its end still counts as
        // another held note, it just has no flag.
        if (note.initialNote < 128)
            heldNotes[note.initialNote] = true;

        anotherNoteHeld = true;
    }

    return anotherNoteHeld;
}

// Takes timbre and pressure from the current note and shapes them at once. The raw values are
// stored as the cached ones too, so updateExpressionCurves skips the shaping until the note's
// expression moves.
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

// Points the voice at the modulators and data that its play state keeps for its slot. The caller
// must set playState and velocityFloat first, as both are read here. A state without a bank leaves
// null pointers and zero targets, and rendering then makes do without modulators of the voice's
// own.
void QVMPESamplerVoice::rebuildVoiceModulators()
{
    auto* bank = playState ? playState->voiceModulation.get() : nullptr;
    voiceModulators = bank != nullptr ? bank->getSet (modulationSlot) : nullptr;
    modulationData = bank != nullptr ? bank->getData (modulationSlot) : nullptr;
    numModulationTargets = 0;

    setExpressionFromNote();

    if (voiceModulators == nullptr)
        return;

    voiceModulators->mpeInput = mpeEnabled;
    voiceModulators->timbre = curvedTimbre;
    voiceModulators->pressure = curvedPressure;
    voiceModulators->velocity = velocityFloat;
    voiceModulators->channel = currentlyPlayingNote.midiChannel;

    numModulationTargets = voiceModulators->getTotalNumBindings();

    // Drops the frames that the slot's previous note left behind, so the new note does not start
    // on them.
    if (modulationData != nullptr && *modulationData != nullptr)
        (*modulationData)->clear();
}

//==============================================================================
void QVMPESamplerVoice::noteStarted()
{
    // Arms the release again: noteStopped ignores a stop with a tail while this is set, so a
    // reused voice would otherwise never release its new note.
    released = false;

    const auto velocity7 = currentlyPlayingNote.noteOnVelocity.as14BitInt() >> 7;
    velocity = velocityFrom7Bit (processor.getVelocityPreprocessor().processVelocity (velocity7));
    velocityFloat = (float) velocity;

    const auto note = (int) currentlyPlayingNote.initialNote;

    // Remembered by key, for startReleaseSamples: the time gives how long the note was held, and
    // the velocity is what release zones are tested against.
    if (juce::isPositiveAndBelow (note, 128))
        sampler.noteOnRecords[note] = { juce::Time::currentTimeMillis(), velocityFloat };

    auto startedAny = false;

    {
        const juce::ScopedLock sl (voiceLock);

        // A voice taken from a sounding note lets that note's players go first, quickly: they
        // would otherwise ring on until the new note ends.
        for (auto& player : wavePlayers)
            if (player->owner == this && player->isPlaying())
                fadeOut (*player);

        for (auto& player : oscillatorPlayers)
            if (player->owner == this && player->isPlaying())
                player->startRelease();

        // The note plays the state of the preset that is current now, for as long as it sounds.
        playState = sampler.getPlayState();
        const auto& snapshot = *playState->snapshot;

        const auto selectionNote = getSelectionNote (note);

        // Needs the play state pinned above and the velocity computed before the lock. It also has
        // to come before the modulators' own noteStarted, which must reach the set of this state
        // and not the one of the former note.
        rebuildVoiceModulators();

        if (voiceModulators != nullptr)
            voiceModulators->noteStarted();

        bool heldNotes[128];
        const auto anotherNoteHeld = collectHeldNotes (heldNotes);

        // The counters move before any zone is tested, so all zones of this note are judged
        // against the same sequence position. Either the legato or the first counter moves with
        // the attack one, never both.
        sampler.advanceSequenceCounters (QVZoneSnapshot::attackTrigger);
        sampler.advanceSequenceCounters (anotherNoteHeld ? QVZoneSnapshot::legatoTrigger : QVZoneSnapshot::firstTrigger);

        const auto channelNumber = (int) currentlyPlayingNote.midiChannel;
        const auto pitchBend = (float) currentlyPlayingNote.totalPitchbendInSemitones;

        // Attack zones of the selection note, with the first zones of it, or, while another
        // key is held, the legato zones of the played note: taken in the sound list's order.
        const auto otherTrigger = anotherNoteHeld ? QVZoneSnapshot::legatoTrigger : QVZoneSnapshot::firstTrigger;
        const auto& attackZones = snapshot.getCandidates (QVZoneSnapshot::attackTrigger, selectionNote);
        const auto& otherZones = snapshot.getCandidates (otherTrigger, anotherNoteHeld ? note : selectionNote);

        // Merges two ranges of zone indexes by taking the smaller head each time, and the rest of
        // one range when the other is used up. Attack zones 2 and 5 with a first zone 3 are thus
        // started as 2, 3, 5. The order matters because each start may silence or take players of
        // the ones before it.
        for (int a = attackZones.begin, b = otherZones.begin; a < attackZones.end || b < otherZones.end;)
        {
            const auto takeAttack = b >= otherZones.end
                                 || (a < attackZones.end && snapshot.candidateZones[(size_t) a] < snapshot.candidateZones[(size_t) b]);
            const auto zoneIndex = snapshot.candidateZones[(size_t) (takeAttack ? a++ : b++)];
            const auto& zone = snapshot.zones[(size_t) zoneIndex];

            if (! zone.ready)
                continue;

            // Legato candidates were looked up by the played note, so they are tested against it
            // as well; testing them with the selection note could reject a zone that was found for
            // another key.
            const auto testedNote = ! takeAttack && anotherNoteHeld ? note : selectionNote;

            if (! sampler.shouldSoundPlay (zone, snapshot, channelNumber, testedNote, zone.trigger, heldNotes, velocityFloat))
                continue;

            // Silencing comes before the zone's own player is started. In the other order the new
            // player would be in the pool already and would be stopped as a repeat of its own note
            // and zone.
            silenceByTags (zone, snapshot, note);

            if (startWavePlayer (zone, note, anotherNoteHeld, pitchBend, 0.0f))
                startedAny = true;
        }

        if (startOscillatorSounds (snapshot, selectionNote, note, anotherNoteHeld, pitchBend))
            startedAny = true;

        if (startedAny)
            sampler.updateVoiceCounts();
    }

    // Updated after all zones have started, as each player reads it as the note to glide from.
    // Setting it earlier would make the note glide from itself.
    if (startedAny)
        sampler.lastNoteNumber = note;

    channel = currentlyPlayingNote.midiChannel;
    setExpressionFromNote();
}

// Makes way in the pool for a zone about to start, in one pass over the wave players of all
// voices. A player is stopped when it repeats the same zone on the same note, when its zone is
// silenced by one of the new zone's tags, or when a tag's polyphony is used up.
void QVMPESamplerVoice::silenceByTags (const QVZoneSnapshot& zone, const QVInstrumentSnapshot& snapshot, int note)
{
    int counts[QVMPESampler::maxCountedTags] {};
    const auto countable = [] (int tag) { return juce::isPositiveAndBelow (tag, QVMPESampler::maxCountedTags); };
    const auto numTags = (int) snapshot.tags.size();

    // The new sound is counted in advance. With a limit of 2 on a tag, the first player found
    // brings the count to 2 and stays, the second brings it to 3 and is stopped, which sets the
    // count back to 2.
    for (const auto tag : zone.tags)
        if (countable (tag))
            counts[tag] = 1;

    for (auto* player : sampler.getWavePlayers())
    {
        const auto* playing = player->getZone();

        if (playing == nullptr)
            continue;

        if (player->note == note)
        {
            // The same key struck again replaces its earlier sound of this zone, with the normal
            // release. A different zone on the same note goes on to the tag rules below.
            if (playing->zoneId == zone.zoneId)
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

        // A player with retriggering on is not passed over even when its envelope is idle, because
        // restartForRetrigger starts the envelope again and the player would sound once more.
        if (! player->retriggerEnabled && ! player->endReached && player->ampEnvEnabled
            && (envelopeState == QVADSREnvelope::stateIdle
                || (envelopeState == QVADSREnvelope::stateRelease && playing->silencingMode == 1)))
            continue;

        const auto soft = playing->silencingDecay > 0.0f || playing->silencingMode == 1;

        for (const auto silencing : playing->silencedByTags)
            for (const auto tag : zone.tags)
                if (tag == silencing)
                    player->stop (soft, playing->silencingDecay);

        // These are the tags of the playing zone, so limits also act on tags the new zone does not
        // carry. The players that come first in the pool keep their places and later ones are
        // stopped.
        for (const auto tag : playing->tags)
        {
            if (! countable (tag))
                continue;

            ++counts[tag];

            if (tag < numTags)
            {
                const auto limit = snapshot.tags[(size_t) tag]->polyphony.load();

                // The limit is read from the shared tag at this moment, so it can change while
                // notes sound. A negative limit means none; a limit of 0 stops each counted player
                // with that tag.
                if (limit >= 0 && counts[tag] > limit)
                {
                    player->stop (soft, playing->silencingDecay);
                    --counts[tag];
                }
            }
        }
    }
}

// Takes a player from the wave pool and sets it up for one zone; the voice's playState must
// already be the state that zone belongs to. Returns false when the pool offers no player. The
// held time matters only for release zones, whose gain it lowers.
bool QVMPESamplerVoice::startWavePlayer (const QVZoneSnapshot& zone, int note, bool legato, float pitchBend, float heldSeconds)
{
    auto* player = choosePlayer (sampler.getWavePlayers(), sampler.maxVoices);

    if (player == nullptr)
        return false;

    // A stolen player falls silent at once, unless it already is.
    if (player->note >= 0
        && ! (! player->retriggerEnabled && ! player->endReached && player->ampEnvEnabled && ! player->envelope.isActive()))
        player->stop (false, 0.0f);

    // Mode 2 glides on each note, mode 1 only when another key is held. Otherwise a glide time of
    // 0 cancels whatever the player had from its last note.
    const auto glides = zone.glideMode == 2 || (zone.glideMode == 1 && legato);

    player->glideStartNote = sampler.lastNoteNumber;
    player->glideTime = glides ? zone.glideTime : 0.0f;
    player->owner = this;
    player->startCounter = ++sampler.playerStartCounter;

    // Catches a player that still refers to a zone, such as one the check above left alone because
    // its envelope was idle. It must be stopped before the new note and zone are written.
    if (player->getZone() != nullptr)
        player->stop (false, 0.0f);

    player->note = note;
    // A plain pointer into the snapshot. It stays valid because startPlaying hands the player the
    // play state that owns the snapshot, so the zone outlives a change of preset for as long as
    // the player holds it.
    player->zone = &zone;

    // The player holds the note's state of the preset, and its group's effects are reset.
    player->startPlaying (playState, zone.group);

    if (zone.audioLoaded)
    {
        player->releaseTriggerGain = zone.trigger == QVZoneSnapshot::releaseTrigger
                                       ? releaseTriggerGain (zone.releaseTriggerDecay, heldSeconds)
                                       : 1.0f;

        player->source = zone.streams ? QVWavePlayer::streaming : QVWavePlayer::inMemory;

        if (zone.fileChannels > 0)
            player->numChannels = zone.fileChannels;

        // The loader reads the zone's audio over time, so it is given a hold on the play state
        // that owns that audio along with the pointer.
        if (player->source == QVWavePlayer::streaming)
            player->sampleLoader.startSound (&zone.audio, player->playState.keepAlive());

        player->resetGranularAndSliceState();

        player->position = player->startPosition = zone.audio.getEffectiveStart();
        player->leavingLoop = false;
        player->loopExitScheduled = false;
        player->loopExitFrame = -1;

        const auto bpm = (double) player->tempoManager.getBpm();
        player->startDelay = zone.delay > 0.0f ? samplesForUnit (zone.delay, zone.delayUnit, player->sampleRate, bpm) : 0;

        player->retriggerEnabled = zone.retriggerEnabled;
        // An interval of -1 stands for no retriggering. The render loop acts on a countdown above
        // zero, so -1 leaves the player alone without a separate test.
        player->retriggerInterval = zone.retriggerEnabled && zone.retriggerInterval > 0.0f
                                      ? samplesForUnit (zone.retriggerInterval, zone.retriggerIntervalUnit, player->sampleRate, bpm)
                                      : -1;
        player->retriggerCountdown = player->retriggerInterval;
        player->endReached = false;

        player->ampEnvEnabled = zone.ampEnvEnabled;

        if (player->ampEnvEnabled)
        {
            auto& envelope = player->envelope;
            envelope.setSampleRate (player->sampleRate);
            envelope.attack = zone.attack;
            envelope.decay = zone.decay;
            envelope.sustain = zone.sustain;
            envelope.release = zone.release;
            envelope.attackCurve = zone.attackCurve;
            envelope.decayCurve = zone.decayCurve;
            envelope.releaseCurve = zone.releaseCurve;
            envelope.updateParameters();
            envelope.noteOn();
        }

        auto gain = player->releaseTriggerGain;

        // Blends between no effect and full effect of velocity. With a tracking of 0.5 and a
        // velocity of 0.4 the factor is 0.2 + 1 - 0.5, which is 0.7; with a tracking of 1 the
        // factor is the velocity itself.
        if (zone.ampVelTrack > 0.0f)
            gain *= zone.ampVelTrack * velocityFloat + 1.0f - zone.ampVelTrack;

        player->leftGain = player->rightGain = gain;
        player->resetRamps();
    }

    player->pitchBend = (double) pitchBend;
    listPlayer (wavePlayers, player, this);
    return true;
}

// Starts the zones that react to a controller value, each on its root note since no key was
// played. The return value tells the caller whether anything sounds.
bool QVMPESamplerVoice::startControllerZones (int channelNumber, int controller, int value)
{
    const juce::ScopedLock sl (voiceLock);

    // A controller start plays the state that is current now; the players the voice
    // already has keep the state each of them started with.
    playState = sampler.getPlayState();
    const auto& snapshot = *playState->snapshot;

    // A controller has no strike velocity, so full level is used. It is set before
    // rebuildVoiceModulators, which copies it into the modulators.
    velocity = 1.0;
    velocityFloat = 1.0f;
    rebuildVoiceModulators();

    if (voiceModulators != nullptr)
        voiceModulators->noteStarted();

    sampler.advanceSequenceCounters (QVZoneSnapshot::ccTrigger);

    auto startedAny = false;

    for (const auto index : snapshot.controllerZones)
    {
        const auto& zone = snapshot.zones[(size_t) index];

        // A disabled zone stays silent here too, as it does for notes.
        if (! zone.enabled || ! zone.ready || ! sampler.shouldSoundTriggerOnController (zone, channelNumber, controller, value))
            continue;

        silenceByTags (zone, snapshot, zone.rootNote);

        if (startWavePlayer (zone, zone.rootNote, false, 0.0f, 0.0f))
            startedAny = true;
    }

    // A value that started nothing leaves an idle voice holding no state of the preset.
    releasePlayStateWhenIdle();
    return startedAny;
}

// Goes through the oscillators group by group, because the group goes along to
// startOscillatorPlayer for its tags. Zones are chosen by the selection note, while the player is
// given the played note.
bool QVMPESamplerVoice::startOscillatorSounds (const QVInstrumentSnapshot& snapshot, int selectionNote, int note,
                                               bool anotherNoteHeld, float pitchBend)
{
    auto startedAny = false;
    constexpr float velocityStep = 1.0f / 127.0f;

    for (const auto& group : snapshot.groups)
    {
        for (const auto index : group.oscillators)
        {
            const auto& zone = snapshot.oscillators[(size_t) index];

            if (! zone.enabled || ! zone.appliesToNote (selectionNote))
                continue;

            // The upper bound is widened by one 7-bit step so that it includes its own value: with
            // hiVel at 1.0 a velocity of 1.0 still passes, as the test is against about 1.008.
            if (velocityFloat < zone.parameters.loVel || velocityFloat >= zone.parameters.hiVel + velocityStep)
                continue;

            if (! sampler.isSequencePositionDue (zone.seqMode, zone.seqLength, zone.seqPosition, QVZoneSnapshot::attackTrigger))
                continue;

            if (startOscillatorPlayer (zone, group, snapshot, note, anotherNoteHeld, pitchBend))
                startedAny = true;
        }
    }

    return startedAny;
}

// Starts one oscillator zone in three stages: players in its way are released or cut by tag, then
// the zone's own polyphony is applied, and then a pool player is taken and set up. Tags come from
// the group here, not from the zone as they do for samples.
bool QVMPESamplerVoice::startOscillatorPlayer (const QVOscillatorZoneSnapshot& zone, const QVGroupSnapshot& group,
                                               const QVInstrumentSnapshot& snapshot, int note, bool anotherNoteHeld,
                                               float pitchBend)
{
    const auto& pool = sampler.getOscillatorPlayers();
    const auto numTags = (int) snapshot.tags.size();
    const auto& parameters = zone.parameters;

    int counts[QVMPESampler::maxCountedTags] {};
    const auto countable = [] (int tag) { return juce::isPositiveAndBelow (tag, QVMPESampler::maxCountedTags); };

    for (const auto tag : group.tags)
        if (countable (tag))
            counts[tag] = 1;

    for (auto* player : pool)
    {
        if (player->note < 0 || player->getZone() == nullptr)
            continue;

        // A repeat of the same zone on the same key releases the earlier player and leaves it out
        // of the tag counts.
        if (player->note == note && player->getZone()->zoneId == zone.zoneId)
        {
            player->startRelease();
            continue;
        }

        // The note is tested on each turn because clearPlaybackState in the body can end it, after
        // which the player's remaining tags should not be counted.
        for (int t = 0; t < player->groupTagCount && player->note >= 0; ++t)
        {
            const auto tag = player->groupTags[t];

            if (! countable (tag))
                continue;

            ++counts[tag];

            if (tag < numTags && snapshot.tags[(size_t) tag]->polyphony.load() >= 0
                && counts[tag] > snapshot.tags[(size_t) tag]->polyphony.load())
            {
                player->clearPlaybackState();
                --counts[tag];
            }
        }
    }

    // The zone's own limit: its oldest players in pool order make room, releasing.
    if (parameters.polyphony > 0)
    {
        const auto isThisZone = [&zone] (const QVOscillatorPlayer& player)
        {
            return player.note >= 0 && player.getZone() != nullptr && player.getZone()->zoneId == zone.zoneId;
        };

        int sounding = 0;

        for (auto* player : pool)
            if (isThisZone (*player))
                ++sounding;

        for (auto* player : pool)
        {
            // Stops one short of the limit, which leaves the place for the new player: with a
            // polyphony of 2 and two players of the zone, one is released. Players in release
            // count as well, since they still have a note and the zone.
            if (sounding < parameters.polyphony)
                break;

            if (isThisZone (*player))
            {
                player->startRelease();
                --sounding;
            }
        }
    }

    auto* player = choosePlayer (pool, sampler.maxOscillatorVoices);

    if (player == nullptr)
        return false;

    // Clears what the former note left before the new values are written. Any later and it could
    // wipe the fields set below.
    player->clearPlaybackState();

    player->owner = this;
    player->glideStartNote = sampler.lastNoteNumber;
    player->glideTime = parameters.glideMode == 2 || (parameters.glideMode == 1 && anotherNoteHeld) ? parameters.glideTime : 0.0f;
    player->startCounter = ++sampler.playerStartCounter;
    player->samplesSinceStart = 0;
    player->note = note;
    player->zone = &zone;
    player->pitchBend = (double) pitchBend;

    // The starting pitch uses the whole part of the tuned note plus the zone's tuning, turned into
    // a frequency around note 69 at 440 Hz. Note 57 gives 440 / 2, 220 Hz, and 60 gives about
    // 261.6 Hz.
    const auto startNote = (double) (int) ((double) tuningManager.getTunedNoteNumber (note) + parameters.tuning);
    player->startOscillator (zone, (float) (440.0 * std::exp2 ((startNote - 69.0) / 12.0)), velocityFloat);

    auto& envelope = player->envelope;
    envelope.setSampleRate (player->sampleRate);
    envelope.attack = parameters.ampEnvelope.attack;
    envelope.decay = parameters.ampEnvelope.decay;
    envelope.sustain = parameters.ampEnvelope.sustain;
    envelope.release = parameters.ampEnvelope.release;
    envelope.attackCurve = parameters.ampEnvelope.attackCurve;
    envelope.decayCurve = parameters.ampEnvelope.decayCurve;
    envelope.releaseCurve = parameters.ampEnvelope.releaseCurve;
    envelope.updateParameters();
    envelope.noteOn();

    const auto gain = parameters.ampVelTrack > 0.0f ? parameters.ampVelTrack * velocityFloat + 1.0f - parameters.ampVelTrack : 1.0f;
    player->leftGain = player->rightGain = gain;

    // The gains ramp up from silence over the first frame, so a note never starts with a step.
    player->leftGainSmoother.setCurrentAndTargetValue (0.0f);
    player->rightGainSmoother.setCurrentAndTargetValue (0.0f);
    // With the zone's amplitude envelope off, FM operators that can end by themselves
    // decide when the note is over.
    player->fmSelfEnvelope = parameters.waveformType == QVOscillatorParameters::fm && ! parameters.ampEnvEnabled
                              && FM6OperatorOscillator::operatorsEndNotes (parameters);

    player->startPlaying (playState, zone.group);

    listPlayer (oscillatorPlayers, player, this);
    return true;
}

//==============================================================================
void QVMPESamplerVoice::noteStopped (bool allowTailOff)
{
    // A second stop with a tail is ignored, so release samples are not started twice for one note.
    // A stop without a tail still gets through, to cut a note that is already releasing.
    if (allowTailOff && released)
        return;

    if (voiceModulators != nullptr)
        voiceModulators->noteReleased();

    // Runs backwards so that erasing an entry does not move those still to be visited. Entries
    // whose player has ended or now belongs to another voice are dropped untouched, as stopping
    // them would cut someone else's note.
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

    // A hard stop plays no release samples. The note is cleared first, since
    // releasePlayStateWhenIdle looks at it.
    if (! allowTailOff)
    {
        clearCurrentNote();
        releasePlayStateWhenIdle();
        sampler.updateVoiceCounts();
        return;
    }

    released = true;
    // Comes after the loops above, which would otherwise stop the release players as soon as they
    // had started.
    startReleaseSamples();

    // With no tail and no release sample there is nothing left to wait for, so the voice becomes
    // free at once. Otherwise it stays active through its players.
    if (! hasPlayers())
        clearCurrentNote();

    releasePlayStateWhenIdle();
    sampler.updateVoiceCounts();
}

// Both conditions are needed. A held key whose sounds have all run out keeps its state, so that
// its release samples come from the same preset state; a released key keeps it while its players
// ring.
void QVMPESamplerVoice::releasePlayStateWhenIdle() noexcept
{
    if (! hasPlayers() && currentlyPlayingNote.keyState == juce::MPENote::off)
    {
        // These point into the bank that belongs to the play state, so they are cleared before the
        // state is let go and cannot outlive it.
        voiceModulators = nullptr;
        modulationData = nullptr;
        numModulationTargets = 0;
        playState.release();
    }
}

// Starts the zones triggered by letting go of a key. Notes of 128 and above have no record of
// their start and play none. The zones are tested with the velocity the key was struck with, not
// that of the release.
bool QVMPESamplerVoice::startReleaseSamples()
{
    const auto note = (int) currentlyPlayingNote.initialNote;

    if (! juce::isPositiveAndBelow (note, 128))
        return false;

    const auto record = sampler.noteOnRecords[note];
    // The record holds milliseconds: a key let go 1500 ms after its start gives 1.5 seconds, which
    // releaseTriggerGain turns into the level of the release sample.
    const auto heldSeconds = (float) (juce::Time::currentTimeMillis() - record.time) / 1000.0f;

    const juce::ScopedLock sl (voiceLock);

    // The release plays the state its note started with.
    if (! playState)
        playState = sampler.getPlayState();

    const auto& snapshot = *playState->snapshot;
    const auto selectionNote = getSelectionNote (note);

    bool heldNotes[128];
    collectHeldNotes (heldNotes);

    sampler.advanceSequenceCounters (QVZoneSnapshot::releaseTrigger);

    const auto channelNumber = (int) currentlyPlayingNote.midiChannel;
    const auto pitchBend = (float) currentlyPlayingNote.totalPitchbendInSemitones;
    const auto& candidates = snapshot.getCandidates (QVZoneSnapshot::releaseTrigger, selectionNote);
    auto startedAny = false;

    for (int c = candidates.begin; c < candidates.end; ++c)
    {
        const auto& zone = snapshot.zones[(size_t) snapshot.candidateZones[(size_t) c]];

        if (! zone.ready
            || ! sampler.shouldSoundPlay (zone, snapshot, channelNumber, selectionNote, QVZoneSnapshot::releaseTrigger, heldNotes, record.velocity))
            continue;

        silenceByTags (zone, snapshot, note);

        if (startWavePlayer (zone, note, false, pitchBend, heldSeconds))
            startedAny = true;
    }

    if (startedAny)
        sampler.updateVoiceCounts();

    return startedAny;
}

//==============================================================================
void QVMPESamplerVoice::notePressureChanged()
{
    // Updates pressure as soon as it changes, without touching the modulators: the next
    // renderToBuses passes the shaped value on to them.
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

// Hands the note's total bend to the players the voice still owns, and drops the others from the
// lists on the way. Players started later get the bend through their start instead.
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

// Silences the voice's players without ending its note: the key state stays as it was, and no
// release samples are started. Players taken by other voices are left alone.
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
        playState.release();
    }
}

// Ends the note from the engine's side, with a middle release velocity. The key has to be marked
// off before noteStopped runs, because releasePlayStateWhenIdle keeps the state for as long as the
// key counts as held.
void QVMPESamplerVoice::turnOff (bool allowTailOff)
{
    currentlyPlayingNote.noteOffVelocity = juce::MPEValue::from7BitInt (64);
    currentlyPlayingNote.keyState = juce::MPENote::off;
    noteStopped (allowTailOff);
}

// Bends a 0 to 1 expression value by a power curve, scales it into the given range and returns it
// on the 14-bit scale.
int QVMPESamplerVoice::shapeExpression (float value, float sensitivity, float minimum, float maximum) noexcept
{
    static const juce::NormalisableRange<float> exponentRange (0.001f, 20.0f, 0.0f, 0.2313048237466334f);

    // A sensitivity from -100 to 100 becomes an exponent from 0.001 to 20. The skew puts the
    // middle at about 1, so a sensitivity of 0 is a straight line: with a range of 0 to 1, a value
    // of 0.5 gives about 8192. Positive values hold the curve down longer, negative ones raise it
    // early.
    const auto exponent = exponentRange.convertFrom0to1 ((sensitivity + 100.0f) / 200.0f);
    return juce::roundToInt ((std::pow (value, exponent) * (maximum - minimum) + minimum) * 16383.0f);
}

// Called at the start of each render, so it has to be cheap: the power curve is computed only for
// a value that differs from the cached one, or when nothing has been computed yet.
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

// Renders one sub-block of the voice: first its modulation, then the wave players, then the
// oscillators. It also does the voice's housekeeping, dropping players that have ended or changed
// hands and then the play state.
void QVMPESamplerVoice::renderToBuses (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                                       std::shared_ptr<QVModulationData>& globalModulation)
{
    updateExpressionCurves();

    // The modulation this sub-block reads: without modulators of its own the voice reads the
    // global data; with them, its own data starts from a copy of the global outputs. The
    // players read frames from the one the sub-block starts in while the global frames count
    // from the block's first: a sub-block that starts in a later frame reads a copy laid on
    // its own frames.
    const auto globalCounts = globalModulation != nullptr && globalModulation->getFramesUsed() > 0;
    // The sub-block's start, counted from the start of the block's first modulation frame. If
    // frames were 64 samples long, a phase of 10 and a start at 100 would give 110: frame 1, and
    // 46 samples into it, which is the offset passed on below.
    const auto gridStart = sampler.getBlockFramePhase() + startSample;
    auto* modulation = &globalModulation;
    auto* own = modulationData != nullptr ? modulationData->get() : nullptr;

    if ((numModulationTargets > 0 || (globalCounts && gridStart >= QVModulationData::samplesPerFrame)) && own != nullptr)
    {
        // The own data must be filled before the voice's modulators run, since they add to what is
        // there. Without global frames it is reset instead, so nothing of the last sub-block
        // remains.
        if (globalCounts)
            own->copyGlobalOutputs (*globalModulation, gridStart);
        else
            own->resetForBlock();

        // The voice's own modulators add their outputs for this sub-block, from the
        // expression the note has now, on the same grid.
        if (voiceModulators != nullptr && numModulationTargets > 0)
        {
            voiceModulators->timbre = curvedTimbre;
            voiceModulators->pressure = curvedPressure;
            voiceModulators->renderBlock (*modulationData, numSamples, gridStart % QVModulationData::samplesPerFrame);
        }

        modulation = modulationData;
    }
    else if (! globalCounts && own != nullptr)
    {
        // There are neither global frames nor own targets, so the players are given empty data of
        // the voice rather than a global object that may be null.
        own->resetForBlock();
        modulation = modulationData;
    }

    auto& buses = sampler.getBuses();

    // Whether a player went back to its pool: the counts the engine status shows fall then.
    auto playerReleased = false;

    // Backwards again, because entries are erased on the way.
    for (auto i = (int) wavePlayers.size(); --i >= 0;)
    {
        auto* player = wavePlayers[(size_t) i].get();

        if (player->note < 0 || player->owner != this)
        {
            wavePlayers.erase (wavePlayers.begin() + i);
            playerReleased = true;
            continue;
        }

        auto& buffer = player->outputBuffer;

        // Sized for the whole output, not for this sub-block, so sub-blocks of changing length do
        // not resize it. The last argument keeps the existing storage when it is large enough.
        if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != output.getNumSamples())
            buffer.setSize (2, output.getNumSamples(), false, false, true);

        // A player that sounds into a single destination at full volume without group
        // effects (from memory or streamed) adds itself there: no buffer of its own to clear
        // and mix.
        // Otherwise its buffer is cleared here or, when it declines, by its render.
        float* straightLeft = nullptr;
        float* straightRight = nullptr;
        const auto* zone = player->getZone();

        if (zone != nullptr && player->startDelay == 0 && player->canRenderStraight())
        {
            auto only = -1, used = 0;

            for (int out = 0; out < QVZoneSnapshot::numOutputs; ++out)
            {
                // An output counts only when it has a target and a volume above zero. Exactly one
                // such output at a volume of 1.0 allows the direct path; if no destination is
                // found for it, the pointers stay null and the player's own buffer is used.
                if (zone->outputTarget[out] != QVMPESampler::noOutput && zone->outputVolume[out] > 0.0f)
                {
                    only = out;
                    ++used;
                }
            }

            if (used == 1 && zone->outputVolume[only] == 1.0f)
                QVMPESampler::findDestination (zone->outputTarget[only], output, buses, startSample, numSamples,
                                               straightLeft, straightRight);
        }

        if (straightLeft != nullptr)
            player->setStraightOutput (straightLeft, straightRight);
        else
            buffer.clear();

        // The start delay holds the player back for whole sub-blocks, then starts it inside one.
        auto offset = 0;

        // With a delay of 700 samples and sub-blocks of 256, the count goes to 444 and then 188;
        // the third sub-block renders its last 68 samples from offset 188. A delay equal to the
        // sub-block's length leaves nothing to render now and starts the player at the next one.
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

        // Its frames follow the grid, where the sub-block starts inside a frame.
        if (offset < numSamples)
            player->render (offset, numSamples - offset, *modulation, gridStart % QVModulationData::samplesPerFrame);

        // A player whose note ended in an earlier sub-block has gone back to its pool in
        // this render, with nothing left to mix: the voice lets it go now.
        if (player->note < 0)
        {
            wavePlayers.erase (wavePlayers.begin() + i);
            playerReleased = true;
            continue;
        }

        if (player->retriggerEnabled && player->retriggerCountdown > 0)
        {
            // Counted in whole sub-blocks, so a restart falls on a sub-block's edge: an interval
            // of 1000 with sub-blocks of 256 runs out after the fourth, 1024 samples on. This
            // stands before the test for direct output, so that players on either path retrigger.
            player->retriggerCountdown -= numSamples;

            if (player->retriggerCountdown <= 0)
                restartForRetrigger (*player);
        }

        if (player->hasRenderedStraight())
            continue;

        // One player may feed several outputs, each with its own volume, from the same rendered
        // buffer.
        if (const auto* playedZone = player->getZone())
            for (int out = 0; out < QVZoneSnapshot::numOutputs; ++out)
                if (playedZone->outputTarget[out] != QVMPESampler::noOutput && playedZone->outputVolume[out] > 0.0f)
                    QVMPESampler::addToDestination (buffer, playedZone->outputTarget[out], playedZone->outputVolume[out],
                                                    output, buses, startSample, numSamples);
    }

    for (auto i = (int) oscillatorPlayers.size(); --i >= 0;)
    {
        auto* player = oscillatorPlayers[(size_t) i].get();

        if (player->note < 0 || player->owner != this)
        {
            oscillatorPlayers.erase (oscillatorPlayers.begin() + i);
            playerReleased = true;
            continue;
        }

        // Oscillators write straight into the output and read the same modulation as the wave
        // players. One that ends during this call is dropped from the list at the next one.
        player->render (output, startSample, numSamples, *modulation);
    }

    // Done after both loops, because the players and the modulation used above depend on the state
    // this may let go.
    releasePlayStateWhenIdle();

    if (playerReleased)
        sampler.updateVoiceCounts();
}

// Starts the player's sound over for the same note. Note, gains, pitch bend and owner are kept;
// position, loop state, delay, countdown and envelope go back to the beginning.
void QVMPESamplerVoice::restartForRetrigger (QVWavePlayer& player)
{
    const auto* zone = player.getZone();

    if (zone == nullptr)
        return;

    player.position = player.startPosition = zone->audio.getEffectiveStart();
    player.samplesRendered = 0;
    player.leavingLoop = false;
    player.loopExitScheduled = false;
    player.loopExitFrame = -1;
    player.crossfadeActive = false;
    player.resetGranularAndSliceState();

    const auto bpm = (double) player.tempoManager.getBpm();
    player.startDelay = zone->delay > 0.0f ? samplesForUnit (zone->delay, zone->delayUnit, player.sampleRate, bpm) : 0;
    // The full interval is set again and the samples by which the last countdown overran are not
    // carried over.
    player.retriggerCountdown = zone->retriggerInterval > 0.0f
                                  ? samplesForUnit (zone->retriggerInterval, zone->retriggerIntervalUnit, player.sampleRate, bpm)
                                  : -1;
    player.endReached = false;

    if (player.ampEnvEnabled)
        player.envelope.noteOn();

    // A streaming player has to have its loader begin again at the sound's start, again with a
    // hold on the state that owns the audio.
    if (player.source == QVWavePlayer::streaming)
        player.sampleLoader.startSound (&zone->audio, player.playState.keepAlive());
}

//==============================================================================
QVContinuousSoundsMPESamplerVoice::QVContinuousSoundsMPESamplerVoice (QVSamplerOwner& processorToUse, QVMPESampler& samplerToUse,
                                                                      QVModulationModel& instrumentToUse, QVTuningManager& tuningManagerToUse)
    : QVMPESamplerVoice (processorToUse, samplerToUse, instrumentToUse, tuningManagerToUse)
{
    // Fixes the number of continuous zones that can sound at once. followContinuousZones starts no
    // more than fit, so the list does not allocate later.
    zoneIds.reserve (1024);
}

QVContinuousSoundsMPESamplerVoice::~QVContinuousSoundsMPESamplerVoice() = default;

// This voice has no note to go by, so the zones it has started decide, together with any players
// still listed.
bool QVContinuousSoundsMPESamplerVoice::isActive() const
{
    return ! zoneIds.empty() || hasPlayers();
}

// The tail is ignored: a stop ends each continuous zone at once.
void QVContinuousSoundsMPESamplerVoice::noteStopped (bool)
{
    stopAllSounds();
}

// Searches the whole pool by zone id instead of the voice's own list, so it also finds players
// started from an earlier snapshot. The id is removed even when no player was found, which lets
// the zone be started again later.
void QVContinuousSoundsMPESamplerVoice::stopSound (juce::uint32 zoneId)
{
    for (auto* player : sampler.getWavePlayers())
        if (const auto* zone = player->getZone(); zone != nullptr && zone->zoneId == zoneId)
            player->stop (false, 0.0f);

    zoneIds.erase (std::remove (zoneIds.begin(), zoneIds.end(), zoneId), zoneIds.end());
}

void QVContinuousSoundsMPESamplerVoice::stopAllSounds()
{
    // Ends because stopSound removes the id it is given. The id is passed by value, so erasing it
    // from the list does not disturb the call.
    while (! zoneIds.empty())
        stopSound (zoneIds.back());
}

// Brings the sounding continuous zones in line with the current preset state. Calling it again
// without a change does nothing, since zones already listed are skipped. Zones are matched by id,
// so one that is still present and enabled in a new snapshot plays on without a restart.
void QVContinuousSoundsMPESamplerVoice::followContinuousZones()
{
    // A hold of its own: starting a zone re-pins the sampler's current state.
    const auto state = sampler.getPlayState();
    const auto& snapshot = *state->snapshot;

    const auto findContinuous = [&snapshot] (juce::uint32 zoneId) -> const QVZoneSnapshot*
    {
        for (const auto index : snapshot.continuousZones)
            if (const auto& zone = snapshot.zones[(size_t) index]; zone.zoneId == zoneId)
                return &zone;

        return nullptr;
    };

    for (auto i = (int) zoneIds.size(); --i >= 0;)
    {
        const auto zoneId = zoneIds[(size_t) i];
        const auto* zone = findContinuous (zoneId);

        // Stops what the new snapshot has dropped or disabled before anything is started, which
        // also frees places in the list.
        if (zone == nullptr || ! zone->enabled)
            stopSound (zoneId);
    }

    if (snapshot.continuousZones.empty())
        return;

    auto startedAny = false;

    for (const auto index : snapshot.continuousZones)
    {
        const auto& zone = snapshot.zones[(size_t) index];

        if (! zone.enabled || ! zone.ready || std::find (zoneIds.begin(), zoneIds.end(), zone.zoneId) != zoneIds.end())
            continue;

        // The list's room was made up front: a zone beyond it waits rather than allocate.
        if (zoneIds.size() == zoneIds.capacity())
            break;

        const juce::ScopedLock sl (getVoiceLock());

        // startWavePlayer gives the voice's playState to the player, so it must be the state that
        // owns this zone. It is replaced only when it differs.
        if (! playState || playState->snapshot.get() != &snapshot)
            playState = state;

        velocity = 1.0;
        velocityFloat = 1.0f;

        // The id is listed only after a successful start. A zone that found no player, or was not
        // ready, stays unlisted and is tried again at the next call.
        if (startWavePlayer (zone, zone.rootNote, false, 0.0f, 0.0f))
        {
            zoneIds.push_back (zone.zoneId);
            startedAny = true;
        }
    }

    if (startedAny)
        sampler.updateVoiceCounts();
}
