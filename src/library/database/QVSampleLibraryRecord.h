#pragma once

#include "model/QVVersion.h"

#include <juce_core/juce_core.h>

// A row of `sample_libraries`: one installed sample library. A default record is the
// empty one: id -1 means "no row".
struct QVSampleLibraryRecord
{
    int sample_library_id = -1;
    juce::String name;
    juce::URL file_url;                 // the library's folder or bundle
    juce::URL cover_art_url;
    QVVersion version;
    juce::String product_id;            // the store product, as text; empty when none
    juce::MemoryBlock apple_bookmark;   // opaque bookmark data supplied by the caller
    bool is_favorite = false;
};
