/*
 * Checks how QVZoneMapping writes key ranges, velocity layers and round robins into sample zones,
 * and how it turns loop percentages into frame positions. The helpers build zones as
 * juce::ValueTree nodes, the function under test changes those nodes in place, and the result is
 * flattened into one string, so a failure shows the whole mapping. Layer and round-robin tests
 * first wrap the zones in QVZoneFilenameInfo records. A record holds a handle to the same tree, so
 * changes made through it are read back from the zones.
 */
#include "editor/tools/QVZoneMapping.h"

#include "shared/QVIdentifiers.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    // The zones carry a root note and nothing else, so a range found on them later was written by
    // the mapping.
    juce::Array<juce::ValueTree> zonesWithRoots (std::initializer_list<int> roots)
    {
        juce::Array<juce::ValueTree> zones;

        for (const auto rootNoteNumber : roots)
            zones.add (juce::ValueTree (id::sample, { { id::rootNote, rootNoteNumber } }));

        return zones;
    }

    juce::Array<juce::ValueTree> zonesWithRanges (std::initializer_list<std::pair<int, int>> ranges)
    {
        juce::Array<juce::ValueTree> zones;

        for (const auto& [low, high] : ranges)
            zones.add (juce::ValueTree (id::sample, { { id::loNote, low }, { id::hiNote, high } }));

        return zones;
    }

    // "lo-hi" per zone, in the given order.
    juce::String keyRanges (const juce::Array<juce::ValueTree>& zones)
    {
        juce::StringArray ranges;

        for (const auto& zone : zones)
            ranges.add (zone[id::loNote].toString() + "-" + zone[id::hiNote].toString());

        return ranges.joinIntoString (", ");
    }

    // Same format as keyRanges. A property that was never set reads as empty text, so an unmapped
    // zone would show as a bare "-".
    juce::String velocityRanges (const juce::Array<juce::ValueTree>& zones)
    {
        juce::StringArray ranges;

        for (const auto& zone : zones)
            ranges.add (zone[id::loVel].toString() + "-" + zone[id::hiVel].toString());

        return ranges.joinIntoString (", ");
    }

    // Pairs zones with round-robin and layer numbers by position. A list that is empty or shorter
    // than the zones gives 0 for the rest, so a test can leave out the number it does not use.
    juce::Array<QVZoneFilenameInfo> records (const juce::Array<juce::ValueTree>& zones, std::initializer_list<int> roundRobins,
                                             std::initializer_list<int> layers)
    {
        juce::Array<QVZoneFilenameInfo> result;
        auto rr = roundRobins.begin();
        auto layer = layers.begin();

        for (const auto& zone : zones)
        {
            QVZoneFilenameInfo record;
            record.zone = zone;
            record.rootNote = (int) zone.getProperty (id::rootNote, 48);
            record.roundRobin = rr != roundRobins.end() ? *rr++ : 0;
            record.velocityLayer = layer != layers.end() ? *layer++ : 0;
            result.add (record);
        }

        return result;
    }
}

TEST (QVZoneMapping, KeyRangesFollowTheDistinctRootNotesInEachPosition)
{
    struct Case
    {
        std::initializer_list<int> roots;
        int position;
        const char* ranges;   // in the zones' order
    };

    // Top ends a range on its root, bottom starts it there, and middle splits at the rounded-down
    // midpoint: between 52 and 55 that is 107 / 2 = 53, so one range ends at 53 and the next
    // starts at 54.
    const Case cases[] {
        { { 48, 52, 55, 60 }, QVZoneMapping::rootAtTop, "0-48, 49-52, 53-55, 56-60" },
        { { 48, 52, 55, 60 }, QVZoneMapping::rootInMiddle, "0-50, 51-53, 54-57, 58-127" },
        { { 48, 52, 55, 60 }, QVZoneMapping::rootAtBottom, "48-51, 52-54, 55-59, 60-127" },
        // Unsorted, with two zones on one root: they share its range.
        { { 60, 48, 55, 48 }, QVZoneMapping::rootInMiddle, "58-127, 0-51, 52-57, 0-51" },
        { { 64 }, QVZoneMapping::rootAtTop, "0-64" },
        { { 64 }, QVZoneMapping::rootInMiddle, "0-127" },
        { { 64 }, QVZoneMapping::rootAtBottom, "64-127" },
    };

    for (const auto& c : cases)
    {
        // The const array still lets the mapping write: it holds handles, and the trees they refer
        // to stay mutable.
        const auto zones = zonesWithRoots (c.roots);
        QVZoneMapping::mapNoteRanges (zones, c.position, nullptr);
        EXPECT_EQ (keyRanges (zones), c.ranges) << "position " << c.position;
    }

    // A zone without a root note counts as 48.
    auto zones = zonesWithRoots ({ 60 });
    zones.add (juce::ValueTree (id::sample));
    QVZoneMapping::mapNoteRanges (zones, QVZoneMapping::rootAtTop, nullptr);
    EXPECT_EQ (keyRanges (zones), "49-60, 0-48");
}

TEST (QVZoneMapping, ClosingGapsMeetsNeighboursHalfwayAndKeepsSharedRangesTogether)
{
    struct Case
    {
        std::initializer_list<std::pair<int, int>> ranges;
        const char* closed;
    };

    // The new border is the rounded-down midpoint of the lower zone's high and the upper zone's
    // low, for gaps and overlaps alike: (40 + 50) / 2 = 45 and (70 + 60) / 2 = 65. The outermost
    // ranges are stretched to 0 and 127.
    const Case cases[] {
        { { { 0, 40 }, { 50, 127 } }, "0-45, 46-127" },
        { { { 10, 70 }, { 60, 90 } }, "0-65, 66-127" },
        { { { 30, 40 } }, "0-127" },
        { { { 61, 72 }, { 0, 60 }, { 0, 60 }, { 0, 60 } }, "61-127, 0-60, 0-60, 0-60" },   // velocity layers share
        { { { 20, 30 }, { 31, 50 }, { 60, 70 } }, "0-30, 31-55, 56-127" },              // touching ranges stay
    };

    for (const auto& c : cases)
    {
        const auto zones = zonesWithRanges (c.ranges);
        QVZoneMapping::closeNoteRangeGaps (zones, nullptr);
        EXPECT_EQ (keyRanges (zones), c.closed);
    }

    // Missing notes read as 0 and 127; nothing at all for no zones.
    juce::Array<juce::ValueTree> open { juce::ValueTree (id::sample), juce::ValueTree (id::sample, { { id::loNote, 80 } }) };
    QVZoneMapping::closeNoteRangeGaps (open, nullptr);
    // The zones count as 0-127 and 80-127, and (127 + 80) / 2 = 103 becomes the border.
    EXPECT_EQ (keyRanges (open), "0-103, 104-127");
    QVZoneMapping::closeNoteRangeGaps ({}, nullptr);
}

TEST (QVZoneMapping, DistributingSpreadsTheZonesInRootOrderOverTheRange)
{
    struct Case
    {
        int low, high, zones;
        const char* result;   // "lo-hi root" in root-note order
    };

    // 36 to 59 is 24 keys, so three zones get 8 each, with the root on the rounded-down middle:
    // (36 + 43) / 2 = 39. With two keys for three zones a range still keeps one key, so the first
    // two both get 60.
    const Case cases[] {
        { 36, 59, 3, "36-43 39, 44-51 47, 52-59 55" },
        { 0, 127, 4, "0-31 15, 32-63 47, 64-95 79, 96-127 111" },
        { 60, 61, 3, "60-60 60, 60-60 60, 61-61 61" },
    };

    for (const auto& c : cases)
    {
        // Given highest root first: the order that counts is the pitch order.
        juce::Array<juce::ValueTree> zones;

        // The old roots matter for the order alone, since distributing replaces them.
        for (int i = c.zones; --i >= 0;)
            zones.add (juce::ValueTree (id::sample, { { id::rootNote, 40 + i } }));

        QVZoneMapping::distributeEvenly (zones, c.low, c.high, nullptr);

        juce::StringArray result;

        // Walking backwards undoes the descending build order and lists the lowest zone first.
        for (int i = zones.size(); --i >= 0;)
            result.add (zones[i][id::loNote].toString() + "-" + zones[i][id::hiNote].toString() + " " + zones[i][id::rootNote].toString());

        EXPECT_EQ (result.joinIntoString (", "), c.result) << c.low << "-" << c.high;
    }

    // Low equal to high records nothing.
    juce::UndoManager undo;
    const auto zones = zonesWithRoots ({ 40, 50 });
    undo.beginNewTransaction ("Distribute");
    QVZoneMapping::distributeEvenly (zones, 60, 60, &undo);
    // A transaction that was opened but received no action leaves nothing to undo.
    EXPECT_FALSE (undo.canUndo());
    EXPECT_FALSE (zones[0].hasProperty (id::loNote));
}

TEST (QVZoneMapping, VelocityLayersSplitByZoneCountPerGroup)
{
    // One root, layer numbers 1, 1, 2, 2, 3, 3: six zones make six layers.
    const auto six = zonesWithRoots ({ 60, 60, 60, 60, 60, 60 });
    // Zones with equal layer numbers are still split, in the order given. Layer i of n ends at i *
    // 127 / n rounded down: 127 / 6 gives 21 and 254 / 6 gives 42.
    QVZoneMapping::assignVelocityLayers (records (six, {}, { 1, 1, 2, 2, 3, 3 }), false, nullptr);
    EXPECT_EQ (velocityRanges (six), "1-21, 22-42, 43-63, 64-84, 85-105, 106-127");

    // Grouped by round robin as well: each group of three splits in three.
    const auto paired = zonesWithRoots ({ 60, 60, 60, 60, 60, 60 });
    // With true, the round robin joins the root in forming the groups, so round robins 1 and 2
    // both hold layers 1, 2, 3 and get the same three ranges.
    QVZoneMapping::assignVelocityLayers (records (paired, { 1, 2, 1, 2, 1, 2 }, { 1, 1, 2, 2, 3, 3 }), true, nullptr);
    EXPECT_EQ (velocityRanges (paired), "1-42, 1-42, 43-84, 43-84, 85-127, 85-127");

    // Groups of one to five zones, layers given highest first.
    const char* const expected[] { "1-127", "64-127, 1-63", "85-127, 43-84, 1-42", "96-127, 64-95, 32-63, 1-31",
                                   "102-127, 77-101, 51-76, 26-50, 1-25" };

    for (int n = 1; n <= 5; ++n)
    {
        juce::Array<juce::ValueTree> zones;
        juce::Array<QVZoneFilenameInfo> layerRecords;

        for (int i = 0; i < n; ++i)
        {
            zones.add (juce::ValueTree (id::sample, { { id::rootNote, 60 } }));
            layerRecords.add ({ zones.getLast(), 60, 0, n - i, true, {} });
        }

        QVZoneMapping::assignVelocityLayers (layerRecords, false, nullptr);
        EXPECT_EQ (velocityRanges (zones), expected[n - 1]) << n << " zones";
    }
}

TEST (QVZoneMapping, RoundRobinsNumberEachGroupInTokenOrderAndSkipInvalidRecords)
{
    // Roots 60, 60, 60, 62: round robins 3, 1, 1 at 60, a lone zone at 62, and an invalid
    // record left alone.
    auto zones = zonesWithRoots ({ 60, 60, 60, 62, 60 });
    // The tokens give an order, not the position itself: at root 60 the two 1s keep their given
    // order as 1/3 and 2/3, the 3 comes last, and the lone 5 at root 62 becomes 1/1.
    auto parsed = records (zones, { 3, 1, 1, 5, 0 }, {});
    parsed.getReference (4).valid = false;

    juce::UndoManager undo;
    undo.beginNewTransaction ("Round robins");
    QVZoneMapping::assignRoundRobins (parsed, false, &undo);

    juce::StringArray places;

    for (const auto& zone : zones)
        places.add (zone[id::seqMode].toString() + " " + zone[id::seqPosition].toString() + "/" + zone[id::seqLength].toString());

    // The skipped zone has no sequence properties, so its entry shrinks to a space and a slash;
    // the other space before it belongs to the separator.
    EXPECT_EQ (places.joinIntoString (", "), "round_robin 3/3, round_robin 1/3, round_robin 2/3, round_robin 1/1,  /");

    undo.undo();
    EXPECT_FALSE (zones[0].hasProperty (id::seqMode));

    // By velocity layer too: the layers of one root form their own sequences.
    zones = zonesWithRoots ({ 60, 60, 60, 60 });
    // Tokens 2, 1 fall in layer 1 and 1, 2 in layer 2, so positions restart per layer and a
    // sequence is 2 long rather than 4.
    QVZoneMapping::assignRoundRobins (records (zones, { 2, 1, 1, 2 }, { 1, 1, 2, 2 }), true, nullptr);
    EXPECT_EQ (zones[0][id::seqPosition], juce::var (2));
    EXPECT_EQ (zones[1][id::seqPosition], juce::var (1));
    EXPECT_EQ (zones[2][id::seqPosition], juce::var (1));
    EXPECT_EQ (zones[3][id::seqLength], juce::var (2));
}

TEST (QVZoneMapping, LoopsFromPercentagesRoundToEvenAndKeepTheEndPastTheStart)
{
    struct Case
    {
        juce::int64 frames;
        double start, end;
        std::optional<std::pair<int, int>> loop;
    };

    // Percentages refer to the last frame index, frames - 1: 10% of 44100 is 4410. Results are
    // held within the sample, and the end is at least one frame past the start: 80% of 999 is
    // 799.2, so the loop starts at 799 and ends at 800. Without room for that end there is no
    // loop.
    const Case cases[] {
        { 44101, 10.0, 90.0, std::pair { 4410, 39690 } },
        { 1000, 100.0, 100.0, std::nullopt },          // the start on the last frame
        { 1000, 0.0, 0.0, std::pair { 0, 1 } },
        { 1000, 80.0, 20.0, std::pair { 799, 800 } },  // an end before the start moves past it
        { 2, 25.0, 75.0, std::pair { 0, 1 } },         // 0.25 and 0.75 round to 0 and 1
        { 6, 10.0, 50.0, std::pair { 0, 2 } },         // 0.5 and 2.5 round to even
        { 1000, -20.0, 150.0, std::pair { 0, 999 } },
        { 1, 0.0, 100.0, std::nullopt },
        { 0, 0.0, 100.0, std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QVZoneMapping::loopFromPercentages (c.frames, c.start, c.end), c.loop)
            << c.frames << " frames, " << c.start << " to " << c.end;
}
