#pragma once

#include "model/QVBinding.h"

#include <juce_data_structures/juce_data_structures.h>

class QVInstrument;
class QVSequenceManager;

// Finds the elements that one application of a binding targets, by the binding's level,
// type, indices and tag lists, and hands each to the instrument's writers; sequence
// bindings start and stop the processor's sequence players instead. Made for one call
// by QVInstrument::applyBinding, which also guards against cycles.
class QVBindingApplier
{
public:
    explicit QVBindingApplier (QVInstrument& instrument);

    void apply (const QVBinding& binding, const juce::var& value, int event, int note, int sampleOffset,
                float minValue, float maxValue, int partialIndex);

    // The key under which a control-started sequence binding keeps its player: its
    // element's `seqPlayerIdentifier`, or, when the element has none, a run-time `_uid` on
    // the element, made on first use and never saved, so the same element always finds
    // the player it started.
    static juce::String getStablePlayerKey (const QVBinding& binding);

private:
    void applyBusLevel (const QVBinding& binding, const juce::var& t);
    void applyInstrumentLevel (const QVBinding& binding, const juce::var& t, int event, int note, int sampleOffset);
    void applyGroupLevel (const QVBinding& binding, const juce::var& t, int partialIndex);
    void applySampleLevel (const QVBinding& binding, const juce::var& t);
    void applyOscillatorLevel (const QVBinding& binding, const juce::var& t, int partialIndex);
    void applyTagLevel (const QVBinding& binding, const juce::var& t);
    void applyUiLevel (const QVBinding& binding, const juce::var& t);
    void applyMidiLevel (const QVBinding& binding, const juce::var& t);
    void applyNoteSequence (const QVBinding& binding, const juce::var& t, int event, int note, int sampleOffset);

    void stopAllSequencePlayers();

    // Every `effect` child of effects that the binding's effectTags meet, or, with no
    // effectTags, the effectIndex-th of them.
    void forEachTargetEffect (const QVBinding& binding, const juce::ValueTree& effects, const juce::var& t);

    bool controlMeetsTags (const juce::ValueTree& control, const QVBinding::TagList& list) const;

    QVInstrument& instrument;
    QVSequenceManager& sequences;
};
