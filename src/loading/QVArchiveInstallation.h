#pragma once

#include "loading/QVFileManager.h"

// Opens and installs bundles and library archives (in the background, behind the loading
// dialog), registers a library's presets and deletes libraries. The file manager owns it;
// message thread.
class QVArchiveInstallation
{
public:
    explicit QVArchiveInstallation (QVFileManager& owner) noexcept : fileManager (owner) {}

    QVLibraryInstaller makeLibraryInstaller (const juce::URL& opened);
    QVLoadResult loadOrInstallBundle (const juce::URL& url, bool install, bool reuseCurrentState, QVFileManager::LoadState::LoadRequestScenario scenario);
    QVLoadResult loadOrInstallBundle (const juce::URL& bundle, const juce::URL& canonical, bool install, bool reuseCurrentState, QVFileManager::LoadState::LoadRequestScenario scenario);
    QVLoadResult installLibraryArchive (const juce::URL& url, bool install, bool reuseCurrentState, QVFileManager::LoadState::LoadRequestScenario scenario);
    void finishBackgroundOpen (const QVPreparedArchive& prepared, bool reuseCurrentState, QVFileManager::LoadState::LoadRequestScenario scenario, int number, int depth);
    void cancelBackgroundOpen();

    // The loading dialog's start for work that runs in the background: progress 0, the
    // delegate and the listeners told.
    void showLoadingBegins (const juce::String& name);
    static juce::File unzipLibraryToTempDir (const juce::URL& archive);
    static bool copyDirectoryContents (const juce::File& source, const juce::File& destination);
    void registerLibraryPresets (const juce::File& folder);
    bool deleteSampleLibrary (const juce::File& folder, const QVSampleLibraryRecord& library);
    bool deleteProductLibraries (const juce::String& productId);

private:
    QVFileManager& fileManager;

    JUCE_DECLARE_NON_COPYABLE (QVArchiveInstallation)
};
