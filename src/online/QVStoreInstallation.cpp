#include "online/QVStoreInstallation.h"

#include "shared/QVRegularFile.h"
#include "library/database/QVDatabase.h"
#include "loading/QVFileManager.h"
#include "loading/QVLibraryInstaller.h"
#include "model/QVWaveCacheFile.h"
#include "model/QVGroup.h"
#include "model/QVInstrument.h"
#include "model/QVSamplerSound.h"
#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"
#include "online/QVOnlineManager.h"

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
}

juce::File QVStoreInstallation::installPreservingHierarchy (const juce::File& archive, const juce::File& libraryFolder,
                                                            const juce::String& title, const juce::String& installationDirectory,
                                                            const juce::String& productId, QVDatabase& database)
{
    const auto unpacked = QVLibraryInstaller::firstFreeChild (archive.getParentDirectory(), "tmpDir", {});

    if (! looksLikeZipArchive (archive) || unpacked.createDirectory().failed()
        || QVLibraryInstaller::extractArchive (archive, unpacked).failed())
    {
        unpacked.deleteRecursively();
        throw DownloadHandlingError ("Unable to unzip downloaded file to " + unpacked.getFullPathName());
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

        auto name = juce::File::createLegalFileName (title.trim());

        if (name.isEmpty())
            name = "Library";

        destination = libraryFolder.getNonexistentChildFile (name, {}, true);
    }

    if (! destination.isDirectory() && destination.createDirectory().failed())
        throw DownloadHandlingError ("Unable to create installation directory: " + destination.getFullPathName());

    if (! QVLibraryInstaller::copyDirectoryContents (source, destination).ok())
        throw DownloadHandlingError ("Unable to move directory from " + source.getFullPathName()
                                     + " to " + destination.getFullPathName());

    database.addFolderToLiveSearchIndex (destination, 10, productId);
    return destination;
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

    juce::Array<juce::File> deleted;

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
            deleted.add (folder);
            gone = folder.deleteRecursively();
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
        replaced.add ({ folder, replacementFor (folder, installed) });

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

    // The new copy of the same file; the old path itself when the new library took the old
    // folder's name (or the preset lies outside and only its samples did).
    if (openedIn != nullptr && openedIn->newFolder != juce::File())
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
