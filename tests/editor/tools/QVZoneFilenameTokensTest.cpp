/*
 * Checks how sample file names are split at underscores and how the parts become a root note,
 * round robin, velocity layer and group name. The parse helper wraps one path in a zone, runs it
 * through parseZoneFilenameTokens and returns its single record, which the tables of cases compare
 * field by field. Roles and the group position both count parts from the end of the name, starting
 * at 0. A part that does not suit its role makes the record invalid, whereas a missing group name
 * does not.
 */
#include "editor/tools/QVZoneFilenameTokens.h"

#include "shared/QVIdentifiers.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    // The roles are kept as plain ints because the parser takes an int array, which also lets a
    // test pass a value outside the enum.
    constexpr int ignore = (int) QVFilenameTokenRole::Ignore, root = (int) QVFilenameTokenRole::RootNote,
                  roundRobin = (int) QVFilenameTokenRole::RoundRobin, velocity = (int) QVFilenameTokenRole::VelocityLayer;

    // By default no group name is requested and the zone has no root note of its own, so a test
    // sees the parser's fallback values unless it supplies these.
    QVZoneFilenameInfo parse (const juce::String& path, juce::Array<int> roles, int groupNameToken = -1,
                              const juce::var& ownRoot = {})
    {
        juce::ValueTree zone (id::sample, { { id::path, path } });

        // A void value leaves the property unset, which is a different case from a root note of 0.
        if (! ownRoot.isVoid())
            zone.setProperty (id::rootNote, ownRoot, nullptr);

        const auto records = parseZoneFilenameTokens ({ zone }, roles, groupNameToken);
        EXPECT_EQ (records.size(), 1);
        EXPECT_EQ (records.getFirst().zone, zone);
        return records.getFirst();
    }
}

TEST (QVZoneFilenameTokens, NamesSplitAtEveryUnderscoreKeepingEmptyParts)
{
    // Folders go with either kind of slash, and the extension goes too. Neighbouring or trailing
    // underscores yield empty parts, but a name with nothing before its extension yields no parts
    // at all.
    const std::pair<const char*, juce::StringArray> cases[] {
        { "/lib/Samples/Piano_C3_rr1.wav", { "Piano", "C3", "rr1" } },
        { "C:\\lib\\Piano__vel1.wav", { "Piano", "", "vel1" } },
        { "Samples/Piano_C3_.flac", { "Piano", "C3", "" } },
        { "Piano", { "Piano" } },
        { "Samples/.wav", {} },
        { "", {} },
    };

    for (const auto& [path, tokens] : cases)
        EXPECT_EQ (splitZoneFilenameTokens (path), tokens) << path;
}

TEST (QVZoneFilenameTokens, RootNoteTokensCountFromTheEndAndMustBeMidiNotes)
{
    struct Case
    {
        const char* path;
        juce::Array<int> roles;
        int rootNote;
        bool valid;
    };

    // C3 is 60, so D#4 is 60 + 12 + 3 = 75, and C9 is 60 + 6 * 12 = 132, above the MIDI limit of
    // 127. In "Piano_Db3_rr1" the roles ignore and root apply to rr1 and then Db3. Extra parts at
    // the front do no harm.
    const Case cases[] {
        { "Piano_C3.wav", { root }, 60, true },
        { "Soft_Piano_D#4.wav", { root }, 75, true },
        { "Piano_c#4.wav", { root }, 73, true },
        { "Piano_Db3_rr1.wav", { ignore, root }, 61, true },
        { "Piano_60.wav", { root }, 60, true },
        { "Piano_X3.wav", { root }, 0, true },       // no note letter: a number, 0 here
        { "Piano__vel1.wav", { ignore, root }, 0, true },
        { "Piano_C9.wav", { root }, 50, false },     // 132 is no MIDI note
        { "Piano_Cb3.wav", { root }, 50, false },    // no such name
        { "Piano_-1.wav", { root }, 50, false },
        { "C3.wav", { ignore, root }, 50, false },   // too few parts
    };

    for (const auto& c : cases)
    {
        // The zone's own root note is 50, a value that no valid row yields, so a refused part
        // shows up as 50 left in place.
        const auto record = parse (c.path, c.roles, -1, 50);
        EXPECT_EQ (record.rootNote, c.rootNote) << c.path;
        EXPECT_EQ (record.valid, c.valid) << c.path;
    }

    // Without an own root note and without a Root Note role the record holds 48.
    EXPECT_EQ (parse ("Piano_C3.wav", {}).rootNote, 48);
}

TEST (QVZoneFilenameTokens, RoundRobinAndVelocityTokensAreReadFromTheirDigits)
{
    struct Case
    {
        const char* path;
        juce::Array<int> roles;
        int roundRobin, velocityLayer;
        bool valid;
    };

    // Digits are joined across the whole part, so "a1b2" gives 12. In that row the round robin
    // role takes the last part, rr3, and the velocity role the one before it. Fields that are not
    // read stay 0.
    const Case cases[] {
        { "Piano_C3_rr2.wav", { roundRobin }, 2, 0, true },
        { "Piano_C3_vel10.wav", { velocity }, 0, 10, true },
        { "Piano_a1b2_rr3.wav", { roundRobin, velocity }, 3, 12, true },
        { "Piano_C3_ff.wav", { velocity }, 0, 0, false },
        { "Piano__rr1.wav", { ignore, roundRobin }, 0, 0, false },   // an empty part holds no digit
        { "Piano_C3_x7.wav", { 9 }, 0, 0, true },                    // an unknown role wants digits, stores nothing
        { "Piano_C3_x.wav", { 9 }, 0, 0, false },
        // Every role is checked, whatever the caller uses: a velocity part without digits
        // invalidates a record whose root note did read.
        { "Piano_ff_C3.wav", { root, velocity }, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        const auto record = parse (c.path, c.roles);
        EXPECT_EQ (record.roundRobin, c.roundRobin) << c.path;
        EXPECT_EQ (record.velocityLayer, c.velocityLayer) << c.path;
        EXPECT_EQ (record.valid, c.valid) << c.path;
    }
}

TEST (QVZoneFilenameTokens, TheGroupNameIsTheTrimmedPartAndNeverInvalidatesTheRecord)
{
    // Position 1 is the second part from the end: " Violin " ahead of C3 here, and "Strings" ahead
    // of C3 in the next line.
    EXPECT_EQ (parse ("Strings_ Violin _C3.wav", { root }, 1).groupName, "Violin");
    EXPECT_EQ (parse ("Strings_C3.wav", {}, 1).groupName, "Strings");

    // Beyond the name's parts, or a blank part: no group, and still valid.
    for (const auto& [path, position] : { std::pair<const char*, int> { "C3.wav", 1 }, { "Strings_ _C3.wav", 1 } })
    {
        // "C3.wav" has just one part, at position 0, so position 1 lies beyond it; the other name
        // has a single space there, which trims to nothing.
        const auto record = parse (path, {}, position);
        EXPECT_TRUE (record.groupName.isEmpty()) << path;
        EXPECT_TRUE (record.valid) << path;
    }

    // An invalid record keeps its group name.
    const auto record = parse ("Strings_ff.wav", { velocity }, 1);
    // The velocity role finds no digit in "ff" and invalidates the record, yet the group is still
    // read from the part before it.
    EXPECT_FALSE (record.valid);
    EXPECT_EQ (record.groupName, "Strings");
}
