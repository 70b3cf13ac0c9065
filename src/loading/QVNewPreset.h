#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// What the new-preset command starts from: an empty preset document, the folder it is
// placed in and a not yet existing file name for it (the file itself is not written).
struct QVNewPreset
{
    // The name the new preset is shown under.
    static constexpr const char* displayName = "Untitled Preset";

    std::unique_ptr<juce::XmlElement> document;   // an empty "Quorvantelisk" root
    juce::File folder;                            // the current preset's folder, else the library folder
    juce::File file;                              // "<current preset name>.qvpreset", "... (2).qvpreset", ...

    // currentPresetName is the name of the preset being replaced; one that is empty or
    // cannot be a file name is made into one.
    static QVNewPreset prepare (const juce::File& presetFolder,
                                const juce::File& sampleLibraryDirectory,
                                const juce::String& currentPresetName);
};
