#pragma once

#include <juce_core/juce_core.h>

// Reads a standard MIDI file's layout before JUCE's reader sees it. JUCE trusts the lengths
// it finds: an event's length that runs past its track, or an escaped system exclusive
// event (F7), which it cannot read at all, fires its assertions or reads what follows as
// events. Every chunk, event and length is checked against what holds it; a damaged file is
// refused with the reason. What passes is handed on as a copy that JUCE reads as the file
// means: escaped sequences and system exclusive messages sent in parts, which it cannot
// read, are left out (their time carried to the next event); whole messages stay. Any
// thread.
class QVMidiFileCheck
{
public:
    struct Result
    {
        juce::MemoryBlock midi;     // the file to give JUCE's reader; empty when refused
        juce::String why;           // why the file was refused ("is damaged: ..."); empty when not
    };

    static Result check (const void* data, size_t size);
};
