#include "model/QVMidiBindingTables.h"

bool QVMidiBindingTables::isNoteSwallowed (int note) const noexcept
{
    return juce::isPositiveAndBelow (note, 128) && swallowedNotes[note];
}

void QVMidiBindingTables::finish()
{
    std::fill (std::begin (swallowedNotes), std::end (swallowedNotes), false);

    for (const auto& mapping : noteMappings)
        if (mapping.enabled && mapping.swallowNotes && (mapping.onNoteOn || mapping.onFirstNoteOn))
            for (int note = juce::jmax (0, mapping.loNote); note <= juce::jmin (127, mapping.hiNote); ++note)
                swallowedNotes[note] = true;
}
