/*
 * Compares one integer note per zone, with a default filled in first, so zones lacking the
 * property still get a consistent place.
 */
#include "editor/QVZoneOrdering.h"

#include "shared/QVIdentifiers.h"

bool compareZonesByRootNote (const juce::ValueTree& a, const juce::ValueTree& b)
{
    return (int) a.getProperty (QVIdentifiers::rootNote, 48) < (int) b.getProperty (QVIdentifiers::rootNote, 48);
}

bool compareZonesByLowNote (const juce::ValueTree& a, const juce::ValueTree& b)
{
    return (int) a.getProperty (QVIdentifiers::loNote, 0) < (int) b.getProperty (QVIdentifiers::loNote, 0);
}
