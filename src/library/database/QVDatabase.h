#pragma once

#include "library/database/QVPresetRecord.h"
#include "library/database/QVProductRecord.h"
#include "library/database/QVSampleLibraryRecord.h"
#include "library/database/QVSchemaVersionRecord.h"
#include "library/database/QVSearchIndexRecord.h"
#include "library/database/QVSettingRecord.h"
#include "library/database/QVSqliteStorage.h"
#include "library/database/QVTempDirectoryRecord.h"
#include "loading/TaskRunner.h"
#include "model/QVVersion.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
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

    //==============================================================================
    // Temporary folders

    // The row of that path (compared byte for byte), or the empty record.
    QVTempDirectoryRecord getTempDirectoryByPath (const juce::String& path);

    // Records the folder with the current time, updating the time of an existing row of
    // that path. Returns true when the row was written.
    bool addTempDirectory (const juce::String& path);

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

    // Every sample library, ordered by name with ASCII letters compared without case.
    juce::Array<QVSampleLibraryRecord> getAllSampleLibraries();

private:
    // Runs the operation under the main lock; a database failure is logged as a warning
    // and false returned. The operation's own result stays as far as it got.
    template <typename Operation>
    bool runLogged (Operation&& operation);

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
    juce::CriticalSection searchIndexLock;
    juce::WeakReference<QVDatabase>::Master masterReference;
    juce::WeakReference<QVDatabase> selfReference;
    const int busyTimeout;

    friend class juce::WeakReference<QVDatabase>;

    JUCE_DECLARE_NON_COPYABLE (QVDatabase)
    JUCE_DECLARE_NON_MOVEABLE (QVDatabase)
};
