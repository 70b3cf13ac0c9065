#pragma once

#include "loading/QVFileManager.h"

// Turns SFZ, EXS and SF2 instruments into a loaded preset, the conversion on the file
// manager's import thread. The file manager owns it; message thread.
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
    // Reads an instrument file into a document (on the import thread: it may touch only
    // the file and what it writes), and loads that document (message thread).
    using Converter = std::function<QVImportedPreset (const juce::File&, const QVImportProgress&)>;
    using Finisher = std::function<QVLoadResult (QVFileManager&, QVImportedPreset, const juce::URL&)>;

    // Converts on the import thread behind the loading dialog when there is a window, else
    // here; a background import returns a pending result and records the file it loaded.
    QVLoadResult importInBackground (const juce::URL& url, Converter convert, Finisher finish);

    QVFileManager& fileManager;

    JUCE_DECLARE_NON_COPYABLE (QVPresetImporter)
};
