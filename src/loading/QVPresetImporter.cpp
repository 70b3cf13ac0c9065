#include "loading/QVPresetImporter.h"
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

QVLoadResult QVPresetImporter::loadImportedPreset (std::unique_ptr<juce::XmlElement> root, const juce::String& fileName,
                                                const juce::URL& sourceUrl, const juce::File& folder)
{
    QVLoadResult result;
    result.requestedUrl = sourceUrl;

    // Checked before the current preset goes, which keeps playing when nothing came of it.
    if (root == nullptr || ! isPresetRootElement (*root))
    {
        fileManager.refuseFile (fileName, "Unable to convert " + fileName + " into a Quorvantelisk preset");
        return result;
    }

    fileManager.unloadCurrentPreset (true, true);
    fileManager.getDelegate().loadingStarted (fileName);
    fileManager.listeners.call ([&fileName] (QVFileManager::Listener& l) { l.sampleLibraryLoadingBegins (fileName); });

    result.loaded = fileManager.loadStateFromXML (root, sourceUrl, sourceUrl, {}, fileName.upToFirstOccurrenceOf (".", false, false),
                                      folder, QVFileManager::LoadState::userRequest);

    if (! result.loaded)
        fileManager.listeners.call ([] (QVFileManager::Listener& l) { l.sampleLibraryLoadingEnded(); });
    else if (fileManager.instrument != nullptr)
        fileManager.instrument->hasUnsavedChanges = false;

    return result;
}

QVLoadResult QVPresetImporter::loadConvertedInstrument (QVImportedPreset imported, const juce::URL& url)
{
    const auto file = localFileOf (url);
    const auto fileName = file != juce::File() ? file.getFileName() : juce::URL::removeEscapeChars (url.getFileName());

    if (imported.xml == nullptr)
    {
        QVLoadResult refused;
        refused.requestedUrl = url;
        fileManager.refuseFile (fileName, imported.failureMessage);
        return refused;
    }

    return loadImportedPreset (std::move (imported.xml), fileName, url, file.getParentDirectory());
}

QVLoadResult QVPresetImporter::importSfz (const juce::URL& url)
{
    return loadConvertedInstrument (importSfzFile (localFileOf (url)), url);
}

QVLoadResult QVPresetImporter::importExs (const juce::URL& url)
{
    return loadConvertedInstrument (importExsFile (localFileOf (url)), url);
}

QVLoadResult QVPresetImporter::importSf2 (const juce::URL& url)
{
    const auto file = localFileOf (url);

    if (file == juce::File())
        return {};

    // Without a window to keep alive (the headless tools) the import runs here.
    if (! fileManager.getDelegate().hasUserInterface())
        return finishSf2Import (importSf2File (file), url);

    // A bank takes seconds to read and write out: it is imported on a thread of its own
    // behind the loading dialog, the current preset playing on until the new one loads.
    // A newer import replaces one still running, whose result is then dropped.
    auto job = std::make_shared<QVFileManager::Sf2ImportJob>();
    fileManager.sf2Import = job;
    fileManager.listeners.call ([&file] (QVFileManager::Listener& l) { l.sampleLibraryLoadingBegins (file.getFileName()); });

    fileManager.importRunner.addTask ([weakThis = fileManager.selfReference, job, file, url]
    {
        auto imported = std::make_shared<QVImportedPreset> (importSf2File (file, [&job] (double share) { job->progress = share; }));

        juce::MessageManager::callAsync ([weakThis, job, imported, url]
        {
            auto* self = weakThis.get();

            if (self == nullptr || self->sf2Import != job)
                return;

            self->sf2Import = nullptr;

            const auto result = self->finishSf2Import (std::move (*imported), url);

            if (result.loaded)
                self->recordLoadedFile (result);
            else
                self->listeners.call ([] (QVFileManager::Listener& l) { l.sampleLibraryLoadingEnded(); });
        });
    });

    // Like an answer still to come, the load is under way.
    QVLoadResult pending;
    pending.loaded = true;
    return pending;
}

QVLoadResult QVPresetImporter::finishSf2Import (QVImportedPreset imported, const juce::URL& url)
{
    const auto file = localFileOf (url);

    // The SF2 road tells its failures in a message of their own.
    if (imported.xml == nullptr)
    {
        if (imported.failureMessage.isNotEmpty())
            fileManager.getDelegate().showMessage (imported.failureMessage, 420, 220);
        else
            logLine (levelError, "SF2 import failed: " + file.getFullPathName());

        QVLoadResult refused;
        refused.requestedUrl = url;
        return refused;
    }

    return loadImportedPreset (std::move (imported.xml), file.getFileName(), url, file.getParentDirectory());
}
