#pragma once

#include "library/database/QVPresetRecord.h"
#include "library/database/QVProductRecord.h"
#include "library/database/QVSampleLibraryRecord.h"
#include "library/database/QVSchemaVersionRecord.h"
#include "library/database/QVSearchIndexRecord.h"
#include "library/database/QVSettingRecord.h"
#include "library/database/QVSqliteStorage.h"
#include "library/database/QVTempDirectoryRecord.h"
#include "shared/TaskRunner.h"
#include "model/QVVersion.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <utility>
#include <string>

// The local library database: the file "SampleLibrary.db" in the settings folder, which
// holds the installed sample libraries, their presets and favourites, the store's
// products, the temporary folders still to be deleted and the search index.
//
// Building the object opens the file (write-ahead-log mode, tables brought to the
// current schema); a file that another process keeps locked or that is damaged never
// stops the program: the object then carries on and its operations report their own
// errors. Operations that run SQL hold the main lock while they run; a database failure
// inside one is logged as a warning "SQLite error: " + the reason and the operation
// returns its empty result (the empty record, an empty array, false or -1).
//
// Lock order: the search-index lock, then the main lock, then the process-wide lock that
// only opening takes. Both of the object's locks are recursive.
class QVDatabase
{
public:
    using Storage = QVSqliteStorage;

    // How long every connection waits for a lock that another process holds.
    static constexpr int defaultBusyTimeoutMilliseconds = 5000;

    // Hears about changes of the database. Every operation has an empty default body.
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void rowAdded (int /*rowId*/) {}
        virtual void sampleLibraryRemoved (int /*sampleLibraryId*/) {}
        virtual void presetRemoved (int /*presetId*/) {}
        virtual void allSampleLibrariesRemoved() {}
        virtual void favoritesUpdated() {}

        // A rebuild posted by scanSampleLibrariesForPresets has ended (message thread).
        virtual void searchIndexRebuilt() {}
    };

    // Opens the database file. sampleLibraryFolder tells, when asked, the folder that
    // holds the instrument libraries (the file manager's sample-library folder); it is
    // what a search-index rebuild walks. The busy timeout is the wait of every connection
    // for another process's lock; tests shorten it to meet a locked file quickly.
    // Never throws for a database failure.
    explicit QVDatabase (std::function<juce::File()> sampleLibraryFolder = {},
                         int busyTimeoutMilliseconds = defaultBusyTimeoutMilliseconds);

    // Stops the task runner, waits for a search-index rebuild to finish, then closes the
    // storage; notifications still on their way to the message thread then do nothing.
    ~QVDatabase();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    // The storage

    // The storage of the seven tables over the file at that path (UTF-8); opens nothing.
    static Storage makeStorage (const std::string& path, int busyTimeoutMilliseconds = defaultBusyTimeoutMilliseconds);
    static std::unique_ptr<Storage> createStorage (const std::string& path, int busyTimeoutMilliseconds = defaultBusyTimeoutMilliseconds);

    // "SampleLibrary.db" in the settings folder.
    static juce::File getDatabaseFile();

    //==============================================================================
    // Opening

    // Opens the file and sets it up, unless that was done already. A file locked by
    // another process is tried three more times, 250 ms apart; a file that SQLite reports
    // as damaged is checked and, only when the check fails, moved aside and replaced.
    // Returns true when the file is open and set up; false when the object carries on
    // with a storage that has not been set up (its operations then report errors).
    bool openDatabase();

    // Sets up a new storage on the file: write-ahead log, busy timeout, schema brought up
    // to date with the rows kept. Returns 0 ready, 1 locked by another process, 2 damaged
    // or not a database, 3 failed otherwise; after a failure the object has no storage.
    int initialiseStorage (const juce::File& file);

    // Whether opening succeeded.
    bool isOpened() const;

    // Another process held the file while it was being opened: until the next start the
    // database is not used, and every operation gives its empty result at once, silently.
    bool isHeldElsewhere() const;
    // Whether opening made a new file: none was there (a first start) or a damaged one was
    // moved aside. Such a file's search index is empty until it is rebuilt.
    bool isNewFile() const;

    //==============================================================================
    // Temporary folders

    // The row of that path (compared byte for byte), or the empty record.
    QVTempDirectoryRecord getTempDirectoryByPath (const juce::String& path);

    // Records the folder with the current time, updating the time of an existing row of
    // that path. Returns true when the row was written.
    bool addTempDirectory (const juce::String& path);

    // Every recorded temporary folder, oldest row first.
    juce::Array<QVTempDirectoryRecord> getAllTempDirectories();

    // Deletes the row with that id. Returns true when the delete ran.
    bool removeTempDirectory (int tempDirectoryId);

    // The lock every operation holds; callers take it around a sequence of operations
    // that must not interleave with others (the start-up clean-up of temporary folders).
    juce::CriticalSection& getLock() noexcept  { return lock; }

    //==============================================================================
    // Store products

    // Every product, ordered by name with ASCII letters compared without case.
    juce::Array<QVProductRecord> getAllProducts();

    // The row with that catalogue number, or the empty record.
    QVProductRecord getProductByProductId (const int& productId);

    // Deletes the product's row; true when there was one and it was deleted.
    bool removeProduct (const int& productId);

    // Adds the product or updates its row. For an existing row, a field whose argument
    // is "not given" keeps its stored value: an empty text or URL, a version of 0.0.0, a
    // price of exactly -1, a publisher id of -1 or a release date of 0 ms. The product id,
    // both flags, the sort order and the trial product id are always written. Returns the
    // product id; -1 for a negative product id (nothing done) or a failed write.
    int addOrUpdateProduct (const int& productId,
                            const juce::String& name,
                            const juce::URL& coverArtUrl,
                            const QVVersion& latestVersion,
                            const QVVersion& downloadedVersion,
                            const juce::String& shortDescription,
                            const juce::String& longDescription,
                            const juce::String& longDescriptionMarkdown,
                            const float& price,
                            const juce::String& publisherName,
                            const int& publisherId,
                            const juce::Time& releaseDate,
                            const juce::URL& onlineUrl,
                            const bool& forPatronsOnly,
                            const juce::String& installationDirectory,
                            const bool& preserveArchiveHierarchy,
                            const int& sortOrder,
                            const juce::String& demoTracksJson,
                            const juce::String& trialOfProductId);

    //==============================================================================
    // Sample libraries
    //
    // Libraries are recorded under the URL that juce::URL builds from their folder or
    // bundle, presets under the URL of their file; a URL is compared byte for byte. The
    // lookups return the empty record (id -1) or an empty array when nothing matches.

    // Every sample library, ordered by name with ASCII letters compared without case.
    juce::Array<QVSampleLibraryRecord> getAllSampleLibraries();

    // An unknown id is logged as "SQLite error: Not found".
    QVSampleLibraryRecord getSampleLibraryById (int sampleLibraryId);

    // The first library with that URL (the lowest id); nothing is logged when none has it.
    QVSampleLibraryRecord getSampleLibraryByFileUrl (const juce::URL& fileUrl);

    juce::Array<QVSampleLibraryRecord> getSampleLibrariesByProductId (const juce::String& productId);

    // The libraries whose URL contains the text, ASCII letters compared without case;
    // "%" and "_" in the text match only themselves. An empty text finds every library.
    juce::Array<QVSampleLibraryRecord> findSampleLibrariesByFileUrlSubstring (juce::String text);

    // Adds the library, or brings the row of its URL up to date: an existing row gets the
    // bookmark when one is given and the product id when one is given, and keeps its name,
    // cover art, version and favourite flag. Returns the row's id; -1 when the library
    // could not be looked up or inserted (logged). A new row is announced with rowAdded.
    int addSampleLibrary (const juce::String& name,
                          const juce::URL& fileUrl,
                          const juce::String& productId,
                          const juce::MemoryBlock& bookmark,
                          const juce::URL& coverArtUrl,
                          const QVVersion& version);

    // Records the library in the folder (or the bundle or archive file): its details are
    // merged from the store's product row and the folder's "QVLibraryInfo.xml" (whose
    // values win), written back into that file and into the product row, then recorded
    // as above. The name and the product id come back as merged.
    int addSampleLibrary (const juce::File& folder, juce::String& name, juce::String& productId, QVVersion version);

    // Records a library that a store download has just installed in the folder, as above,
    // except that the catalogue's version (when not 0.0.0) is the one recorded, whatever
    // the archive's "QVLibraryInfo.xml" says: in the row (an existing row of that URL too),
    // in the product's downloaded version and in the information file.
    int addInstalledStoreLibrary (const juce::File& folder, juce::String& name, juce::String& productId,
                                  const QVVersion& catalogueVersion);

    // Point the row at a new URL or give it a new name; false for an unknown id or a
    // failed write (logged).
    bool updateSampleLibraryFileUrl (int sampleLibraryId, const juce::URL& newFileUrl);
    bool updateSampleLibraryName (int sampleLibraryId, const juce::String& newName);
    bool updateSampleLibraryVersion (int sampleLibraryId, const QVVersion& newVersion);

    // After a folder holding libraries was renamed or moved: every library recorded at the
    // old folder itself or below it is pointed at the same place under the new folder.
    // Libraries in sibling folders whose names merely begin with the old folder's name
    // are left alone. False only when the libraries could not be selected.
    bool updateSampleLibraryFolderPaths (const juce::File& oldFolder, const juce::File& newFolder);

    // Deletes the row (its presets keep theirs) and the list of files installed with it,
    // and tells the listeners at once, on this thread, under the main lock, whether or not
    // there was a row. Database errors pass to the caller.
    bool removeSampleLibrary (int sampleLibraryId);

    // The files a store download put into a library's folder (QVInstalledFiles' text), kept
    // so that an update deletes only those and never what the user added later. Empty when
    // none was recorded (a library installed before lists were kept, or not from the store).
    void setInstalledFiles (int sampleLibraryId, const juce::String& listing);
    juce::String getInstalledFiles (int sampleLibraryId);

    // After a folder was deleted: removes, one by one through removeSampleLibrary, every
    // library recorded at the folder itself or below it (spelled exactly; a sibling whose
    // name merely begins with the folder's name stays), printing "Found sample libraries
    // to delete from the database: " and the count. False when a database failure stopped
    // it (logged).
    bool removeSampleLibrariesInFolder (const juce::File& folder);

    // Flips the favourite mark and announces favoritesUpdated. Returns the row as stored
    // now; the empty record for an unknown id. When the write fails the row is returned
    // as it still is, and nothing is announced.
    QVSampleLibraryRecord toggleSampleLibraryFavorite (int sampleLibraryId);

    // The favourites, ordered by name with ASCII letters compared without case.
    juce::Array<QVSampleLibraryRecord> getFavoriteSampleLibraries();

    //==============================================================================
    // Presets

    // An unknown id is logged as "SQLite error: Not found".
    QVPresetRecord getPresetById (int presetId);

    // The first preset with that URL (the lowest id); nothing is logged when none has it.
    QVPresetRecord getPresetByFileUrl (const juce::URL& fileUrl);

    juce::Array<QVPresetRecord> getPresetsBySampleLibraryId (int sampleLibraryId);

    // Adds the preset, or brings the row of its URL up to date: the bookmark, the product
    // id and the library id replace the stored ones only when given (not empty, not
    // negative); name, cover art and favourite flag stay. Returns the row's id; -1 for an
    // empty URL, a failed lookup or a failed insert. A new row is announced with rowAdded.
    int addOrUpdatePreset (const juce::String& name,
                           const juce::URL& fileUrl,
                           int sampleLibraryId,
                           const juce::String& productId,
                           const juce::MemoryBlock& bookmark);

    // Records a preset or product file together with its library: unless both a library
    // id and a product id are given, the library comes from the file's folder (recorded
    // when that folder is a library, read from its information file otherwise; the id
    // found is stored in sampleLibraryId). A product id of 1 or more gets a products row
    // when it has none. Returns the preset's row id (-1 on failure).
    int addPresetAndLibrary (const juce::File& file,
                             const juce::String& name,
                             juce::String libraryName,
                             int& sampleLibraryId,
                             juce::String productId);

    // Deletes the row and tells the listeners at once, as removeSampleLibrary does.
    void removePreset (int presetId);

    QVPresetRecord togglePresetFavorite (int presetId);
    juce::Array<QVPresetRecord> getFavoritePresets();

    // Tells the listeners that favourites changed: at once on the message thread,
    // otherwise posted to it (and dropped if the database is gone by then).
    void notifyFavoritesUpdated();

    //==============================================================================
    // Search index
    //
    // One row per folder (kind 0), sample library (kind 1) and preset or product file
    // (kind 2) below the library folder. The table holds two generations, 1 and 2; the
    // setting "current_index" names the live one, and every query reads only that one. A
    // rebuild fills the other generation and then makes it live in one step, so readers
    // always see one complete generation.

    static constexpr int folderKind = 0;
    static constexpr int libraryKind = 1;
    static constexpr int presetKind = 2;

    // What one rescan of the library folder found and tidied.
    struct ScanSummary
    {
        bool completed = false;         // false when the rebuild was stopped or failed
        juce::File folder;              // the library folder it walked
        int libraries = 0, presets = 0; // entries of those kinds in the index it made
        int librariesRemoved = 0, presetsRemoved = 0;   // rows of files that are gone

        // What the rescan did, in words for the user.
        juce::String describe() const;
    };

    // Rebuilds the index from the library folder as it is now, in the background. Returns
    // at once; rebuilds run one after the other. When one ends, on the message thread, the
    // library and preset rows below the folder whose folders or files no longer exist are
    // removed (removeRowsOfMissingFiles), the listeners hear searchIndexRebuilt and then
    // whenDone, when given, gets the summary.
    void scanSampleLibrariesForPresets (std::function<void (const ScanSummary&)> whenDone = {});

    // Brings the library and preset rows and the live search index in line with the disk:
    // every library whose folder (or bundle or archive) and every preset whose file lies at
    // or below the library folder and no longer exists loses its row, through
    // removeSampleLibrary and removePreset, and so does every index entry there that is gone,
    // so a folder renamed or deleted outside the program leaves nothing behind for the
    // search or the preset arrows. (The index learns the new place at the next rescan.) Rows
    // elsewhere (another disk that may be unplugged) stay, and nothing is removed when the
    // library folder itself is missing. The index is left alone while a rebuild runs (which
    // calls this when it ends). Message thread (the listeners hear of each row at once).
    // Returns how many library and preset rows went.
    std::pair<int, int> removeRowsOfMissingFiles (const juce::File& libraryFolder);

    // Whether the database records nothing at all: no library, no preset and no index row
    // (a new file, or one emptied or replaced while the program was closed).
    bool recordsNothing();

    // After a folder (a library or a plain folder) was renamed, moved or turned into a
    // library or back: the preset rows and the live index rows at the old folder and below
    // it are pointed at the same places under the new folder, at once, so that search, the
    // preset arrows and favourites follow without a rebuild. The folder's own index row
    // takes the new name. Where the new place has a row already (the folder was indexed
    // again), the index keeps that one and the presets table the row that moved.
    // Siblings whose names merely begin with the old folder's name are left alone. False
    // when a database failure stopped it (logged). Waits while a rebuild runs.
    bool followMovedFolder (const juce::File& oldFolder, const juce::File& newFolder);

    // Replaces the live row of the old file by one for the file (the same file twice
    // when it was not moved); for a folder (kind 0) everything below it is indexed too.
    // Waits while a rebuild runs.
    void addToSearchIndex (const juce::File& oldFile, const juce::File& file, const juce::String& name, int kind);

    // Indexes the entries below the folder into the generation, entering sub-folders
    // while the depth allows (the folder's own entries always; a sub-folder only when the
    // depth is not 0, with one less), and records the libraries and presets met there
    // with the product id. Database errors of the index rows pass to the caller.
    void addFolderToSearchIndex (int generation, const juce::File& folder, int depth, const juce::String& productId);

    // The same into the live generation, replacing the live rows below the folder. Waits
    // while a rebuild runs: the live generation is read only once no rebuild can retire it
    // before the rows are in. Database errors are logged.
    void addFolderToLiveSearchIndex (const juce::File& folder, int depth, const juce::String& productId);

    // The live generation; 1 (written down) when none is recorded yet, and after a
    // failure. A value that is not a number reads as 0.
    int getCurrentSearchIndex();
    void setCurrentSearchIndex (int generation);

    // The live rows of the kind that lie in the folder (its path itself or below it) and
    // whose name contains the text, ordered by name with ASCII letters compared without
    // case. "%" and "_" in the text match only themselves; an empty text matches all.
    juce::Array<QVSearchIndexRecord> searchIndexedPresets (juce::String searchText, int kind, const juce::File& folder);

    // Stepping through the live presets in path order (byte order of the UTF-8 paths);
    // an empty juce::File when there is none. No wrapping around.
    juce::File getNextIndexedPreset (const juce::File& file);
    juce::File getPreviousIndexedPreset (const juce::File& file);

    // The first preset after the folder's path that is not inside the folder.
    juce::File getNextIndexedPresetOutsideFolder (const juce::File& folder);

private:
    //==============================================================================
    void clearSearchIndexGeneration (int generation);

    int addSampleLibraryFromFolder (const juce::File& folder, juce::String& name, juce::String& productId,
                                    QVVersion version, bool versionIsTheStores);

    // Throws on a database error (nothing logged).
    int insertSearchIndexRow (int generation, const juce::File& file, const juce::String& name, int kind);
    void deleteSearchIndexRow (int generation, const juce::File& file);

    // Deletes the live index rows at or below the folder whose entries no longer exist; how
    // many went (none while a rebuild runs).
    int removeIndexRowsOfMissingEntries (const juce::File& libraryFolder);

    void addLibraryPresetsToSearchIndex (int generation, const juce::File& folder, int depth,
                                         int sampleLibraryId, const juce::String& productId);

    // The rebuild task: fills the inactive generation from the folder and makes it live
    // unless the runner was asked to stop. Never throws.
    // True when the rebuilt generation became the live one.
    bool rebuildSearchIndex (const juce::File& folder);

    // The first live preset row the query (kind and live generation added) selects.
    juce::File findIndexedPreset (QVSqliteQuery query);

    // Calls the listeners on the message thread: at once when this is that thread,
    // otherwise through a posted message that does nothing once the database is gone.
    void callListenersOnMessageThread (std::function<void (Listener&)> callback);

    // Runs the operation under the main lock; a database failure is logged as a warning
    // and false returned. The operation's own result stays as far as it got.
    template <typename Operation>
    bool runLogged (Operation&& operation);

    // Under runLogged: the rows the query selects, in its order (as far as it got);
    // the first row it selects, or the record with id -1; the row with the id, or the
    // record with id -1 (a missing row is logged as "Not found").
    template <typename Record> juce::Array<Record> getAllLogged (const QVSqliteQuery& query);
    template <typename Record> Record getFirstLogged (const QVSqliteQuery& query);
    template <typename Record> Record getByIdLogged (int id);

    // The storage; throws a database error when there is none (an opening cut short by
    // running out of memory), which the operations report like any other.
    Storage& getStorage();

    // Puts a storage that has not been set up on the file, so later operations can try.
    void installReplacementStorage (const juce::File& file);

    // The last step of opening for a set-up result: 0 opens, anything else is logged
    // and leaves the replacement storage.
    bool finishOpening (int result, const juce::File& file);

    bool recoverUnusableFile (const juce::File& file);

    // Members in the order they are built.
    TaskRunner taskRunner { juce::String() };
    juce::ListenerList<Listener, juce::Array<Listener*, juce::DummyCriticalSection>> listeners;
    std::function<juce::File()> sampleLibraryFolder;
    std::unique_ptr<Storage> storage;
    juce::CriticalSection lock;
    bool opened = false;
    bool heldElsewhere = false;
    bool newFile = false;
    juce::CriticalSection searchIndexLock;
    juce::WeakReference<QVDatabase>::Master masterReference;
    juce::WeakReference<QVDatabase> selfReference;
    const int busyTimeout;

    friend class juce::WeakReference<QVDatabase>;

    JUCE_DECLARE_NON_COPYABLE (QVDatabase)
    JUCE_DECLARE_NON_MOVEABLE (QVDatabase)
};
