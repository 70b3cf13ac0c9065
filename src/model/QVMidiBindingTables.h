#pragma once

#include "engine/processor/QVSequencePlayer.h"
#include "model/QVBinding.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

// A frozen copy of the instrument's MIDI note and velocity bindings, read by the audio
// thread. The message thread builds a new one whenever the live tables change and
// publishes it whole; nothing in it changes afterwards, so the audio thread can match
// events against it while the message thread edits the preset tree and rebuilds the live
// tables. Only the first-note memory of each mapping is shared with the live mapping (and
// with later copies), so that it survives a rebuild.
class QVMidiBindingTables
{
public:
    // What the audio thread needs to start or stop note sequences for one binding itself,
    // at the event's sample, instead of queueing the binding for the message thread.
    struct SequenceTrigger
    {
        enum Kind
        {
            queued = 0,     // not a sequence start or stop: goes through the write queue
            startOrStop,    // starts and/or stops a player under the note's key
            stopAll         // stops every playing player and forgets every key
        };

        Kind kind = queued;
        int sequenceIndex = -1;
        int triggerBehavior = QVBinding::seqTriggerMidiKey;
        int transpose = 0;
        int transposeWithRootNote = -1;
        float trackVelocity = 0.0f;
        int loopMode = 0;
        bool followGlobalTempo = true;
        float playbackRate = 1.0f;

        // The sequence as the tables were built; null when the binding's sequence does not
        // exist (then the binding does nothing). Also held by the sequence manager's keeper.
        std::shared_ptr<const QVSequenceSnapshot> snapshot;
    };

    // Sorts a binding for the audio thread; the snapshot is filled in by the caller.
    static SequenceTrigger makeSequenceTrigger (const QVBinding& binding);

    struct NoteMapping
    {
        bool enabled = true;
        bool swallowNotes = false;
        int loNote = 0;
        int hiNote = 127;
        bool onNoteOn = true;
        bool onNoteOff = true;
        bool onFirstNoteOn = false;
        bool onLastNoteOff = false;

        // The note that last found the range free, -1 until then; written by the thread
        // that processes MIDI only.
        std::shared_ptr<std::atomic<int>> firstNote;

        // Snapshots of the mapping's bindings, in element order; never listening.
        std::vector<std::unique_ptr<const QVBinding>> bindings;

        // One per binding, in the same order.
        std::vector<SequenceTrigger> sequenceTriggers;

        bool holdsNote (int note) const noexcept  { return note >= loNote && note <= hiNote; }
    };

    // Which preset load the tables belong to: writes queued from an earlier load are not
    // applied to a later preset.
    juce::uint32 generation = 0;

    std::vector<NoteMapping> noteMappings;
    std::vector<std::unique_ptr<const QVBinding>> velocityBindings;

    // Whether a note message is kept from the synthesiser: it lies in the range of an
    // enabled mapping that swallows notes and reacts to a note on or the first note.
    bool isNoteSwallowed (int note) const noexcept;

    // Computes the swallowed-note table once every mapping is in.
    void finish();

private:
    bool swallowedNotes[128] {};
};
