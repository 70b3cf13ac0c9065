#pragma once

#include "library/database/QVSampleLibraryRecord.h"
#include "loading/QVFileManager.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

class QVDatabase;
class QVFileManagerDelegate;

// Installs sample libraries into the library folder and removes them again: library
// archives (".qvlibrary", ".zip") are unpacked into temporary folders, bundle and library
// folders are copied into the library folder under a free name, the library is recorded
// in the database and then opened (one preset directly, several through the choose-preset
// dialog). The file manager makes one for each request. Message thread.
//
// Archives are unpacked only through the checked extraction, which refuses entries that
// would leave the target folder; entries that are symbolic links are skipped. Copies never
// follow a symbolic link, and a copy that fails part-way counts as failed.
class QVLibraryInstaller
{
public:
    using Scenario = QVFileManager::LoadState::LoadRequestScenario;

    // Opens one preset of a library: (preset, canonical URL, the library's presets,
    // reuse current state, scenario) -> loaded.
    using PresetLoader = std::function<bool (const juce::URL& preset, const juce::URL& canonical,
                                             const juce::Array<juce::URL>& relatedPresets,
                                             bool reuseCurrentState, Scenario scenario)>;

    using FileCopier = std::function<bool (const juce::File& source, const juce::File& target)>;

    // sampleLibraryDirectory: where libraries are installed. database and delegate may be
    // null (nothing recorded; nobody asked). relatedPresets is the file manager's list of
    // the current library's presets, filled by every library that is opened.
    QVLibraryInstaller (const juce::File& sampleLibraryDirectory,
                        QVDatabase* database,
                        QVFileManagerDelegate* delegate,
                        juce::Array<juce::URL>& relatedPresets,
                        PresetLoader presetLoader);

    //==============================================================================
    // Installs (or, without install, opens in place) a library archive: unpacks it into a
    // temporary folder, copies that into the library folder as "<name>", "<name> (2)", ...
    // (next to the archive when the archive lies in the library folder; the archive is then
    // replaced by the folder, its database rows following it), records the library and
    // opens it. When the copy fails the library opens from the temporary folder, and the
    // temporary folder and the archive are both kept.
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
    // the archive is not a regular file, cannot be opened or unpacked, does not fit on the
    // disk or holds nothing; the message for the user then goes to failure (when given).
    static juce::File unzipLibraryToTempDir (const juce::URL& archive, const FileCopier& copier = {},
                                             juce::String* failure = nullptr);

    // Unpacks every entry of the zip file into the folder, skipping symbolic links (with a
    // warning). Nothing is written when the sizes the entries declare add up to more than
    // the disk can take while keeping 1 GB free; no entry is written larger than it
    // declares; entries that would land outside the folder, or be written through a link,
    // are refused. False, with the reason, on the first entry that fails or is refused.
    static juce::Result extractArchive (juce::ZipFile& zip, const juce::File& folder);

    // Fails, saying what needs how much, unless bytes fit on the disk of the folder with
    // 1 GB to spare.
    static juce::Result checkRoomFor (juce::int64 bytes, const juce::File& folder, const juce::String& what);

    // The bytes of the files in the folder and below it (links not followed).
    static juce::int64 sizeOfFolder (const juce::File& folder);

    // Copies the files and sub-folders of source into destination (created when missing;
    // files of the same name replaced), never following or copying a symbolic link. False
    // when the source is not a folder, the destination cannot be created or any file
    // could not be copied; nothing is deleted.
    static bool copyDirectoryContents (const juce::File& source, const juce::File& destination, const FileCopier& copier = {});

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
