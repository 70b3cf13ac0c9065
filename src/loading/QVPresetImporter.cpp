/*
 * Starts imports and loads the documents they yield. The three import entry points hand a
 * converter and a finisher to one shared routine, which runs the converter on the import thread
 * when there is a window and in place when there is none. The finisher then gets the converted
 * preset: it tells a failure if there is no document, otherwise it passes the document on to be
 * checked, to replace the current preset and to be loaded. Finishers take the file manager as a
 * parameter instead of capturing it, because it may be gone when a background conversion ends.
 */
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

    // From here on the old preset is given up, so a check that may still refuse the document
    // belongs above this line.
    fileManager.unloadCurrentPreset (true, true);
    fileManager.getDelegate().loadingStarted (fileName);
    fileManager.listeners.call ([&fileName] (QVFileManager::Listener& l) { l.sampleLibraryLoadingBegins (fileName); });

    // The source address serves as both preset and canonical address, and the empty related list
    // lets the load look for neighbours itself. The name ends at the first dot: "Strings.Soft.sfz"
    // is shown as "Strings".
    result.loaded = fileManager.loadStateFromXML (root, sourceUrl, sourceUrl, {}, fileName.upToFirstOccurrenceOf (".", false, false),
                                      folder, QVFileManager::LoadState::userRequest);

    // The beginning was announced above, so a failed load must announce the end here or listeners
    // would wait on. A successful one goes on in queued tasks and is not over yet. The unsaved
    // mark is cleared after the load, so that nothing the load did counts as an edit.
    if (! result.loaded)
        fileManager.listeners.call ([] (QVFileManager::Listener& l) { l.sampleLibraryLoadingEnded(); });
    else if (fileManager.instrument != nullptr)
        fileManager.instrument->hasUnsavedChanges = false;

    return result;
}

QVLoadResult QVPresetImporter::loadConvertedInstrument (QVImportedPreset imported, const juce::URL& url)
{
    // Without a local file the name is taken from the address with its escapes decoded, so
    // "My%20Piano.sfz" is shown as "My Piano.sfz".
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

QVLoadResult QVPresetImporter::importInBackground (const juce::URL& url, Converter convert, Finisher finish)
{
    const auto file = localFileOf (url);

    // Without a window to keep alive (the headless tools) the import runs here.
    if (! fileManager.getDelegate().hasUserInterface())
        return finish (fileManager, convert (file, {}), url);

    // Reading an instrument, and writing out the samples it needs, may take seconds: it
    // runs on the import thread behind the loading dialog, the current preset playing on
    // until the new one loads.
    fileManager.runImportInBackground (file.getFileName(),
                                       [weakThis = fileManager.selfReference, convert, finish, file, url] (const QVImportProgress& progress)
                                           -> std::function<bool()>
    {
        // Held by a shared pointer because std::function needs a copyable callable, while the
        // document inside can only be moved.
        auto imported = std::make_shared<QVImportedPreset> (convert (file, progress));

        return [weakThis, finish, imported, url]
        {
            // The file manager can be destroyed while the conversion runs; the result is then
            // dropped and reported as not loaded.
            auto* self = weakThis.get();

            if (self == nullptr)
                return false;

            const auto result = finish (*self, std::move (*imported), url);

            // The caller of a background import has long returned with the pending result, so the
            // loaded file is recorded here, once the outcome is known.
            if (result.loaded)
                self->recordLoadedFile (result);

            return result.loaded;
        };
    });

    // Like an answer still to come, the load is under way; it records itself when it ends.
    QVLoadResult pending;
    pending.requestedUrl = url;
    pending.loaded = true;
    return pending;
}

QVLoadResult QVPresetImporter::importSfz (const juce::URL& url)
{
    return importInBackground (url, [] (const juce::File& file, const QVImportProgress& progress)
    {
        // The SFZ reader takes no progress or stop callbacks, so this one value is told before it
        // starts and nothing during the reading.
        progress.tell (-1.0);
        return importSfzFile (file);
    }, [] (QVFileManager& files, QVImportedPreset imported, const juce::URL& source)
    {
        return files.presetImporter->loadConvertedInstrument (std::move (imported), source);
    });
}

QVLoadResult QVPresetImporter::importExs (const juce::URL& url)
{
    return importInBackground (url, [] (const juce::File& file, const QVImportProgress& progress)
    {
        progress.tell (-1.0);
        return importExsFile (file);
    }, [] (QVFileManager& files, QVImportedPreset imported, const juce::URL& source)
    {
        return files.presetImporter->loadConvertedInstrument (std::move (imported), source);
    });
}

QVLoadResult QVPresetImporter::importSf2 (const juce::URL& url)
{
    // An address without a local file ends here with a default result: no thread is started and no
    // message shown.
    if (localFileOf (url) == juce::File())
        return {};

    return importInBackground (url, [] (const juce::File& file, const QVImportProgress& progress)
    {
        // Unlike the SFZ and EXS readers, this one gets the callbacks themselves, so it can report
        // and be stopped while it works.
        return importSf2File (file, progress.report, progress.stopRequested);
    }, [] (QVFileManager& files, QVImportedPreset imported, const juce::URL& source)
    {
        return files.presetImporter->finishSf2Import (std::move (imported), source);
    });
}

QVLoadResult QVPresetImporter::finishSf2Import (QVImportedPreset imported, const juce::URL& url)
{
    const auto file = localFileOf (url);

    // The SF2 road tells its failures in a message of their own.
    if (imported.xml == nullptr)
    {
        // With a message the user sees a window; without one only the log tells of the failure.
        // Either way the current preset is left as it is.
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
