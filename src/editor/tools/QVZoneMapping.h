#pragma once

#include "editor/tools/QVZoneFilenameTokens.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <utility>

// The mapping routines behind the zone list's tools: each rewrites key ranges, velocity
// ranges, round-robin places or loops of the zones it is given through the undo manager,
// and opens no transaction of its own (the caller names the step). Zones without a
// `rootNote` count as 48, without a `loNote` as 0 and without a `hiNote` as 127.
// Message thread only.
namespace QVZoneMapping
{
    // Where a root note sits in the key range mapNoteRanges gives it.
    enum RootPosition
    {
        rootAtTop = 0,
        rootInMiddle = 1,
        rootAtBottom = 2
    };

    // The valid records grouped by root note, and by velocity layer when alsoByVelocityLayer
    // is on; within a group, ordered by round robin (equal numbers keep their order), the n
    // zones become places 1 to n of an n-long "round_robin" sequence. Invalid records are
    // left alone.
    void assignRoundRobins (const juce::Array<QVZoneFilenameInfo>& records, bool alsoByVelocityLayer, juce::UndoManager* undo);

    // The valid records grouped by (root note, and round robin when alsoByRoundRobin is on);
    // within a group, ordered by velocity layer, the n zones split velocities 1 to 127 into
    // n layers: as many layers as zones, whatever the layer numbers.
    void assignVelocityLayers (const juce::Array<QVZoneFilenameInfo>& records, bool alsoByRoundRobin, juce::UndoManager* undo);

    // One key range per distinct root note, the ranges meeting without gaps; zones sharing a
    // root share its range. At the top the lowest range starts at 0 and the highest ends at
    // its root; at the bottom the lowest starts at its root and the highest ends at 127; in
    // the middle neighbours meet halfway and the ranges cover 0 to 127.
    void mapNoteRanges (const juce::Array<juce::ValueTree>& zones, int rootPosition, juce::UndoManager* undo);

    // Makes the zones' key ranges contiguous over 0 to 127: a gap or an overlap between
    // neighbours (in low-note order) is split in its middle. Zones with the very same range
    // (velocity layers, round robins) count as one and keep sharing it.
    void closeNoteRangeGaps (const juce::Array<juce::ValueTree>& zones, juce::UndoManager* undo);

    // Spreads the zones, kept in root-note order, evenly over lowNote to highNote: each gets
    // its slice of keys and the slice's middle as root note. Nothing when there are no zones
    // or lowNote is not below highNote.
    void distributeEvenly (const juce::Array<juce::ValueTree>& zones, int lowNote, int highNote, juce::UndoManager* undo);

    // The loop (start, end) at these percentages of a file of `frames` frames, rounded to
    // the nearest frame (ties to even); an end at or before the start moves one frame past
    // it. Nothing for a file of fewer than 2 frames or a start on the last frame.
    std::optional<std::pair<int, int>> loopFromPercentages (juce::int64 frames, double startPercent, double endPercent);
}
