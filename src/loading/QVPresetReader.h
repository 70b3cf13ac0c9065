#pragma once

#include "loading/QVFileManager.h"

// Reads a preset document and applies it to the instrument: the document's checks,
// the tuning, velocity and MPE settings it carries, its related presets, its database row
// and the host parameters its controls bind. The file manager owns it; message thread.
class QVPresetReader
{
public:
    explicit QVPresetReader (QVFileManager& owner) noexcept : fileManager (owner) {}

    QVFileManager::PresetDocument readPresetDocument (const juce::URL& url, bool reuseCurrentState);
    static juce::String describeWrongRoot (const juce::URL& url);
    void refuseFile (const juce::String& fileName, const juce::String& message, bool logIt);
    void checkDecibelValues (const juce::XmlElement& root);
    void restoreTuning (const juce::XmlElement& root);
    void restoreVelocityAndMpeSettings (const juce::XmlElement& root);
    void rebuildRelatedPresets (const juce::Array<juce::URL>& relatedUrls);
    void recordPresetInDatabase (const juce::String& name);
    bool loadStateFromXML (std::unique_ptr<juce::XmlElement>& root, juce::URL presetUrlToUse, juce::URL canonicalUrlToUse, juce::Array<juce::URL> relatedUrls, juce::String name, juce::File folder, QVFileManager::LoadState::LoadRequestScenario scenario);
    void configureHostParameters();

private:
    QVFileManager& fileManager;

    JUCE_DECLARE_NON_COPYABLE (QVPresetReader)
};
