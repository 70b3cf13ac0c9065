#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Turns the first track of a standard MIDI file that plays a note into a `sequence` element
// of the preset's note sequences: notes quantised to `quantize` steps per quarter note (-1
// for one step per tick), written in the order in which they end. Any thread: it reads the
// file and builds a detached tree, nothing else.
class QVMidiSequenceReader
{
public:
    struct Result
    {
        juce::ValueTree sequence;   // invalid when the file gave none
        juce::String error;         // the message for the user when it did not
        juce::String reason;        // why an unreadable file could not be read, as a sentence; may be empty
    };

    // Standard MIDI files are rarely more than a megabyte; a larger file is refused before
    // it is read.
    static constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;

    // Only a regular file of at most maxFileBytes is read; the reason then says why not.
    static Result read (const juce::File& file, int quantize);
    static Result read (juce::InputStream& stream, const juce::String& name, int quantize);
};
