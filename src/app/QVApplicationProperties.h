#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// One settings file in the settings folder, opened on first use. Unlike
// juce::ApplicationProperties, the file is named explicitly rather than derived from the
// application's name. Key names are compared without regard to case.
class QVApplicationProperties
{
public:
    // Resolves the file in the settings folder; opens nothing.
    explicit QVApplicationProperties (const juce::String& fileName);

    // Saves what is still unsaved.
    ~QVApplicationProperties();

    // The file's settings, opened and read on the first call. Never null once the file
    // name is known; reads and writes go through this object.
    juce::PropertiesFile* getUserSettings();

    // Writes every settings object that has unsaved changes; false as soon as one of them
    // could not be written.
    bool saveIfNeeded();

    const juce::File& getSettingsFile() const noexcept               { return settingsFile; }
    const juce::PropertiesFile::Options& getOptions() const noexcept  { return options; }

private:
    void openFiles();

    juce::PropertiesFile::Options options;
    juce::File settingsFile;

    // The user object takes every read and write; the common one only keeps the content the
    // file had when it was opened, as the user object's fallback, and is never written.
    std::unique_ptr<juce::PropertiesFile> userSettings, commonSettings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVApplicationProperties)
};
