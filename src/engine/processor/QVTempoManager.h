#pragma once

#include <juce_core/juce_core.h>

// Tempo-sync support shared by the engine and the interface.
class QVTempoManager
{
public:
    // The 25 tempo-sync division names in ascending note length; a division code is an index
    // into this list ("1/64 triplet" is 0, "1" is 19, "5/1" is 24). Built on the first call
    // and shared by every caller, so it is safe to use from static initialisers and from the
    // audio thread (it returns a reference and never allocates after the first call).
    static const juce::StringArray& getSyncDivisionNames();
};
