#pragma once

#include "importers/QVExsInstrument.h"
#include "importers/QVSf2ImportResult.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// Turns the instruments of other samplers (an SFZ element tree, an SF2 preset resolved
// into regions, an EXS instrument) into a preset tree: a `Quorvantelisk` root holding one
// `groups` element, whose `group` elements hold the `sample` zones. It also finds the
// sample files an import refers to and rewrites their paths.
//
// One converter serves one import and is thrown away afterwards. Messages are single
// lines on the standard output and the standard error; nothing here reaches the user
// interface or the log.
//
// Relative sample paths are always taken relative to a folder the caller names (the
// instrument file's folder), never relative to the process's working directory.
class QVPresetConverter
{
public:
    // Invalid preset, verbose reporting, the basic audio formats registered.
    QVPresetConverter();

    // Each replaces `preset` with the converted instrument.
    void convertSfz (const juce::ValueTree& sfzRoot);
    void convertSf2 (const QVSf2ImportResult& sf2);
    void convertExs (const QVExsInstrument& exs);

    // Rewrites the `path` of `groups`, of every group and of every sample whose file exists
    // relative to the base folder (a relative path is looked up in the base folder). A
    // missing file is reported on the standard error and the walk goes on. Returns false
    // when any path named no file; true also for a preset without `groups`.
    bool makeSamplePathsRelative (const juce::File& baseFolder);

    // Looks for every sample's file as its path names it (a relative path inside the
    // search folder), then in searchFolder/subFolderName and in searchFolder/"Samples",
    // and stores the full path of the first file found. Every sample is tried; each one
    // not found is reported. Returns false when any sample was not found.
    bool relocateSamplePaths (const juce::File& searchFolder, const juce::String& subFolderName);

    // Replaces an element's import-time "loopCrossfadeMilliseconds" (or the inherited value
    // when it has none) by `loopCrossfade` in samples at the rate of the element's sample
    // file. -1 means no crossfade. Returns false when the element names a file that does
    // not exist (a relative path is looked up in the folder).
    bool convertLoopCrossfadeMilliseconds (juce::ValueTree element, int inheritedMilliseconds,
                                           const juce::File& folder = {});

    // Runs the conversion above over the whole preset: a value on `groups` reaches every
    // group without its own, a group's value every sample without its own. Every sample
    // whose file exists is converted, whatever happens to the others. Returns false when
    // any sample file was missing.
    bool convertLoopCrossfades (const juce::File& folder);

    juce::AudioFormatManager formatManager;
    juce::ValueTree preset;
    bool verbose = true;

private:
    juce::ValueTree createPresetRoot();

    bool makeSamplePathRelative (juce::ValueTree element, const juce::File& baseFolder);
    bool relocateSamplePath (juce::ValueTree element, const juce::File& searchFolder, const juce::String& subFolderName);
    void reportSamplePathChange (const juce::String& newPath) const;

    JUCE_DECLARE_NON_COPYABLE (QVPresetConverter)
};

// The sample file a preset path names: "/" and "~" paths as they are, any other path
// inside the folder. With no folder, a relative path names no file (an invalid File).
juce::File resolveImportedSamplePath (const juce::String& path, const juce::File& folder);

// Writes the mapped attributes of one element of an SFZ tree onto a preset element.
// Level 0 is the global level (onto `groups`), 1 a group, 2 a region (onto a `sample`).
// Only a group takes `group_label` as its name.
void mapSfzOpcodes (const juce::ValueTree& source, juce::ValueTree& destination, int level);

// Whether mapSfzOpcodes maps the opcode: the SFZ reader keeps no other.
bool isMappedSfzOpcode (const juce::String& opcode);

// The key number an SFZ note value names ("c4" 60, "c#4" 61, "db4" 61, clamped to
// 0..127); the value unchanged when it is a number or not a note name.
juce::var sfzNoteValue (const juce::String& value);

// A level in decibels as preset text: the shortest form with up to six significant
// digits, then "dB" ("-6dB", "-4.5dB").
juce::String formatDecibelText (double decibels);
