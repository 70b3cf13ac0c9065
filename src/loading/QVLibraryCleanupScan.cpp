/*
 * Finds the audio and image files below a folder that its presets do not refer to. The scan first
 * gathers the full paths of the files named by the presets it can parse into one set, then
 * searches for media files by extension and reports those not in the set. Both sides are compared
 * as full path strings, so a reference has to be resolved to a file on disk before it goes into
 * the set. A failed scan carries an error message and no candidates.
 */
#include "loading/QVLibraryCleanupScan.h"

#include "shared/QVHelpers.h"
#include "model/QVPresetFileReferences.h"
#include "shared/QVRegularFile.h"
#include "model/QVSafeXml.h"

#include <set>

namespace
{
    // The file a preset's reference names, or none when it names nothing on disk. Relative
    // references are resolved against the preset's folder ignoring case; absolute ones
    // ("/" or "~") are taken as they are.
    juce::File resolveReference (const juce::File& presetFolder, const juce::String& reference)
    {
        const auto file = resolvePathIgnoringCase (presetFolder, reference);
        // A folder or a missing file becomes an empty File, which collectReferences leaves out.
        return file.existsAsFile() ? file : juce::File();
    }

    void collectReferences (const juce::XmlElement& document, const juce::File& presetFolder, std::set<juce::String>& referenced)
    {
        juce::StringArray references;
        collectReferencedPaths (&document, references);

        for (const auto& reference : references)
            if (reference.isNotEmpty())
                if (const auto file = resolveReference (presetFolder, reference); file != juce::File())
                    referenced.insert (file.getFullPathName());
    }
}

QVLibraryCleanupScanResult scanLibraryForOrphanedFiles (const juce::File& folder)
{
    QVLibraryCleanupScanResult result;

    if (! folder.isDirectory())
    {
        result.errorMessage = "Not a valid directory.";
        return result;
    }

    const auto products = folder.findChildFiles (juce::File::findFiles, true, "*.qvproduct");

    if (! products.isEmpty())
    {
        result.errorMessage = "This directory contains " + juce::String (products.size())
                              + " encrypted .qvproduct file(s). Their sample references can't be read, so this tool can't "
                                "safely tell what's actually unused. Aborting - nothing was scanned or deleted.";
        return result;
    }

    const auto presets = folder.findChildFiles (juce::File::findFiles, true, "*.qvpreset");

    if (presets.isEmpty())
    {
        result.errorMessage = "No .qvpreset files were found in this directory.";
        return result;
    }

    std::set<juce::String> referenced;

    for (const auto& preset : presets)
    {
        juce::String reason;

        if (const auto xml = QVSafeXml::parseFile (preset, QVRegularFile::maxPresetBytes, reason))
        {
            ++result.presetsScanned;
            collectReferences (*xml, preset.getParentDirectory(), referenced);
        }
    }

    // Candidates come out grouped by pattern, the .wav files first. No name can match two of these
    // patterns, so no file is listed twice.
    for (const auto* pattern : { "*.wav", "*.aif", "*.aiff", "*.png", "*.jpg", "*.jpeg" })
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, pattern))
            if (referenced.count (file.getFullPathName()) == 0)
                result.candidates.add ({ file, file.getSize() });

    // An empty candidate list is a success too: no unreferenced file of these types turned up.
    result.succeeded = true;
    return result;
}
