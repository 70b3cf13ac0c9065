#pragma once

#include <juce_core/juce_core.h>

struct QVMPECurveSettings;

// Named sets of the six MPE curve values, one small XML file each in the folder
// "Settings/MPECurveSettings" of the settings folder. Message thread.
namespace QVMPECurvePresets
{
    extern const juce::String fileExtension;   // ".qvmpecurvesettings"

    // The folder, created (with its parents) when missing.
    juce::File getFolder();

    // The names of the folder's preset files (not its sub-folders), sorted case-sensitively.
    juce::StringArray listNames();

    // The file of a preset: the whole name followed by the extension.
    juce::File fileFor (const juce::String& name);

    // Why the typed name cannot name a preset, or empty when it can: a name that is empty
    // after trimming, "." or "..", or one holding a path separator would name another file.
    juce::String checkName (const juce::String& name);

    // Writes the six values, replacing a file of that name; false when writing failed.
    bool write (const juce::String& name, const QVMPECurveSettings& values);

    // Reads a preset file into the values: each attribute as a double, taking its default
    // when missing, clamped to its range. False (values untouched) when the file is missing
    // or is not XML.
    bool read (const juce::File& file, QVMPECurveSettings& values);
}
