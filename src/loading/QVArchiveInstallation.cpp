#include "loading/QVArchiveInstallation.h"
#include "loading/QVFileManagerSupport.h"

#include "loading/QVFileManagerOwner.h"
#include "loading/QVFileManager.h"
#include "library/database/QVDatabase.h"
#include "model/QVSamplerSound.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "shared/QVLogger.h"
#include "shared/QVNumbers.h"
#include "shared/QVHelpers.h"
#include "model/QVVersion.h"
#include "model/QVPresetFileReferences.h"
#include "shared/QVRegularFile.h"
#include "model/QVSafeXml.h"
#include "importers/QVInstrumentImport.h"
#include "loading/QVBundleSaver.h"
#include "loading/QVLibraryInstaller.h"
#include "loading/QVNewPreset.h"
#include "loading/QVPresetMenuNode.h"
#include "library/database/QVTempDirectoryRecord.h"

using namespace QVFileManagerSupport;

QVLibraryInstaller QVArchiveInstallation::makeLibraryInstaller (const juce::URL& opened)
{
    QVLibraryInstaller installer { fileManager.sampleLibraryDirectory, fileManager.openedDatabase(), &fileManager.getDelegate(), fileManager.relatedPresets,
                                   [this] (const juce::URL& p, const juce::URL& c, const juce::Array<juce::URL>& r,
                                           bool reuse, QVFileManager::LoadState::LoadRequestScenario s)
                                   {
                                       auto pp = p;
                                       auto cc = c;
                                       auto rr = r;
                                       return fileManager.loadPresetFromUrl (pp, cc, rr, reuse, s).loaded;
                                   } };

    // The installer logs its failures itself; the user is told through the loading dialog.
    installer.reportFailure = [this, name = juce::URL::removeEscapeChars (opened.getFileName())] (const juce::String& message)
    {
        fileManager.refuseFile (name, message, false);
    };

    // An archive found inside a library is opened off the message thread like any other.
    installer.openArchive = [this] (const juce::URL& archive, bool install, bool reuse, QVFileManager::LoadState::LoadRequestScenario scenario)
    {
        return installLibraryArchive (archive, install, reuse, scenario);
    };

    return installer;
}

QVLoadResult QVArchiveInstallation::loadOrInstallBundle (const juce::URL& url, bool install, bool reuseCurrentState,
                                                 QVFileManager::LoadState::LoadRequestScenario scenario)
{
    return loadOrInstallBundle (url, url, install, reuseCurrentState, scenario);
}

QVLoadResult QVArchiveInstallation::loadOrInstallBundle (const juce::URL& bundle, const juce::URL& canonical, bool install,
                                                 bool reuseCurrentState, QVFileManager::LoadState::LoadRequestScenario scenario)
{
    // The library's list of presets replaces the current one only when the library loads:
    // a refused library leaves the current preset, and its neighbours, as they were.
    const auto previousPresets = fileManager.relatedPresets;
    auto result = makeLibraryInstaller (bundle).loadOrInstallBundle (bundle, canonical, install, reuseCurrentState, scenario);

    if (! result.loaded)
        fileManager.relatedPresets = previousPresets;

    return result;
}

QVLoadResult QVArchiveInstallation::installLibraryArchive (const juce::URL& url, bool install, bool reuseCurrentState,
                                                   QVFileManager::LoadState::LoadRequestScenario scenario)
{
    QVLoadResult result;
    result.requestedUrl = url;
    const auto name = juce::URL::removeEscapeChars (url.getFileName());

    // An archive may hold an archive, which may hold another: each is opened in turn,
    // up to a depth no library needs (an archive can hold itself).
    constexpr int maxArchiveDepth = 8;
    const auto depth = fileManager.openingArchiveDepth + 1;

    if (depth > maxArchiveDepth)
    {
        fileManager.refuseFile (name, "Library archives are nested too deeply: " + url.toString (false));
        return result;
    }

    cancelBackgroundOpen();

    const auto number = ++fileManager.backgroundOpenNumber;
    fileManager.openingInBackground = true;

    // Unpacking and checking read and write the whole library: off the message thread,
    // behind the loading dialog's progress, while the preset that plays keeps playing.
    showLoadingBegins (name);

    fileManager.archiveRunner.addTask ([this, weakThis = fileManager.selfReference, url, install, reuseCurrentState, scenario, number, depth,
                            folder = fileManager.sampleLibraryDirectory]
    {
        // The destructor stops this runner before anything of the file manager goes, so
        // the progress may be written here.
        auto prepared = QVLibraryInstaller::prepareArchive (url, install, folder, {}, [this] (double fraction)
        {
            fileManager.loadState.progress = fraction;
            return ! TaskRunner::currentRunnerShouldExit();
        });

        juce::MessageManager::callAsync ([weakThis, prepared, reuseCurrentState, scenario, number, depth]
        {
            if (auto* self = weakThis.get())
                self->finishBackgroundOpen (prepared, reuseCurrentState, scenario, number, depth);
        });
    });

    result.loaded = true;
    result.pending = true;
    return result;
}

void QVArchiveInstallation::finishBackgroundOpen (const QVPreparedArchive& prepared, bool reuseCurrentState,
                                          QVFileManager::LoadState::LoadRequestScenario scenario, int number, int depth)
{
    // Replaced by a later opening, or cancelled by a load (which kept nothing of it).
    if (number != fileManager.backgroundOpenNumber || ! fileManager.openingInBackground)
        return;

    fileManager.openingInBackground = false;

    // The library's list of presets replaces the current one only when the library loads.
    const auto previousPresets = fileManager.relatedPresets;
    QVLoadResult result;

    {
        const juce::ScopedValueSetter<int> nesting (fileManager.openingArchiveDepth, depth);
        result = makeLibraryInstaller (prepared.archive).openPreparedArchive (prepared, reuseCurrentState, scenario);
    }

    if (! result.loaded)
        fileManager.relatedPresets = previousPresets;
    else if (! result.pending)
        fileManager.recordLoadedFile (result);

    fileManager.lastBackgroundOutcome = result;
}

void QVArchiveInstallation::showLoadingBegins (const juce::String& name)
{
    fileManager.loadState.progress = 0.0;
    fileManager.getDelegate().loadingStarted (name);
    fileManager.listeners.call ([&name] (QVFileManager::Listener& l) { l.sampleLibraryLoadingBegins (name); });
}

void QVArchiveInstallation::cancelBackgroundOpen()
{
    // Waits for the unpacking to notice (it asks between pieces of a file); it removes what
    // it made itself.
    fileManager.archiveRunner.cancelAllTasks();

    if (fileManager.openingInBackground)
    {
        fileManager.openingInBackground = false;
        ++fileManager.backgroundOpenNumber;
    }
}

juce::File QVArchiveInstallation::unzipLibraryToTempDir (const juce::URL& archive)
{
    return QVLibraryInstaller::unzipLibraryToTempDir (archive);
}

bool QVArchiveInstallation::copyDirectoryContents (const juce::File& source, const juce::File& destination)
{
    return QVLibraryInstaller::copyDirectoryContents (source, destination).ok();
}

void QVArchiveInstallation::registerLibraryPresets (const juce::File& folder)
{
    QVLibraryInstaller::registerLibraryPresets (folder, fileManager.relatedPresets, fileManager.openedDatabase());
}

bool QVArchiveInstallation::deleteSampleLibrary (const juce::File& folder, const QVSampleLibraryRecord& library)
{
    return makeLibraryInstaller ({}).deleteSampleLibrary (folder, library);
}

bool QVArchiveInstallation::deleteProductLibraries (const juce::String& productId)
{
    return makeLibraryInstaller ({}).deleteProductLibraries (productId);
}
