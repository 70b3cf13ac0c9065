/*
 * Collects the distinct root notes in ascending order, then looks up each zone's root among them
 * to find the neighbours that bound its range.
 */
#include "editor/tools/QVRootNoteRanges.h"

#include "model/QVIdentifiers.h"

#include <algorithm>
#include <vector>

void tileRangesUpToRootNotes (const juce::Array<juce::ValueTree>& zones, juce::UndoManager* undoManager)
{
    namespace id = QVIdentifiers;

    const auto rootOf = [] (const juce::ValueTree& zone) { return juce::jlimit (0, 127, (int) zone.getProperty (id::rootNote, 48)); };

    std::vector<int> roots;

    for (const auto& zone : zones)
        roots.push_back (rootOf (zone));

    std::sort (roots.begin(), roots.end());
    roots.erase (std::unique (roots.begin(), roots.end()), roots.end());

    // Copies of a ValueTree share their data, so writing through this copy changes the zone
    // itself.
    for (auto zone : zones)
    {
        const auto position = (size_t) (std::lower_bound (roots.begin(), roots.end(), rootOf (zone)) - roots.begin());
        // Roots 48, 60 and 72 give 0 to 48, 49 to 60 and 61 to 127; a single root gets the whole
        // keyboard.
        const auto lo = position == 0 ? 0 : roots[position - 1] + 1;
        const auto hi = position + 1 == roots.size() ? 127 : roots[position];
        zone.setProperty (id::loNote, lo, undoManager);
        zone.setProperty (id::hiNote, hi, undoManager);
    }
}
