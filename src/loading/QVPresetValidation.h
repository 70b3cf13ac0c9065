#pragma once

#include <juce_core/juce_core.h>

// One line of a preset validation report.
struct QVValidationEntry
{
    int severity = 0;        // 0 error, 1 warning
    juce::String message;
};

// What validating the loaded preset's file on disk found (QVFileManager::validateCurrentPresetOnDisk).
struct QVPresetValidationResult
{
    juce::File presetFile;       // empty when no local preset file is loaded
    bool isPresetFile = false;   // the file exists and is a .qvpreset
    bool xmlParsed = false;      // its XML parsed into a document element
    juce::Array<QVValidationEntry> entries;   // in the order found

    int countEntries (int severity) const;

    // The numbered text report the validation dialog shows.
    juce::String createReport() const;
};
