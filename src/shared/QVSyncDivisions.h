#pragma once

#include <juce_core/juce_core.h>

// The names of the tempo-synced note divisions, shortest first: the vocabulary a preset
// writes and the tempo manager counts in. A function-local static, made on first use, so
// static initialisers anywhere may read it.
namespace QVSyncDivisions
{
    const juce::StringArray& getNames();
}
