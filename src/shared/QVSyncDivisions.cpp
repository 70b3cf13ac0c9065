/*
 * Orders the names by duration, so "1/32 triplet" (1/48 of a whole note) precedes "1/64 dotted"
 * (3/128), and returns one shared list.
 */
#include "shared/QVSyncDivisions.h"

const juce::StringArray& QVSyncDivisions::getNames()
{
    static const juce::StringArray names {
        "1/64 triplet", "1/64", "1/32 triplet", "1/64 dotted", "1/32",
        "1/16 triplet", "1/32 dotted", "1/16", "1/8 triplet", "1/16 dotted",
        "1/8", "1/4 triplet", "1/8 dotted", "1/4", "1/2 triplet",
        "1/4 dotted", "1/2", "1 triplet", "1/2 dotted", "1",
        "1/1 dotted", "2/1", "3/1", "4/1", "5/1"
    };

    return names;
}
