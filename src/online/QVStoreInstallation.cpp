#include "online/QVStoreInstallation.h"

#include "shared/QVRegularFile.h"
#include "library/database/QVDatabase.h"
#include "loading/QVFileManager.h"
#include "loading/QVInstalledFiles.h"
#include "loading/QVLibraryInstaller.h"
#include "model/QVWaveCacheFile.h"
#include "model/QVGroup.h"
#include "model/QVInstrument.h"
#include "model/QVSamplerSound.h"
#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"
#include "loading/QVDownloadInstaller.h"
#include "online/QVOnlineManager.h"
#include "online/QVStoreValues.h"

#include <algorithm>
#include <regex>

namespace
{
    using DownloadHandlingError = QVOnlineManager::DownloadHandlingError;

    // The folder, or the one sub-folder of its single sub-folder, named like the
    // installation directory: archives often wrap the product's folder once more.
    juce::File findSourceFolder (const juce::File& unpacked, const juce::String& installationDirectory)
    {
        const auto inner = descendIntoSingleSubfolder (unpacked);
        const auto folders = inner.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no);
        const auto lastPart = installationDirectory.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);

        if (folders.size() == 1 && folders.getReference (0).getFileName().equalsIgnoreCase (lastPart))
            return folders.getReference (0);

        return unpacked;
    }

    bool isInside (const juce::File& file, const juce::File& folder)
    {
        return folder != juce::File() && file.isAChildOf (folder);
    }

    bool isAtOrInside (const juce::File& file, const juce::File& folder)
    {
        return folder != juce::File() && (file == folder || file.isAChildOf (folder));
    }

    // Where a folder went when the tidy-up renamed it (or a folder above it).
    juce::File afterRenames (const juce::File& file, const juce::Array<std::pair<juce::File, juce::File>>& renames)
    {
        for (const auto& [from, to] : renames)
            if (isAtOrInside (file, from))
                return to.getChildFile (file.getRelativePathFrom (from));

        return file;
    }

    // The library of this download that takes the deleted folder's place: the one that now
    // has its name, else the one named like it with a number added, else the only one.
    juce::File replacementFor (const juce::File& oldFolder, const juce::Array<juce::File>& installed)
    {
        for (const auto& folder : installed)
            if (folder == oldFolder)
                return folder;

        for (const auto& folder : installed)
            if (folder.getParentDirectory() == oldFolder.getParentDirectory()
                && QVStoreInstallation::withoutDuplicateNumber (folder.getFileName()) == oldFolder.getFileName())
                return folder;

        return installed.size() == 1 ? installed.getFirst() : juce::File();
    }

    // Whether a file of an older library folder is one the product installed there (and
    // so may go with the old version). With the list taken at installation: a listed file
    // still as it was installed. Without one (installed before lists were kept): a file
    // the new version brings again at the same place, not changed after the library's
    // information file was last written, which the installation does last.
    bool isProductFile (const juce::File& file, const juce::File& oldFolder, const juce::File& replacement,
                        const QVInstalledFiles& installed)
    {
        const auto relative = file.getRelativePathFrom (oldFolder);

        // The new version brings its own; the old one holds nothing of the user's.
        if (relative == "QVLibraryInfo.xml")
            return true;

        if (file.isSymbolicLink())
            return false;

        if (! installed.isEmpty())
            return installed.isUnchangedInstalledFile (oldFolder, file);

        if (replacement == juce::File() || ! replacement.getChildFile (relative).existsAsFile())
            return false;

        const auto info = oldFolder.getChildFile ("QVLibraryInfo.xml");

        return ! info.existsAsFile()
               || file.getLastModificationTime() <= info.getLastModificationTime() + juce::RelativeTime::seconds (2.0);
    }

    struct KeptFiles
    {
        juce::Array<std::pair<juce::File, juce::File>> moves;   // from the old folder to where it is now
        bool failed = false;                                    // something of the product's could not be deleted
    };

    // Moves every file of the old folder that the product did not install into the new
    // library folder, at the same place (a name taken there gets a number), and deletes
    // the rest. A file that cannot be moved stays in the old folder, which is then kept
    // with such files alone.
    KeptFiles keepUsersFiles (const juce::File& oldFolder, const juce::File& replacement, const QVInstalledFiles& installed)
    {
        KeptFiles kept;
        juce::Array<juce::File> productFiles;
        auto anyStays = false;

        for (const auto& entry : juce::RangedDirectoryIterator (oldFolder, true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::no))
        {
            const auto file = entry.getFile();

            if (isProductFile (file, oldFolder, replacement, installed))
            {
                productFiles.add (file);
                continue;
            }

            auto target = replacement == juce::File() ? juce::File()
                                                      : replacement.getChildFile (file.getRelativePathFrom (oldFolder));

            if (target.exists() || target.isSymbolicLink())
                target = target.getNonexistentSibling (true);

            if (target != juce::File() && target.getParentDirectory().createDirectory().wasOk() && file.moveFileTo (target))
            {
                kept.moves.add ({ file, target });
            }
            else
            {
                kept.moves.add ({ file, file });
                anyStays = true;
            }
        }

        if (! anyStays)
        {
            kept.failed = ! oldFolder.deleteRecursively();
            return kept;
        }

        for (const auto& file : productFiles)
            kept.failed = ! file.deleteFile() || kept.failed;

        // Folders left empty go; those holding the user's files stay.
        auto folders = oldFolder.findChildFiles (juce::File::findDirectories, true, "*", juce::File::FollowSymlinks::no);
        std::sort (folders.begin(), folders.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().length() > b.getFullPathName().length();
        });

        for (const auto& folder : folders)
            if (! folder.isSymbolicLink() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
                folder.deleteFile();

        return kept;
    }
}

juce::File QVStoreInstallation::installPreservingHierarchy (const juce::File& archive, const juce::File& libraryFolder,
                                                            const juce::String& title, const juce::String& installationDirectory,
                                                            const juce::String& productId, QVDatabase& database,
                                                            const Progress& progress)
{
    const auto tell = [&progress] (double fraction) { return progress == nullptr || progress (fraction); };

    const auto unpacked = QVLibraryInstaller::firstFreeChild (archive.getParentDirectory(), "tmpDir", {});

    if (! looksLikeZipArchive (archive) || unpacked.createDirectory().failed())
    {
        unpacked.deleteRecursively();
        throw DownloadHandlingError ("Unable to unzip downloaded file to " + unpacked.getFullPathName());
    }

    // The reason (a full disk above all) is the same the file route gives.
    if (const auto extracted = QVLibraryInstaller::extractArchive (archive, unpacked, [&tell] (double f) { return tell (0.5 * f); });
        extracted.failed())
    {
        unpacked.deleteRecursively();
        throw DownloadHandlingError ("Unable to unzip downloaded file to " + unpacked.getFullPathName() + ": "
                                     + extracted.getErrorMessage());
    }

    archive.deleteFile();
    const juce::ScopeGuard removeUnpacked { [&unpacked] { unpacked.deleteRecursively(); } };

    juce::File destination;
    auto source = unpacked;

    if (QVLibraryInstaller::isSafeInstallationSubfolder (libraryFolder, installationDirectory))
    {
        destination = libraryFolder.getChildFile (installationDirectory.replaceCharacter ('\\', '/'));
        source = findSourceFolder (unpacked, installationDirectory);
    }
    else
    {
        if (installationDirectory.isNotEmpty())
            if (auto* logger = QVLogger::getInstance())
                logger->logWarning ("The installation folder " + installationDirectory
                                    + " is not inside the library folder; installing under the product's title.");

        destination = libraryFolder.getNonexistentChildFile (QVStoreValues::toFileName (title, "Library"), {}, true);
    }

    if (! destination.isDirectory() && destination.createDirectory().failed())
        throw DownloadHandlingError ("Unable to create installation directory: " + destination.getFullPathName());

    const auto toCopy = juce::jmax ((juce::int64) 1, QVLibraryInstaller::sizeOfFolder (source));
    juce::int64 copiedSoFar = 0;
    const auto copiedBytes = [&] (juce::int64 bytes)
    {
        copiedSoFar += bytes;
        return tell (0.5 + 0.5 * juce::jmin (1.0, (double) copiedSoFar / (double) toCopy));
    };

    if (const auto copied = QVLibraryInstaller::copyLibraryIntoPlace (source, destination, destination.getFileName(), {}, copiedBytes);
        copied.failed())
        throw DownloadHandlingError (copied.getErrorMessage());

    database.addFolderToLiveSearchIndex (destination, 10, productId);
    return destination;
}

QVStoreInstallation::Outcome QVStoreInstallation::installDownload (const Plan& plan, QVDatabase& database, const Progress& progress)
{
    Outcome outcome;

    try
    {
        if (plan.preserveHierarchy)
        {
            outcome.installedFolders.add (installPreservingHierarchy (plan.archive, plan.libraryFolder, plan.title,
                                                                      plan.installationDirectory, plan.productId, database, progress));
            outcome.installed = 1;
        }
        else
        {
            // The library installer would read a body that is no archive at all (an error
            // page) as an empty one.
            if (! looksLikeZipArchive (plan.archive))
                throw DownloadHandlingError ("Unable to unzip downloaded file to "
                                             + QVLibraryInstaller::firstFreeChild (plan.archive.getParentDirectory(), "tmpDir", {})
                                                   .getFullPathName());

            QVDownloadInstaller installer (plan.libraryFolder, &database);
            installer.productName = plan.title;
            installer.productId = plan.productId;
            installer.version = plan.version;
            installer.installSubfolder = plan.installationDirectory;
            installer.progress = progress;
            installer.libraryInstalled = [&outcome] (const QVSampleLibraryRecord& row)
            {
                if (row.file_url.isLocalFile())
                    outcome.installedFolders.add (row.file_url.getLocalFile());
            };

            installer.unzipDownloadedArchive (plan.archive, 10);
            outcome.installed = installer.installedCount;
        }
    }
    catch (const DownloadHandlingError& error)
    {
        outcome.failure = error.getMessage();

        if (auto* logger = QVLogger::getInstance())
            logger->logError (outcome.failure);
    }

    // After a failure nothing older is touched: the installed version stays usable.
    if (plan.isUpdate && outcome.failure.isEmpty() && outcome.installed >= 1)
        outcome.replaced = tidyUpAfterUpdate (plan.productId, plan.version, plan.libraryFolder, database, outcome.installedFolders);

    return outcome;
}

juce::Array<QVStoreInstallation::ReplacedLibrary> QVStoreInstallation::tidyUpAfterUpdate (const juce::String& productId,
                                                                                         const QVVersion& newVersion,
                                                                                         const juce::File& libraryFolder,
                                                                                         QVDatabase& database,
                                                                                         const juce::Array<juce::File>& installedNow)
{
    // A row of this download may carry any version (a row left at the same place by an
    // earlier install keeps its own), and a preserved archive may have been copied into an
    // older library's folder: what overlaps the new installation is never the old one.
    const auto overlapsInstalledNow = [&installedNow] (const juce::File& folder)
    {
        return std::any_of (installedNow.begin(), installedNow.end(), [&folder] (const juce::File& installed)
        {
            return isAtOrInside (folder, installed) || isInside (installed, folder);
        });
    };

    struct Deleted
    {
        juce::File folder;
        juce::Array<std::pair<juce::File, juce::File>> keptFiles;
    };

    juce::Array<Deleted> deleted;

    for (const auto& row : database.getSampleLibrariesByProductId (productId))
    {
        if (! (row.version < newVersion) || ! row.file_url.isLocalFile())
            continue;

        const auto folder = row.file_url.getLocalFile();

        if (overlapsInstalledNow (folder))
            continue;

        auto gone = ! folder.exists();

        // Only what the program installed into the library folder is deleted on a
        // product's behalf; a library kept elsewhere just leaves the list.
        if (! gone && ! isInside (folder, libraryFolder))
        {
            gone = true;
        }
        else if (! gone)
        {
            // Even a deletion that fails part-way may have taken files the preset in use reads.
            auto kept = keepUsersFiles (folder, replacementFor (folder, installedNow),
                                        QVInstalledFiles (database.getInstalledFiles (row.sample_library_id)));
            // The old folder, when kept with the user's files alone, is no longer the
            // product's: its row goes all the same.
            gone = ! kept.failed;

            deleted.add ({ folder, std::move (kept.moves) });
        }

        if (gone)
            database.removeSampleLibrary (row.sample_library_id);
    }

    juce::Array<std::pair<juce::File, juce::File>> renames;

    for (const auto& row : database.getSampleLibrariesByProductId (productId))
    {
        if (! row.file_url.isLocalFile())
            continue;

        const auto folder = row.file_url.getLocalFile();
        const auto newName = withoutDuplicateNumber (folder.getFileName());

        if (newName == folder.getFileName() || ! isInside (folder, libraryFolder))
            continue;

        const auto renamed = folder.getSiblingFile (newName);

        if (! renamed.exists() && folder.moveFileTo (renamed))
        {
            database.updateSampleLibraryFileUrl (row.sample_library_id, juce::URL (renamed));
            renames.add ({ folder, renamed });
        }
    }

    juce::Array<juce::File> installed;

    for (const auto& folder : installedNow)
        installed.add (afterRenames (folder, renames));

    juce::Array<ReplacedLibrary> replaced;

    for (const auto& folder : deleted)
    {
        ReplacedLibrary library { folder.folder, replacementFor (folder.folder, installed), {} };

        for (const auto& [from, to] : folder.keptFiles)
            library.keptFiles.add ({ from, afterRenames (to, renames) });

        replaced.add (library);
    }

    return replaced;
}

void QVStoreInstallation::followReplacedLibraries (const juce::Array<ReplacedLibrary>& replaced, QVFileManager& files,
                                                   QVInstrument& instrument)
{
    const auto replacedFolderOf = [&replaced] (const juce::File& file) -> const ReplacedLibrary*
    {
        for (const auto& library : replaced)
            if (file != juce::File() && isAtOrInside (file, library.oldFolder))
                return &library;

        return nullptr;
    };

    const auto presetFile = files.presetUrl.isLocalFile() ? files.presetUrl.getLocalFile() : juce::File();
    const auto libraryFile = files.canonicalUrl.isLocalFile() ? files.canonicalUrl.getLocalFile() : juce::File();

    // The preset's own file, else the library it was opened as.
    const auto opened = presetFile != juce::File() ? presetFile : libraryFile;
    const auto* openedIn = replacedFolderOf (opened);
    auto samplesGone = false;

    {
        const juce::ScopedLock sl (instrument.soundLock);

        for (auto* group : instrument.groups)
            for (auto* sound : group->sampleZones)
                if (const auto file = sound->getWaveCacheFile(); file != nullptr && replacedFolderOf (file->getResolvedFile()) != nullptr)
                    samplesGone = true;
    }

    if (openedIn == nullptr && ! samplesGone)
        return;

    auto reopen = opened;
    const auto* keptMove = openedIn == nullptr ? nullptr
                                               : std::find_if (openedIn->keptFiles.begin(), openedIn->keptFiles.end(),
                                                               [&opened] (const auto& move) { return move.first == opened; });

    // The user's own preset where it was kept; else the new copy of the same file; else
    // the old path itself when the new library took the old folder's name (or the preset
    // lies outside and only its samples did).
    if (keptMove != nullptr && keptMove != openedIn->keptFiles.end())
        reopen = keptMove->second;
    else if (openedIn != nullptr && openedIn->newFolder != juce::File())
        if (const auto moved = openedIn->newFolder.getChildFile (opened.getRelativePathFrom (openedIn->oldFolder)); moved.exists())
            reopen = moved;

    if (reopen != juce::File() && reopen.exists())
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logInfo ("The update replaced the library in use; loading " + reopen.getFullPathName() + " again.");

        if (files.loadLibraryOrPresetFromUrl (juce::URL (reopen), false, false, QVFileManager::LoadState::userRequest).loaded)
            return;
    }

    if (auto* logger = QVLogger::getInstance())
        logger->logWarning ("The update removed " + opened.getFullPathName() + ", which was in use; it has been unloaded.");

    files.unloadAndForgetCurrentPreset();
}

juce::String QVStoreInstallation::withoutDuplicateNumber (const juce::String& name)
{
    static const std::regex pattern (".+(\\([0-9]+\\)).+", std::regex::ECMAScript);

    const auto text = name.toStdString();
    std::smatch found;

    if (! std::regex_match (text, found, pattern))
        return name;

    const juce::String number (found[1].str());
    return name.replace (" " + number, {}).replace (number, {});
}

bool QVStoreInstallation::looksLikeZipArchive (const juce::File& file)
{
    // A FIFO would block the opening thread for good; the archive's own size is checked
    // where it is opened.
    if (! QVRegularFile::isReadable (file, -1))
        return false;

    juce::FileInputStream in (file);
    char signature[2] {};

    return in.openedOk() && in.read (signature, 2) == 2 && signature[0] == 'P' && signature[1] == 'K';
}

juce::String QVStoreInstallation::describeKeptFiles (const juce::Array<ReplacedLibrary>& replaced)
{
    juce::StringArray lines;

    for (const auto& library : replaced)
    {
        juce::StringArray places;
        auto count = 0;

        for (const auto& [from, to] : library.keptFiles)
        {
            ++count;
            const auto place = to == from ? library.oldFolder.getFullPathName() : library.newFolder.getFullPathName();
            places.addIfNotAlreadyThere (place.isNotEmpty() ? place : to.getParentDirectory().getFullPathName());
        }

        if (count == 0)
            continue;

        lines.add (juce::String (count) + (count == 1 ? " file" : " files") + " of yours in the older version's folder "
                   + library.oldFolder.getFullPathName() + (count == 1 ? " was" : " were") + " kept: "
                   + (count == 1 ? "it is" : "they are") + " now in " + places.joinIntoString (" and ") + ".");
    }

    return lines.isEmpty() ? juce::String() : "The update replaced the older version. " + lines.joinIntoString ("\n");
}
