#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Makes a preset self-contained: every sample file it names that lies outside the preset's
// folder is copied into the folder's "Samples" sub-folder and the zone is pointed at the
// copy. Source files are never moved, deleted or overwritten.
struct QVSampleCollection
{
    int collected = 0;
    int alreadyInPlace = 0;
    int missing = 0;      // the zone's file is not on disk
    int skipped = 0;      // a different file of the same name is already in "Samples"
    int failed = 0;       // the copy could not be written

    // Collects the samples of the preset's groups for a preset saved as presetFile. A
    // same-named file already in "Samples" counts as the copy only when its bytes equal the
    // source's. Each re-pointed zone's "path" becomes "Samples/<name>" through the undo
    // manager (may be null), joining the current undo step. A file that is not in an
    // existing folder collects nothing.
    static QVSampleCollection collect (juce::ValueTree& presetTree, const juce::File& presetFile, juce::UndoManager* undoManager);

    // The report for the user: the counts that are not 0, or, when nothing was missing,
    // collected, skipped or failed, that everything already lives in the preset's folder.
    juce::String describe() const;
};
