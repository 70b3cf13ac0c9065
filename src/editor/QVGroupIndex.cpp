/*
 * Converts between groups and their positions, counting only children of the group type, so an
 * index here is not a child index of the tree.
 */
#include "editor/QVGroupIndex.h"

#include "shared/QVIdentifiers.h"

juce::ValueTree findGroupByIndex (const juce::ValueTree& groups, int index)
{
    if (index < 0)
        return {};

    // For children group, other, group and index 1, the first group lowers it to 0, the other is
    // skipped uncounted and the second group matches.
    for (const auto& child : groups)
        if (child.hasType (QVIdentifiers::group) && index-- == 0)
            return child;

    return {};
}

int countGroups (const juce::ValueTree& groups)
{
    int count = 0;

    for (const auto& child : groups)
        if (child.hasType (QVIdentifiers::group))
            ++count;

    return count;
}

int indexOfGroup (const juce::ValueTree& groups, const juce::ValueTree& group)
{
    int index = 0;

    for (const auto& child : groups)
    {
        if (! child.hasType (QVIdentifiers::group))
            continue;

        // Compares identity, so a copy with equal properties is not found.
        if (child == group)
            return index;

        ++index;
    }

    return -1;
}

juce::String groupDisplayName (const juce::ValueTree& group, int index)
{
    const auto name = group.getProperty (QVIdentifiers::name).toString();
    // Unnamed groups are numbered from one: index 0 gives "Group 1".
    return name.isNotEmpty() ? name : "Group " + juce::String (index + 1);
}

bool isZone (const juce::ValueTree& tree)
{
    return tree.hasType (QVIdentifiers::sample) || tree.hasType (QVIdentifiers::oscillator);
}
