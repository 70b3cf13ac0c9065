#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The preset editor counts groups as the `group` children of the `groups` element only, so
// a row number or a selected group index always names the same group, whatever other
// children `groups` holds.

// The group at that position among the `group` children; invalid when there are fewer.
juce::ValueTree findGroupByIndex (const juce::ValueTree& groups, int index);

// How many `group` children `groups` has (0 for an invalid tree).
int countGroups (const juce::ValueTree& groups);

// The group's position among the `group` children of its parent; -1 when it has none.
int indexOfGroup (const juce::ValueTree& groups, const juce::ValueTree& group);

// The group's `name`, or "Group " + (index + 1) when it has none.
juce::String groupDisplayName (const juce::ValueTree& group, int index);

// Whether the tree is a zone: a `sample` or an `oscillator`.
bool isZone (const juce::ValueTree& tree);
