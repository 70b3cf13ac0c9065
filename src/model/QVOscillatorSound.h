#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/modulation/QVModulationData.h"
#include "snapshot/QVInstrumentSnapshot.h"
#include "snapshot/QVOscillatorParameters.h"

#include <atomic>
#include <memory>

class QVInstrumentOwner;
class QVInstrument;
class QVGroup;

// One oscillator zone: the engine's mirror of one `oscillator` element of a group. Its
// attributes are looked up on the oscillator, then on its group, then on `groups`, and
// follow edits of any of the three. Message thread: the engine plays the snapshot's copy of
// its parameters, never the sound itself.
class QVOscillatorSound : public juce::SynthesiserSound,
                          public juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<QVOscillatorSound>;

    QVOscillatorSound (QVInstrumentOwner& processor, QVInstrument& instrument, QVGroup& group,
                       juce::ValueTree oscillator, juce::ValueTree& groupElement, juce::ValueTree* groupsElement);
    ~QVOscillatorSound() override;

    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToChannel (int) override { return true; }

    // Reads one attribute into its member; with inherit, a value missing on the oscillator
    // is taken from the group and then from `groups`. `wavetableFile`, `wavetableFrameSize`
    // and `snapshotFile` come from the oscillator alone whatever the flag.
    void applyProperty (const juce::Identifier& name, bool inherit);

    juce::var getInheritedProperty (const juce::Identifier& name, bool inherit, const juce::var& defaultValue) const;

    // The same for an attribute read as a number: a level whose value is not a finite number
    // counts as not having the attribute (and the value is logged).
    juce::var getInheritedNumber (const juce::Identifier& name, bool inherit, const juce::var& defaultValue) const;

    // The same for a whole number within [low, high] (see QVNumbers::readWholeNumber).
    int getInheritedWholeNumber (const juce::Identifier& name, bool inherit, int defaultValue, int low, int high) const;
    // ... and for a note, a name or a whole number (see QVNumbers::readNote).
    int getInheritedNote (const juce::Identifier& name, bool inherit, int defaultValue, int low, int high) const;

    // 1 when the oscillator has the attribute, 2 its group (with inherit), 3 `groups` (with
    // inherit), 0 none.
    int getPropertySource (const juce::Identifier& name, bool inherit) const;

    // Heard for the oscillator's own element; its group and `groups` are passed on by the
    // group and the instrument. Changes of other trees are ignored.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // Loads `wavetableFile` from the preset folder into new level tables; a problem is logged
    // and keeps the tables the sound had.
    void loadWavetableFile();

    // Reads a harmonic snapshot file: only a regular file no larger than the largest
    // snapshot can be is opened. The error says why it was not read ("Cannot open: <path>
    // (the file is a pipe, device or socket, not a regular file)", or what the format
    // reader found wrong).
    static QVHarmonicSnapshotData::ReadResult readSnapshotFile (const juce::File& file);

    // The zone's pitch offset in semitones (global, group and own tuning) and its gain (group
    // volume times modulation volume times its own volume), each after the frame's outputs;
    // a null frame applies none.
    float getPitchModulation (const QVModulationData::Frame* frame) const;
    float getAmplitudeModulation (const QVModulationData::Frame* frame) const;

    QVInstrumentOwner& processor;
    QVInstrument& instrument;

    // The zone's own number, unique in the process: the snapshot and its players name the
    // zone by it.
    const juce::uint32 zoneId;

    // Set when the zone leaves the preset, so that its sounding players stop.
    const std::shared_ptr<QVZoneLive> live = std::make_shared<QVZoneLive>();

    // The owning group; null once the zone has left its group or the group is gone.
    std::atomic<QVGroup*> group;

    // The shared `oscillator` element, and counted copies of its group and `groups`.
    juce::ValueTree oscillator;
    juce::ValueTree groupTree;
    juce::ValueTree groupsTree;

    bool enabled = true;

    // Round-robin sequence: mode 0 always, 1 round_robin, 2 true_random, 3 random;
    // length 0 to 99; position at least 1.
    int seqMode = 0;
    int seqLength = 0;
    int seqPosition = 1;

    // Indices into the instrument's tag list.
    juce::Array<int> tags;

    // The keys loNote..hiNote.
    juce::BigInteger midiNotes;

    // Everything the zone plays with; the snapshot copies it.
    QVOscillatorParameters parameters;

    // The texts of the file and vowel attributes, as stored.
    juce::String wavetableFile, snapshotFile, formantPreset { "ee" };

private:
    // Reads the attribute from `groups`, the group and the zone in turn with the reader given.
    int readInherited (int (*read) (const juce::ValueTree&, const juce::Identifier&, int, int, int),
                       const juce::Identifier& name, bool inherit, int defaultValue, int low, int high) const;

    void applyNoteRange (bool inherit);
    void applyVelocityRange (bool inherit);
    void applyTags (bool inherit);
    void applySnapshotFile();
    bool applyFamilyMember (const juce::Identifier& name, bool inherit);
    bool applyFmOperatorAttribute (const juce::Identifier& name, bool inherit);

    // Logs a wavetable or snapshot file that is not played, and lists it among the preset's
    // problems (once for the same message in a row).
    void reportFileProblem (const juce::String& message);
    juce::String lastFileProblem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVOscillatorSound)
};
