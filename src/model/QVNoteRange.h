#pragma once

#include <juce_core/juce_core.h>

namespace QVNoteRange
{
    // The keys a zone answers from its note range. Only keys 0 to 127 exist, so a wild range
    // in a preset cannot make the set huge; every key it covers is marked as mapped.
    // Message thread.
    inline juce::BigInteger keysFor (int lo, int hi, bool (&mappedNotes)[128])
    {
        const auto first = juce::jmax (lo, 0);
        const auto last = juce::jmin (hi, 127);

        juce::BigInteger notes;

        if (last >= first)
            notes.setRange (first, last - first + 1, true);

        for (int note = first; note <= last; ++note)
            mappedNotes[note] = true;

        return notes;
    }
}
