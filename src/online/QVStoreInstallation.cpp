#include "online/QVStoreInstallation.h"

#include "library/database/QVDatabase.h"
#include "loading/QVLibraryInstaller.h"
#include "model/QVHelpers.h"
#include "model/QVLogger.h"
#include "online/QVOnlineManager.h"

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
}

void QVStoreInstallation::installPreservingHierarchy (const juce::File& archive, const juce::File& libraryFolder,
                                                      const juce::String& title, const juce::String& installationDirectory,
                                                      const juce::String& productId, QVDatabase& database)
{
    const auto unpacked = QVLibraryInstaller::firstFreeChild (archive.getParentDirectory(), "tmpDir", {});

    {
        juce::ZipFile zip (archive);

        if (! looksLikeZipArchive (archive) || unpacked.createDirectory().failed()
            || QVLibraryInstaller::extractArchive (zip, unpacked).failed())
        {
            unpacked.deleteRecursively();
            throw DownloadHandlingError ("Unable to unzip downloaded file to " + unpacked.getFullPathName());
        }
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

    if (! QVLibraryInstaller::copyDirectoryContents (source, destination))
        throw DownloadHandlingError ("Unable to move directory from " + source.getFullPathName()
                                     + " to " + destination.getFullPathName());

    database.addFolderToSearchIndex (database.getCurrentSearchIndex(), destination, 10, productId);
}

void QVStoreInstallation::tidyUpAfterUpdate (const juce::String& productId, const QVVersion& newVersion,
                                             const juce::File& libraryFolder, QVDatabase& database)
{
    for (const auto& row : database.getSampleLibrariesByProductId (productId))
    {
        if (! (row.version < newVersion) || ! row.file_url.isLocalFile())
            continue;

        const auto folder = row.file_url.getLocalFile();
        auto gone = ! folder.exists();

        // Only what the program installed into the library folder is deleted on a
        // product's behalf; a library kept elsewhere just leaves the list.
        if (! gone)
            gone = ! isInside (folder, libraryFolder) || folder.deleteRecursively();

        if (gone)
            database.removeSampleLibrary (row.sample_library_id);
    }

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
            database.updateSampleLibraryFileUrl (row.sample_library_id, juce::URL (renamed));
    }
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
    juce::FileInputStream in (file);
    char signature[2] {};

    return in.openedOk() && in.read (signature, 2) == 2 && signature[0] == 'P' && signature[1] == 'K';
}
