/*
 * Checks two comparison functions that order zones by root note or by low note, using bare value
 * trees tagged with letters. The trees are sorted with a stable sort and the tags read back as one
 * string, so both the order and the handling of ties are visible.
 */
#include "editor/QVZoneOrdering.h"

#include "shared/QVIdentifiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace id = QVIdentifiers;

namespace
{
    // Zones named by their tag, with the property when a value is given.
    std::vector<juce::ValueTree> zonesWith (const juce::Identifier& property, std::initializer_list<std::pair<const char*, int>> values)
    {
        std::vector<juce::ValueTree> zones;

        for (const auto& [tag, value] : values)
        {
            juce::ValueTree zone (id::sample, { { id::name, tag } });

            // A negative value leaves the property out, so the comparison must supply its default.
            if (value >= 0)
                zone.setProperty (property, value, nullptr);

            zones.push_back (zone);
        }

        return zones;
    }

    juce::String tags (const std::vector<juce::ValueTree>& zones)
    {
        juce::StringArray names;

        for (const auto& zone : zones)
            names.add (zone[id::name].toString());

        return names.joinIntoString (" ");
    }
}

TEST (QVZoneOrdering, RootNotesSortWithTheDefaultOf48AndEqualNotesKeepTheirOrder)
{
    // -1: no own value. A group's root note never counts.
    auto zones = zonesWith (id::rootNote, { { "a", 60 }, { "b", -1 }, { "c", 40 }, { "d", 48 }, { "e", 40 } });
    // If the group's 10 were inherited, b would come first instead of sorting at 48 beside d.
    juce::ValueTree group (id::group, { { id::rootNote, 10 } });
    group.appendChild (zones[1], nullptr);

    std::stable_sort (zones.begin(), zones.end(), compareZonesByRootNote);
    EXPECT_EQ (tags (zones), "c e b d a");
}

TEST (QVZoneOrdering, LowNotesSortWithTheDefaultOf0)
{
    auto zones = zonesWith (id::loNote, { { "a", 30 }, { "b", -1 }, { "c", 0 }, { "d", 12 } });

    // Here b counts as 0 and ties with c, so it stays ahead.
    std::stable_sort (zones.begin(), zones.end(), compareZonesByLowNote);
    EXPECT_EQ (tags (zones), "b c d a");
}
