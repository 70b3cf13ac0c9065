#include "library/database/QVDatabase.h"

#include "library/database/QVDatabaseFieldTraits.h"
#include "model/QVHelpers.h"
#include "model/QVLogger.h"

#include <sqlite3.h>

#include <cerrno>
#include <ctime>

namespace
{
    constexpr int maximumLockRetries = 3;
    constexpr int lockRetryDelayMilliseconds = 250;

    // Lets only one database object at a time open the file.
    juce::CriticalSection& processWideOpenLock()
    {
        static juce::CriticalSection openLock;
        return openLock;
    }

    void logWarning (const juce::String& message)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logWarning (message);
    }

    void logError (const juce::String& message)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logError (message);
    }

    juce::String textOf (const std::exception& exception)
    {
        return juce::String::fromUTF8 (exception.what());
    }

    // Sleeps the whole time, also when a signal interrupts the sleep.
    void sleepMilliseconds (int milliseconds)
    {
        timespec remaining { milliseconds / 1000, static_cast<long> (milliseconds % 1000) * 1000000L };

        while (nanosleep (&remaining, &remaining) == -1 && errno == EINTR)
        {
        }
    }

    juce::File companionFile (const juce::File& file, const char* suffix)
    {
        return file.getSiblingFile (file.getFileName() + suffix);
    }

    void deleteCompanionFiles (const juce::File& file)
    {
        for (const auto* suffix : { "-journal", "-wal", "-shm" })
            companionFile (file, suffix).deleteFile();
    }

    enum class FileCheck
    {
        passed,         // SQLite's quick check says "ok"
        damaged,        // the check shows damage, or the file is no database at all
        undetermined    // the check could not run (busy, no permission, out of memory, ...)
    };

    // Runs SQLite's quick check on the file, outside the storage, without writing to it.
    FileCheck checkFile (const juce::File& file, int busyTimeoutMilliseconds, juce::String& problem)
    {
        if (! file.existsAsFile())
        {
            problem = "there is no such file";
            return FileCheck::damaged;
        }

        try
        {
            QVSqliteConnection connection (file.getFullPathName().toStdString(), QVSqliteConnection::Mode::readOnly,
                                           busyTimeoutMilliseconds);
            auto statement = connection.prepare ("PRAGMA quick_check(1);");

            if (! statement.step())
            {
                problem = "the check gave no answer";
                return FileCheck::damaged;
            }

            const auto answer = statement.getText (0);

            if (answer == "ok")
                return FileCheck::passed;

            problem = juce::String::fromUTF8 (answer.c_str());
            return FileCheck::damaged;
        }
        catch (const QVSqliteError& error)
        {
            problem = textOf (error);
            const auto code = error.getPrimaryResultCode();

            return code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? FileCheck::damaged
                                                                   : FileCheck::undetermined;
        }
    }

    // After a schema upgrade, a table that had to be made anew and came out of it empty
    // gets back the rows read before the upgrade, each under its old id, so that presets
    // keep pointing at their libraries. A table that kept its rows is left alone.
    template <typename Record>
    void restoreRowsOfEmptiedTable (QVDatabase::Storage& storage,
                                    const std::map<std::string, QVDatabase::Storage::SyncResult>& results,
                                    const std::string& tableName,
                                    const juce::Array<Record>& rows)
    {
        const auto result = results.find (tableName);

        if (rows.isEmpty() || result == results.end()
             || result->second != QVDatabase::Storage::SyncResult::droppedAndRecreated
             || storage.count<Record>() != 0)
            return;

        storage.runInTransaction ([&]
        {
            for (const auto& row : rows)
                storage.insertKeepingKey (row);
        });
    }

    bool isZero (const QVVersion& version)
    {
        return version == QVVersion();
    }

    // Copies through a new object: JUCE's copy-assignment of a URL copies its empty
    // post-data block with memcpy from a null pointer, which the sanitisers stop at.
    void assignUrl (juce::URL& target, const juce::URL& source)
    {
        target = juce::URL (source);
    }
}

//==============================================================================
QVDatabase::QVDatabase (std::function<juce::File()> sampleLibraryFolderSource, int busyTimeoutMilliseconds)
    : sampleLibraryFolder (std::move (sampleLibraryFolderSource)),
      busyTimeout (busyTimeoutMilliseconds)
{
    selfReference = this;

    try
    {
        openDatabase();
    }
    catch (const std::exception& exception)
    {
        logError ("Unexpected error initialising the sample library database: " + textOf (exception));
    }
    catch (...)
    {
        logError ("Unexpected error initialising the sample library database.");
    }
}

QVDatabase::~QVDatabase()
{
    taskRunner.cancelAllTasks();

    {
        // Waits for a rebuild or index insertion that still holds the lock.
        const juce::ScopedLock waitForIndex (searchIndexLock);
    }

    {
        const juce::ScopedLock sl (lock);
        storage.reset();
    }

    selfReference = nullptr;
    masterReference.clear();
}

void QVDatabase::addListener (Listener* listener)
{
    listeners.add (listener);
}

void QVDatabase::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
QVDatabase::Storage QVDatabase::makeStorage (const std::string& path, int busyTimeoutMilliseconds)
{
    Storage storage (path, busyTimeoutMilliseconds);

    {
        using R = QVSchemaVersionRecord;
        auto& table = storage.addTable<R> ("schema_version");
        table.addColumn ("id", &R::id).primaryKey().autoIncrement();
        table.addColumn ("version", &R::version);
    }

    {
        using R = QVSampleLibraryRecord;
        auto& table = storage.addTable<R> ("sample_libraries");
        table.addColumn ("sample_library_id", &R::sample_library_id).primaryKey().autoIncrement();
        table.addColumn ("name", &R::name);
        table.addColumn ("file_url", &R::file_url);
        table.addColumn ("product_id", &R::product_id);
        table.addColumn ("cover_art_url", &R::cover_art_url);
        table.addColumn ("apple_bookmark", &R::apple_bookmark);
        table.addColumn ("is_favorite", &R::is_favorite).defaultValue (0);
        table.addColumn ("version", &R::version);
    }

    {
        using R = QVPresetRecord;
        auto& table = storage.addTable<R> ("presets");
        table.addColumn ("preset_id", &R::preset_id).primaryKey().autoIncrement();
        table.addColumn ("sample_library_id", &R::sample_library_id).defaultValue (-1);
        table.addColumn ("name", &R::name);
        table.addColumn ("file_url", &R::file_url);
        table.addColumn ("product_id", &R::product_id);
        table.addColumn ("cover_art_url", &R::cover_art_url);
        table.addColumn ("apple_bookmark", &R::apple_bookmark);
        table.addColumn ("is_favorite", &R::is_favorite).defaultValue (0);
    }

    {
        using R = QVProductRecord;
        auto& table = storage.addTable<R> ("products");
        table.addColumn ("id", &R::id).primaryKey().autoIncrement();
        table.addColumn ("product_id", &R::product_id).unique();
        table.addColumn ("name", &R::name);
        table.addColumn ("short_description", &R::short_description);
        table.addColumn ("long_description", &R::long_description);
        table.addColumn ("long_description_markdown", &R::long_description_markdown);
        table.addColumn ("cover_art_url", &R::cover_art_url);
        table.addColumn ("price", &R::price);
        table.addColumn ("publisher_name", &R::publisher_name);
        table.addColumn ("publisher_id", &R::publisher_id);
        table.addColumn ("release_date", &R::release_date);
        table.addColumn ("online_url", &R::online_url);
        table.addColumn ("latest_version", &R::latest_version);
        table.addColumn ("downloaded_version", &R::downloaded_version);
        table.addColumn ("for_patrons_only", &R::for_patrons_only).defaultValue (0);
        table.addColumn ("installation_directory", &R::installation_directory);
        table.addColumn ("preserve_archive_hierarchy", &R::preserve_archive_hierarchy).defaultValue (0);
        table.addColumn ("sort_order", &R::sort_order).defaultValue (0);
        table.addColumn ("demo_tracks_json", &R::demo_tracks_json).defaultValue ("[]");
        table.addColumn ("trial_of_product_id", &R::trial_of_product_id).defaultValue ("");
    }

    {
        using R = QVTempDirectoryRecord;
        auto& table = storage.addTable<R> ("temp_directories");
        table.addColumn ("temp_directory_id", &R::temp_directory_id).primaryKey().autoIncrement();
        table.addColumn ("path", &R::path);
        table.addColumn ("created_at", &R::created_at);
    }

    {
        using R = QVSearchIndexRecord;
        auto& table = storage.addTable<R> ("search_index");
        table.addColumn ("id", &R::id).primaryKey().autoIncrement();
        table.addColumn ("search_index", &R::search_index).defaultValue (0);
        table.addColumn ("path", &R::path);
        table.addColumn ("name", &R::name);
        table.addColumn ("is_preset", &R::is_preset).defaultValue (0);
    }

    {
        using R = QVSettingRecord;
        auto& table = storage.addTable<R> ("settings");
        table.addColumn ("id", &R::id).primaryKey().autoIncrement();
        table.addColumn ("name", &R::name);
        table.addColumn ("value", &R::value);
    }

    return storage;
}

std::unique_ptr<QVDatabase::Storage> QVDatabase::createStorage (const std::string& path, int busyTimeoutMilliseconds)
{
    return std::make_unique<Storage> (makeStorage (path, busyTimeoutMilliseconds));
}

juce::File QVDatabase::getDatabaseFile()
{
    return getSettingsDirectory().getChildFile ("SampleLibrary.db");
}

//==============================================================================
bool QVDatabase::isOpened() const
{
    const juce::ScopedLock sl (lock);
    return opened;
}

bool QVDatabase::openDatabase()
{
    const juce::ScopedLock sl (lock);

    if (opened)
        return true;

    const juce::ScopedLock openLock (processWideOpenLock());

    const auto file = getDatabaseFile();
    auto result = initialiseStorage (file);

    for (int retry = 1; result == 1 && retry <= maximumLockRetries; ++retry)
    {
        logWarning ("The sample library database is locked by another process. Retrying ("
                    + juce::String (retry) + " of " + juce::String (maximumLockRetries) + ").");
        sleepMilliseconds (lockRetryDelayMilliseconds);
        result = initialiseStorage (file);
    }

    if (result == 2)
        return recoverUnusableFile (file);

    return finishOpening (result, file);
}

bool QVDatabase::finishOpening (int result, const juce::File& file)
{
    if (result == 0)
    {
        opened = true;
        return true;
    }

    if (result == 1)
        logError ("Gave up waiting for another process to release the sample library database at "
                  + file.getFullPathName() + ". Carrying on without it; the file is left alone.");
    else
        logError ("Could not open the sample library database at " + file.getFullPathName()
                  + ". Carrying on without it; the file is left alone.");

    installReplacementStorage (file);
    return false;
}

bool QVDatabase::recoverUnusableFile (const juce::File& file)
{
    juce::String problem;
    const auto check = checkFile (file, busyTimeout, problem);

    if (check == FileCheck::passed)
    {
        // The write-ahead log and the shared-memory file stay: they may hold committed
        // rows, and other running instances may be using them.
        logError ("The sample library database at " + file.getFullPathName()
                  + " reported corruption, but the file itself checks out. Retrying without touching it"
                    " rather than discarding the index.");

        return finishOpening (initialiseStorage (file), file);
    }

    if (check == FileCheck::undetermined)
    {
        logError ("Could not check the sample library database at " + file.getFullPathName() + ": " + problem);
        return finishOpening (3, file);
    }

    auto movedAside = file.getSiblingFile (file.getFileName() + ".corrupt-"
                                           + juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S"));

    if (movedAside.exists())
        movedAside = movedAside.getNonexistentSibling (true);

    if (file.existsAsFile() && file.moveFileTo (movedAside))
    {
        logError ("Moved an unusable sample library database to " + movedAside.getFullPathName()
                  + ". A new one will be created and the library index rebuilt.");
        deleteCompanionFiles (file);
    }
    else
    {
        logError ("Could not move the unusable sample library database at " + file.getFullPathName()
                  + " out of the way.");
    }

    if (initialiseStorage (file) == 0)
    {
        opened = true;
        return true;
    }

    logError ("Could not open the sample library database at " + file.getFullPathName()
              + " even after moving the old one aside. Carrying on without one.");
    installReplacementStorage (file);
    return false;
}

void QVDatabase::installReplacementStorage (const juce::File& file)
{
    storage = createStorage (file.getFullPathName().toStdString(), busyTimeout);
}

int QVDatabase::initialiseStorage (const juce::File& file)
{
    const juce::ScopedLock sl (lock);

    try
    {
        storage = createStorage (file.getFullPathName().toStdString(), busyTimeout);
        storage->setBusyTimeout (busyTimeout);
        storage->setJournalMode (Storage::JournalMode::wal);
        storage->setSynchronous (1);

        // Read before the upgrade, for a table that the upgrade has to make anew. These
        // reads report their own errors (a table that does not exist yet, or lacks a
        // column) and then give nothing.
        const auto libraries = getAllSampleLibraries();
        const auto products = getAllProducts();

        const auto results = storage->syncSchema (true);

        restoreRowsOfEmptiedTable (*storage, results, "products", products);
        restoreRowsOfEmptiedTable (*storage, results, "sample_libraries", libraries);
        return 0;
    }
    catch (const QVSqliteError& error)
    {
        logError ("SQLite error " + juce::String (error.code().value()) + " opening the sample library database: "
                  + textOf (error));
        storage.reset();

        switch (error.getPrimaryResultCode())
        {
            case SQLITE_BUSY:
            case SQLITE_LOCKED:  return 1;
            case SQLITE_CORRUPT:
            case SQLITE_NOTADB:  return 2;
            default:             return 3;
        }
    }
    catch (const std::exception& exception)
    {
        logError ("Error opening the sample library database: " + textOf (exception));
        storage.reset();
        return 3;
    }
    catch (...)
    {
        logError ("Unknown error opening the sample library database.");
        storage.reset();
        return 3;
    }
}

//==============================================================================
QVDatabase::Storage& QVDatabase::getStorage()
{
    if (storage == nullptr)
        throw QVSqliteError (SQLITE_CANTOPEN, "the sample library database has no storage");

    return *storage;
}

template <typename Operation>
bool QVDatabase::runLogged (Operation&& operation)
{
    const juce::ScopedLock sl (lock);

    try
    {
        operation (getStorage());
        return true;
    }
    catch (const std::system_error& error)
    {
        logWarning ("SQLite error: " + textOf (error));
    }
    catch (...)
    {
        logWarning ("Unknown SQLite unknown error");
    }

    return false;
}

//==============================================================================
QVTempDirectoryRecord QVDatabase::getTempDirectoryByPath (const juce::String& path)
{
    QVTempDirectoryRecord found;

    const auto succeeded = runLogged ([&] (Storage& s)
    {
        s.forEach<QVTempDirectoryRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("path", path)).limit (1),
                                          [&found] (QVTempDirectoryRecord&& row) { found = std::move (row); });
    });

    return succeeded ? found : QVTempDirectoryRecord();
}

bool QVDatabase::addTempDirectory (const juce::String& path)
{
    // One lock from the lookup to the write, so two calls for one path never make two rows.
    const juce::ScopedLock sl (lock);

    auto record = getTempDirectoryByPath (path);

    return runLogged ([&] (Storage& s)
    {
        record.created_at = juce::Time::getCurrentTime();

        if (record.temp_directory_id != -1)
        {
            s.update (record);
        }
        else
        {
            record.path = path;
            s.insert (record);
        }
    });
}

//==============================================================================
juce::Array<QVProductRecord> QVDatabase::getAllProducts()
{
    juce::Array<QVProductRecord> products;

    runLogged ([&] (Storage& s)
    {
        s.forEach<QVProductRecord> (QVSqliteQuery().orderBy ("name", QVSqliteQuery::ascendingIgnoringCase),
                                    [&products] (QVProductRecord&& row) { products.add (std::move (row)); });
    });

    return products;
}

QVProductRecord QVDatabase::getProductByProductId (const int& productId)
{
    QVProductRecord found;

    const auto succeeded = runLogged ([&] (Storage& s)
    {
        s.forEach<QVProductRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("product_id", productId)).limit (1),
                                    [&found] (QVProductRecord&& row) { found = std::move (row); });
    });

    return succeeded ? found : QVProductRecord();
}

bool QVDatabase::removeProduct (const int& productId)
{
    // The lookup and the delete run under one lock, so no other thread changes the row
    // in between.
    const juce::ScopedLock sl (lock);

    const auto record = getProductByProductId (productId);

    if (record.id == -1)
        return false;

    return runLogged ([&] (Storage& s) { s.remove<QVProductRecord> (record.id); });
}

int QVDatabase::addOrUpdateProduct (const int& productId,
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
                                    const juce::String& trialOfProductId)
{
    if (productId < 0)
        return -1;

    // The lookup and the write run under one lock, so two first additions of one product
    // on two threads make one row rather than failing on the unique product id.
    const juce::ScopedLock sl (lock);

    auto record = getProductByProductId (productId);
    const auto isNew = record.id == -1;

    record.product_id = productId;

    if (name.isNotEmpty())                              record.name = name;
    if (coverArtUrl.toString (false).isNotEmpty())      assignUrl (record.cover_art_url, coverArtUrl);
    if (! isZero (latestVersion))                       record.latest_version = latestVersion;
    if (! isZero (downloadedVersion))                   record.downloaded_version = downloadedVersion;
    if (shortDescription.isNotEmpty())                  record.short_description = shortDescription;
    if (longDescription.isNotEmpty())                   record.long_description = longDescription;
    if (longDescriptionMarkdown.isNotEmpty())           record.long_description_markdown = longDescriptionMarkdown;
    if (price != -1.0f)                                 record.price = price;
    if (publisherName.isNotEmpty())                     record.publisher_name = publisherName;
    if (publisherId != -1)                              record.publisher_id = publisherId;
    if (releaseDate.toMilliseconds() != 0)              record.release_date = releaseDate;
    if (onlineUrl.toString (false).isNotEmpty())        assignUrl (record.online_url, onlineUrl);
    record.for_patrons_only = forPatronsOnly;
    if (installationDirectory.isNotEmpty())             record.installation_directory = installationDirectory;
    record.preserve_archive_hierarchy = preserveArchiveHierarchy;
    record.sort_order = sortOrder;
    if (demoTracksJson.isNotEmpty())                    record.demo_tracks_json = demoTracksJson;
    record.trial_of_product_id = trialOfProductId;

    const auto written = runLogged ([&] (Storage& s)
    {
        if (isNew)
            s.insert (record);
        else
            s.update (record);
    });

    return written ? record.product_id : -1;
}

//==============================================================================
juce::Array<QVSampleLibraryRecord> QVDatabase::getAllSampleLibraries()
{
    juce::Array<QVSampleLibraryRecord> libraries;

    runLogged ([&] (Storage& s)
    {
        s.forEach<QVSampleLibraryRecord> (QVSqliteQuery().orderBy ("name", QVSqliteQuery::ascendingIgnoringCase),
                                          [&libraries] (QVSampleLibraryRecord&& row) { libraries.add (std::move (row)); });
    });

    return libraries;
}
