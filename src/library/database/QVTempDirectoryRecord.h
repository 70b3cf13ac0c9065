#pragma once

#include <juce_core/juce_core.h>

// A row of `temp_directories`: a temporary folder the program made and must delete on a
// later run. A default record is the empty one: id -1 means "no row".
struct QVTempDirectoryRecord
{
    int temp_directory_id = -1;
    juce::String path;                  // the folder's full path
    juce::Time created_at;              // when the folder was last recorded
};
