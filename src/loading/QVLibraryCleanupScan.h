#pragma once

#include <juce_core/juce_core.h>

// One file of a library folder that none of the folder's presets refers to.
struct QVLibraryCleanupCandidate
{
    juce::File file;
    juce::int64 size = 0;   // bytes
};

// What a scan of a library folder for unreferenced files found, in scan order.
struct QVLibraryCleanupScan
{
    bool succeeded = false;
    juce::String problem;           // why the scan failed; empty when it did not
    int presetsScanned = 0;
    juce::Array<QVLibraryCleanupCandidate> files;
};
