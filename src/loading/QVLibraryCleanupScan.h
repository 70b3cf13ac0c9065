#pragma once

#include <juce_core/juce_core.h>

// One file of a library folder that none of the folder's presets refers to.
struct QVLibraryCleanupCandidate
{
    juce::File file;
    juce::int64 size = 0;   // bytes
};

// What a scan of a library folder for unreferenced files found, in scan order.
struct QVLibraryCleanupScanResult
{
    bool succeeded = false;
    juce::String errorMessage;      // why the scan failed; empty when it did not
    int presetsScanned = 0;
    juce::Array<QVLibraryCleanupCandidate> candidates;
};

// Reads every ".qvpreset" below the folder and lists the audio (".wav", ".aif", ".aiff")
// and image (".png", ".jpg", ".jpeg") files below it that none of them names: a sample's
// or an image's "path", an effect's "irFile", the interface's "bgImage" or any element's
// "file" (element names in any letter case, collectReferencedPaths). Relative names are resolved against their preset's folder ignoring case. A
// folder holding a ".qvproduct" anywhere is refused without reading anything: a product's
// references cannot be read, so any of its files could look unused. A preset that does not
// parse is passed over and not counted. Reads only; nothing is moved or deleted.
QVLibraryCleanupScanResult scanLibraryForOrphanedFiles (const juce::File& folder);
