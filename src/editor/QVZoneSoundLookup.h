#pragma once

#include "model/QVOscillatorSound.h"
#include "model/QVSamplerSound.h"

#include <juce_data_structures/juce_data_structures.h>

class QVGroup;
class QVInstrument;

// Finds the sound that plays a zone tree among the instrument's groups. A zone's row in the
// zone list knows the group it is listed under and its position among the zones of its kind
// there, which is where its group keeps its sound; the guess is checked against the sound's
// own tree, and a wrong guess (the model changed since the rows were built) falls back to a
// search of the group that owns the zone. Message thread only.
class QVZoneSoundLookup
{
public:
    explicit QVZoneSoundLookup (QVInstrument& instrument);

    // The sound whose tree is this `sample` zone, or null. `ordinal` is the zone's position
    // among its group's `sample` children (a hint; -1 when unknown).
    QVSamplerSound::Ptr findSampleSound (const juce::ValueTree& zone, int groupIndex, int ordinal) const;

    // The same for an `oscillator` zone, read under its group's oscillatorLock.
    QVOscillatorSound::Ptr findOscillatorSound (const juce::ValueTree& zone, int groupIndex, int ordinal) const;

private:
    QVGroup* findGroup (const juce::ValueTree& zone, int groupIndex) const;

    QVInstrument& instrument;
};
