#include "loading/QVNewPreset.h"

#include "model/QVTemplates.h"

QVNewPreset QVNewPreset::prepare (const juce::File& presetFolder,
                                  const juce::File& sampleLibraryDirectory,
                                  const juce::String& currentPresetName)
{
    QVNewPreset result;
    result.document = juce::parseXML ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Quorvantelisk></Quorvantelisk>");
    result.folder = presetFolder.isDirectory() ? presetFolder : sampleLibraryDirectory;

    // The name becomes a file name: no path separators or other characters a file name
    // cannot hold, and never empty (which would make a hidden ".qvpreset").
    auto baseName = juce::File::createLegalFileName (currentPresetName.trim());

    if (baseName.isEmpty() || baseName.containsOnly ("."))
        baseName = displayName;

    result.file = uniqueFileInDirectory (result.folder, baseName, ".qvpreset");
    return result;
}
