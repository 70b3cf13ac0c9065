#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// One settings file in the settings folder, opened on first use. Unlike
// juce::ApplicationProperties, the file is named explicitly rather than derived from the
// application's name. Key names are compared without regard to case. Message thread, except
// that reads through getUserSettings() may come from any thread (the file guards its values).
class QVApplicationProperties
{
public:
    // Resolves the file in the settings folder and keeps that folder private to the user
    // (the instrument's file holds the login token); opens nothing.
    explicit QVApplicationProperties (const juce::String& fileName);

    // Saves what is still unsaved.
    ~QVApplicationProperties();

    // The file's settings, opened and read on the first call. Never null once the file
    // name is known; every read and write goes through this one object, so a key removed
    // from it stays removed. A file that holds something other than settings is first
    // copied to "<name>.bak", with a warning, so the defaults that replace it lose nothing.
    juce::PropertiesFile* getUserSettings();

    // Writes the settings when they have unsaved changes; false when that failed.
    bool saveIfNeeded();

    const juce::File& getSettingsFile() const noexcept               { return settingsFile; }
    const juce::PropertiesFile::Options& getOptions() const noexcept  { return options; }

private:
    void openFile();

    // Moves aside, without opening it, a settings file that cannot be read safely: not a
    // regular file, larger than a settings file is, or a document JUCE's parser cannot
    // take; the warning says why and is kept for the window to show. False when such a
    // file could not be moved (and must not be read).
    bool setAsideUnsafeFile() const;

    static constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

    // Settings read as numbers whose value is no finite number count as absent: they are
    // taken out, so that their readers find the default, and named in the log.
    void forgetNonFiniteNumbers();

    // Copies a file that did not read as settings aside before defaults overwrite it.
    void keepUnreadableFile() const;

    juce::PropertiesFile::Options options;
    juce::File settingsFile;
    std::unique_ptr<juce::PropertiesFile> userSettings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVApplicationProperties)
};
