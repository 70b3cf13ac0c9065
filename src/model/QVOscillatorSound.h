#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include "snapshot/QVInstrumentSnapshot.h"

#include <atomic>
#include <memory>

class QVAudioProcessor;
class QVInstrument;
class QVGroup;

// One oscillator zone: the engine's mirror of one `oscillator` element of a group. Its
// attributes are looked up on the oscillator, then on its group, then on `groups`, and
// follow edits of any of the three.
class QVOscillatorSound : public juce::SynthesiserSound,
                          public juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<QVOscillatorSound>;

    QVOscillatorSound (QVAudioProcessor& processor, QVInstrument& instrument, QVGroup& group,
                       juce::ValueTree oscillator, juce::ValueTree& groupElement, juce::ValueTree* groupsElement);
    ~QVOscillatorSound() override;

    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToChannel (int) override { return true; }

    // Reads one attribute into its member; with inherit, a value missing on the oscillator
    // is taken from the group and then from `groups`.
    void applyProperty (const juce::Identifier& name, bool inherit);

    juce::var getInheritedProperty (const juce::Identifier& name, bool inherit, const juce::var& defaultValue) const;

    // Heard for the oscillator's own element; its group and `groups` are passed on by the
    // group and the instrument. Changes of other trees are ignored.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    QVAudioProcessor& processor;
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

private:
    void applyNoteRange (bool inherit);
    void applyTags (bool inherit);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVOscillatorSound)
};
