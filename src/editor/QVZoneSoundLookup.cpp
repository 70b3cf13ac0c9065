/*
 * Resolves a zone tree to the sound object that plays it. The zone's parent gives the group, with
 * the row's index tried first; inside that group the ordinal is tried before a linear search. The
 * hints only save time, because a sound is returned only when its tree equals the zone.
 */
#include "editor/QVZoneSoundLookup.h"

#include "model/QVGroup.h"
#include "model/QVInstrument.h"

QVZoneSoundLookup::QVZoneSoundLookup (QVInstrument& model) : instrument (model) {}

QVGroup* QVZoneSoundLookup::findGroup (const juce::ValueTree& zone, int groupIndex) const
{
    const auto parent = zone.getParent();

    if (auto* guess = instrument.groups[groupIndex]; guess != nullptr && guess->groupTree == parent)
        return guess;

    for (auto* group : instrument.groups)
        if (group->groupTree == parent)
            return group;

    return nullptr;
}

QVSamplerSound::Ptr QVZoneSoundLookup::findSampleSound (const juce::ValueTree& zone, int groupIndex, int ordinal) const
{
    const auto search = [&zone] (const QVGroup& group) -> QVSamplerSound*
    {
        for (auto* sound : group.sampleZones)
            if (sound->sampleTree == zone)
                return sound;

        return nullptr;
    };

    if (auto* group = findGroup (zone, groupIndex))
    {
        // An ordinal out of range, such as -1, yields null from the array, so it needs no check of
        // its own.
        if (auto sound = group->sampleZones[ordinal]; sound != nullptr && sound->sampleTree == zone)
            return sound;

        // A group keeps only its own children's sounds: no other group can hold this one.
        return search (*group);
    }

    return nullptr;
}

QVOscillatorSound::Ptr QVZoneSoundLookup::findOscillatorSound (const juce::ValueTree& zone, int groupIndex, int ordinal) const
{
    // Returns a counted pointer, taken while the lock is held, so the sound cannot be deleted
    // before the caller has it.
    const auto search = [&zone] (QVGroup& group) -> QVOscillatorSound::Ptr
    {
        const juce::ScopedLock lock (group.oscillatorLock);

        for (auto* sound : group.oscillatorZones)
            if (sound->oscillator == zone)
                return sound;

        return nullptr;
    };

    if (auto* group = findGroup (zone, groupIndex))
    {
        {
            // The block ends the lock before search takes it again.
            const juce::ScopedLock lock (group->oscillatorLock);

            if (auto sound = group->oscillatorZones[ordinal]; sound != nullptr && sound->oscillator == zone)
                return sound;
        }

        return search (*group);
    }

    return nullptr;
}
