#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Gives the zones key ranges that tile the keyboard by root note, each root at the top of
// its range: the lowest root from note 0, each further root from one above the next lower
// root, the highest up to 127. Zones on the same root (round robins, velocity layers)
// share one range. `rootNote` is 48 where absent. Writes `loNote` then `hiNote` through the
// undo manager, opening no step of its own. Message thread.
void tileRangesUpToRootNotes (const juce::Array<juce::ValueTree>& zones, juce::UndoManager* undoManager);
