/*
 * Flattens the editable instrument model and the list of loaded sounds into one
 * QVInstrumentSnapshot that refers to its parts by index. Groups are compiled first, because the
 * map filled on the way gives each sample zone its group index; the zones follow through
 * compileZone, then the candidate lists per trigger and key, and last the buses. The round-robin
 * table grows as oscillator and sample zones pass by. Effect settings are reduced by one shared
 * filter, so a chain's parameters and its layout agree slot by slot. Numbers that could upset the
 * players are limited in the copies, while the model keeps what it was given.
 */
#include "model/QVSnapshotCompiler.h"

#include "engine/effects/QVEffectFactory.h"
#include "model/QVAudioBusSetting.h"
#include "model/QVEffectSetting.h"
#include "model/QVGroup.h"
#include "model/QVInstrument.h"

#include <map>

namespace
{
    // A cycle length a zone needs in the round-robin table, recorded as the sampler's table
    // takes it: a length of 1 or more grows the cell of that length (at most 99); a length
    // below 1 grows the cell of row 0 to the zone's position (at least 1).
    void recordSequence (QVInstrumentSnapshot& snapshot, int trigger, int mode, int length, int position)
    {
        // Both numbers become part of an array index below, so a value outside the table returns
        // before the index is formed and leaves the table as it was.
        if (! juce::isPositiveAndBelow (trigger, QVInstrumentSnapshot::numTriggers) || ! juce::isPositiveAndBelow (mode, 4))
            return;

        // Each trigger owns four neighbouring cells, one per mode: trigger 2 with mode 3 gives
        // cell 11.
        const auto cell = (size_t) (4 * trigger + mode);

        if (length >= 1)
        {
            // Lengths past the last row share it, and the value stored is the row, not the length
            // asked for: with a maximum of 99, a length of 150 puts 99 in row 99.
            const auto row = juce::jmin (length, QVInstrumentSnapshot::maxSequenceLength);
            auto& value = snapshot.sequenceLengths[(size_t) row][cell];
            value = juce::jmax (value, row);
        }
        else
        {
            // Without a length, the highest position seen becomes the cycle: zones at positions 1,
            // 3 and 2 leave an empty cell at 3, and a position of 0 counts as 1.
            auto& value = snapshot.sequenceLengths[0][cell];
            value = juce::jmax (value, juce::jmax (1, position));
        }
    }

    // Whether a chain gives the setting a slot: of the first 16 settings, all but those of a
    // type that makes no effect, which the chain leaves out (QVEffectChain::updateFromSettings).
    template <typename Visit>
    void forEachPlayedSetting (const juce::Array<std::shared_ptr<QVEffectSetting>>& settings, Visit&& visit)
    {
        // The limit counts settings and not slots. Of 18 settings whose second makes no effect,
        // the first 16 are looked at and 15 get a slot; the 17th does not move up.
        for (int i = 0; i < juce::jmin (settings.size(), 16); ++i)
        {
            const auto& setting = settings.getReference (i);
            const auto kind = setting != nullptr ? QVEffectFactory::getProcessorKind (setting->typeCode) : 0;

            // Kind 0 alone is ambiguous: a null setting keeps its slot with kind 0, while a
            // setting whose type makes no processor is dropped and the later ones move up.
            if (setting == nullptr || kind != 0)
                visit (setting, kind);
        }
    }

    // The settings a chain plays, slot i for the i-th setting it gives a slot.
    std::vector<std::shared_ptr<QVEffectParameters>> parametersOf (const juce::Array<std::shared_ptr<QVEffectSetting>>& settings)
    {
        std::vector<std::shared_ptr<QVEffectParameters>> parameters;
        parameters.reserve ((size_t) settings.size());

        forEachPlayedSetting (settings, [&parameters] (const std::shared_ptr<QVEffectSetting>& setting, int)
        {
            // A null setting still takes an entry, so the settings after it stay in line with
            // layoutOf: for A, null, B the parameters of B are in slot 2 in both.
            parameters.push_back (setting != nullptr ? setting->getParameters() : nullptr);
        });

        return parameters;
    }

    // The processor kinds of those slots; empty when no slot makes a processor.
    std::vector<int> layoutOf (const juce::Array<std::shared_ptr<QVEffectSetting>>& settings)
    {
        std::vector<int> kinds;
        auto any = false;

        forEachPlayedSetting (settings, [&] (const std::shared_ptr<QVEffectSetting>&, int kind)
        {
            kinds.push_back (kind);
            any = any || kind != 0;
        });

        // Kind 0 reaches this visitor only for null settings, so two nulls give an empty layout
        // rather than { 0, 0 }, and compile then records the group as having no layout (-1).
        return any ? kinds : std::vector<int>();
    }

    // What a zone's values are held to for the players: a preset may give any finite number,
    // and past these a pitch leaves the range of an int note, a route's gain overflows the mix
    // and a release-trigger decay beyond everything raises a negative number to a power.
    constexpr double maximumZoneTuning = 128.0;    // semitones either way
    constexpr float maximumRouteGain = 16.0f;      // +24 dB, either sign
    constexpr float maximumTimeSeconds = 3600.0f;  // envelope stages

    void limitOscillatorParameters (QVOscillatorParameters& p)
    {
        p.tuning = juce::jlimit (-maximumZoneTuning, maximumZoneTuning, p.tuning);
        p.releaseTriggerDecay = juce::jlimit (0.0f, 1.0f, p.releaseTriggerDecay);

        // A negative gain is kept as an inverted signal and limited by size: -20 becomes -16.
        for (auto& volume : p.outputVolume)
            volume = juce::jlimit (-maximumRouteGain, maximumRouteGain, volume);

        // The list holds addresses, so the assignment writes into p itself; a list of values would
        // only change copies.
        for (auto* time : { &p.ampEnvelope.attack, &p.ampEnvelope.decay, &p.ampEnvelope.release })
            *time = juce::jmin (*time, maximumTimeSeconds);

        for (auto& op : p.fmOperators)
        {
            op.ratio = juce::jlimit (-1000.0f, 1000.0f, op.ratio);
            op.fixedFrequencyHz = juce::jlimit (0.0f, 100000.0f, op.fixedFrequencyHz);

            for (auto* time : { &op.envelope.attack, &op.envelope.decay, &op.envelope.release })
                *time = juce::jmin (*time, maximumTimeSeconds);
        }
    }

    // An empty set gives 128 as lowest and -1 as highest note, a range that runs backwards, so the
    // key loop in compile makes no pass and the zone is a candidate for no key.
    int lowestNote (const juce::BigInteger& notes)   { return notes.isZero() ? 128 : notes.findNextSetBit (0); }
    int highestNote (const juce::BigInteger& notes)  { return notes.isZero() ? -1 : notes.getHighestBit(); }
}

// Copies the sound's settings by value. The caller decides both arguments: group is an index into
// the snapshot's groups, or -1 when the sound's group is not among them, and streams says whether
// the zone plays from disk rather than from memory.
QVZoneSnapshot QVSnapshotCompiler::compileZone (const QVSamplerSound& sound, int group, bool streams)
{
    QVZoneSnapshot zone;
    zone.zoneId = sound.zoneId;
    zone.group = group;
    zone.live = sound.live;

    zone.enabled = sound.enabled;
    zone.trigger = sound.trigger;
    // The note set is reduced to its two ends: notes 60 and 64 give the range 60 to 64.
    zone.loNote = lowestNote (sound.midiNotes);
    // A BigInteger can hold bits above 127, and the cap keeps those out of the key range. A set
    // with only bit 130 gives 130 to 127, which is empty.
    zone.hiNote = juce::jmin (127, highestNote (sound.midiNotes));
    zone.loVel = sound.loVel;
    zone.hiVel = sound.hiVel;

    for (int c = 0; c < QVSamplerSound::numControllers; ++c)
    {
        const auto& range = sound.ccRanges[c];

        // Only ranges that exclude something are stored, so a controller left at 0 to 128 costs no
        // entry. The upper bound to compare with is 128: a range of 0 to 127 is stored.
        if (range.low > 0 || range.high < 128)
            zone.controllerRanges.push_back ({ c, range.low, range.high });

        const auto& trigger = sound.ccTriggerRanges[c];

        // A negative low marks a controller that triggers nothing; 0 is a valid lower bound.
        if (trigger.low >= 0)
            zone.controllerTriggers.push_back ({ c, trigger.low, trigger.high });
    }

    for (int n = 0; n < 128; ++n)
    {
        zone.previousNotes[(size_t) n] = sound.previousNoteTable[n] != 0;
        // Summed up once here, so that a reader can tell an empty table without scanning 128
        // entries.
        zone.hasPreviousNotes = zone.hasPreviousNotes || zone.previousNotes[(size_t) n];
    }

    zone.legatoInterval = sound.legatoInterval;
    // The count is limited before it becomes an end pointer: a negative one gives an empty list,
    // and one above the capacity stops at the end of the array.
    zone.tags.assign (sound.tags.indices, sound.tags.indices + juce::jlimit (0, QVSamplerSound::TagList::capacity, sound.tags.count));
    zone.silencedByTags.assign (sound.silencedByTags.indices,
                                sound.silencedByTags.indices + juce::jlimit (0, QVSamplerSound::TagList::capacity, sound.silencedByTags.count));
    zone.silencingMode = sound.silencingMode;
    zone.silencingDecay = sound.silencingDecay;
    zone.seqMode = sound.seqMode;
    zone.seqLength = sound.seqLength;
    zone.seqPosition = sound.seqPosition;

    zone.rootNote = sound.rootNote;
    zone.tuning = juce::jlimit (-maximumZoneTuning, maximumZoneTuning, sound.tuning);
    zone.volume = sound.volume;
    zone.pan = sound.pan;
    zone.ampVelTrack = sound.ampVelTrack;
    zone.pitchKeyTrack = sound.pitchKeyTrack;
    zone.tuningIgnoresKeyTrack = sound.tuningIgnoresKeyTrack;
    zone.ampEnvEnabled = sound.ampEnvEnabled;
    zone.attack = juce::jmin (sound.attack, maximumTimeSeconds);
    zone.decay = juce::jmin (sound.decay, maximumTimeSeconds);
    zone.sustain = sound.sustain;
    zone.release = juce::jmin (sound.release, maximumTimeSeconds);
    zone.attackCurve = sound.attackCurve;
    zone.decayCurve = sound.decayCurve;
    zone.releaseCurve = sound.releaseCurve;
    zone.releaseTriggerDecay = juce::jlimit (0.0f, 1.0f, sound.releaseTriggerDecay);
    zone.glideMode = sound.glideMode;
    zone.glideTime = sound.glideTime;
    zone.delay = sound.delay;
    zone.delayUnit = sound.delayUnit;
    zone.retriggerEnabled = sound.retriggerEnabled;
    zone.retriggerInterval = sound.retriggerInterval;
    zone.retriggerIntervalUnit = sound.retriggerIntervalUnit;
    zone.loopDuringRelease = sound.loopDuringRelease;
    zone.sampleMode = sound.sampleMode;

    zone.grainPosition = sound.grainPosition;
    zone.grainScan = sound.grainScan;
    zone.grainSize = sound.grainSize;
    zone.grainDensity = sound.grainDensity;
    zone.grainPositionScatter = sound.grainPositionScatter;
    zone.grainPitchScatter = sound.grainPitchScatter;
    zone.numGrainIntervals = juce::jlimit (0, QVZoneSnapshot::maxGrainIntervals, sound.numGrainIntervals);
    // Copies by the count limited just above, not by the sound's own, because the destination is
    // an array of fixed size.
    std::copy (sound.grainIntervals, sound.grainIntervals + zone.numGrainIntervals, zone.grainIntervals);
    zone.grainIntervalChance = sound.grainIntervalChance;
    zone.grainPanScatter = sound.grainPanScatter;
    zone.grainReverse = sound.grainReverse;
    zone.grainWindow = sound.grainWindow;
    zone.sliceLoopMode = sound.sliceLoopMode;
    zone.sliceEnvelope = sound.sliceEnvelope;

    for (int out = 0; out < QVZoneSnapshot::numOutputs; ++out)
    {
        zone.outputTarget[out] = sound.outputTarget[out];
        zone.outputVolume[out] = juce::jlimit (-maximumRouteGain, maximumRouteGain, sound.outputVolume[out]);
    }

    // Fetched once, so that the tests and values below all speak of the same file.
    const auto file = sound.getWaveCacheFile();
    // The null test stands before file->loaded, and the later uses of file depend on audioLoaded,
    // which is only true with a file present.
    zone.audioLoaded = sound.audioLoaded.load() && file != nullptr && file->loaded.load();
    zone.streams = streams;
    // A streamed zone must also have been prepared; one that plays from memory does not wait for
    // that flag.
    zone.ready = zone.audioLoaded && (! streams || sound.preparedForPlayback.load());
    zone.fileSampleRate = zone.audioLoaded ? file->sampleRate : 0.0;
    zone.fileChannels = zone.audioLoaded ? file->numChannels : 0;
    zone.audio = sound.getAudio();
    zone.memoryAudio = zone.audioLoaded && ! streams ? file->getInMemoryAudio() : nullptr;
    // Needs audio and memoryAudio, so both are set first; a streamed zone has no memory copy and
    // gets no crossfade frames.
    zone.loopCrossfadeFrames = zone.memoryAudio != nullptr ? sound.getLoopCrossfadeFrames (zone.audio, zone.memoryAudio) : nullptr;
    zone.sliceTable = sound.getSliceTable();
    return zone;
}

std::shared_ptr<QVInstrumentSnapshot> QVSnapshotCompiler::compile (const Inputs& inputs)
{
    const auto& instrument = inputs.instrument;
    auto snapshot = std::make_shared<QVInstrumentSnapshot>();
    snapshot->instrument = instrument.live;
    // QVSamplerSounds raises this number when its list is cleared, not when a sound is added or
    // removed, so snapshots from before and after a clear can be told apart.
    snapshot->soundListGeneration = inputs.soundListGeneration;

    for (const auto* tag : instrument.tags)
        snapshot->tags.push_back (tag->live);

    // Groups, their effect layouts and their oscillator zones, in the model's order.
    std::map<const QVGroup*, int> groupIndices;

    const auto layoutIndexOf = [&snapshot] (const std::vector<int>& kinds)
    {
        // Groups with equal kinds in equal order share one layout: { 3, 5 }, none, { 5, 3 } and {
        // 3, 5 } give 0, -1, 1 and 0.
        if (kinds.empty())
            return -1;

        for (size_t i = 0; i < snapshot->effectLayouts.size(); ++i)
            if (snapshot->effectLayouts[i] == kinds)
                return (int) i;

        snapshot->effectLayouts.push_back (kinds);
        return (int) snapshot->effectLayouts.size() - 1;
    };

    for (auto* group : instrument.groups)
    {
        if (group == nullptr)
            continue;

        // Taken from the compiled list and not from the model, because null groups are skipped: A,
        // null, B become 0 and 1. It must match the place where the group is appended at the end
        // of this pass.
        const auto index = (int) snapshot->groups.size();
        groupIndices[group] = index;

        QVGroupSnapshot compiled;
        compiled.groupIndex = group->groupIndex;
        compiled.tags.assign (group->tagIndices, group->tagIndices + juce::jlimit (0, QVGroup::maxTags, group->tagCount));
        compiled.live = group->live;
        compiled.effects = parametersOf (group->effectSettings);
        compiled.effectLayout = layoutIndexOf (layoutOf (group->effectSettings));

        {
            // Held for the whole walk over the oscillators; afterwards the compiled group refers
            // to the snapshot's copies by index.
            const juce::ScopedLock sl (group->oscillatorLock);

            for (auto* oscillator : group->oscillatorZones)
            {
                if (oscillator == nullptr)
                    continue;

                QVOscillatorZoneSnapshot zone;
                zone.zoneId = oscillator->zoneId;
                zone.group = index;
                zone.live = oscillator->live;
                zone.enabled = oscillator->enabled;
                zone.loNote = lowestNote (oscillator->midiNotes);
                zone.hiNote = juce::jmin (127, highestNote (oscillator->midiNotes));
                // An unknown mode falls back to 0, so recordSequence still registers the cycle.
                // Sample zones keep their mode as it is, and there an unknown one leaves the table
                // untouched.
                zone.seqMode = juce::isPositiveAndBelow (oscillator->seqMode, 4) ? oscillator->seqMode : 0;
                zone.seqLength = oscillator->seqLength;
                zone.seqPosition = oscillator->seqPosition;
                zone.parameters = oscillator->parameters;
                // Works on the snapshot's copy, so the model's parameters keep the preset's
                // values.
                limitOscillatorParameters (zone.parameters);

                // An oscillator zone's cycle is registered with its group's zones (the column of
                // no trigger) and kept for note start (the attack column).
                recordSequence (*snapshot, 0, zone.seqMode, zone.seqLength, zone.seqPosition);
                recordSequence (*snapshot, QVZoneSnapshot::attackTrigger, zone.seqMode, zone.seqLength, zone.seqPosition);

                // The index is read before the zone is appended; the other way round it would
                // point one past it.
                compiled.oscillators.push_back ((int) snapshot->oscillators.size());
                snapshot->oscillators.push_back (zone);
            }
        }

        snapshot->groups.push_back (std::move (compiled));
    }

    // Sample zones, in the order of the sound list.
    snapshot->zones.reserve ((size_t) inputs.sounds.size());

    for (auto* sound : inputs.sounds)
    {
        if (sound == nullptr)
            continue;

        // The pointer serves only as a key and is not followed here. A null group, or one that is
        // not in the instrument, is not found and gives -1.
        const auto found = groupIndices.find (sound->group.load());
        const auto group = found != groupIndices.end() ? found->second : -1;
        snapshot->zones.push_back (compileZone (*sound, group, inputs.streams (*sound)));

        const auto& zone = snapshot->zones.back();
        // Whether the zone is enabled is not asked: a disabled zone of length 4 still sets row 4
        // of its cell.
        recordSequence (*snapshot, zone.trigger, zone.seqMode, zone.seqLength, zone.seqPosition);
    }

    // The candidates of every trigger and key, in zone order.
    std::array<std::array<std::vector<int>, QVInstrumentSnapshot::numKeys>, QVInstrumentSnapshot::numTriggers> lists;
    size_t total = 0;

    for (int z = 0; z < (int) snapshot->zones.size(); ++z)
    {
        const auto& zone = snapshot->zones[(size_t) z];

        // This list and the next are filled before the enabled test, so they hold disabled zones
        // too; whoever reads them has to look at the zone's enabled flag.
        if (zone.trigger == QVZoneSnapshot::continuousTrigger)
            snapshot->continuousZones.push_back (z);

        if (! zone.controllerTriggers.empty())
            snapshot->controllerZones.push_back (z);

        // The trigger indexes the lists below, so a value outside them must leave here.
        if (! zone.enabled || ! juce::isPositiveAndBelow (zone.trigger, QVInstrumentSnapshot::numTriggers))
            continue;

        for (int key = juce::jmax (0, zone.loNote); key <= zone.hiNote; ++key)
        {
            // Zones come in rising index, so each key's list is sorted without further work. A
            // zone from 60 to 62 is entered three times.
            lists[(size_t) zone.trigger][(size_t) key].push_back (z);
            ++total;
        }
    }

    // The total counts zone and key pairs, so the flat array is allocated once instead of growing
    // during the inserts.
    snapshot->candidateZones.reserve (total);

    for (size_t trigger = 0; trigger < lists.size(); ++trigger)
    {
        for (size_t key = 0; key < lists[trigger].size(); ++key)
        {
            auto& range = snapshot->candidates[trigger][key];
            // Ranges are half open. If the first filled key has zones 0 and 2 and the next has
            // zone 2, the array reads 0, 2, 2 with ranges 0 to 2 and 2 to 3; a key without zones
            // has begin equal to end.
            range.begin = (int) snapshot->candidateZones.size();
            snapshot->candidateZones.insert (snapshot->candidateZones.end(), lists[trigger][key].begin(), lists[trigger][key].end());
            range.end = (int) snapshot->candidateZones.size();
        }
    }

    // The buses: the main bus plays the instrument's effects; bus n the n-th bus setting.
    snapshot->buses[0].effects = parametersOf (instrument.effectSettings);
    // Bus 0 is the main bus, which leaves one place fewer for settings; those beyond it are left
    // out.
    snapshot->numBusSettings = juce::jmin (instrument.busSettings.size(), QVInstrumentSnapshot::numBuses - 1);

    for (int i = 0; i < snapshot->numBusSettings; ++i)
    {
        const auto* setting = instrument.busSettings.getUnchecked (i);
        // Shifted by one past the main bus: setting 0 fills bus 1.
        auto& bus = snapshot->buses[(size_t) i + 1];
        bus.live = setting->live;
        bus.effects = parametersOf (setting->effects);
    }

    return snapshot;
}
