/*
 * Unpacks library archives, copies libraries into the library folder, loads presets from them and
 * deletes libraries again. For an archive, prepareArchive does the file work and hands a
 * QVPreparedArchive to openPreparedArchive, which updates the database and goes on to
 * loadOrInstallBundle. That one registers the presets it finds and lets the user choose, loads the
 * first, or opens an archive lying inside, which starts the path anew. relatedPresets is refilled
 * whenever a bundle's presets are registered, so it describes the latest one. A cancel travels
 * through these steps as the text "cancelled" or as ECANCELED, apart from real failures.
 */
#include "loading/QVLibraryInstaller.h"

#include "library/database/QVDatabase.h"
#include "loading/QVFileManagerDelegate.h"
#include "loading/QVPresetMenuNode.h"
#include "loading/QVZipArchive.h"
#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"
#include "shared/QVRegularFile.h"
#include "shared/QVDesktop.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace
{
    // How many archives inside archives are followed before giving up (an archive may
    // contain itself).
    constexpr int maxArchiveNesting = 8;

    QVLogger* logger()  { return QVLogger::getInstance(); }

    // Uses QVFileWriting::copyFile unless the caller supplies a copier. A supplied one returns an
    // error number, 0 for success, and on failure the Outcome names the target, whichever side
    // failed.
    QVFileWriting::Outcome copyOneFile (const QVLibraryInstaller::FileCopier& copier, const juce::File& source, const juce::File& target)
    {
        if (! copier)
            return QVFileWriting::copyFile (source, target);

        const auto error = copier (source, target);
        return error == 0 ? QVFileWriting::Outcome() : QVFileWriting::Outcome::failed (error, target);
    }

    // The folder's entries, hidden ones included, sorted by name so that the order does not
    // depend on the file system.
    juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToLookFor)
    {
        auto children = folder.findChildFiles (whatToLookFor, false, "*", juce::File::FollowSymlinks::no);
        std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFileName() < b.getFileName();
        });
        return children;
    }

    // macOS tools add these entries beside the real content. They are ignored in the search for a
    // single top folder, so "Piano" next to "__MACOSX" still counts as the only one.
    bool isArchiveArtefact (const juce::File& entry)
    {
        return (entry.isDirectory() && entry.getFileName() == "__MACOSX")
               || (! entry.isDirectory() && entry.getFileName() == ".DS_Store");
    }

    // An empty File stands for a URL that is not local; callers compare with juce::File() before
    // they use the result.
    juce::File installerLocalFileOf (const juce::URL& url)
    {
        return url.isLocalFile() ? url.getLocalFile() : juce::File();
    }

    // The archive's file name, unescaped, up to its first ".", usable as a folder name.
    juce::String libraryNameFromUrl (const juce::URL& archive)
    {
        // Only the web form carries escapes: "Grand%20Piano.v2.qvlibrary" becomes "Grand
        // Piano.v2.qvlibrary" and then, cut at the first dot, "Grand Piano".
        const auto fileName = archive.isLocalFile() ? archive.getLocalFile().getFileName()
                                                    : juce::URL::removeEscapeChars (archive.getFileName());
        auto name = juce::File::createLegalFileName (fileName.upToFirstOccurrenceOf (".", false, false).trim());
        // A name such as ".qvlibrary" has nothing before its first dot.
        return name.isNotEmpty() ? name : juce::String ("Library");
    }

    // The first of "<name>", "<name> (0)", "<name> (1)", ... (the number before any
    // extension, so a copied bundle keeps ".qvbundle") that does not exist in the folder.
    juce::File firstFreeBundleDestination (const juce::File& parent, const juce::File& source)
    {
        auto destination = parent.getChildFile (source.getFileName());

        for (int n = 0; destination.exists(); ++n)
            destination = parent.getChildFile (source.getFileNameWithoutExtension() + " (" + juce::String (n) + ")"
                                               + source.getFileExtension());

        return destination;
    }

    // isAChildOf is false for the folder itself, so equality has to be tested as well.
    bool isInsideOrSame (const juce::File& file, const juce::File& folder)
    {
        return file == folder || file.isAChildOf (folder);
    }

    // The image caches that store cover art may come from.
    bool isInImageCache (const juce::File& file)
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

        return file.isAChildOf (getSettingsDirectory().getChildFile ("Cache").getChildFile ("StoreImages"))
               || file.isAChildOf (home.getChildFile (".cache").getChildFile ("Quorvantelisk"));
    }
}

//==============================================================================
QVLibraryInstaller::QVLibraryInstaller (const juce::File& sampleLibraryDirectoryToUse,
                                        QVDatabase* databaseToUse,
                                        QVFileManagerDelegate* delegateToUse,
                                        juce::Array<juce::URL>& relatedPresetsToFill,
                                        PresetLoader presetLoaderToUse)
    : sampleLibraryDirectory (sampleLibraryDirectoryToUse),
      database (databaseToUse),
      delegate (delegateToUse),
      relatedPresets (relatedPresetsToFill),
      presetLoader (std::move (presetLoaderToUse))
{
}

//==============================================================================
namespace
{
    constexpr juce::int64 gigabyte = 1024 * 1024 * 1024;

    // An archive read from a web address is held in memory while it is unpacked.
    constexpr juce::int64 maxRemoteArchiveBytes = 2 * gigabyte;

    // What unpacking and installing leave free on a disk: 1 GB, or a tenth of a smaller disk.
    juce::int64 keptFreeBytes (const juce::File& existingFolder)
    {
        // A total of 0 means that the size is not known, and the full gigabyte is kept. A 500 GB
        // disk keeps 1 GB, a 4 GB disk about 410 MB.
        const auto total = existingFolder.getVolumeTotalSize();
        return total > 0 ? juce::jmin (gigabyte, total / 10) : gigabyte;
    }

    // The folder, or the nearest of its parents that exists (a disk is asked about a path
    // that is there).
    juce::File nearestExistingFolder (juce::File folder)
    {
        while (! folder.isDirectory() && folder.getParentDirectory() != folder)
            folder = folder.getParentDirectory();

        return folder;
    }

}

// Adds up the files at every depth without walking through linked folders. copyLibraryIntoPlace
// checks the sum against the free room, and prepareArchive takes it as the whole of the copying
// progress.
juce::int64 QVLibraryInstaller::sizeOfFolder (const juce::File& folder)
{
    juce::int64 total = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
        total += entry.getFileSize();

    return total;
}

// Tells whether the bytes fit while the reserve from keptFreeBytes stays free. With 3 GB free on a
// 500 GB disk, 2 GB passes and one byte more fails. The folder need not exist yet, as the nearest
// existing parent is asked. When less than the reserve is free the difference is negative, and
// even 0 bytes are refused.
juce::Result QVLibraryInstaller::checkRoomFor (juce::int64 bytes, const juce::File& folder, const juce::String& what)
{
    const auto disk = nearestExistingFolder (folder);
    const auto free = disk.getBytesFreeOnVolume();
    const auto kept = keptFreeBytes (disk);

    if (bytes <= free - kept)
        return juce::Result::ok();

    return juce::Result::fail ("the disk holding " + disk.getFullPathName() + " is full: " + what + " needs "
                               + QVRegularFile::describeSize (bytes) + ", but only "
                               + QVRegularFile::describeSize (juce::jmax ((juce::int64) 0, free)) + " are free"
                               + (kept >= 1024 * 1024 ? ", of which " + QVRegularFile::describeSize (kept) + " must stay free"
                                                      : juce::String()));
}

// Unpacks entry by entry, each piece going straight from the unpacker to a Writer. A failure or a
// cancel removes the file in progress but leaves the finished ones, so the caller has to delete
// the folder, as unzipLibraryToTempDir does. A cancel is a failure with the exact text
// "cancelled", which that caller compares.
juce::Result QVLibraryInstaller::extractArchive (const juce::File& archive, const juce::File& folder, const Progress& progress)
{
    QVZipArchive zip;

    // Everything is read and checked before anything is written.
    if (const auto opened = zip.open (archive); opened.failed())
        return opened;

    const auto& entries = zip.getEntries();

    if (const auto room = checkRoomFor (zip.getUnpackedSize(), folder, "unpacking the archive"); room.failed())
        return room;

    // Each entry counts a little besides its bytes, so that many small files show progress too.
    const auto work = (double) zip.getUnpackedSize() + 4096.0 * (double) entries.size() + 1.0;
    // Two files of 1000 bytes make the work 2000 + 8192 + 1 = 10193; after the first one done is
    // 5096 and the progress 0.5. The extra 1 keeps the divisor above zero for an archive without
    // entries.
    double done = 0.0;
    const auto keepGoing = [&progress, &done, work] { return ! progress || progress (juce::jmin (1.0, done / work)); };

    // Each folder is made once, however many entries lie in it.
    std::unordered_set<juce::String> madeFolders;
    const auto makeFolder = [&madeFolders] (const juce::File& target) -> QVFileWriting::Outcome
    {
        const auto path = target.getFullPathName();

        if (madeFolders.count (path) != 0)
            return {};

        auto made = QVFileWriting::createFolder (target);

        // Only a folder that was really made is remembered, so a failed one is never taken for
        // present.
        if (made.ok())
            madeFolders.insert (path);

        return made;
    };

    const auto root = folder.getFullPathName();

    for (const auto& entry : entries)
    {
        // Asked before each entry as well, since folders and skipped entries pass no data through
        // the callback below, where a cancel is noticed otherwise.
        if (! keepGoing())
            return juce::Result::fail ("cancelled");

        done += 4096.0;

        if (entry.parts.isEmpty())
            continue;

        if (entry.isSymbolicLink)
        {
            if (auto* log = logger())
                log->logWarning ("Skipping the symbolic link " + entry.name + " in a library archive.");

            continue;
        }

        // The names were checked: none leaves the folder, none leads through a link (links
        // are never written), none is too long.
        const juce::File target (root + "/" + entry.parts.joinIntoString ("/"));

        if (entry.isFolder)
        {
            if (const auto made = makeFolder (target); ! made.ok())
                return juce::Result::fail (made.describe());

            continue;
        }

        // An archive need not list a folder before the files in it, or at all.
        if (const auto made = makeFolder (target.getParentDirectory()); ! made.ok())
            return juce::Result::fail (made.describe());

        QVFileWriting::Writer out;

        if (const auto opened = out.open (target); ! opened.ok())
            return juce::Result::fail (opened.describe());

        // Both live outside the callback so that, once unpack has returned, a failed write, a
        // cancel and a damaged archive can be told apart.
        QVFileWriting::Outcome written;
        bool stopped = false;

        const auto unpacked = zip.unpack (entry, [&] (const void* data, size_t size)
        {
            written = out.write (data, size);
            done += (double) size;

            if (written.ok() && ! keepGoing())
                stopped = true;

            return written.ok() && ! stopped;
        });

        // stopped is tested on its own, so that a cancel during the last piece counts even if the
        // unpacker reports success.
        if (! written.ok() || stopped || unpacked.failed())
        {
            out.discard();

            // The write error goes first because it holds the system's reason, such as a full
            // disk, which the unpacker's message cannot know.
            if (! written.ok())
                return juce::Result::fail (written.describe());

            return juce::Result::fail (stopped ? juce::String ("cancelled") : unpacked.getErrorMessage());
        }

        // close() deletes the file itself when it fails, so no discard is needed here.
        if (const auto closed = out.close(); ! closed.ok())
            return juce::Result::fail (closed.describe());
    }

    return juce::Result::ok();
}

// Copies the files of a folder, then its subfolders by recursion. An existing destination is kept
// and added to. After each file the optional callback gets its size, and a false from it ends the
// copy with ECANCELED, which copyLibraryIntoPlace looks for. Whatever was copied before a failure
// stays; removing it is left to the caller.
QVFileWriting::Outcome QVLibraryInstaller::copyDirectoryContents (const juce::File& source, const juce::File& destination,
                                                                  const FileCopier& copier,
                                                                  const std::function<bool (juce::int64)>& copied)
{
    if (! source.isDirectory() || source.isSymbolicLink())
        return QVFileWriting::Outcome::failed (ENOTDIR, source);

    // Made before any file is looked at, so that empty folders are copied too.
    if (auto made = QVFileWriting::createFolder (destination); ! made.ok())
        return made;

    for (const auto& file : sortedChildren (source, juce::File::findFiles))
    {
        // Links are never followed, and a pipe or a device is no part of a library.
        if (file.isSymbolicLink() || ! QVRegularFile::isReadable (file, -1))
            continue;

        if (auto result = copyOneFile (copier, file, destination.getChildFile (file.getFileName())); ! result.ok())
            return result;

        if (copied && ! copied (file.getSize()))
            return QVFileWriting::Outcome::failed (ECANCELED, destination);
    }

    for (const auto& folder : sortedChildren (source, juce::File::findDirectories))
    {
        // A linked folder could lead out of the library, or back to a folder above it and so into
        // endless recursion.
        if (folder.isSymbolicLink())
            continue;

        if (auto result = copyDirectoryContents (folder, destination.getChildFile (folder.getFileName()), copier, copied); ! result.ok())
            return result;
    }

    return {};
}

// Unpacks into a new temporary folder and returns the folder holding the library's content, or an
// empty File with the reason in failure. "Piano/a.qvpreset" alone gives a folder with "a.qvpreset"
// directly in it, while "Piano" beside "readme.txt" stays as unpacked. The returned folder passes
// to the caller, who has to see to its removal; the failing paths delete what was unpacked
// themselves.
juce::File QVLibraryInstaller::unzipLibraryToTempDir (const juce::URL& archive, const FileCopier& copier, juce::String* failure,
                                                      const Progress& progress)
{
    const auto fail = [failure] (const juce::String& message)
    {
        if (failure != nullptr)
            *failure = message;

        return juce::File();
    };

    const auto archiveFile = installerLocalFileOf (archive);
    const auto archiveName = archive.isLocalFile() ? archiveFile.getFullPathName() : archive.toString (false);

    // Only a regular file: a FIFO would block the opening for good.
    if (archive.isLocalFile())
    {
        if (const auto why = QVRegularFile::whyNotReadable (archiveFile, QVZipArchive::maxArchiveBytes); why.isNotEmpty())
        {
            if (auto* log = logger())
                log->logError ("Unable to open file: " + archive.toString (false));

            return fail ("Unable to open the library archive " + archiveName + " (the file " + why + ")");
        }
    }

    const auto temp = getUniqueTempFolder();

    if (temp == juce::File() || temp.createDirectory().failed())
    {
        if (auto* log = logger())
            log->logError ("Unable to create a temporary directory for " + archive.toString (false));

        return fail ("Unable to create a temporary folder to unpack " + archiveName + " into");
    }

    // An archive from a web address is fetched into a file first: the archive is read
    // from a file, never from memory.
    auto source = archiveFile;
    // Declared out here so that the file lasts until the function returns: TemporaryFile deletes
    // it when destroyed, and extractArchive still has to read it.
    std::unique_ptr<juce::TemporaryFile> fetched;

    if (! archive.isLocalFile())
    {
        fetched = std::make_unique<juce::TemporaryFile> (".zip");
        source = fetched->getFile();
        bool complete = false;

        if (auto stream = archive.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)))
        {
            juce::FileOutputStream out (source);
            // One byte more than the limit may be copied, to tell too large from just fitting:
            // exactly 2 GB passes, while 2 GB and one byte makes the count exceed the limit. The
            // stream must also report that it has reached its end.
            complete = out.openedOk() && out.writeFromInputStream (*stream, maxRemoteArchiveBytes + 1) <= maxRemoteArchiveBytes
                       && stream->isExhausted();
            // Bytes may still wait in the output buffer, so the status means something only after
            // the flush.
            out.flush();
            complete = complete && out.getStatus().wasOk();
        }

        if (! complete)
        {
            temp.deleteRecursively();

            if (auto* log = logger())
                log->logError ("Unable to open file: " + archive.toString (false));

            return fail ("Unable to open the library archive " + archiveName);
        }
    }

    if (const auto result = extractArchive (source, temp, progress); result.failed())
    {
        temp.deleteRecursively();

        // A cancel is no error and is passed on without a log entry.
        if (result.getErrorMessage() == "cancelled")
            return fail ("cancelled");

        if (auto* log = logger())
        {
            log->logError ("unzipLibraryToTempDir: Could not decompress file.");
            log->logError (result.getErrorMessage());
        }

        return fail ("Unable to unpack the library archive " + archiveName + ": " + result.getErrorMessage());
    }

    const auto children = sortedChildren (temp, juce::File::findFilesAndDirectories);

    if (auto* log = logger())
        log->logInfo ("Found " + juce::String (children.size()) + " files within library file.");

    // An archive whose entries were all skipped, such as one of symbolic links only, unpacks
    // without an error and ends up here.
    if (children.isEmpty())
    {
        temp.deleteRecursively();
        return fail ("The library archive " + archiveName + " holds no files (it is empty, or not a zip archive)");
    }

    juce::File topFolder;

    for (const auto& child : children)
    {
        if (isArchiveArtefact (child))
            continue;

        // A loose file or a second folder means that nothing wraps the library, so the unpacked
        // folder is returned as it stands.
        if (! child.isDirectory() || topFolder != juce::File())
            return temp;

        topFolder = child;
    }

    if (topFolder == juce::File())
        return temp;

    // Everything sits in one top folder: its contents are the library. The folder is moved
    // out of the unpacked one, on the same disk, so nothing is written twice.
    const auto unwrapped = getUniqueTempFolder();

    if (unwrapped != juce::File() && topFolder.moveFileTo (unwrapped))
    {
        // Removes what is left beside the moved folder, such as "__MACOSX".
        temp.deleteRecursively();
        return unwrapped;
    }

    // A move that failed leaves a copy to make.
    if (unwrapped != juce::File())
        if (const auto copied = copyDirectoryContents (topFolder, unwrapped, copier); copied.ok())
        {
            temp.deleteRecursively();
            return unwrapped;
        }

    unwrapped.deleteRecursively();
    temp.deleteRecursively();

    if (auto* log = logger())
        log->logError ("unzipLibraryToTempDir: Could not decompress file.");

    return fail ("Unable to unpack the library archive " + archiveName + ": its files could not be copied");
}

//==============================================================================
QVPreparedArchive QVLibraryInstaller::prepareArchive (const juce::URL& archive, bool install,
                                                                        const juce::File& libraryFolder,
                                                                        const FileCopier& copier, const Progress& progress)
{
    // The record ends in one of four ways: cancelled, a failure text, unpacked (a temporary
    // folder) or installed (the new library's folder). Nothing here informs the user or touches
    // the database; openPreparedArchive does both from this record.
    QVPreparedArchive prepared;
    prepared.archive = archive;
    prepared.libraryName = libraryNameFromUrl (archive);

    // Unpacking is most of the work when nothing is copied afterwards, about half of it
    // when the library is then copied into the library folder.
    const auto unpackShare = install ? 0.5 : 1.0;
    const Progress unpackProgress = [&progress, unpackShare] (double fraction) { return ! progress || progress (fraction * unpackShare); };

    juce::String failure;
    const auto temp = unzipLibraryToTempDir (archive, copier, &failure, unpackProgress);

    if (temp == juce::File())
    {
        // The text "cancelled" is turned into the flag and failure stays empty, so it cannot be
        // shown as an error.
        prepared.cancelled = failure == "cancelled";
        prepared.failure = prepared.cancelled ? juce::String() : failure;
        return prepared;
    }

    if (! install)
    {
        // The temporary folder is handed on undeleted; openPreparedArchive loads from it and
        // records it in the database.
        prepared.unpacked = temp;
        return prepared;
    }

    const auto archiveFile = installerLocalFileOf (archive);
    const auto archiveInLibrary = archiveFile != juce::File() && archiveFile.isAChildOf (libraryFolder);
    // An archive inside the library folder is installed next to itself: "Strings/Cello.qvlibrary"
    // becomes "Strings/Cello". One from elsewhere goes to the top of the library folder.
    const auto parent = archiveInLibrary ? archiveFile.getParentDirectory() : libraryFolder;
    const auto destination = firstFreeChild (parent, prepared.libraryName, {});
    const auto bytes = sizeOfFolder (temp);

    // A library that does not fit is not installed, and nothing of it stays behind: not
    // the unpacked copy, not a half copy in the library folder.
    juce::int64 copiedBytes = 0;
    bool cancelled = false;
    const auto copied = copyLibraryIntoPlace (temp, destination, prepared.libraryName, copier, [&] (juce::int64 fileBytes)
    {
        copiedBytes += fileBytes;
        // Copying fills the second half of the progress: with a quarter of the bytes copied it is
        // 0.5 + 0.5 * 0.25 = 0.625. The jmax avoids a division by zero when all files are empty.
        cancelled = progress && ! progress (unpackShare + (1.0 - unpackShare) * (double) copiedBytes / (double) juce::jmax ((juce::int64) 1, bytes));
        return ! cancelled;
    });

    temp.deleteRecursively();

    // Tested before copied.failed(), because a cancelled copy comes back as a failure too.
    if (cancelled)
    {
        prepared.cancelled = true;
        return prepared;
    }

    if (copied.failed())
    {
        prepared.failure = copied.getErrorMessage();
        return prepared;
    }

    prepared.installed = destination;
    return prepared;
}

// Checks for room, then copies; after a failure or a cancel the destination is removed if it did
// not exist before the call. A cancel returns the bare text "cancelled" and is not logged, while
// other failures are logged with the library's name.
juce::Result QVLibraryInstaller::copyLibraryIntoPlace (const juce::File& unpacked, const juce::File& destination,
                                                       const juce::String& libraryName, const FileCopier& copier,
                                                       const std::function<bool (juce::int64)>& copied)
{
    // A folder that was there before (a product's shared installation folder) holds more
    // than this copy: it stays.
    const auto madeHere = ! destination.exists();
    const auto removeCopy = [&] { if (madeHere) destination.deleteRecursively(); };

    const auto failed = [&] (const juce::String& why)
    {
        removeCopy();
        const auto message = "Unable to install the library " + libraryName + ": " + why;

        if (auto* log = logger())
            log->logError (message);

        return juce::Result::fail (message);
    };

    // Checked although unpacking checked too, since the library folder may lie on another disk
    // than the temporary one.
    if (const auto room = checkRoomFor (sizeOfFolder (unpacked), destination.getParentDirectory(), "installing the library"); room.failed())
        return failed (room.getErrorMessage());

    const auto outcome = copyDirectoryContents (unpacked, destination, copier, copied);

    if (outcome.error == ECANCELED)
    {
        removeCopy();
        return juce::Result::fail ("cancelled");
    }

    if (! outcome.ok())
        return failed (outcome.describe());

    return juce::Result::ok();
}

// Finishes what prepareArchive began: reports its failure, or enters the library in the database
// and loads from it. After an install the new folder becomes the canonical address of the library;
// after mere unpacking the archive's own URL stays canonical, although the files come from a
// temporary folder. A cancelled preparation returns an unloaded result without a message.
QVLoadResult QVLibraryInstaller::openPreparedArchive (const QVPreparedArchive& prepared, bool reuseCurrentState, Scenario scenario)
{
    QVLoadResult result;
    result.requestedUrl = prepared.archive;
    auto canonical = prepared.archive;
    juce::File folderToLoad;

    if (prepared.cancelled)
        return result;

    if (prepared.failure.isNotEmpty())
    {
        report (prepared.failure);
        return result;
    }

    if (prepared.installed != juce::File())
    {
        const auto& destination = prepared.installed;
        const auto archiveFile = installerLocalFileOf (prepared.archive);

        result.resultUrl = juce::URL (destination);
        canonical = result.resultUrl;

        // An archive that lay in the library folder is replaced by the installed folder and
        // deleted, after the database has been given the old and the new path. An archive from
        // anywhere else stays.
        if (archiveFile != juce::File() && archiveFile.isAChildOf (sampleLibraryDirectory) && archiveFile.existsAsFile())
        {
            if (database != nullptr)
                database->updateSampleLibraryFolderPaths (archiveFile, destination);

            archiveFile.deleteFile();
        }

        if (database != nullptr)
        {
            auto name = prepared.libraryName;
            juce::String productId;
            database->addSampleLibrary (destination, name, productId, QVVersion());

            // Search finds the new library's folders and presets too, not only the
            // presets registered one by one below.
            database->scanSampleLibrariesForPresets();
        }

        folderToLoad = destination;
    }
    else
    {
        folderToLoad = prepared.unpacked;
        result.useRequestedUrl = true;

        if (folderToLoad.exists() && database != nullptr)
            database->addTempDirectory (folderToLoad.getFullPathName());
    }

    // install is false because the files are already in place; true would copy them into the
    // library folder once more.
    if (folderToLoad != juce::File())
        result.loaded = loadOrInstallBundle (juce::URL (folderToLoad), canonical, false, reuseCurrentState, scenario).loaded;

    return result;
}

// Prepares and opens an archive in one go. Without an openArchive function, an archive found
// inside comes back here through loadOrInstallBundle, and each level raises the count by one. With
// the outermost at 0, levels 0 to 7 are opened and the next is reported as too deep, which ends an
// archive that contains itself.
QVLoadResult QVLibraryInstaller::installLibraryArchive (const juce::URL& archive, bool install, bool reuseCurrentState, Scenario scenario)
{
    if (archiveNesting >= maxArchiveNesting)
    {
        const auto message = "Library archives are nested too deeply: " + archive.toString (false);

        if (auto* log = logger())
            log->logError (message);

        report (message);

        QVLoadResult result;
        result.requestedUrl = archive;
        return result;
    }

    // Restores the count on every way out. It has to last through openPreparedArchive, since the
    // nested call comes from there.
    const juce::ScopedValueSetter<int> nesting (archiveNesting, archiveNesting + 1);
    return openPreparedArchive (prepareArchive (archive, install, sampleLibraryDirectory, copyFile), reuseCurrentState, scenario);
}

// Copies the bundle into the library folder if install is set, registers its presets and decides
// what to load. Two or more presets are offered to the user when there is an interface; otherwise
// the first is loaded. Without a preset, a single .qvlibrary archive in the folder is opened
// instead. canonical goes along with the chosen preset, so that a library in a temporary folder
// keeps the address of its archive.
QVLoadResult QVLibraryInstaller::loadOrInstallBundle (const juce::URL& bundle, const juce::URL& canonical, bool install,
                                                      bool reuseCurrentState, Scenario scenario)
{
    QVLoadResult result;
    result.requestedUrl = bundle;
    auto folderUrl = bundle;

    if (const auto source = installerLocalFileOf (bundle); install && source != juce::File())
    {
        const auto destination = firstFreeBundleDestination (sampleLibraryDirectory, source);

        if (! sampleLibraryDirectory.isDirectory() && sampleLibraryDirectory.createDirectory().failed())
        {
            const auto message = "Unable to create directory " + bundle.toString (false) + ".";

            if (auto* log = logger())
                log->logError (message);

            report (message);
            return result;
        }

        if (const auto copied = copyDirectoryContents (source, destination, copyFile); ! copied.ok())
        {
            // The destination was free when it was chosen, so this removes what the failed copy
            // left.
            destination.deleteRecursively();
            const auto message = "Unable to copy directory " + bundle.toString (false) + " to directory "
                               + destination.getFullPathName() + " (" + copied.describe() + ")";

            if (auto* log = logger())
                log->logError (message);

            report (message);
            return result;
        }

        result.resultUrl = juce::URL (destination);
        folderUrl = result.resultUrl;

        if (database != nullptr)
            database->scanSampleLibrariesForPresets();
    }

    const auto folder = installerLocalFileOf (folderUrl);

    // Only a local folder can be searched; another kind of URL ends here, unloaded and without a
    // message.
    if (folder == juce::File())
        return result;

    registerLibraryPresets (folder, relatedPresets, database);

    if (relatedPresets.size() >= 2)
    {
        // The user chooses, and the load follows the choice.
        if (delegate != nullptr && delegate->hasUserInterface())
        {
            delegate->choosePreset (relatedPresets, canonical);
            // Counts as loaded although the preset follows only after the choice; otherwise the
            // caller would see a failed load.
            result.loaded = true;
            return result;
        }

        // Nobody to ask: the first preset in menu order is loaded, so that the load either
        // happens now or fails now, and is never left waiting for a choice.
        if (delegate != nullptr)
            delegate->choosePreset (relatedPresets, canonical);
    }

    if (relatedPresets.size() >= 1)
    {
        // Copied out of the list, because opening a nested archive registers that archive's
        // presets in the same relatedPresets and clears it first.
        const auto entry = relatedPresets.getFirst();

        // An archive can be in the list only through the library's menu, as the folder search adds
        // just .qvpreset and .qvproduct files. openArchive, when set, takes the place of
        // installLibraryArchive.
        if (getFileExtensionFromUrl (entry).equalsIgnoreCase (".qvlibrary"))
            return openArchive ? openArchive (entry, true, reuseCurrentState, scenario)
                               : installLibraryArchive (entry, true, reuseCurrentState, scenario);

        result.loaded = presetLoader != nullptr && presetLoader (entry, canonical, relatedPresets, reuseCurrentState, scenario);
        return result;
    }

    // No preset, but a library archive: a folder that wraps one archive installs it.
    auto archives = findLoadableFiles (folder, 4);
    archives.removeIf ([] (const juce::File& file) { return ! file.existsAsFile() || ! file.hasFileExtension (".qvlibrary"); });

    // With several archives it is not clear which one is meant, so none is opened and the failure
    // below is reported.
    if (archives.size() == 1)
        return openArchive ? openArchive (juce::URL (archives.getFirst()), true, reuseCurrentState, scenario)
                           : installLibraryArchive (juce::URL (archives.getFirst()), true, reuseCurrentState, scenario);

    const auto message = "The library " + folderUrl.toString (false) + " was found to be empty!";

    if (auto* log = logger())
        log->logError (message);

    report (message);
    return result;
}

void QVLibraryInstaller::report (const juce::String& message) const
{
    if (reportFailure != nullptr && message.isNotEmpty())
        reportFailure (message);
}

//==============================================================================
void QVLibraryInstaller::registerLibraryPresets (const juce::File& folder, juce::Array<juce::URL>& presets, QVDatabase* db)
{
    // Refills the list from scratch and adds each file to the search index if there is a database.
    // A menu in the library's own information decides the content and order; without one the
    // folder is searched and the result sorted by full path, so that the first preset does not
    // depend on the file system.
    presets.clearQuick();

    juce::Array<juce::File> files;
    const auto menu = QVPresetMenuNode::readFromLibraryInfo (folder);

    if (menu.children.empty())
    {
        auto loadable = findLoadableFiles (folder, 4);
        std::sort (loadable.begin(), loadable.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compare (b.getFullPathName()) < 0;
        });

        for (auto entry : loadable)
        {
            // A bundle folder contributes one file, the first preset or product in it by path:
            // with "a.qvpreset" and "b.qvpreset" inside, only "a.qvpreset" is listed. A bundle
            // with neither is left out.
            if (entry.isDirectory() && entry.hasFileExtension (".qvbundle"))
            {
                auto inner = findFilesWithPatterns (entry, juce::File::findFiles, "*.qvpreset;*.qvproduct");

                if (inner.isEmpty())
                    continue;

                std::sort (inner.begin(), inner.end(), [] (const juce::File& a, const juce::File& b)
                {
                    return a.getFullPathName().compare (b.getFullPathName()) < 0;
                });

                entry = inner.getFirst();
            }

            if (entry.hasFileExtension (".qvpreset") || entry.hasFileExtension (".qvproduct"))
                files.add (entry);
        }
    }
    else
    {
        juce::StringArray paths;
        QVPresetMenuNode::buildForLibraryFolder (folder).collectPresetFiles (paths);

        for (const auto& path : paths)
            files.add (juce::File (path));
    }

    for (const auto& file : files)
    {
        presets.add (juce::URL (file));

        if (db != nullptr)
            db->addToSearchIndex (file, file, file.getFileNameWithoutExtension(), QVDatabase::presetKind);
    }
}

//==============================================================================
bool QVLibraryInstaller::deleteSampleLibrary (const juce::File& folder, const QVSampleLibraryRecord& library)
{
    // A library with an id and a URL is deleted where its record says, whatever folder was passed;
    // the folder counts only when either is lacking. A recorded URL that is not local gives an
    // empty File, which is refused below instead of falling back to the folder.
    const auto recordedFolder = installerLocalFileOf (library.file_url);
    const auto target = (library.sample_library_id > 0 && library.file_url.toString (false).isNotEmpty()) ? recordedFolder : folder;

    // Refuses an empty target, the home folder, and the library folder with every folder above it.
    // With the library folder at /data/libs, both /data/libs and /data are refused, while
    // /data/libs/Piano goes ahead.
    if (target == juce::File()
        || target == juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        || (sampleLibraryDirectory != juce::File() && isInsideOrSame (sampleLibraryDirectory, target)))
    {
        if (auto* log = logger())
            log->logError ("Refusing to delete " + target.getFullPathName() + " as a sample library.");

        return false;
    }

    // Into the desktop's trash, from where the user can restore it.
    if (! QVDesktop::moveToTrash (target))
        return false;

    // The cover art goes with the library only when it is the library's own file or a
    // cached copy; anything else it points at belongs to someone else.
    if (const auto coverArt = installerLocalFileOf (library.cover_art_url);
        coverArt != juce::File() && coverArt.existsAsFile() && (coverArt.isAChildOf (target) || isInImageCache (coverArt)))
    {
        coverArt.deleteFile();
    }

    // Reached only once the folder is in the trash, so a failed move keeps the database record as
    // well.
    if (database == nullptr)
        return true;

    return database->removeSampleLibrary (library.sample_library_id);
}

// Removes the product's libraries and their presets, then its installation folder, and its own
// record last, because that record names the installation folder.
bool QVLibraryInstaller::deleteProductLibraries (const juce::String& productId)
{
    if (database == nullptr)
        return false;

    for (const auto& library : database->getSampleLibrariesByProductId (productId))
    {
        for (const auto& preset : database->getPresetsBySampleLibraryId (library.sample_library_id))
            database->removePreset (preset.preset_id);

        const auto folder = installerLocalFileOf (library.file_url);

        // The library folder is not its own child, so a record that points at it is only
        // forgotten, like one outside it.
        if (folder != juce::File() && folder.isAChildOf (sampleLibraryDirectory))
        {
            deleteSampleLibrary (folder, library);
        }
        else
        {
            // Recorded outside the library folder: forgotten, not deleted.
            database->removeSampleLibrary (library.sample_library_id);
        }
    }

    // Text that does not start with a number gives 0. Libraries are looked up by the text but the
    // product by the number, so such an id ends here with its libraries already handled.
    const auto productNumber = productId.getIntValue();

    if (productNumber < 1)
        return false;

    const auto product = database->getProductByProductId (productNumber);

    if (product.id != -1 && product.installation_directory.isNotEmpty())
    {
        const auto& subfolder = product.installation_directory;
        const auto installationFolder = sampleLibraryDirectory.getChildFile (subfolder);

        if (! QVLibraryInstaller::isSafeInstallationSubfolder (sampleLibraryDirectory, subfolder))
        {
            if (auto* log = logger())
                log->logWarning ("Not deleting the installation folder " + subfolder + ": it is not inside the library folder.");
        }
        else if (installationFolder.isDirectory())
        {
            // The folder may be shared. It stays when another product's library, or a preset of
            // such a library, lies in it; presets are checked one by one because a library
            // recorded elsewhere can still have files here.
            auto holdsOtherLibraries = false;

            for (const auto& other : database->getAllSampleLibraries())
            {
                if (other.product_id == productId)
                    continue;

                if (isInsideOrSame (installerLocalFileOf (other.file_url), installationFolder))
                    holdsOtherLibraries = true;

                for (const auto& preset : database->getPresetsBySampleLibraryId (other.sample_library_id))
                    if (isInsideOrSame (installerLocalFileOf (preset.file_url), installationFolder))
                        holdsOtherLibraries = true;

                if (holdsOtherLibraries)
                    break;
            }

            // Deleted for good, not moved to the trash as single libraries are.
            if (! holdsOtherLibraries)
                installationFolder.deleteRecursively();
        }
    }

    return database->removeProduct (productNumber);
}

// Tries "Piano", "Piano (2)", "Piano (3)" and so on; with the suffix ".txt" the second is "Piano
// (2).txt". Nothing is created to hold the name, so it is free only as of this test.
juce::File QVLibraryInstaller::firstFreeChild (const juce::File& parent, const juce::String& name, const juce::String& suffix)
{
    auto child = parent.getChildFile (name + suffix);

    for (int n = 2; child.exists(); ++n)
        child = parent.getChildFile (name + " (" + juce::String (n) + ")" + suffix);

    return child;
}

// Accepts a subfolder only when it leads below the library folder. Backslashes count as
// separators, so "..\Piano" is refused like "../Piano". "Strings/Cello" passes, and "." fails the
// last test because a folder is not its own child.
bool QVLibraryInstaller::isSafeInstallationSubfolder (const juce::File& libraryFolder, const juce::String& subfolder)
{
    const auto path = subfolder.replaceCharacter ('\\', '/');

    if (path.trim().isEmpty() || path.startsWithChar ('/') || path.startsWithChar ('~') || juce::File::isAbsolutePath (path))
        return false;

    // Compared part by part, so a name such as "a..b" is allowed.
    if (juce::StringArray::fromTokens (path, "/", {}).contains (".."))
        return false;

    return libraryFolder != juce::File() && libraryFolder.getChildFile (path).isAChildOf (libraryFolder);
}

//==============================================================================
juce::File QVLibraryInstaller::storeSampleLibraryDirectory (juce::PropertiesFile* settings, const juce::String& path,
                                                            const juce::String& urlText)
{
    // The settings, if there are any, keep the path as given; only the returned File has the home
    // folder filled in, so that with the home /home/me the path "%USERPROFILE%/Libraries" gives
    // /home/me/Libraries. A relative path is taken from the working directory.
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();
    const auto url = urlText.isNotEmpty() ? juce::URL (urlText) : juce::URL (workingDirectory.getChildFile (path));

    if (settings != nullptr)
    {
        settings->setValue ("sampleLibraryDirectory", path);
        settings->setValue ("sampleLibraryUrl", url.toString (false));
        settings->save();
    }

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    // getChildFile returns an absolute path as it is, so relative and absolute paths can share
    // this call.
    return workingDirectory.getChildFile (path.replace ("%USERPROFILE%", home));
}
