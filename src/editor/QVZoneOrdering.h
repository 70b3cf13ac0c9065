#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The two note orders the mapping tools sort zones in, as strict less-than for
// std::stable_sort: zones with equal notes keep their order. Only the zone's own value
// counts, never its group's. Message thread only.

// By `rootNote`, 48 when the zone has none.
bool compareZonesByRootNote (const juce::ValueTree& a, const juce::ValueTree& b);

// By `loNote`, 0 when the zone has none.
bool compareZonesByLowNote (const juce::ValueTree& a, const juce::ValueTree& b);
