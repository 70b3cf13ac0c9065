/*
 * Computes key ranges, velocity layers, round-robin places and loop points, and writes all but the
 * loop points into the zones. The file-name routines first group the valid records by root note
 * and an optional second number. The key-range routines work on a sorted copy of the zone list and
 * derive their ranges from it before writing. Integer division places the borders, and each range
 * starts one step after the border that ends the one before, so that neighbours meet.
 */
#include "editor/tools/QVZoneMapping.h"

#include "editor/QVZoneOrdering.h"
#include "shared/QVIdentifiers.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <vector>

namespace id = QVIdentifiers;

namespace
{
    int rootOf (const juce::ValueTree& zone)  { return (int) zone.getProperty (id::rootNote, 48); }
    int lowOf (const juce::ValueTree& zone)   { return (int) zone.getProperty (id::loNote, 0); }
    int highOf (const juce::ValueTree& zone)  { return (int) zone.getProperty (id::hiNote, 127); }

    void setKeyRange (juce::ValueTree zone, int low, int high, juce::UndoManager* undo)
    {
        zone.setProperty (id::loNote, juce::jlimit (0, 127, low), undo);
        // The high note is raised to the low one before the limit, so a range can shrink to one
        // key but never turn round: 69 and 25 become 69 to 69.
        zone.setProperty (id::hiNote, juce::jlimit (0, 127, juce::jmax (low, high)), undo);
    }

    // The valid records grouped by a key, groups in key order, each group stable-sorted by
    // the number `order` picks.
    template <typename KeyOf, typename OrderOf>
    std::map<std::pair<int, int>, std::vector<const QVZoneFilenameInfo*>>
        groupRecords (const juce::Array<QVZoneFilenameInfo>& records, KeyOf keyOf, OrderOf orderOf)
    {
        // The groups hold pointers into the caller's array, so they may be used only while that
        // array lives and is not changed.
        std::map<std::pair<int, int>, std::vector<const QVZoneFilenameInfo*>> groups;

        for (const auto& record : records)
            if (record.valid)
                groups[keyOf (record)].push_back (&record);

        for (auto& [key, members] : groups)
            std::stable_sort (members.begin(), members.end(),
                              [&] (const auto* a, const auto* b) { return orderOf (*a) < orderOf (*b); });

        return groups;
    }

    juce::Array<juce::ValueTree> sortedBy (const juce::Array<juce::ValueTree>& zones,
                                           bool (*less) (const juce::ValueTree&, const juce::ValueTree&))
    {
        // Only handles are sorted, so the zones keep their places in their parent tree. The sort
        // is stable: zones that compare equal stay in the order given.
        std::vector<juce::ValueTree> sorted (zones.begin(), zones.end());
        std::stable_sort (sorted.begin(), sorted.end(), less);

        juce::Array<juce::ValueTree> result;
        result.ensureStorageAllocated ((int) sorted.size());

        for (auto& zone : sorted)
            result.add (zone);

        return result;
    }
}

namespace QVZoneMapping
{
void assignRoundRobins (const juce::Array<QVZoneFilenameInfo>& records, bool alsoByVelocityLayer, juce::UndoManager* undo)
{
    // With the option off the second half of the key is 0 for every record, so the root note alone
    // decides the group.
    const auto groups = groupRecords (records,
                                      [&] (const auto& r) { return std::make_pair (r.rootNote, alsoByVelocityLayer ? r.velocityLayer : 0); },
                                      [] (const auto& r) { return r.roundRobin; });

    for (const auto& [key, members] : groups)
    {
        const auto count = (int) members.size();

        for (int i = 0; i < count; ++i)
        {
            // The records are const, but a copied ValueTree refers to the same shared node, so
            // writing through the copy changes the real zone.
            auto zone = members[(size_t) i]->zone;
            zone.setProperty (id::seqMode, "round_robin", undo);
            zone.setProperty (id::seqLength, count, undo);
            zone.setProperty (id::seqPosition, i + 1, undo);
        }
    }
}

void assignVelocityLayers (const juce::Array<QVZoneFilenameInfo>& records, bool alsoByRoundRobin, juce::UndoManager* undo)
{
    const auto groups = groupRecords (records,
                                      [&] (const auto& r) { return std::make_pair (r.rootNote, alsoByRoundRobin ? r.roundRobin : 0); },
                                      [] (const auto& r) { return r.velocityLayer; });

    for (const auto& [key, members] : groups)
    {
        const auto count = (int) members.size();

        for (int i = 0; i < count; ++i)
        {
            // Three zones get 1 to 42, 43 to 84 and 85 to 127. The first layer starts at 1, and
            // the last is set to 127 outright. With more than 127 zones some slices are empty;
            // jmax then gives them one velocity, shared with a neighbour.
            const auto low = i == 0 ? 1 : 127 * i / count + 1;
            const auto high = i == count - 1 ? 127 : juce::jmax (low, 127 * (i + 1) / count);

            auto zone = members[(size_t) i]->zone;
            zone.setProperty (id::loVel, low, undo);
            zone.setProperty (id::hiVel, high, undo);
        }
    }
}

void mapNoteRanges (const juce::Array<juce::ValueTree>& zones, int rootPosition, juce::UndoManager* undo)
{
    if (zones.isEmpty() || rootPosition < rootAtTop || rootPosition > rootAtBottom)
        return;

    const auto sorted = sortedBy (zones, compareZonesByRootNote);

    // Each root is compared only with the last one kept, which finds the distinct roots because
    // the sort puts equal ones side by side.
    std::vector<int> roots;

    for (const auto& zone : sorted)
        if (roots.empty() || roots.back() != rootOf (zone))
            roots.push_back (rootOf (zone));

    const auto count = roots.size();
    std::vector<int> low (count), high (count);

    for (size_t i = 0; i < count; ++i)
    {
        // Roots 48 and 60 give 0 to 48 and 49 to 60 at the top, 48 to 59 and 60 to 127 at the
        // bottom, and 0 to 54 and 55 to 127 in the middle.
        switch (rootPosition)
        {
            case rootAtTop:
                low[i] = i == 0 ? 0 : roots[i - 1] + 1;
                high[i] = roots[i];
                break;

            case rootAtBottom:
                low[i] = roots[i];
                high[i] = i + 1 < count ? roots[i + 1] - 1 : 127;
                break;

            default:
                low[i] = i == 0 ? 0 : (roots[i - 1] + roots[i]) / 2 + 1;
                high[i] = i + 1 < count ? (roots[i] + roots[i + 1]) / 2 : 127;
                break;
        }
    }

    // Steps on at the same root changes that filled the list of roots, so it stays the index of
    // the current zone's range.
    size_t range = 0;

    for (int i = 0; i < sorted.size(); ++i)
    {
        if (i > 0 && rootOf (sorted[i]) != rootOf (sorted[i - 1]))
            ++range;

        setKeyRange (sorted[i], low[range], high[range], undo);
    }
}

void closeNoteRangeGaps (const juce::Array<juce::ValueTree>& zones, juce::UndoManager* undo)
{
    if (zones.isEmpty())
        return;

    const auto sorted = sortedBy (zones, compareZonesByLowNote);

    // The distinct ranges in low-note order, each zone pointing at its own. Everything is
    // read before anything is written.
    std::vector<std::pair<int, int>> ranges;
    std::vector<size_t> rangeOf;

    for (const auto& zone : sorted)
    {
        const std::pair<int, int> range { lowOf (zone), highOf (zone) };
        // The whole list is searched, not just its last entry, so equal ranges are joined even
        // when another one stands between them.
        auto found = std::find (ranges.begin(), ranges.end(), range);

        // Inserting can move the vector's storage, so the search result is replaced by the
        // iterator that insert returns.
        if (found == ranges.end())
            found = ranges.insert (ranges.end(), range);

        rangeOf.push_back ((size_t) std::distance (ranges.begin(), found));
    }

    const auto count = ranges.size();
    // The defaults stay in place at the two outer ends, which stretches the first range down to 0
    // and the last up to 127.
    std::vector<int> low (count, 0), high (count, 127);

    for (size_t i = 0; i + 1 < count; ++i)
    {
        // A gap and an overlap take the same sum: 0 to 40 and 51 to 127 meet at 45 and 46, 0 to 60
        // and 51 to 127 at 55 and 56.
        const auto middle = (ranges[i].second + ranges[i + 1].first) / 2;
        high[i] = middle;
        low[i + 1] = middle + 1;
    }

    for (int i = 0; i < sorted.size(); ++i)
        setKeyRange (sorted[i], low[rangeOf[(size_t) i]], high[rangeOf[(size_t) i]], undo);
}

void distributeEvenly (const juce::Array<juce::ValueTree>& zones, int lowNote, int highNote, juce::UndoManager* undo)
{
    if (zones.isEmpty() || lowNote >= highNote)
        return;

    const auto sorted = sortedBy (zones, compareZonesByRootNote);
    const auto count = sorted.size();
    const auto span = highNote - lowNote + 1;

    for (int i = 0; i < count; ++i)
    {
        // Five zones over 36 to 47 get 36 to 37, 38 to 39, 40 to 42, 43 to 44 and 45 to 47.
        // Multiplying before dividing spreads the remainder over the slices. With more zones than
        // keys, jmax keeps at least one key each, and some zones share it. The bounds are not
        // limited here, so they must already be MIDI notes.
        const auto low = lowNote + i * span / count;
        const auto high = i == count - 1 ? highNote : juce::jmax (low, lowNote + (i + 1) * span / count - 1);

        auto zone = sorted[i];
        zone.setProperty (id::loNote, low, undo);
        zone.setProperty (id::hiNote, high, undo);
        zone.setProperty (id::rootNote, (low + high) / 2, undo);
    }
}

std::optional<std::pair<int, int>> loopFromPercentages (juce::int64 frames, double startPercent, double endPercent)
{
    if (frames < 2)
        return {};

    // The last frame index, held to what an int can carry so that the casts at the end cannot
    // overflow.
    const auto last = (double) juce::jmin (frames - 1, (juce::int64) std::numeric_limits<int>::max());

    // std::nearbyint rounds half to even in the default rounding mode; values are held in
    // range before they become ints.
    const auto start = juce::jlimit (0.0, last, std::nearbyint (startPercent / 100.0 * last));
    // The lower limit of -1 lies below every possible start, so a negative end counts as before
    // the start and is moved in the next step. With 1001 frames, 10 and 10 percent give 100 and
    // 101.
    auto end = juce::jlimit (-1.0, last, std::nearbyint (endPercent / 100.0 * last));

    if (end <= start)
        end = juce::jmin (start + 1.0, last);

    // Still true only when the start is the last frame, where no later frame is left for the end.
    if (end <= start)
        return {};

    return std::make_pair ((int) start, (int) end);
}
}
