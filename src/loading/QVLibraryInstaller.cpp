#include "loading/QVLibraryInstaller.h"

#include "library/database/QVDatabase.h"
#include "loading/QVFileManagerDelegate.h"
#include "loading/QVPresetMenuNode.h"
#include "model/QVHelpers.h"
#include "model/QVLogger.h"
#include "model/QVRegularFile.h"
#include "ui/foundation/QVDesktop.h"

#include <algorithm>
#include <cstring>

namespace
{
    // How many archives inside archives are followed before giving up (an archive may
    // contain itself).
    constexpr int maxArchiveNesting = 8;

    QVLogger* logger()  { return QVLogger::getInstance(); }

    bool copyOneFile (const QVLibraryInstaller::FileCopier& copier, const juce::File& source, const juce::File& target)
    {
        return copier ? copier (source, target) : source.copyFileTo (target);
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

    bool isArchiveArtefact (const juce::File& entry)
    {
        return (entry.isDirectory() && entry.getFileName() == "__MACOSX")
               || (! entry.isDirectory() && entry.getFileName() == ".DS_Store");
    }

    juce::File installerLocalFileOf (const juce::URL& url)
    {
        return url.isLocalFile() ? url.getLocalFile() : juce::File();
    }

    // The archive's file name, unescaped, up to its first ".", usable as a folder name.
    juce::String libraryNameFromUrl (const juce::URL& archive)
    {
        const auto fileName = archive.isLocalFile() ? archive.getLocalFile().getFileName()
                                                    : juce::URL::removeEscapeChars (archive.getFileName());
        auto name = juce::File::createLegalFileName (fileName.upToFirstOccurrenceOf (".", false, false).trim());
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

    // What unpacking must leave free on the disk.
    constexpr juce::int64 keptFreeBytes = gigabyte;

    // An archive read from a web address is held in memory while it is unpacked.
    constexpr juce::int64 maxRemoteArchiveBytes = 2 * gigabyte;

    // The size an entry declares: the field is an unsigned 32-bit number, which the zip
    // reader hands over as a signed one.
    juce::int64 declaredSize (const juce::ZipFile::ZipEntry& entry)
    {
        return (juce::int64) (std::uint32_t) entry.uncompressedSize;
    }

    // Longer than a path (4096 bytes) or with a part longer than a file name (255 bytes)
    // may be on Linux.
    bool isTooLongForAFileName (const juce::String& name)
    {
        const auto* bytes = name.toRawUTF8();
        const auto length = std::strlen (bytes);

        if (length >= 4096)
            return true;

        size_t part = 0;

        for (size_t i = 0; i < length; ++i)
        {
            part = (bytes[i] == '/' || bytes[i] == '\\') ? 0 : part + 1;

            if (part > 255)
                return true;
        }

        return false;
    }

    bool leadsThroughLink (const juce::File& folder, juce::File file)
    {
        for (; file != folder && file.isAChildOf (folder); file = file.getParentDirectory())
            if (file.isSymbolicLink())
                return true;

        return false;
    }

    // One file entry, written no larger than it declares: the sizes were checked against
    // the free disk space, and an entry whose data runs on past its size (a crafted
    // archive) must not fill the disk after all.
    juce::Result writeEntry (juce::ZipFile& zip, int index, const juce::File& target, juce::int64 size)
    {
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr)
            return juce::Result::fail ("Failed to open the zip file for reading");

        if (target.exists() && ! target.deleteFile())
            return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());

        if (target.getParentDirectory().createDirectory().failed())
            return juce::Result::fail ("Failed to create target folder: " + target.getParentDirectory().getFullPathName());

        juce::FileOutputStream out (target);

        if (out.failedToOpen())
            return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());

        constexpr int bufferSize = 65536;
        juce::HeapBlock<char> buffer (bufferSize);

        for (auto remaining = size;;)
        {
            const auto count = in->read (buffer.get(), (int) juce::jmin ((juce::int64) bufferSize, remaining + 1));

            if (count <= 0)
                break;

            if (count > remaining)
                return juce::Result::fail ("The entry " + zip.getEntry (index)->filename + " holds more than the "
                                           + juce::String (size) + " bytes it declares: the archive is damaged");

            if (! out.write (buffer.get(), (size_t) count))
                return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());

            remaining -= count;
        }

        out.flush();

        if (out.getStatus().failed())
            return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());

        return juce::Result::ok();
    }
}

juce::int64 QVLibraryInstaller::sizeOfFolder (const juce::File& folder)
{
    juce::int64 total = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
        total += entry.getFileSize();

    return total;
}

juce::Result QVLibraryInstaller::checkRoomFor (juce::int64 bytes, const juce::File& folder, const juce::String& what)
{
    const auto free = folder.getBytesFreeOnVolume();

    if (bytes <= free - keptFreeBytes)
        return juce::Result::ok();

    return juce::Result::fail (what + " needs " + QVRegularFile::describeSize (bytes) + " of disk space, but only "
                               + QVRegularFile::describeSize (juce::jmax ((juce::int64) 0, free)) + " are free on the disk of "
                               + folder.getFullPathName() + ", of which 1 GB must stay free");
}

juce::Result QVLibraryInstaller::extractArchive (juce::ZipFile& zip, const juce::File& folder)
{
    // Everything is measured before anything is written.
    juce::int64 expanded = 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (const auto* entry = zip.getEntry (i); entry != nullptr && ! entry->isSymbolicLink)
            expanded += declaredSize (*entry);

    if (const auto room = checkRoomFor (expanded, folder, "Unpacking the archive"); room.failed())
        return room;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);

        if (entry == nullptr)
            continue;

        // A name that is not valid text is a damaged archive, and would make a file that the
        // library's searches cannot safely read the name of.
        if (! isValidUtf8 (entry->filename))
            return juce::Result::fail ("The name of entry " + juce::String (i + 1) + " is not valid UTF-8 text: the archive is damaged");

        // No file system takes a longer name, and walking the folders of one costs time in
        // proportion to its length times its depth.
        if (isTooLongForAFileName (entry->filename))
            return juce::Result::fail ("The name of entry " + juce::String (i + 1) + " is too long for a file name: the archive is damaged");

        if (entry->isSymbolicLink)
        {
            if (auto* log = logger())
                log->logWarning ("Skipping the symbolic link " + entry->filename + " in a library archive.");

            continue;
        }

        const auto path = entry->filename.replaceCharacter ('\\', '/');

        if (path.isEmpty())
            continue;

        // Entries that would land outside the folder are refused, and nothing is written
        // through a link.
        const auto target = folder.getChildFile (path);

        if (! target.isAChildOf (folder))
            return juce::Result::fail ("Entry " + path + " is outside the target directory");

        if (path.endsWithChar ('/'))
        {
            if (const auto made = target.createDirectory(); made.failed())
                return made;

            continue;
        }

        if (leadsThroughLink (folder, target.getParentDirectory()))
            return juce::Result::fail ("Parent directory leads through symlink for target file: " + target.getFullPathName());

        if (const auto written = writeEntry (zip, i, target, declaredSize (*entry)); written.failed())
            return written;
    }

    return juce::Result::ok();
}

bool QVLibraryInstaller::copyDirectoryContents (const juce::File& source, const juce::File& destination, const FileCopier& copier)
{
    if (! source.isDirectory() || source.isSymbolicLink())
        return false;

    if (destination.createDirectory().failed())
        return false;

    auto allCopied = true;

    for (const auto& file : sortedChildren (source, juce::File::findFiles))
    {
        if (file.isSymbolicLink())
            continue;

        const auto target = destination.getChildFile (file.getFileName());

        if (target.isSymbolicLink())
            target.deleteFile();

        if (! copyOneFile (copier, file, target))
            allCopied = false;
    }

    for (const auto& folder : sortedChildren (source, juce::File::findDirectories))
    {
        if (folder.isSymbolicLink())
            continue;

        if (! copyDirectoryContents (folder, destination.getChildFile (folder.getFileName()), copier))
            allCopied = false;
    }

    return allCopied;
}

juce::File QVLibraryInstaller::unzipLibraryToTempDir (const juce::URL& archive, const FileCopier& copier, juce::String* failure)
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
        if (const auto why = QVRegularFile::whyNotReadable (archiveFile, -1); why.isNotEmpty())
        {
            if (auto* log = logger())
                log->logError ("Unable to open file: " + archive.toString (false));

            return fail ("Unable to open the library archive " + archiveName + " (the file " + why + ")");
        }
    }

    const auto temp = getUniqueTempFolder();

    if (temp == juce::File())
    {
        if (auto* log = logger())
            log->logError ("Unable to create a temporary directory for " + archive.toString (false));

        return fail ("Unable to create a temporary folder to unpack " + archiveName + " into");
    }

    std::unique_ptr<juce::ZipFile> zip;

    if (archive.isLocalFile())
    {
        zip = std::make_unique<juce::ZipFile> (archiveFile);
    }
    else if (auto stream = archive.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)))
    {
        // The zip reader needs to seek, which a web stream cannot.
        juce::MemoryBlock data;

        if (stream->readIntoMemoryBlock (data, (ssize_t) maxRemoteArchiveBytes + 1) <= (size_t) maxRemoteArchiveBytes)
            zip = std::make_unique<juce::ZipFile> (new juce::MemoryInputStream (std::move (data)), true);
    }

    if (zip == nullptr)
    {
        temp.deleteRecursively();

        if (auto* log = logger())
            log->logError ("Unable to open file: " + archive.toString (false));

        return fail ("Unable to open the library archive " + archiveName);
    }

    if (const auto result = extractArchive (*zip, temp); result.failed())
    {
        temp.deleteRecursively();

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

        if (! child.isDirectory() || topFolder != juce::File())
            return temp;

        topFolder = child;
    }

    if (topFolder == juce::File())
        return temp;

    // Everything sits in one top folder: its contents are the library. They are copied
    // before the first unpacking goes, so for a while the disk holds them twice.
    if (const auto room = checkRoomFor (sizeOfFolder (topFolder), temp, "Unpacking the archive"); room.failed())
    {
        temp.deleteRecursively();
        return fail ("Unable to unpack the library archive " + archiveName + ": " + room.getErrorMessage());
    }

    const auto unwrapped = getUniqueTempFolder();

    if (unwrapped != juce::File() && copyDirectoryContents (topFolder, unwrapped, copier))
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
QVLoadResult QVLibraryInstaller::installLibraryArchive (const juce::URL& archive, bool install, bool reuseCurrentState, Scenario scenario)
{
    QVLoadResult result;
    result.requestedUrl = archive;

    if (archiveNesting >= maxArchiveNesting)
    {
        const auto message = "Library archives are nested too deeply: " + archive.toString (false);

        if (auto* log = logger())
            log->logError (message);

        report (message);
        return result;
    }

    const juce::ScopedValueSetter<int> nesting (archiveNesting, archiveNesting + 1);

    const auto libraryName = libraryNameFromUrl (archive);
    auto canonical = archive;
    juce::String failure;
    const auto temp = unzipLibraryToTempDir (archive, copyFile, &failure);
    juce::File folderToLoad;

    if (temp == juce::File())
    {
        report (failure);
        return result;
    }

    if (install)
    {
        const auto archiveFile = installerLocalFileOf (archive);
        const auto archiveInLibrary = archiveFile != juce::File() && archiveFile.isAChildOf (sampleLibraryDirectory);
        const auto parent = archiveInLibrary ? archiveFile.getParentDirectory() : sampleLibraryDirectory;
        const auto destination = firstFreeChild (parent, libraryName, {});

        // A library that does not fit beside the unpacked copy is opened from where it was
        // unpacked instead.
        const auto room = checkRoomFor (sizeOfFolder (temp), parent, "Installing the library");

        if (room.failed())
        {
            if (auto* log = logger())
                log->logWarning (room.getErrorMessage());
        }
        else if (copyDirectoryContents (temp, destination, copyFile))
        {
            temp.deleteRecursively();
            result.resultUrl = juce::URL (destination);
            canonical = result.resultUrl;

            if (archiveInLibrary && archiveFile.existsAsFile())
            {
                if (database != nullptr)
                    database->updateSampleLibraryFolderPaths (archiveFile, destination);

                archiveFile.deleteFile();
            }

            if (database != nullptr)
            {
                auto name = libraryName;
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
            // A half-made copy is no library: remove it, keep the unpacked folder and the
            // archive, and open the library from where it was unpacked.
            destination.deleteRecursively();

            if (auto* log = logger())
                log->logError ("Unable to copy directory " + temp.getFullPathName() + " to directory "
                               + destination.getFullPathName());
        }
    }

    if (folderToLoad == juce::File())
    {
        folderToLoad = temp;
        result.useRequestedUrl = true;

        if (temp.exists() && database != nullptr)
            database->addTempDirectory (temp.getFullPathName());
    }

    if (folderToLoad != juce::File())
        result.loaded = loadOrInstallBundle (juce::URL (folderToLoad), canonical, false, reuseCurrentState, scenario).loaded;

    return result;
}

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

        if (! copyDirectoryContents (source, destination, copyFile))
        {
            destination.deleteRecursively();
            const auto message = "Unable to copy directory " + bundle.toString (false) + " to directory "
                               + destination.getFullPathName();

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

    if (folder == juce::File())
        return result;

    registerLibraryPresets (folder, relatedPresets, database);

    if (relatedPresets.size() >= 2)
    {
        // The user chooses, and the load follows the choice.
        if (delegate != nullptr && delegate->hasUserInterface())
        {
            delegate->choosePreset (relatedPresets, canonical);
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
        const auto entry = relatedPresets.getFirst();

        if (getFileExtensionFromUrl (entry).equalsIgnoreCase (".qvlibrary"))
            return installLibraryArchive (entry, true, reuseCurrentState, scenario);

        result.loaded = presetLoader != nullptr && presetLoader (entry, canonical, relatedPresets, reuseCurrentState, scenario);
        return result;
    }

    // No preset, but a library archive: a folder that wraps one archive installs it.
    auto archives = findLoadableFiles (folder, 4);
    archives.removeIf ([] (const juce::File& file) { return ! file.existsAsFile() || ! file.hasFileExtension (".qvlibrary"); });

    if (archives.size() == 1)
        return installLibraryArchive (juce::URL (archives.getFirst()), true, reuseCurrentState, scenario);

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
    const auto recordedFolder = installerLocalFileOf (library.file_url);
    const auto target = (library.sample_library_id > 0 && library.file_url.toString (false).isNotEmpty()) ? recordedFolder : folder;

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

    if (database == nullptr)
        return true;

    return database->removeSampleLibrary (library.sample_library_id);
}

bool QVLibraryInstaller::deleteProductLibraries (const juce::String& productId)
{
    if (database == nullptr)
        return false;

    for (const auto& library : database->getSampleLibrariesByProductId (productId))
    {
        for (const auto& preset : database->getPresetsBySampleLibraryId (library.sample_library_id))
            database->removePreset (preset.preset_id);

        const auto folder = installerLocalFileOf (library.file_url);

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

            if (! holdsOtherLibraries)
                installationFolder.deleteRecursively();
        }
    }

    return database->removeProduct (productNumber);
}

juce::File QVLibraryInstaller::firstFreeChild (const juce::File& parent, const juce::String& name, const juce::String& suffix)
{
    auto child = parent.getChildFile (name + suffix);

    for (int n = 2; child.exists(); ++n)
        child = parent.getChildFile (name + " (" + juce::String (n) + ")" + suffix);

    return child;
}

bool QVLibraryInstaller::isSafeInstallationSubfolder (const juce::File& libraryFolder, const juce::String& subfolder)
{
    const auto path = subfolder.replaceCharacter ('\\', '/');

    if (path.trim().isEmpty() || path.startsWithChar ('/') || path.startsWithChar ('~') || juce::File::isAbsolutePath (path))
        return false;

    if (juce::StringArray::fromTokens (path, "/", {}).contains (".."))
        return false;

    return libraryFolder != juce::File() && libraryFolder.getChildFile (path).isAChildOf (libraryFolder);
}

//==============================================================================
juce::File QVLibraryInstaller::storeSampleLibraryDirectory (juce::PropertiesFile* settings, const juce::String& path,
                                                            const juce::String& urlText)
{
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();
    const auto url = urlText.isNotEmpty() ? juce::URL (urlText) : juce::URL (workingDirectory.getChildFile (path));

    if (settings != nullptr)
    {
        settings->setValue ("sampleLibraryDirectory", path);
        settings->setValue ("sampleLibraryUrl", url.toString (false));
        settings->save();
    }

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    return workingDirectory.getChildFile (path.replace ("%USERPROFILE%", home));
}
