#pragma once

#include <juce_data_structures/juce_data_structures.h>

// What one "_"-separated part of a sample's file name stands for.
enum class QVFilenameTokenRole
{
    Ignore = 0,
    RootNote = 1,
    RoundRobin = 2,
    VelocityLayer = 3
};

// What a sample's file name says about its zone.
struct QVZoneFilenameInfo
{
    juce::ValueTree zone;
    int rootNote = 48;          // the zone's own root until a token gives one
    int roundRobin = 0;
    int velocityLayer = 0;
    bool valid = true;          // false when a role could not be read from the name
    juce::String groupName;     // empty unless a token names the group
};

// The parts of the file name (without folders or extension) of a zone's path, split at
// every "_"; empty parts between two "_" are kept, an empty name has none. A backslash
// counts as a folder separator.
juce::StringArray splitZoneFilenameTokens (const juce::String& path);

// One record per zone, in order. Roles count from the end of the name: roles[0] is the
// role of the last part, roles[1] of the one before it, and so on (values are
// QVFilenameTokenRole); groupNameToken counts the same way, -1 for none.
//
// A Root Note part is a note name when it holds one of the letters a to g, else a number,
// and must be a MIDI note. A Round Robin or Velocity Layer part is read from its digits
// alone ("vel10" is 10, "a1b2" is 12) and must hold one. A name too short for a role, or a
// part that does not read, makes the record invalid; every role that is not Ignore is
// checked whatever the caller later uses. Message thread only.
juce::Array<QVZoneFilenameInfo> parseZoneFilenameTokens (const juce::Array<juce::ValueTree>& zones,
                                                         const juce::Array<int>& roles, int groupNameToken);
