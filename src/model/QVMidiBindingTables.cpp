/*
 * Decides which bindings can start or stop sequences directly from the tables and which must go
 * through the write queue, and flattens the swallowing ranges into one flag per note. The trigger
 * carries copies of the binding's sequence settings, so firing it needs no parameter lookup.
 * isNoteSwallowed reads only the flags, so finish must run after the mappings are filled in.
 */
#include "model/QVMidiBindingTables.h"

#include "model/QVBindingParameterTable.h"

QVMidiBindingTables::SequenceTrigger QVMidiBindingTables::makeSequenceTrigger (const QVBinding& binding)
{
    using ParameterTable = QVBindingParameterTable;
    SequenceTrigger trigger;

    // Returning the untouched trigger leaves its kind at queued.
    if (binding.level != QVBinding::levelInstrument)
        return trigger;

    if (binding.type == QVBinding::typeAmp || binding.type == QVBinding::typeGeneral)
    {
        const auto* row = ParameterTable::findTarget (binding.parameter, ParameterTable::TargetKind::instrument);

        if (row != nullptr && row->action == ParameterTable::Action::stopAllNoteSequences)
            trigger.kind = SequenceTrigger::stopAll;

        return trigger;
    }

    // A parameter with a sequence row (RATE) writes the tree: that one is queued.
    if (binding.type != QVBinding::typeNoteSequence || binding.seqIndex < 0
        || ParameterTable::findTarget (binding.parameter, ParameterTable::TargetKind::noteSequence) != nullptr)
        return trigger;

    trigger.kind = SequenceTrigger::startOrStop;
    trigger.sequenceIndex = binding.seqIndex;
    trigger.triggerBehavior = binding.seqTriggerBehavior;
    trigger.transpose = binding.seqTranspose;
    trigger.transposeWithRootNote = binding.seqTransposeWithRootNote;
    trigger.trackVelocity = binding.seqTrackMidiInputVelocity;
    trigger.loopMode = binding.seqLoopMode;
    trigger.followGlobalTempo = binding.seqFollowGlobalTempo;
    trigger.playbackRate = binding.seqPlaybackRate;
    return trigger;
}

bool QVMidiBindingTables::isNoteSwallowed (int note) const noexcept
{
    // The range test comes first, so a note outside 0 to 127 yields false without indexing the
    // array.
    return juce::isPositiveAndBelow (note, 128) && swallowedNotes[note];
}

void QVMidiBindingTables::finish()
{
    std::fill (std::begin (swallowedNotes), std::end (swallowedNotes), false);

    // Clamping keeps the index in bounds: -5 to 200 marks 0 to 127, and an inverted range marks
    // nothing.
    for (const auto& mapping : noteMappings)
        if (mapping.enabled && mapping.swallowNotes && (mapping.onNoteOn || mapping.onFirstNoteOn))
            for (int note = juce::jmax (0, mapping.loNote); note <= juce::jmin (127, mapping.hiNote); ++note)
                swallowedNotes[note] = true;
}
