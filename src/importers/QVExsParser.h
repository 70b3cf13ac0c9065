#pragma once

#include "importers/QVExsInstrument.h"

#include <juce_core/juce_core.h>

#include <vector>

// Reads an EXS instrument file, in either byte order, into its zones, groups and sample
// references. The file is a run of chunks, each an 84-byte header and a body; every
// offset and size is checked against the file before it is used.
class QVExsParser
{
public:
    // Fills the instrument (emptied first) with the records of the file. False for a file
    // that cannot be read or is not an EXS file (nothing read), and for a damaged chunk:
    // a zone or sample body of the wrong size, a chunk that runs past the end of the file
    // or whose size is negative. The records read before the damage stay.
    static bool parse (const juce::File& file, QVExsInstrument& instrument);

    // The same, saying why on failure: the file cannot be read (only a regular file of at
    // most 64 MB is), is too short or not an EXS file, or is damaged.
    static bool parse (const juce::File& file, QVExsInstrument& instrument, juce::String& reason);

    // Sets each group's place in its round-robin chain from the groups' links: 0 outside
    // any chain, else counted from 1 at the group reached last, the chain's head getting
    // the chain's length.
    static void computeSequencePositions (std::vector<QVExsGroup>& groups);
};
