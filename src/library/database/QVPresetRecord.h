#pragma once

#include <juce_core/juce_core.h>

// A row of `presets`: one preset file. A default record is the empty one: ids of -1 mean
// "no row" and "no library".
struct QVPresetRecord
{
    int preset_id = -1;
    int sample_library_id = -1;         // the `sample_libraries` row; -1 when none
    juce::String name;
    juce::URL file_url;
    juce::URL cover_art_url;
    juce::String product_id;
    juce::MemoryBlock apple_bookmark;
    bool is_favorite = false;
};
