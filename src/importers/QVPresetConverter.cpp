/*
 * Builds one preset tree from a parsed SFZ, EXS or SF2 instrument and then edits its sample paths
 * and loop crossfades in place. Each conversion starts with createPresetRoot, which replaces the
 * shared member `preset` and returns its `groups` element to be filled. The path and crossfade
 * passes walk that same tree later, so they need a conversion to have run. For EXS, relocation
 * comes first because the crossfade pass must open the samples to learn their sample rates; making
 * paths relative comes last. ValueTree handles share their data, so an element passed by value is
 * still changed in the preset.
 */
#include "importers/QVPresetConverter.h"

#include "model/QVStandardControls.h"

#include "shared/QVIdentifiers.h"
#include "shared/QVRegularFile.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>

namespace
{
    // Attributes that exist only while an import runs; none of them reaches a saved preset.
    const juce::Identifier loopCrossfadeMillisecondsId ("loopCrossfadeMilliseconds");
    // The random range travels from mapSfzOpcodes to formRandomSets in these two, as numbers
    // rather than text.
    const juce::Identifier lorandId ("_lorand");
    const juce::Identifier hirandId ("_hirand");
    const juce::Identifier exsFilePathId ("_exsFilePath");

    // std::endl flushes after each line, so messages show up while a long import is still running.
    void printLine (std::ostream& stream, const juce::String& text)
    {
        stream << text.toStdString() << std::endl;
    }

    void reportMissingSample (const juce::String& path)
    {
        printLine (std::cerr, "Sample file \"" + path + "\" not found.");
    }

    // On POSIX systems a backslash is an ordinary file name character, so "Drums\kick.wav" would
    // name a single file unless it is turned into "Drums/kick.wav".
    juce::String withForwardSlashes (const juce::String& path)
    {
        return path.replaceCharacter ('\\', '/');
    }

    // Judges the text alone, without touching the disk. A leading "~" counts because juce::File
    // expands it to a home folder.
    bool isAbsolutePathText (const juce::String& path)
    {
        return path.startsWithChar ('/') || path.startsWithChar ('~');
    }

    // The children of a tree that have the given type, in order.
    template <typename Function>
    void forEachChildOfType (const juce::ValueTree& parent, const juce::Identifier& type, Function&& function)
    {
        // Children are fetched by index, so the function may change their properties but must not
        // add children to the parent or remove them during the walk.
        for (int i = 0; i < parent.getNumChildren(); ++i)
            if (auto child = parent.getChild (i); child.hasType (type))
                function (child);
    }

    //==============================================================================
    // SFZ random round-robin sets

    juce::String textOf (const juce::ValueTree& tree, const juce::Identifier& name)
    {
        // An absent property reads as empty text, so absent and empty compare as equal.
        return tree.hasProperty (name) ? tree[name].toString() : juce::String();
    }

    // Values are compared as text because sfzNoteValue stores a note name as a number but leaves
    // digits as text: "c4" becomes the number 60 and still matches a sample written with "60". A
    // range missing from both samples also matches.
    bool sameKeyAndVelocityRange (const juce::ValueTree& a, const juce::ValueTree& b)
    {
        for (const auto* id : { &QVIdentifiers::loNote, &QVIdentifiers::hiNote, &QVIdentifiers::rootNote,
                                &QVIdentifiers::loVel, &QVIdentifiers::hiVel })
            if (textOf (a, *id) != textOf (b, *id))
                return false;

        return true;
    }

    // A sample that has only hirand starts its range at 0, so it sorts to the front of its set.
    double lorandOf (const juce::ValueTree& sample)
    {
        return sample.hasProperty (lorandId) ? (double) sample[lorandId] : 0.0;
    }

    // Samples of one group that share their key and velocity ranges and carry lorand or
    // hirand form one random set, ordered by their lorand.
    void formRandomSets (juce::ValueTree& group)
    {
        std::vector<juce::ValueTree> remaining;

        forEachChildOfType (group, QVIdentifiers::sample, [&remaining] (const juce::ValueTree& sample)
        {
            if (sample.hasProperty (lorandId) || sample.hasProperty (hirandId))
                remaining.push_back (sample);
        });

        // Each pass takes out one whole set. The reference sample always matches itself, so the
        // list shrinks every time and the loop ends.
        while (! remaining.empty())
        {
            const auto reference = remaining.front();
            std::vector<juce::ValueTree> set;

            // Going backwards lets a sample be erased without moving those still to be visited.
            // The set is therefore collected in reverse file order.
            for (auto i = (int) remaining.size() - 1; i >= 0; --i)
            {
                if (sameKeyAndVelocityRange (remaining[(size_t) i], reference))
                {
                    set.push_back (remaining[(size_t) i]);
                    remaining.erase (remaining.begin() + i);
                }
            }

            // The sort is stable, so samples with equal lorand keep the reversed order of
            // collection: the later one in the file gets the earlier position.
            std::stable_sort (set.begin(), set.end(), [] (const juce::ValueTree& a, const juce::ValueTree& b)
            {
                return lorandOf (a) < lorandOf (b);
            });

            // Samples with lorand 0.66, 0 and 0.33 get positions 3, 1 and 2 of length 3. These
            // values replace any sequence settings that the sample's own seq opcodes made, and a
            // sample alone in its range becomes position 1 of 1.
            for (size_t i = 0; i < set.size(); ++i)
            {
                set[i].setProperty (QVIdentifiers::seqMode, "random", nullptr);
                set[i].setProperty (QVIdentifiers::seqPosition, (int) i + 1, nullptr);
                set[i].setProperty (QVIdentifiers::seqLength, (int) set.size(), nullptr);
            }
        }

        // The ranges are removed only now because grouping and sorting above read them.
        for (int i = 0; i < group.getNumChildren(); ++i)
        {
            auto child = group.getChild (i);
            child.removeProperty (lorandId, nullptr);
            child.removeProperty (hirandId, nullptr);
        }
    }

    // The SFZ default path with forward slashes, ending in "/" unless empty.
    juce::String sfzDefaultPath (const juce::ValueTree& sfzRoot)
    {
        auto defaultPath = withForwardSlashes (sfzRoot["default_path"].toString());

        if (defaultPath.isNotEmpty() && ! defaultPath.endsWithChar ('/'))
            defaultPath << "/";

        return defaultPath;
    }

    // Puts the default path in front as plain text, which is why it must already end in "/":
    // "Drums/" and "kick.wav" give "Drums/kick.wav". An element without a path does not get one,
    // and an absolute path is left as it is.
    void applySfzDefaultPath (juce::ValueTree& element, const juce::String& defaultPath)
    {
        if (defaultPath.isEmpty() || ! element.hasProperty (QVIdentifiers::path))
            return;

        const auto path = element[QVIdentifiers::path].toString();

        if (! isAbsolutePathText (path))
            element.setProperty (QVIdentifiers::path, defaultPath + path, nullptr);
    }

    //==============================================================================
    // EXS

    juce::ValueTree makeExsGroupElement (const QVExsGroup& group)
    {
        juce::ValueTree element (QVIdentifiers::group);

        if (group.name.isNotEmpty())
            element.setProperty (QVIdentifiers::name, group.name, nullptr);

        // Zero is treated as the neutral value for pan and volume, so the attribute is left out.
        if (group.pan != 0)
            element.setProperty (QVIdentifiers::pan, (int) group.pan, nullptr);

        if (group.volume != 0)
            element.setProperty (QVIdentifiers::volume, juce::String ((int) group.volume) + "dB", nullptr);

        // Position 0 means the group is in no round-robin chain. The missing attribute is what
        // convertExs later goes by when it decides which groups get a sequence length and mode.
        if (group.sequencePosition != 0)
            element.setProperty (QVIdentifiers::seqPosition, (int) group.sequencePosition, nullptr);

        return element;
    }

    juce::ValueTree makeExsSampleElement (const QVExsZone& zone, const QVExsSample& sampleRecord)
    {
        juce::ValueTree sample (QVIdentifiers::sample);

        sample.setProperty (QVIdentifiers::path, sampleRecord.fileName, nullptr);

        if (sampleRecord.folder.isNotEmpty())
            sample.setProperty (exsFilePathId, sampleRecord.folder, nullptr);

        sample.setProperty (QVIdentifiers::name, zone.name, nullptr);

        if (! zone.pitchTracking)
            sample.setProperty (QVIdentifiers::pitchKeyTrack, 0, nullptr);

        sample.setProperty (QVIdentifiers::rootNote, (int) zone.rootKey, nullptr);
        sample.setProperty (QVIdentifiers::loNote, (int) zone.lowKey, nullptr);
        sample.setProperty (QVIdentifiers::hiNote, (int) zone.highKey, nullptr);
        // When the zone's velocity range is switched off, its stored limits are ignored and it
        // answers to all velocities, 0 to 127.
        sample.setProperty (QVIdentifiers::loVel, zone.velocityRangeOn ? (int) zone.lowVelocity : 0, nullptr);
        sample.setProperty (QVIdentifiers::hiVel, zone.velocityRangeOn ? (int) zone.highVelocity : 127, nullptr);

        // The fine part counts hundredths of a coarse step: coarse 1 with fine -25 gives 0.75. The
        // attribute is left out when the two add up to zero.
        if (const auto tuning = (float) zone.fineTune / 100.0f + (float) zone.coarseTune; tuning != 0.0f)
            sample.setProperty (QVIdentifiers::tuning, (double) tuning, nullptr);

        if (zone.pan != 0)
            sample.setProperty (QVIdentifiers::pan, (int) zone.pan, nullptr);

        if (zone.volume != 0.0f)
            sample.setProperty (QVIdentifiers::volume, formatDecibelText (zone.volume), nullptr);

        if (zone.sampleStart != 0)
            sample.setProperty (QVIdentifiers::start, (int) zone.sampleStart, nullptr);

        // The zone's end lies one past the last sample, while the preset names the last sample
        // itself: 1000 becomes 999. An end of 0 writes no attribute. The subtraction is done in 64
        // bits.
        if (zone.sampleEnd != 0)
            sample.setProperty (QVIdentifiers::end, (juce::int64) zone.sampleEnd - 1, nullptr);

        if (zone.loopOn)
        {
            sample.setProperty (QVIdentifiers::loopEnabled, true, nullptr);
            sample.setProperty (QVIdentifiers::loopStart, (int) zone.loopStart, nullptr);
            // The loop end is shifted by one in the same way, but 0 stays 0 rather than becoming
            // -1.
            sample.setProperty (QVIdentifiers::loopEnd, zone.loopEnd > 0 ? zone.loopEnd - 1 : 0, nullptr);

            // The length is in milliseconds and the preset wants samples, which needs the file's
            // sample rate. It is parked here until convertLoopCrossfades has the file at hand.
            if (zone.loopCrossfade != 0)
                sample.setProperty (loopCrossfadeMillisecondsId, (int) zone.loopCrossfade, nullptr);

            sample.setProperty (QVIdentifiers::loopCrossfadeMode,
                                zone.equalPowerCrossfade ? "equal_power" : "linear", nullptr);
        }

        return sample;
    }
}

//==============================================================================
QVPresetConverter::QVPresetConverter()
{
    // Without registered formats, createReaderFor would find no reader and no crossfade could be
    // converted.
    formatManager.registerBasicFormats();
}

// Drops whatever an earlier conversion left in `preset`. The returned handle refers to the element
// already attached to the tree, so groups appended to it by the caller land in the preset.
juce::ValueTree QVPresetConverter::createPresetRoot()
{
    preset = juce::ValueTree (QVIdentifiers::Quorvantelisk);

    // A new instrument gets the standard controls and effects before its groups.
    applyStandardControlsAndEffects (preset, nullptr);

    juce::ValueTree groups (QVIdentifiers::groups);
    preset.appendChild (groups, nullptr);
    return groups;
}

//==============================================================================
void QVPresetConverter::convertSfz (const juce::ValueTree& sfzRoot)
{
    auto groups = createPresetRoot();
    // Settings at the top of the SFZ tree go on the `groups` element and those of an SFZ group on
    // its own element, rather than being copied into each sample.
    mapSfzOpcodes (sfzRoot, groups, 0);

    const auto defaultPath = sfzDefaultPath (sfzRoot);
    applySfzDefaultPath (groups, defaultPath);

    forEachChildOfType (sfzRoot, QVIdentifiers::group, [&] (const juce::ValueTree& sfzGroup)
    {
        juce::ValueTree group (QVIdentifiers::group);
        mapSfzOpcodes (sfzGroup, group, 1);
        applySfzDefaultPath (group, defaultPath);

        // Each child of an SFZ group becomes a sample, whatever its type.
        for (int i = 0; i < sfzGroup.getNumChildren(); ++i)
        {
            juce::ValueTree sample (QVIdentifiers::sample);
            mapSfzOpcodes (sfzGroup.getChild (i), sample, 2);
            applySfzDefaultPath (sample, defaultPath);
            group.appendChild (sample, nullptr);
        }

        // Needs all samples of the group in place, since a set's length is the number of samples
        // found in it.
        formRandomSets (group);
        groups.appendChild (group, nullptr);
    });
}

// Copies the opcodes the preset knows onto the destination, converting units where they differ,
// and drops the rest. The level is 0 for the whole instrument, 1 for a group and 2 for a region;
// only group_label depends on it, as it names groups alone.
void mapSfzOpcodes (const juce::ValueTree& source, juce::ValueTree& destination, int level)
{
    const auto set = [&destination] (const juce::Identifier& name, const juce::var& value)
    {
        destination.setProperty (name, value, nullptr);
    };

    // Opcodes are applied in stored order, so the later of two that set the same attribute wins:
    // key=60 followed by lokey=58 gives the range 58 to 60, while the reverse order gives 60
    // alone. The opcodes group and off_by must build their tags with the same prefix, or a group
    // would no longer be silenced by the one it names.
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto opcodeId = source.getPropertyName (i);
        const auto opcode = opcodeId.toString();
        const auto value = source[opcodeId].toString();

        // SFZ gives this as a percentage and the preset as a fraction: 50 becomes 0.5.
        if (opcode == "amp_veltrack")           set (QVIdentifiers::ampVelTrack, (double) (value.getFloatValue() / 100.0f));
        else if (opcode == "ampeg_attack")      set (QVIdentifiers::attack, value);
        else if (opcode == "ampeg_decay")       set (QVIdentifiers::decay, value);
        else if (opcode == "ampeg_sustain")     set (QVIdentifiers::sustain, value);
        else if (opcode == "ampeg_release")     set (QVIdentifiers::release, value);
        else if (opcode == "end")               set (QVIdentifiers::end, value);
        else if (opcode == "group")             set (QVIdentifiers::tags, "voice-group-" + value);
        else if (opcode == "group_label")       { if (level == 1) set (QVIdentifiers::name, value); }
        else if (opcode == "hikey")             set (QVIdentifiers::hiNote, sfzNoteValue (value));
        else if (opcode == "hivel")             set (QVIdentifiers::hiVel, value);
        else if (opcode == "key")
        {
            const auto note = sfzNoteValue (value);
            set (QVIdentifiers::rootNote, note);
            set (QVIdentifiers::loNote, note);
            set (QVIdentifiers::hiNote, note);
        }
        else if (opcode == "lokey")             set (QVIdentifiers::loNote, sfzNoteValue (value));
        else if (opcode == "lovel")             set (QVIdentifiers::loVel, value);
        else if (opcode == "lorand")            set (lorandId, value.getDoubleValue());
        else if (opcode == "hirand")            set (hirandId, value.getDoubleValue());
        else if (opcode == "loop_end")          set (QVIdentifiers::loopEnd, value);
        else if (opcode == "loop_mode")
        {
            // Case and surrounding spaces are ignored. A value other than the two looping modes
            // switches the loop off explicitly.
            const auto mode = value.trim().toLowerCase();
            set (QVIdentifiers::loopEnabled, (mode == "loop_continuous" || mode == "loop_sustain") ? "true" : "false");
        }
        else if (opcode == "loop_start")        set (QVIdentifiers::loopStart, value);
        else if (opcode == "off_by")            set (QVIdentifiers::silencedByTags, "voice-group-" + value);
        else if (opcode == "off_mode")          set (QVIdentifiers::silencingMode, value);
        else if (opcode == "offset")            set (QVIdentifiers::start, value);
        else if (opcode == "pitch_keycenter")   set (QVIdentifiers::rootNote, sfzNoteValue (value));
        else if (opcode == "sample")            set (QVIdentifiers::path, withForwardSlashes (value));
        else if (opcode == "seq_length")
        {
            // Either of the two sequence opcodes is enough to select round robin; formRandomSets
            // later changes the mode to random for samples that carry a random range.
            set (QVIdentifiers::seqLength, value);
            set (QVIdentifiers::seqMode, "round_robin");
        }
        else if (opcode == "seq_position")
        {
            set (QVIdentifiers::seqPosition, value);
            set (QVIdentifiers::seqMode, "round_robin");
        }
        else if (opcode == "sw_previous")       set (QVIdentifiers::previousNote, sfzNoteValue (value));
        else if (opcode == "trigger")           set (QVIdentifiers::trigger, value);
        else if (opcode == "tune")              set (QVIdentifiers::tuning, value.getIntValue() / 100.0);
        else if (opcode == "volume")            set (QVIdentifiers::volume, value + "dB");
    }
}

// Has to list exactly the opcodes that mapSfzOpcodes has a branch for, so change both together.
// The match is case-sensitive, and group_label counts as mapped at every level.
bool isMappedSfzOpcode (const juce::String& opcode)
{
    static const juce::StringArray mapped { "amp_veltrack", "ampeg_attack", "ampeg_decay", "ampeg_sustain", "ampeg_release",
                                            "end", "group", "group_label", "hikey", "hivel", "key", "lokey", "lovel", "lorand",
                                            "hirand", "loop_end", "loop_mode", "loop_start", "off_by", "off_mode", "offset",
                                            "pitch_keycenter", "sample", "seq_length", "seq_position", "sw_previous", "trigger",
                                            "tune", "volume" };
    return mapped.contains (opcode);
}

// Turns a note name into a number from 0 to 127, with c4 as 60: "eb3" is 4 - 1 + 3 * 12 + 12 = 51,
// and "c-1" is 0. Text that is already numeric, or is no note name, comes back unchanged.
juce::var sfzNoteValue (const juce::String& value)
{
    const auto text = value.trim().toLowerCase();

    if (text.isEmpty() || juce::CharacterFunctions::isDigit (text[0]) || text[0] == '-')
        return value;

    static const std::map<juce::juce_wchar, int> steps { { 'c', 0 }, { 'd', 2 }, { 'e', 4 }, { 'f', 5 },
                                                         { 'g', 7 }, { 'a', 9 }, { 'b', 11 } };
    const auto step = steps.find (text[0]);

    if (step == steps.end())
        return value;

    auto note = step->second;
    auto rest = text.substring (1);

    // The accidental may carry the note past its octave, which the sum below handles: "b#3" is 12
    // + 36 + 12 = 60, the same as "c4".
    if (rest.startsWithChar ('#'))
    {
        ++note;
        rest = rest.substring (1);
    }
    else if (rest.startsWithChar ('b'))
    {
        --note;
        rest = rest.substring (1);
    }

    // An octave is required, so a bare "c" or a word such as "crash" is returned as written.
    if (rest.isEmpty() || ! rest.containsOnly ("-0123456789") || rest == "-")
        return value;

    // The octave is limited before it is multiplied, so a very long number cannot overflow. The
    // final limit then brings notes such as "a9", which works out at 129, down to 127.
    const auto octave = (juce::int64) rest.getLargeIntValue();
    return (int) juce::jlimit<juce::int64> (0, 127, note + juce::jlimit<juce::int64> (-1000, 1000, octave) * 12 + 12);
}

juce::String formatDecibelText (double decibels)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", decibels);
    return juce::String (text) + "dB";
}

//==============================================================================
void QVPresetConverter::convertSf2 (const QVSf2ImportResult& sf2)
{
    // All regions of the SF2 preset go into a single group, which carries the preset's name.
    auto groups = createPresetRoot();
    juce::ValueTree group (QVIdentifiers::group);

    if (sf2.presetName.isNotEmpty())
        group.setProperty (QVIdentifiers::name, sf2.presetName, nullptr);

    for (const auto& region : sf2.regions)
    {
        juce::ValueTree sample (QVIdentifiers::sample);
        sample.setProperty (QVIdentifiers::path, region.path, nullptr);

        if (region.name.isNotEmpty())
            sample.setProperty (QVIdentifiers::name, region.name, nullptr);

        if (! region.pitchKeyTrack)
            sample.setProperty (QVIdentifiers::pitchKeyTrack, 0, nullptr);

        sample.setProperty (QVIdentifiers::rootNote, region.rootNote, nullptr);
        sample.setProperty (QVIdentifiers::loNote, region.loNote, nullptr);
        sample.setProperty (QVIdentifiers::hiNote, region.hiNote, nullptr);
        sample.setProperty (QVIdentifiers::loVel, region.loVel, nullptr);
        sample.setProperty (QVIdentifiers::hiVel, region.hiVel, nullptr);

        if (region.tuning != 0.0f)
            sample.setProperty (QVIdentifiers::tuning, (double) region.tuning, nullptr);

        if (region.pan != 0.0f)
            sample.setProperty (QVIdentifiers::pan, (double) region.pan, nullptr);

        if (region.volume != 0.0f)
            sample.setProperty (QVIdentifiers::volume, formatDecibelText (region.volume), nullptr);

        if (region.start >= 1)
            sample.setProperty (QVIdentifiers::start, region.start, nullptr);

        // 0 is a valid end and is written; a negative one leaves the attribute out.
        if (region.end >= 0)
            sample.setProperty (QVIdentifiers::end, region.end, nullptr);

        // A loop whose end does not lie after its start is dropped, and the sample plays without
        // one.
        if (region.loopEnabled && region.loopStart < region.loopEnd)
        {
            sample.setProperty (QVIdentifiers::loopEnabled, true, nullptr);
            sample.setProperty (QVIdentifiers::loopStart, region.loopStart, nullptr);
            sample.setProperty (QVIdentifiers::loopEnd, region.loopEnd, nullptr);
        }

        group.appendChild (sample, nullptr);
    }

    // With no regions, `groups` stays empty rather than holding a group that has nothing to play.
    if (group.getNumChildren() > 0)
        groups.appendChild (group, nullptr);
}

//==============================================================================
void QVPresetConverter::convertExs (const QVExsInstrument& exs)
{
    auto groups = createPresetRoot();
    // A copy, because placeholders are added to it while the instrument passed in stays unchanged.
    auto exsGroups = exs.groups;

    // Zones may name groups the file does not hold: placeholders stand in for them.
    for (const auto& zone : exs.zones)
    {
        if (zone.groupIndex < 0)
            continue;

        // The limit keeps a stray index from creating a huge number of placeholders. Such a zone
        // is still converted when the file really holds that group; otherwise no group picks it up
        // below.
        if (zone.groupIndex > 100)
        {
            std::cout << "This zone's group index is greater than 100. This converter may not support this file.";
            std::cout.flush();
            continue;
        }

        // Fills the list up to the index asked for, so that a group's place in the list stays
        // equal to its number. With 2 groups and a zone naming group 4, places 2, 3 and 4 are
        // added, all named after 4.
        while ((size_t) zone.groupIndex >= exsGroups.size())
        {
            QVExsGroup placeholder;
            placeholder.name = "Couldn't find group index " + juce::String (zone.groupIndex);
            placeholder.sequenceLink = 0;
            exsGroups.push_back (placeholder);
        }
    }

    // The zones of each group, in file order; -1 (no group) is the first.
    std::map<std::int32_t, std::vector<const QVExsZone*>> zonesByGroup;

    // Zones that point to no existing sample record are left out here, which makes the sample
    // lookup below valid. The stored pointers refer to the caller's zones, which do not change
    // during the conversion.
    for (const auto& zone : exs.zones)
        if (zone.groupIndex >= -1 && zone.sampleIndex >= 0 && (size_t) zone.sampleIndex < exs.samples.size())
            zonesByGroup[zone.groupIndex].push_back (&zone);

    // Starts at -1 so that zones without a group get a blank one of their own, ahead of the real
    // groups.
    for (auto g = -1; g < (int) exsGroups.size(); ++g)
    {
        auto group = makeExsGroupElement (g >= 0 ? exsGroups[(size_t) g] : QVExsGroup { {}, 0, 0, 0, 0 });

        if (const auto zones = zonesByGroup.find (g); zones != zonesByGroup.end())
            for (const auto* zone : zones->second)
                group.appendChild (makeExsSampleElement (*zone, exs.samples[(size_t) zone->sampleIndex]), nullptr);

        if (group.getNumChildren() > 0)
            groups.appendChild (group, nullptr);
    }

    // The head of a chain holds the chain's length as its position, so the highest position is the
    // length of the longest chain. It is taken from all groups, including those left out for
    // having no zones.
    std::int32_t sequenceLength = 0;

    for (const auto& group : exsGroups)
        sequenceLength = std::max (sequenceLength, group.sequencePosition);

    forEachChildOfType (groups, QVIdentifiers::group, [sequenceLength] (juce::ValueTree group)
    {
        if (group.hasProperty (QVIdentifiers::seqPosition))
        {
            group.setProperty (QVIdentifiers::seqLength, (int) sequenceLength, nullptr);
            group.setProperty (QVIdentifiers::seqMode, "round_robin", nullptr);
        }
    });
}

//==============================================================================
juce::File resolveImportedSamplePath (const juce::String& path, const juce::File& folder)
{
    // An empty File means the path cannot be resolved. Whether the file exists is not checked
    // here; callers do that.
    if (path.isEmpty())
        return {};

    if (isAbsolutePathText (path))
        return juce::File (path);

    // juce::File expects an absolute path, so a relative one is not turned into a file without a
    // folder to start from.
    if (folder == juce::File())
        return {};

    return folder.getChildFile (path);
}

void QVPresetConverter::reportSamplePathChange (const juce::String& newPath) const
{
    printLine (std::cout, "Sample file path changed to \"" + newPath + "\".");
}

// An element without a path counts as found. When the file is missing, the path is kept as it was
// and reported. With the base "/kits", the file "/kits/Samples/a.wav" becomes "Samples/a.wav".
bool QVPresetConverter::makeSamplePathRelative (juce::ValueTree element, const juce::File& baseFolder)
{
    if (! element.hasProperty (QVIdentifiers::path))
        return true;

    const auto path = element[QVIdentifiers::path].toString();

    if (const auto file = resolveImportedSamplePath (path, baseFolder); file != juce::File() && file.existsAsFile())
    {
        const auto relativePath = file.getRelativePathFrom (baseFolder);
        element.setProperty (QVIdentifiers::path, relativePath, nullptr);

        if (verbose)
            reportSamplePathChange (relativePath);

        return true;
    }

    reportMissingSample (path);
    return false;
}

bool QVPresetConverter::makeSamplePathsRelative (const juce::File& baseFolder)
{
    auto groups = preset.getChildWithName (QVIdentifiers::groups);

    if (! groups.isValid())
        return true;

    auto allFound = makeSamplePathRelative (groups, baseFolder);

    forEachChildOfType (groups, QVIdentifiers::group, [&] (const juce::ValueTree& group)
    {
        // The call stands before "&& allFound" so that it still runs after an earlier miss; the
        // other way round, the first missing file would leave the remaining paths unconverted.
        allFound = makeSamplePathRelative (group, baseFolder) && allFound;

        forEachChildOfType (group, QVIdentifiers::sample, [&] (const juce::ValueTree& sample)
        {
            allFound = makeSamplePathRelative (sample, baseFolder) && allFound;
        });
    });

    return allFound;
}

// Tries the path as written, then inside the named subfolder, then inside "Samples", and takes the
// first file that exists. For "c3.wav", folder "/kits" and subfolder "Piano" these are
// "/kits/c3.wav", "/kits/Piano/c3.wav" and "/kits/Samples/c3.wav". The full path is stored, so
// later passes find the file without searching again.
bool QVPresetConverter::relocateSamplePath (juce::ValueTree element, const juce::File& searchFolder,
                                            const juce::String& subFolderName)
{
    if (! element.hasProperty (QVIdentifiers::path))
        return true;

    const auto path = element[QVIdentifiers::path].toString();

    if (const auto asWritten = resolveImportedSamplePath (path, searchFolder); asWritten != juce::File() && asWritten.existsAsFile())
    {
        printLine (std::cout, "Sample file \"" + asWritten.getFullPathName() + "\" found.");
        element.setProperty (QVIdentifiers::path, asWritten.getFullPathName(), nullptr);
        return true;
    }

    // For an absolute path, getChildFile returns that same path, so both candidates are the file
    // already found missing and the search fails as it should.
    if (path.isNotEmpty() && searchFolder != juce::File())
    {
        for (const auto& candidate : { searchFolder.getChildFile (subFolderName).getChildFile (path),
                                       searchFolder.getChildFile ("Samples").getChildFile (path) })
        {
            if (candidate.existsAsFile())
            {
                element.setProperty (QVIdentifiers::path, candidate.getFullPathName(), nullptr);

                if (verbose)
                    reportSamplePathChange (candidate.getFullPathName());

                return true;
            }
        }
    }

    reportMissingSample (path);
    return false;
}

bool QVPresetConverter::relocateSamplePaths (const juce::File& searchFolder, const juce::String& subFolderName)
{
    auto groups = preset.getChildWithName (QVIdentifiers::groups);

    if (! groups.isValid())
        return true;

    // Only the samples decide the result; a path on `groups` or a group is a default.
    relocateSamplePath (groups, searchFolder, subFolderName);
    auto allFound = true;

    forEachChildOfType (groups, QVIdentifiers::group, [&] (const juce::ValueTree& group)
    {
        relocateSamplePath (group, searchFolder, subFolderName);

        forEachChildOfType (group, QVIdentifiers::sample, [&] (const juce::ValueTree& sample)
        {
            // Relocation runs before the result is combined, so one missing sample does not stop
            // the search for the others.
            allFound = relocateSamplePath (sample, searchFolder, subFolderName) && allFound;
        });
    });

    return allFound;
}

//==============================================================================
bool QVPresetConverter::convertLoopCrossfadeMilliseconds (juce::ValueTree element, int inheritedMilliseconds,
                                                          const juce::File& folder)
{
    // The element's own value takes precedence over the inherited one, and -1 stands for no
    // crossfade given.
    const auto milliseconds = element.hasProperty (loopCrossfadeMillisecondsId)
                                  ? (int) element[loopCrossfadeMillisecondsId]
                                  : inheritedMilliseconds;
    // Removed before the early returns below, so the temporary attribute disappears even when the
    // sample is missing or unreadable.
    element.removeProperty (loopCrossfadeMillisecondsId, nullptr);

    if (milliseconds == -1 || ! element.hasProperty (QVIdentifiers::path))
        return true;

    const auto path = element[QVIdentifiers::path].toString();
    const auto file = resolveImportedSamplePath (path, folder);

    if (file == juce::File() || ! file.existsAsFile())
    {
        reportMissingSample (path);
        return false;
    }

    // A file no format can read has no sample rate: it gets no crossfade. Only a regular
    // file is opened (a FIFO would block the import for good).
    if (! QVRegularFile::isReadable (file, -1))
        return true;

    if (const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file)); reader != nullptr)
    {
        // 500 ms at 48000 Hz gives 24000 samples. Limiting the value first keeps the conversion to
        // int defined: negative lengths become 0 and oversized ones the largest int.
        const auto samples = (double) (float) milliseconds * 0.001 * reader->sampleRate;
        const auto limited = juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), samples);
        element.setProperty (QVIdentifiers::loopCrossfade, (int) limited, nullptr);
    }

    return true;
}

// Passes crossfade lengths down from `groups` to group to sample, the nearest value winning.
// Relative paths are resolved against the given folder, and the result is false if a named sample
// file is missing.
bool QVPresetConverter::convertLoopCrossfades (const juce::File& folder)
{
    auto groups = preset.getChildWithName (QVIdentifiers::groups);

    if (! groups.isValid())
        return true;

    const auto instrumentValue = groups.hasProperty (loopCrossfadeMillisecondsId)
                                     ? (int) groups[loopCrossfadeMillisecondsId]
                                     : -1;
    groups.removeProperty (loopCrossfadeMillisecondsId, nullptr);
    auto allFound = true;

    forEachChildOfType (groups, QVIdentifiers::group, [&] (const juce::ValueTree& group)
    {
        // Must be read before the call below, which removes the attribute from the group; the
        // samples would otherwise inherit the instrument's value instead of their group's.
        const auto groupValue = group.hasProperty (loopCrossfadeMillisecondsId)
                                    ? (int) group[loopCrossfadeMillisecondsId]
                                    : instrumentValue;
        allFound = convertLoopCrossfadeMilliseconds (group, groupValue, folder) && allFound;

        forEachChildOfType (group, QVIdentifiers::sample, [&] (const juce::ValueTree& sample)
        {
            allFound = convertLoopCrossfadeMilliseconds (sample, groupValue, folder) && allFound;
        });
    });

    return allFound;
}
