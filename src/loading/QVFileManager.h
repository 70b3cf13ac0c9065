#pragma once

#include <juce_core/juce_core.h>

// True when the entry is a folder holding a "QVLibraryInfo.xml" file, or when its name
// ends in ".qvlibrary" or ".qvbundle" (any case), whether it is a folder or a file.
bool isSampleLibraryFolder (const juce::File& file);

class QVFileManager
{
public:
    QVFileManager() = default;

    // The sample library that holds a file: walks up from the file's folder (the file
    // itself when it is a folder), ten folders at most, and returns the first folder that
    // is a sample library. The walk never goes past the sample-library folder, a missing
    // folder or the file-system root. Returns the starting folder when none is found.
    juce::File findSampleLibraryRoot (const juce::File& file) const;

    // The folder that holds the installed sample libraries.
    juce::File sampleLibraryDirectory;
};
