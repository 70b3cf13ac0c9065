/*
 * Walks through what a download left on disk until it reaches library folders, then copies each
 * into the library directory and records it. Archives and plain folders lead to installFolder(),
 * which goes back to the two public methods for whatever a folder without a library holds, with a
 * falling depth that ends the walk. The running totals (installedCount, archivesOpened, the byte
 * counts) belong to one download, so another download needs a fresh object.
 */
#include "loading/QVDownloadInstaller.h"

#include "library/database/QVDatabase.h"
#include "loading/QVDownloadHandlingError.h"
#include "loading/QVInstalledFiles.h"
#include "loading/QVLibraryInstaller.h"
#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"

#include <algorithm>

namespace
{
    // Sorting by name fixes the order in which libraries are installed, and with it which one gets
    // the plain name and which a numbered one.
    juce::Array<juce::File> sortedChildren (const juce::File& folder)
    {
        auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
        std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFileName() < b.getFileName();
        });
        return children;
    }

    bool isLibraryFolder (const juce::File& folder)
    {
        return folder.isDirectory()
               && (folder.getChildFile ("QVLibraryInfo.xml").existsAsFile()
                   || ! findFilesWithPatterns (folder, juce::File::findFiles, "*.qvpreset;*.qvproduct").isEmpty());
    }
}

QVDownloadInstaller::QVDownloadInstaller (const juce::File& sampleLibraryDirectoryToUse, QVDatabase* databaseToUse)
    : sampleLibraryDirectory (sampleLibraryDirectoryToUse),
      database (databaseToUse)
{
}

// The check comes before the path is used: a subfolder that fails it falls back to the library
// folder's root, so the installation goes on instead of failing.
juce::File QVDownloadInstaller::getInstallationRoot() const
{
    if (installSubfolder.isEmpty())
        return sampleLibraryDirectory;

    if (QVLibraryInstaller::isSafeInstallationSubfolder (sampleLibraryDirectory, installSubfolder))
        return sampleLibraryDirectory.getChildFile (installSubfolder.replaceCharacter ('\\', '/'));

    if (auto* logger = QVLogger::getInstance())
        logger->logWarning ("The installation folder " + installSubfolder
                            + " is not inside the library folder; installing at the library folder's root.");

    return sampleLibraryDirectory;
}

void QVDownloadInstaller::unzipDownloadedArchive (const juce::File& archive, int depth)
{
    if (depth <= 0 || ! (archive.hasFileExtension (".zip") || archive.hasFileExtension (".qvlibrary")))
        return;

    const auto folder = QVLibraryInstaller::firstFreeChild (archive.getParentDirectory(), "tmpDir", {});

    if (folder.createDirectory().failed())
        throw QVDownloadHandlingError ("Unable to unzip downloaded file to " + folder.getFullPathName());

    // The outermost archive's unpacking is the first half of the progress, the copying of
    // its contents into place the second.
    const auto outermost = archivesOpened++ == 0;
    // An outermost archive that is 40% unpacked reports 0.2. An inner one reports -1.0, which asks
    // whether to go on without moving the bar back.
    const auto unpackProgress = [this, outermost] (double fraction) { return tellProgress (outermost ? 0.5 * fraction : -1.0); };

    // The reason (a full disk above all) is the same the file route gives.
    if (const auto unpacked = QVLibraryInstaller::extractArchive (archive, folder, unpackProgress); unpacked.failed())
    {
        folder.deleteRecursively();
        throw QVDownloadHandlingError ("Unable to unzip downloaded file to " + folder.getFullPathName() + ": "
                                       + unpacked.getErrorMessage());
    }

    if (outermost)
        bytesToCopy = QVLibraryInstaller::sizeOfFolder (folder);

    // Only once everything inside is installed are the archive and the unpacked folder
    // let go; a failure leaves both for another try.
    installFolder (folder, depth - 1, archive.getFileNameWithoutExtension());
    archive.deleteFile();
    folder.deleteRecursively();
}

void QVDownloadInstaller::installDownloadedFolder (const juce::File& folder, int depth)
{
    // The extension is dropped because installFolder() adds its own: "Piano.qvbundle" is passed on
    // as "Piano".
    installFolder (folder, depth, folder.getFileNameWithoutExtension());
}

void QVDownloadInstaller::installFolder (const juce::File& folder, int depth, const juce::String& libraryName)
{
    if (depth <= 0 || ! folder.isDirectory() || folder.isSymbolicLink())
        return;

    if (! isLibraryFolder (folder))
    {
        for (const auto& child : sortedChildren (folder))
        {
            if (child.isSymbolicLink() || child.getFileName() == "__MACOSX")
                continue;

            if (child.isDirectory())
                installDownloadedFolder (child, depth - 1);
            else
                unzipDownloadedArchive (child, depth - 1);
        }

        return;
    }

    auto name = juce::File::createLegalFileName (libraryName);

    if (name.isEmpty())
        name = "Library";

    // installedCount still counts only the earlier libraries here: the first keeps its plain name,
    // the second (count 1) gets "_3", the third (count 2) "_4".
    if (installedCount >= 1)
        name += "_" + juce::String (installedCount + 2);

    const auto root = getInstallationRoot();

    if (! root.isDirectory() && root.createDirectory().failed())
        throw QVDownloadHandlingError ("Unable to create installation directory: " + root.getFullPathName());

    const auto destination = QVLibraryInstaller::firstFreeChild (root, name, ".qvbundle");

    if (destination != folder)
    {
        const auto copiedBytes = [this] (juce::int64 bytes)
        {
            bytesCopied += bytes;
            // With 30 of 120 bytes copied this gives 0.5 + 0.5 * 0.25 = 0.625. When no archive was
            // opened bytesToCopy is 0; the lower bound of 1 then avoids a division by zero and the
            // upper bound keeps the share at 1.0.
            return tellProgress (0.5 + 0.5 * juce::jmin (1.0, (double) bytesCopied / (double) juce::jmax ((juce::int64) 1, bytesToCopy)));
        };

        if (const auto copied = QVLibraryInstaller::copyLibraryIntoPlace (folder, destination, name, copyFile, copiedBytes); copied.failed())
            throw QVDownloadHandlingError (copied.getErrorMessage());

        folder.deleteRecursively();
    }

    if (database != nullptr)
    {
        // Local copies keep productName and productId as they were for the next library of this
        // download, whatever the call does with its arguments.
        auto recordedName = productName;
        auto recordedProductId = productId;
        const auto id = database->addInstalledStoreLibrary (destination, recordedName, recordedProductId, version);

        // Taken after the database wrote the library's information file, so that the list
        // shows every file as the installation left it.
        if (id >= 0)
            database->setInstalledFiles (id, QVInstalledFiles::describe (destination));

        if (id >= 0 && libraryInstalled)
            libraryInstalled (database->getSampleLibraryById (id));
    }

    // Raised only after the copy succeeded, with or without a database, since the next library's
    // name depends on it.
    ++installedCount;
}
