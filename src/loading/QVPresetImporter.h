#pragma once

#include "loading/QVFileManager.h"

// Turns SFZ, EXS and SF2 instruments into a loaded preset (the SF2 conversion on a
// runner of its own). The file manager owns it; message thread.
class QVPresetImporter
{
public:
    explicit QVPresetImporter (QVFileManager& owner) noexcept : fileManager (owner) {}

    QVLoadResult loadImportedPreset (std::unique_ptr<juce::XmlElement> root, const juce::String& fileName, const juce::URL& sourceUrl, const juce::File& folder);
    QVLoadResult loadConvertedInstrument (QVImportedPreset imported, const juce::URL& url);
    QVLoadResult importSfz (const juce::URL& url);
    QVLoadResult importExs (const juce::URL& url);
    QVLoadResult importSf2 (const juce::URL& url);
    QVLoadResult finishSf2Import (QVImportedPreset imported, const juce::URL& url);

private:
    QVFileManager& fileManager;

    JUCE_DECLARE_NON_COPYABLE (QVPresetImporter)
};
