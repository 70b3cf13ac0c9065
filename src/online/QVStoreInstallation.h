#pragma once

#include "model/QVVersion.h"

#include <juce_core/juce_core.h>

#include <functional>

class QVDatabase;
class QVFileManager;
class QVInstrument;

// Installing a finished store download: unpacking its archive, installing what it holds
// (the library installer's way, or with the archive's folder layout kept as it is) and
// tidying up the older versions of a product after an update. All of that reads and writes
// as much as the archive holds, so it runs on a worker thread behind the loading dialog;
// only following the replaced libraries with the preset in use belongs on the message
// thread.
class QVStoreInstallation
{
public:
    // Progress of the work, 0 to 1 (a negative share only asks whether to go on); false
    // from it stops the work, which then fails as cancelled.
    using Progress = std::function<bool (double fraction)>;

    // Unpacks the archive into a free "tmpDir" folder beside it, deletes the archive and
    // copies what was unpacked into the library folder: into installationDirectory (when
    // it is a folder inside the library folder; an unpacked top folder of that name, alone
    // under at most one wrapping folder, gives its contents), else into a new folder named
    // after the title. The destination joins the search index; no library row is written.
    // Throws QVOnlineManager::DownloadHandlingError when the archive does not unpack, the
    // destination cannot be made or a copy fails.
    // Returns the destination folder.
    static juce::File installPreservingHierarchy (const juce::File& archive, const juce::File& libraryFolder,
                                                  const juce::String& title, const juce::String& installationDirectory,
                                                  const juce::String& productId, QVDatabase& database,
                                                  const Progress& progress = {});

    // An older library folder that the tidy-up after an update deleted (or tried to), and
    // the folder of this download's library that stands in for it now, after renaming
    // (empty when none does).
    struct ReplacedLibrary
    {
        juce::File oldFolder, newFolder;

        // The files of the old folder the product did not install (the user's own), from
        // where they were to where they are now: the same place in newFolder (numbered when
        // that name was taken), or the old place when they could not be moved.
        juce::Array<std::pair<juce::File, juce::File>> keptFiles;
    };

    // After an update: deletes the product's libraries older than the new version (only
    // those inside the library folder; a row elsewhere, or whose folder is gone, just loses
    // its row) and gives the new ones back the names the old ones had, "Pads (2).qvbundle"
    // becoming "Pads.qvbundle" once that name is free. Only the files the product
    // installed go (see QVInstalledFiles; without a list, those the new version brings
    // again unchanged): the user's own files move into the new library, or stay in the
    // old folder when they cannot move. Nothing at, inside or around a folder in
    // installedNow (what this download installed) is ever deleted, whatever version its
    // row says. Returns the folders it deleted or tried to delete.
    static juce::Array<ReplacedLibrary> tidyUpAfterUpdate (const juce::String& productId, const QVVersion& newVersion,
                                                           const juce::File& libraryFolder, QVDatabase& database,
                                                           const juce::Array<juce::File>& installedNow);

    // After the tidy-up: the preset in use, when its file or a sample it plays lay in a
    // deleted folder, is loaded again from the new copy (the same place inside the folder
    // that replaced it, else the same path when a file is there again), or unloaded when
    // there is none, so that nothing plays from deleted files. Message thread.
    static void followReplacedLibraries (const juce::Array<ReplacedLibrary>& replaced, QVFileManager& files,
                                         QVInstrument& instrument);

    // A finished download to install, as the message thread knew it when its transfer ended.
    struct Plan
    {
        juce::File archive, libraryFolder;
        juce::String productId, title, installationDirectory;
        QVVersion version;                  // the catalogue's, recorded for what is installed
        bool preserveHierarchy = false;
        bool isUpdate = false;
    };

    // What installing it did: how many libraries it installed and where, why it failed
    // (already logged; libraries installed before the failure stay), and after an update
    // the older versions it replaced.
    struct Outcome
    {
        int installed = 0;
        juce::String failure;
        juce::Array<juce::File> installedFolders;
        juce::Array<ReplacedLibrary> replaced;
    };

    // The whole installation of a downloaded archive and, after an update that installed
    // something, the tidy-up of the older versions. Any thread: it uses the database and
    // the files only.
    static Outcome installDownload (const Plan& plan, QVDatabase& database, const Progress& progress);

    // For the user: where their own files of the replaced folders are now; empty when
    // there were none.
    static juce::String describeKeptFiles (const juce::Array<ReplacedLibrary>& replaced);

    // The name without its last bracketed number (and a blank before it) when one stands
    // between other characters: "Pads (2).qvbundle" gives "Pads.qvbundle"; "Pads(2)"
    // has nothing after the number and is returned as it is.
    static juce::String withoutDuplicateNumber (const juce::String& name);

    // Whether a body is something the archive reader can open: a zip archive, even an
    // empty one. An HTML error page is not.
    static bool looksLikeZipArchive (const juce::File& file);
};
