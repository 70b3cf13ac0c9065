#pragma once

#include "library/database/QVSampleLibraryRecord.h"
#include "loading/QVFileManager.h"
#include "loading/QVFileWriting.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

class QVDatabase;
class QVFileManagerDelegate;

// What preparing a library archive made of it (QVLibraryInstaller::prepareArchive).
struct QVPreparedArchive
{
    juce::URL archive;
    juce::String libraryName;    // the archive's name up to its first "."
    juce::File installed;        // its copy in the library folder, when installed
    juce::File unpacked;         // where it was unpacked, when it opens from there
    juce::String failure;        // why nothing can be opened; empty when something can
    bool cancelled = false;      // stopped by the progress callback; nothing was kept
};

// Installs sample libraries into the library folder and removes them again: library
// archives (".qvlibrary", ".zip") are unpacked into temporary folders, bundle and library
// folders are copied into the library folder under a free name, the library is recorded
// in the database and then opened (one preset directly, several through the choose-preset
// dialog). The file manager makes one for each request.
//
// Archives are read from their file and checked whole before anything is unpacked (see
// QVZipArchive); entries that are symbolic links are skipped. Copies never follow a
// symbolic link, and a copy that fails part-way counts as failed and is removed.
//
// Opening an archive has two halves: prepareArchive() reads and writes the files and may
// run on any thread; openPreparedArchive() records and opens the result on the message
// thread. Everything else is for the message thread.
class QVLibraryInstaller
{
public:
    using Scenario = QVFileManager::LoadState::LoadRequestScenario;

    // Opens one preset of a library: (preset, canonical URL, the library's presets,
    // reuse current state, scenario) -> loaded.
    using PresetLoader = std::function<bool (const juce::URL& preset, const juce::URL& canonical,
                                             const juce::Array<juce::URL>& relatedPresets,
                                             bool reuseCurrentState, Scenario scenario)>;

    // Copies one file: 0 when copied, else the error number of the failure (ENOSPC when
    // the disk is full).
    using FileCopier = std::function<int (const juce::File& source, const juce::File& target)>;

    // Told the share of the work done (0 to 1); false asks the work to stop.
    using Progress = std::function<bool (double fraction)>;

    // Opens an archive found inside a library (install, reuse current state, scenario).
    using ArchiveOpener = std::function<QVLoadResult (const juce::URL& archive, bool install, bool reuseCurrentState,
                                                      Scenario scenario)>;

    // sampleLibraryDirectory: where libraries are installed. database and delegate may be
    // null (nothing recorded; nobody asked). relatedPresets is the file manager's list of
    // the current library's presets, filled by every library that is opened.
    QVLibraryInstaller (const juce::File& sampleLibraryDirectory,
                        QVDatabase* database,
                        QVFileManagerDelegate* delegate,
                        juce::Array<juce::URL>& relatedPresets,
                        PresetLoader presetLoader);

    //==============================================================================
    // Unpacks the archive into a temporary folder and, when install is set, copies that
    // into the library folder as "<name>", "<name> (2)", ... (next to the archive when the
    // archive lies in the library folder) and removes the temporary folder. Nothing is
    // kept when anything fails: a full disk, or any other failed copy, leaves neither a
    // temporary folder nor a half copy, and the failure says why ("... the disk holding
    // ... is full"). Any thread.
    static QVPreparedArchive prepareArchive (const juce::URL& archive, bool install, const juce::File& sampleLibraryDirectory,
                                           const FileCopier& copier = {}, const Progress& progress = {});

    // Records and opens what prepareArchive made: an installed copy is recorded as a
    // library (an archive that lay in the library folder is then deleted, its database
    // rows following the copy); an unpacked one is recorded as a temporary folder and
    // opened from there. A failure is reported and nothing opens. Message thread.
    QVLoadResult openPreparedArchive (const QVPreparedArchive& prepared, bool reuseCurrentState, Scenario scenario);

    // Both halves at once, on the calling thread.
    QVLoadResult installLibraryArchive (const juce::URL& archive, bool install, bool reuseCurrentState, Scenario scenario);

    // Opens a bundle or library folder, first copying it into the library folder as
    // "<name>", "<name> (0)", "<name> (1)", ... (before the extension) when install is
    // set. Fills the related presets and the search index; several presets go to the
    // choose-preset dialog, one is opened, a folder holding just one library archive
    // installs that archive.
    QVLoadResult loadOrInstallBundle (const juce::URL& bundle, const juce::URL& canonical, bool install,
                                      bool reuseCurrentState, Scenario scenario);

    // Moves a library to the trash and deletes its row. The target is the row's folder
    // (for a recorded row) or the given folder. The cover art is deleted as well, but only
    // when it lies inside the library or inside the program's image caches. The library
    // folder itself (or a folder holding it) is never a target.
    bool deleteSampleLibrary (const juce::File& folder, const QVSampleLibraryRecord& library);

    // Deletes every library of a store product (rows, presets' rows and folders), the
    // product's installation folder when nothing of another product lies in it, and the
    // product's row. Nothing outside the library folder is deleted on a product's behalf:
    // a library recorded elsewhere only loses its rows. False for a product id below 1.
    bool deleteProductLibraries (const juce::String& productId);

    //==============================================================================
    // Unpacks the archive into a new temporary folder and returns it; an archive whose
    // entries all sit in one top folder (besides "__MACOSX" and ".DS_Store") is returned
    // as that folder's contents. An empty juce::File (and no temporary folder left) when
    // the archive is not a regular file, cannot be opened, is refused or damaged, does not
    // fit on the disk or holds nothing; the message for the user then goes to failure
    // (when given).
    static juce::File unzipLibraryToTempDir (const juce::URL& archive, const FileCopier& copier = {},
                                             juce::String* failure = nullptr, const Progress& progress = {});

    // Unpacks every entry of the zip archive into the folder, skipping symbolic links
    // (with a warning), after checking the whole archive (QVZipArchive). Nothing is written
    // when the sizes the entries declare add up to more than the disk can take while
    // keeping some space free; no entry is written larger than it declares. False, with
    // the reason, on the first entry that fails or is refused.
    static juce::Result extractArchive (const juce::File& archive, const juce::File& folder, const Progress& progress = {});

    // Fails, saying the disk is full and what needs how much, unless bytes fit on the disk
    // of the folder with some space to spare (1 GB, or a tenth of a smaller disk).
    static juce::Result checkRoomFor (juce::int64 bytes, const juce::File& folder, const juce::String& what);

    // Copies an unpacked library to its place in the library folder once the disk there
    // has room for it (as checkRoomFor). On failure a destination this call made is
    // removed again (one that was there before stays), and the result says "Unable to install the library <name>: " and why ("the disk
    // holding ... is full: installing the library needs ..., but only ... are free"); the
    // result "cancelled" when copied returned false. Every route that installs a library
    // (opening an archive, a store download) goes through here, so a full disk is found
    // and told the same way. Any thread.
    static juce::Result copyLibraryIntoPlace (const juce::File& unpacked, const juce::File& destination,
                                              const juce::String& libraryName, const FileCopier& copier = {},
                                              const std::function<bool (juce::int64)>& copied = {});

    // The bytes of the files in the folder and below it (links not followed).
    static juce::int64 sizeOfFolder (const juce::File& folder);

    // Copies the files and sub-folders of source into destination (created when missing;
    // files of the same name replaced), never following or copying a symbolic link, a pipe
    // or a device. Stops at the first file that cannot be copied and says which and why;
    // nothing is deleted. copied is told the bytes of each file copied; false from it stops
    // the copy.
    static QVFileWriting::Outcome copyDirectoryContents (const juce::File& source, const juce::File& destination,
                                                         const FileCopier& copier = {},
                                                         const std::function<bool (juce::int64 bytes)>& copied = {});

    // Fills relatedPresets with the library's presets, in menu order when its information
    // file has a menu, otherwise its loadable files by path (a bundle standing for its
    // first preset), and adds each to the database's search index (database may be null).
    static void registerLibraryPresets (const juce::File& folder, juce::Array<juce::URL>& relatedPresets, QVDatabase* database);

    // Stores the library-folder setting ("sampleLibraryDirectory" = path as given,
    // "sampleLibraryUrl" = urlText, or the folder's URL when that is empty) and saves the
    // settings (settings may be null). Returns the library folder: the path below the
    // working directory (an absolute path as it is) with "%USERPROFILE%" standing for the
    // home folder.
    static juce::File storeSampleLibraryDirectory (juce::PropertiesFile* settings, const juce::String& path,
                                                   const juce::String& urlText);

    // The first of "<name><suffix>", "<name> (2)<suffix>", "<name> (3)<suffix>", ... that
    // does not exist (as a file or a folder) in the parent folder.
    static juce::File firstFreeChild (const juce::File& parent, const juce::String& name, const juce::String& suffix);

    // Whether a store-supplied installation folder may be used: a relative path without
    // ".." that lies inside the library folder (not the folder itself).
    static bool isSafeInstallationSubfolder (const juce::File& libraryFolder, const juce::String& subfolder);

    // The file copier, replaceable so that tests can make copies fail.
    FileCopier copyFile;

    // Opens an archive found inside a library in place of installLibraryArchive (the file
    // manager does it off the message thread).
    ArchiveOpener openArchive;

    // Told why a library could not be opened (it is also logged), for the user.
    std::function<void (const juce::String& message)> reportFailure;

private:
    void report (const juce::String& message) const;

    juce::File sampleLibraryDirectory;
    QVDatabase* database = nullptr;
    QVFileManagerDelegate* delegate = nullptr;
    juce::Array<juce::URL>& relatedPresets;
    PresetLoader presetLoader;

    // Archives found inside archives are installed in turn; this bounds the nesting.
    int archiveNesting = 0;
};
