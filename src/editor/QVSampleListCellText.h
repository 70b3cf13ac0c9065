#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The zone table's column ids.
namespace QVZoneColumn
{
    constexpr int file = 1, root = 2, low = 3, high = 4, velLo = 5, velHi = 6, volume = 7;
}

// The text of one cell of the zone table for a zone shown in the given row; inherited tells
// whether the zone lacks the shown value itself (the table draws it dimmed). Note columns
// read through the group and `groups`, volume only the zone's own value. Message thread only.
juce::String getSampleListCellText (const juce::ValueTree& zone, int columnId, int rowNumber, bool& inherited);
