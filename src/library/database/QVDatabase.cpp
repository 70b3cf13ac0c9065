/*
 * Keeps libraries, presets, products, settings and a search index in one SQLite file, and lets the
 * program go on when that file cannot be opened. The constructor opens it; most later work passes
 * through runLogged, which takes the lock and turns an exception into a logged false. The search
 * index has two generations: a rebuild fills the idle one, then switches a setting that readers
 * consult. Where both locks are needed, searchIndexLock is taken before lock. Changes made off the
 * message thread reach favourite and row-added listeners through a posted message, while removals
 * call listeners directly.
 */
#include "library/database/QVDatabase.h"

#include "library/database/QVDatabaseFieldTraits.h"
#include "library/database/QVLibraryInfoFile.h"
#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"
#include "shared/QVRegularFile.h"
#include "model/QVStartupNotices.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iostream>
#include <optional>
#include <tuple>

namespace
{
    // Retries come on top of the first attempt, so the file is tried at most four times with 3 x
    // 250 = 750 ms of sleep between the attempts, besides the time SQLite itself waits in each
    // one.
    constexpr int maximumLockRetries = 3;
    constexpr int lockRetryDelayMilliseconds = 250;

    // Opening waits this long at most for each step another process holds a lock over, so
    // that a database held elsewhere delays the start by a few seconds at most.
    constexpr int openingBusyTimeoutMilliseconds = 500;

    // Lets only one database object at a time open the file.
    juce::CriticalSection& processWideOpenLock()
    {
        // Created on first use, which C++ makes thread-safe, and shared by the database objects of
        // this process. It does not reach other processes; those are met by SQLite's own locks and
        // the retries in openDatabase.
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

    void logInfo (const juce::String& message)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logInfo (message);
    }

    juce::String textOf (const std::exception& exception)
    {
        return juce::String::fromUTF8 (exception.what());
    }

    // Sleeps the whole time, also when a signal interrupts the sleep.
    void sleepMilliseconds (int milliseconds)
    {
        // Splits the time because the nanosecond part must stay below one billion: 250 ms becomes
        // 0 s and 250000000 ns, 1500 ms becomes 1 s and 500000000 ns.
        timespec remaining { milliseconds / 1000, static_cast<long> (milliseconds % 1000) * 1000000L };

        // An interrupted nanosleep writes the time still to go into the same variable, so the next
        // round sleeps just the rest. Any other error ends the loop.
        while (nanosleep (&remaining, &remaining) == -1 && errno == EINTR)
        {
        }
    }

    juce::File companionFile (const juce::File& file, const char* suffix)
    {
        // The suffix follows the whole name including the extension, as SQLite does it:
        // "SampleLibrary.db" has the log "SampleLibrary.db-wal".
        return file.getSiblingFile (file.getFileName() + suffix);
    }

    void deleteCompanionFiles (const juce::File& file)
    {
        // These files belong to the database that was moved away. Left beside a new file of the
        // same name, SQLite could take them for that file's own journal or log.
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
        // Counting a missing file as damaged sends recoverUnusableFile on to the branch that
        // starts a new database, rather than the one that leaves everything in place.
        if (! file.existsAsFile())
        {
            problem = "there is no such file";
            return FileCheck::damaged;
        }

        if (const auto why = QVRegularFile::whyNotReadable (file, -1); why.isNotEmpty())
        {
            problem = "the file " + why;
            return FileCheck::damaged;
        }

        try
        {
            QVSqliteConnection connection (file.getFullPathName().toStdString(), QVSqliteConnection::Mode::readOnly,
                                           busyTimeoutMilliseconds);
            // The argument 1 ends the check at the first problem. One row is enough here: it holds
            // either "ok" or the text that goes into the log.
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

            // Only these two codes speak about the contents of the file. Anything else, a busy
            // database for example, leaves the question open, and the caller then must not move
            // the file aside.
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

        // The order of the tests matters: the result is read only after the search is known to
        // have found one, and the count, which queries the database, comes last. A table that
        // still has rows is skipped, since inserting old ids beside them could collide.
        if (rows.isEmpty() || result == results.end()
             || result->second != QVDatabase::Storage::SyncResult::droppedAndRecreated
             || storage.count<Record>() != 0)
            return;

        // One transaction covers the whole set instead of one for each row. insertKeepingKey is
        // used because a plain insert would hand out new ids and break the links that presets
        // hold.
        storage.runInTransaction ([&]
        {
            for (const auto& row : rows)
                storage.insertKeepingKey (row);
        });
    }

    bool isZero (const QVVersion& version)
    {
        // A default-constructed version stands for "not known" throughout this class; the update
        // methods skip such a value instead of storing it.
        return version == QVVersion();
    }

    // Copies through a new object: JUCE's copy-assignment of a URL copies its empty
    // post-data block with memcpy from a null pointer, which the sanitisers stop at.
    void assignUrl (juce::URL& target, const juce::URL& source)
    {
        target = juce::URL (source);
    }

    const char* const currentIndexSettingName = "current_index";

    std::string installedFilesSettingName (int sampleLibraryId)
    {
        // Library 7 has its file listing under "installed_files_7". Writing, reading and removing
        // a listing all build the key here, so a change of the form would cut off listings already
        // stored.
        return "installed_files_" + std::to_string (sampleLibraryId);
    }

    // The two LIKE tests that together select a path (or URL) that is the folder itself or
    // lies below it, never a sibling whose name merely begins with the folder's name.
    // Every character of the folder's text matches only itself.
    std::vector<QVSqliteQuery::Condition> folderOrBelow (const std::string& column, const juce::String& folderText)
    {
        const auto folder = folderText.toStdString();
        // Avoids a double slash when the folder text already ends in one, as for the root.
        // "/s/Kit" gives the patterns "/s/Kit" and "/s/Kit/%", which take "/s/Kit/a" but not
        // "/s/Kit 2". An empty folder gives "" and "/%", and so selects every absolute path. The
        // "%" is added after escaping so that it stays a wildcard.
        const auto below = ! folder.empty() && folder.back() == '/' ? folder : folder + "/";

        return { QVSqliteQuery::likeEscaped (column, QVSqliteQuery::escapeForLike (folder)),
                 QVSqliteQuery::likeEscaped (column, QVSqliteQuery::escapeForLike (below) + "%") };
    }

    // The folder's entries, files and folders alike, without those whose names begin with
    // "." and sorted by full path, code point by code point with case.
    juce::Array<juce::File> listEntriesInPathOrder (const juce::File& folder)
    {
        // An empty juce::File has no entries (rather than those of the working folder).
        if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
            return {};

        auto entries = findFilesWithPatterns (folder, juce::File::findFilesAndDirectories, "*");

        // The file system promises no order of its own. A fixed one makes every walk repeatable,
        // which matters in addLibraryPresetsToSearchIndex, where the library id found at one entry
        // is used for the entries after it.
        std::sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compare (b.getFullPathName()) < 0;
        });

        return entries;
    }

    bool isPresetOrProductFile (const juce::File& entry)
    {
        // Takes a list separated by semicolons and ignores case, so "Kit.QVPRESET" matches too.
        return entry.hasFileExtension (".qvpreset;.qvproduct");
    }
}

//==============================================================================
QVDatabase::QVDatabase (std::function<juce::File()> sampleLibraryFolderSource, int busyTimeoutMilliseconds)
    : sampleLibraryFolder (std::move (sampleLibraryFolderSource)),
      busyTimeout (busyTimeoutMilliseconds)
{
    // Set before anything else, because posted messages copy this weak reference and ask it later
    // whether the database still exists.
    selfReference = this;

    // No exception may leave the constructor: the object then exists with opened still false, and
    // the program can run on without its library.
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

// The order of the steps counts. Background tasks use this object, so they are cancelled first;
// then a holder of the index lock is waited for; only after that is the storage closed; last, the
// weak references are cleared, so that messages still queued find nothing to work on.
QVDatabase::~QVDatabase()
{
    taskRunner.cancelAllTasks();

    {
        // Waits for a rebuild or index insertion that still holds the lock.
        const juce::ScopedLock waitForIndex (searchIndexLock);
    }

    {
        // Taken so that the storage is not closed in the middle of another thread's operation.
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
    // This only describes the tables; initialiseStorage later compares the description with the
    // file through syncSchema. The names are those held by files already in use, so changing one
    // here makes the description differ from every existing database.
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
        // -1 stands for "belongs to no library", in line with addOrUpdatePreset, which lets only
        // ids from 0 upwards replace a stored one.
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
        // The store's number for the product, separate from the row's own id: lookups go by this
        // column, updates and removals by the id. Being unique, it makes a second row for one
        // product fail.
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
        // A row without a value reads as an empty JSON list, so a reader has valid JSON to parse.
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
        // Holds the generation a row belongs to, 1 or 2, not a position. Rows of both generations
        // can be in the table at once, so each query for readers must name the live one.
        table.addColumn ("search_index", &R::search_index).defaultValue (0);
        table.addColumn ("path", &R::path);
        table.addColumn ("name", &R::name);
        // Despite its name this is a kind rather than a yes or no: insertSearchIndexRow stores
        // presetKind, libraryKind or folderKind here.
        table.addColumn ("is_preset", &R::is_preset).defaultValue (0);
    }

    {
        using R = QVSettingRecord;
        auto& table = storage.addTable<R> ("settings");
        table.addColumn ("id", &R::id).primaryKey().autoIncrement();
        table.addColumn ("name", &R::name);
        table.addColumn ("value", &R::value);
    }

    // Recording a library or preset looks its URL up first, and the index is stepped
    // through by path: without these every one of them would read the whole table.
    storage.addIndex ("sample_libraries_file_url", "sample_libraries", { "file_url" });
    storage.addIndex ("presets_file_url", "presets", { "file_url" });
    // The generation comes first because queries fix it with an equality, and the path second
    // because they compare and sort by it. SQLite can then go straight to the next or previous
    // path without sorting.
    storage.addIndex ("search_index_generation_path", "search_index", { "search_index", "path" });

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

bool QVDatabase::isHeldElsewhere() const
{
    const juce::ScopedLock sl (lock);
    return heldElsewhere;
}

bool QVDatabase::isNewFile() const
{
    const juce::ScopedLock sl (lock);
    return newFile;
}

bool QVDatabase::openDatabase()
{
    const juce::ScopedLock sl (lock);

    // Makes a repeated call harmless: an open database is neither opened nor checked a second
    // time.
    if (opened)
        return true;

    // Held through all the retries and the recovery, so another database object in this process
    // cannot open the file while it is being checked or moved aside.
    const juce::ScopedLock openLock (processWideOpenLock());

    const auto file = getDatabaseFile();

    // SQLite would wait forever reading a FIFO, and read a device without end: a pipe, a
    // device or a socket in the database's place is set aside like a damaged file, without
    // being opened. (A folder there is left alone: SQLite refuses it at once.)
    if (const auto why = file.exists() && ! file.isDirectory() ? QVRegularFile::whyNotReadable (file, -1) : juce::String();
        why.isNotEmpty())
    {
        logError ("The sample library database " + file.getFullPathName() + " " + why + ".");
        return recoverUnusableFile (file);
    }

    // SQLite starts an empty file as a new database too.
    newFile = ! file.existsAsFile() || file.getSize() == 0;
    // The answer is 0 for ready, 1 for held by another process, 2 for reported as damaged and 3
    // for any other failure; initialiseStorage tells how they arise.
    auto result = initialiseStorage (file);

    // Only code 1 is worth waiting for. If the first two tries find the file locked and the third
    // opens it, the loop ends after two sleeps with result 0.
    for (int retry = 1; result == 1 && retry <= maximumLockRetries; ++retry)
    {
        logWarning ("The sample library database is locked by another process. Retrying ("
                    + juce::String (retry) + " of " + juce::String (maximumLockRetries) + ").");
        sleepMilliseconds (lockRetryDelayMilliseconds);
        result = initialiseStorage (file);
    }

    // Tested after the loop, since a retry may report damage once the other process has let go of
    // its lock.
    if (result == 2)
        return recoverUnusableFile (file);

    return finishOpening (result, file);
}

// Turns a result code into the lasting state of the object. Code 0 sets opened; code 1 sets
// heldElsewhere and leaves no storage; any other code leaves opened false but installs a storage,
// so that later operations can still try. Code 2 can arrive here too, from recoverUnusableFile,
// and is treated like 3 so that recovery does not start over.
bool QVDatabase::finishOpening (int result, const juce::File& file)
{
    if (result == 0)
    {
        opened = true;
        return true;
    }

    if (result == 1)
    {
        logError ("Gave up waiting for another process to release the sample library database at "
                  + file.getFullPathName() + ". Carrying on without it; the file is left alone.");

        // Until the next start the database is not used at all: every later operation
        // would wait for the other process again, and fail.
        heldElsewhere = true;
        // With the storage gone and the flag set, runLogged returns false at once, without waiting
        // or logging again.
        storage.reset();
        QVStartupNotices::add ("The library database " + file.getFullPathName() + " is in use by another program. "
                               "Until Quorvantelisk is started again, the library, its search and favourites are not "
                               "available and nothing is recorded in it; the file is left as it is.");
        return false;
    }

    logError ("Could not open the sample library database at " + file.getFullPathName()
              + ". Carrying on without it; the file is left alone.");

    installReplacementStorage (file);
    return false;
}

// Decides what becomes of a file that reported damage or is no regular file. If the check passes,
// the file is opened once more and left in place whatever comes of it; if the check cannot run,
// the file is left alone; only on proven damage is it renamed and a new database started in its
// place.
bool QVDatabase::recoverUnusableFile (const juce::File& file)
{
    juce::String problem;
    // Waits for the shorter of the two times: with a busy timeout of 5000 ms the check waits 500
    // ms, with 100 ms it waits 100.
    const auto check = checkFile (file, juce::jmin (busyTimeout, openingBusyTimeoutMilliseconds), problem);

    if (check == FileCheck::passed)
    {
        // The write-ahead log and the shared-memory file stay: they may hold committed
        // rows, and other running instances may be using them.
        logError ("The sample library database at " + file.getFullPathName()
                  + " reported corruption, but the file itself checks out. Retrying without touching it"
                    " rather than discarding the index.");

        // Goes to finishOpening rather than back to this method, so a second report of damage
        // cannot lead to an endless round of checks.
        return finishOpening (initialiseStorage (file), file);
    }

    if (check == FileCheck::undetermined)
    {
        logError ("Could not check the sample library database at " + file.getFullPathName() + ": " + problem);
        // 3 is the code for "any other failure": the file stays where it is and a replacement
        // storage is installed.
        return finishOpening (3, file);
    }

    auto movedAside = file.getSiblingFile (file.getFileName() + ".corrupt-"
                                           + juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S"));

    // The time in the name goes down to the second, so two recoveries within one second would
    // choose the same name. As moveFileTo replaces a file already at its target, a free name is
    // sought to keep the earlier copy.
    if (movedAside.exists())
        movedAside = movedAside.getNonexistentSibling (true);

    if (file.existsAsFile() && file.moveFileTo (movedAside))
    {
        logError ("Moved an unusable sample library database to " + movedAside.getFullPathName()
                  + ". A new one will be created and the library index rebuilt.");
        // Done only once the move has succeeded. If the old file had to stay, its log would still
        // belong to it and might hold rows that are not yet in the main file.
        deleteCompanionFiles (file);
        // The rows went away with the old file, so isNewFile must answer as it does on a first
        // start, although a file was there when opening began.
        newFile = true;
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
    // Gives the object a storage again after initialiseStorage dropped its own, this time with the
    // full busy timeout. No schema is brought up to date and opened stays false, but runLogged
    // does not ask for opened and so can still try its operations.
    storage = createStorage (file.getFullPathName().toStdString(), busyTimeout);
}

// Opens the file, sets its modes and brings the tables up to date. The answer is 0 when ready, 1
// when another connection holds a lock, 2 when SQLite calls the file corrupt or no database, and 3
// for the rest. After anything but 0 there is no storage, so the caller must retry, recover or
// install a replacement.
int QVDatabase::initialiseStorage (const juce::File& file)
{
    const juce::ScopedLock sl (lock);

    try
    {
        const auto waitWhileOpening = juce::jmin (busyTimeout, openingBusyTimeoutMilliseconds);
        // Stored in the member before the tables are read below, because getAllSampleLibraries and
        // getAllProducts reach the database through it.
        storage = createStorage (file.getFullPathName().toStdString(), waitWhileOpening);
        storage->setBusyTimeout (waitWhileOpening);
        // With a write-ahead log, readers can go on while one connection writes. It is also the
        // reason why "-wal" and "-shm" files lie beside the database.
        storage->setJournalMode (Storage::JournalMode::wal);
        // 1 is SQLite's NORMAL level. Together with the write-ahead log it spares a disk sync at
        // each commit: a power cut may lose the latest commits but does not corrupt the file.
        storage->setSynchronous (1);

        // Read before the upgrade, for a table that the upgrade has to make anew. A table
        // that does not exist yet (a first start) has nothing to keep and is not read, so
        // a fresh start logs no error; a read of a table that lacks a column reports its
        // own error and then gives nothing.
        const auto libraries = storage->tableExists ("sample_libraries") ? getAllSampleLibraries()
                                                                         : juce::Array<QVSampleLibraryRecord>();
        const auto products = storage->tableExists ("products") ? getAllProducts()
                                                                : juce::Array<QVProductRecord>();

        // The result says for each table what was done to it. restoreRowsOfEmptiedTable looks for
        // the tables that were dropped and made anew, and puts back the rows read just above.
        const auto results = storage->syncSchema (true);

        restoreRowsOfEmptiedTable (*storage, results, "products", products);
        restoreRowsOfEmptiedTable (*storage, results, "sample_libraries", libraries);

        // Once open, an operation waits for another process as long as it may.
        storage->setBusyTimeout (busyTimeout);
        return 0;
    }
    catch (const QVSqliteError& error)
    {
        logError ("SQLite error " + juce::String (error.code().value()) + " opening the sample library database: "
                  + textOf (error));
        // A storage that got only part of the way is dropped, so that a retry starts afresh and
        // the file is no longer held when recoverUnusableFile checks or renames it.
        storage.reset();

        // The primary code is used so that extended variants, such as SQLITE_BUSY_RECOVERY, fall
        // under the same case as their plain form.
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
    // A missing storage becomes an exception like any other database error: runLogged logs it and
    // answers false, while methods that call getStorage directly pass it on to their caller.
    if (storage == nullptr)
        throw QVSqliteError (SQLITE_CANTOPEN, "the sample library database has no storage");

    return *storage;
}

// Runs one operation under the lock and tells whether it ended without an exception. The lock can
// be taken again by the same thread, so an operation may call other methods of this class. It
// opens no transaction of its own, so writes made before an exception are not undone here. Callers
// that must tell "failed" from "found nothing" have to look at the result.
template <typename Operation>
bool QVDatabase::runLogged (Operation&& operation)
{
    const juce::ScopedLock sl (lock);

    // Said once, at the start.
    if (heldElsewhere)
        return false;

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

// Collects the rows in the order of the query. A failure shows only in the log: the array then
// holds what was read up to that point, which is nothing when the query could not start.
template <typename Record>
juce::Array<Record> QVDatabase::getAllLogged (const QVSqliteQuery& query)
{
    juce::Array<Record> rows;

    runLogged ([&] (Storage& s)
    {
        s.template forEach<Record> (query, [&rows] (Record&& row) { rows.add (std::move (row)); });
    });

    return rows;
}

// Each row overwrites the one before, so the query must carry limit (1) to give the first. No
// match and a failed read both yield a default record; a method that would insert on "no match"
// and must not do so after a failure, such as addSampleLibrary, runs its own query instead.
template <typename Record>
Record QVDatabase::getFirstLogged (const QVSqliteQuery& query)
{
    Record found;

    const auto succeeded = runLogged ([&] (Storage& s)
    {
        s.template forEach<Record> (query, [&found] (Record&& row) { found = std::move (row); });
    });

    return succeeded ? found : Record();
}

template <typename Record>
Record QVDatabase::getByIdLogged (int id)
{
    Record found;

    const auto succeeded = runLogged ([&] (Storage& s) { found = s.template get<Record> (id); });

    // When the read fails, a default record is returned rather than whatever the variable holds at
    // that moment.
    return succeeded ? found : Record();
}

//==============================================================================
juce::Array<QVTempDirectoryRecord> QVDatabase::getAllTempDirectories()
{
    return getAllLogged<QVTempDirectoryRecord> (QVSqliteQuery().orderBy ("temp_directory_id"));
}

bool QVDatabase::removeTempDirectory (int tempDirectoryId)
{
    return runLogged ([tempDirectoryId] (Storage& s) { s.remove<QVTempDirectoryRecord> (tempDirectoryId); });
}

QVTempDirectoryRecord QVDatabase::getTempDirectoryByPath (const juce::String& path)
{
    return getFirstLogged<QVTempDirectoryRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("path", path)).limit (1));
}

bool QVDatabase::addTempDirectory (const juce::String& path)
{
    // One lock from the lookup to the write, so two calls for one path never make two rows.
    const juce::ScopedLock sl (lock);

    auto record = getTempDirectoryByPath (path);

    return runLogged ([&] (Storage& s)
    {
        record.created_at = juce::Time::getCurrentTime();

        // -1 is the id of a default record, meaning that the lookup found no row. A path already
        // known only gets the new time, so each path keeps its id.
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
    return getAllLogged<QVProductRecord> (QVSqliteQuery().orderBy ("name", QVSqliteQuery::ascendingIgnoringCase));
}

QVProductRecord QVDatabase::getProductByProductId (const int& productId)
{
    return getFirstLogged<QVProductRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("product_id", productId)).limit (1));
}

bool QVDatabase::removeProduct (const int& productId)
{
    // The lookup and the delete run under one lock, so no other thread changes the row
    // in between.
    const juce::ScopedLock sl (lock);

    const auto record = getProductByProductId (productId);

    // An unknown product gives false, the same answer as a delete that failed.
    if (record.id == -1)
        return false;

    return runLogged ([&] (Storage& s) { s.remove<QVProductRecord> (record.id); });
}

// Merges what the caller knows into the stored row. Empty text, an empty URL, a zero version, a
// price or publisher id of -1 and a time of 0 mean "not known" and keep the stored value. Four
// fields have no such value and are written on every call: the patrons flag, the archive hierarchy
// flag, the sort order and the trial's product id. A caller must therefore pass their current
// values, even when it wants to change something else. A negative product id is refused.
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

    // Either the stored row or a default record with id -1; the merge below works the same way on
    // both, and isNew then chooses between insert and update.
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
    // The exact comparison works because -1 has an exact float form. A price of 0 is a real price
    // and replaces the stored one.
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

    // Returns the store's number, not the row's id, so the caller gets back its own productId or
    // -1 when the write failed.
    return written ? record.product_id : -1;
}

//==============================================================================
juce::Array<QVSampleLibraryRecord> QVDatabase::getAllSampleLibraries()
{
    return getAllLogged<QVSampleLibraryRecord> (QVSqliteQuery().orderBy ("name", QVSqliteQuery::ascendingIgnoringCase));
}

QVSampleLibraryRecord QVDatabase::getSampleLibraryById (int sampleLibraryId)
{
    return getByIdLogged<QVSampleLibraryRecord> (sampleLibraryId);
}

QVSampleLibraryRecord QVDatabase::getSampleLibraryByFileUrl (const juce::URL& fileUrl)
{
    return getFirstLogged<QVSampleLibraryRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("file_url", fileUrl)).limit (1));
}

juce::Array<QVSampleLibraryRecord> QVDatabase::getSampleLibrariesByProductId (const juce::String& productId)
{
    return getAllLogged<QVSampleLibraryRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("product_id", productId)));
}

juce::Array<QVSampleLibraryRecord> QVDatabase::findSampleLibrariesByFileUrlSubstring (juce::String text)
{
    // The text is escaped before the wildcards go round it, so "%" and "_" typed by a caller match
    // only themselves. An empty text gives "%%", which matches every URL.
    const auto pattern = "%" + QVSqliteQuery::escapeForLike (text.toStdString()) + "%";

    return getAllLogged<QVSampleLibraryRecord> (QVSqliteQuery().where (QVSqliteQuery::likeEscaped ("file_url", pattern)));
}

// A library is recognised by its file URL. A new URL gets a full row, and listeners are told of
// it. For a known URL the stored name, cover art and version stay, and only a bookmark or product
// id that is not empty is taken over. The result is the id of the new or existing row, or -1 when
// the lookup or the insert failed.
int QVDatabase::addSampleLibrary (const juce::String& name,
                                  const juce::URL& fileUrl,
                                  const juce::String& productId,
                                  const juce::MemoryBlock& bookmark,
                                  const juce::URL& coverArtUrl,
                                  const QVVersion& version)
{
    // One lock from the lookup to the write, so two threads never make two rows for one
    // library.
    const juce::ScopedLock sl (lock);

    std::optional<QVSampleLibraryRecord> existing;

    // A lookup that failed is not taken for "no row": inserting then could record the
    // library a second time.
    const auto lookedUp = runLogged ([&] (Storage& s)
    {
        s.forEach<QVSampleLibraryRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("file_url", fileUrl)).limit (1),
                                          [&existing] (QVSampleLibraryRecord&& row) { existing = std::move (row); });
    });

    if (! lookedUp)
        return -1;

    if (existing.has_value())
    {
        const auto id = existing->sample_library_id;

        // Each step reads the row afresh and is skipped on its own when it fails.
        if (bookmark.getSize() > 0)
        {
            runLogged ([&] (Storage& s)
            {
                auto row = s.get<QVSampleLibraryRecord> (id);
                row.apple_bookmark = bookmark;
                s.update (row);
            });
        }

        if (productId.isNotEmpty())
        {
            runLogged ([&] (Storage& s)
            {
                auto row = s.get<QVSampleLibraryRecord> (id);
                row.product_id = productId;
                s.update (row);
            });
        }

        return id;
    }

    QVSampleLibraryRecord record;
    record.name = name;
    assignUrl (record.file_url, fileUrl);
    record.product_id = productId;
    record.apple_bookmark = bookmark;
    assignUrl (record.cover_art_url, coverArtUrl);
    record.version = version;

    // Stays -1 when the insert throws, so that neither the listeners nor the caller get an id
    // without a row behind it.
    int newId = -1;

    runLogged ([&] (Storage& s) { newId = static_cast<int> (s.insert (record)); });

    if (newId >= 0)
        callListenersOnMessageThread ([newId] (Listener& listener) { listener.rowAdded (newId); });

    return newId;
}

int QVDatabase::addSampleLibrary (const juce::File& folder, juce::String& name, juce::String& productId, QVVersion version)
{
    return addSampleLibraryFromFolder (folder, name, productId, version, false);
}

// Like the plain form, but the store's version outranks the one in the library's own file. A row
// just inserted holds that version already; the step after the call matters for a row that was
// there before, which addSampleLibrary leaves at its old version.
int QVDatabase::addInstalledStoreLibrary (const juce::File& folder, juce::String& name, juce::String& productId,
                                          const QVVersion& catalogueVersion)
{
    const auto id = addSampleLibraryFromFolder (folder, name, productId, catalogueVersion, true);

    // A row that was already recorded at this place (a library deleted outside the program
    // and installed again) keeps its details in the plain form; here it is the store's
    // version that counts.
    if (id >= 0 && ! isZero (catalogueVersion))
    {
        runLogged ([&] (Storage& s)
        {
            auto row = s.get<QVSampleLibraryRecord> (id);

            // Compared first, so that a row already at the store's version is not written again.
            if (row.version != catalogueVersion)
            {
                row.version = catalogueVersion;
                s.update (row);
            }
        });
    }

    return id;
}

// Gathers the details of a library folder from three places: the arguments, the product's row and
// the library's information file. The merged result goes back into the file and the product row,
// then into the library row. name and productId are references, so the caller sees what the
// information file put into them.
int QVDatabase::addSampleLibraryFromFolder (const juce::File& folder, juce::String& name, juce::String& productId,
                                            QVVersion version, bool versionIsTheStores)
{
    const auto productRowFor = [this] (const juce::String& id, const QVProductRecord& otherwise)
    {
        // Only an id that reads as a number above 0 is looked up. For text such as "abc",
        // getIntValue gives 0 and the record passed as a fallback is returned.
        return id.isNotEmpty() && id.getIntValue() > 0 ? getProductByProductId (id.getIntValue()) : otherwise;
    };

    juce::URL coverArtUrl;
    auto product = productRowFor (productId, QVProductRecord());

    if (product.id != -1)
    {
        // The product row fills in only a version that the caller did not know; one that was
        // passed in stays.
        if (isZero (version) && ! isZero (product.downloaded_version))
            version = product.downloaded_version;

        if (product.cover_art_url.toString (false).isNotEmpty())
            assignUrl (coverArtUrl, product.cover_art_url);
    }

    // What the library's own file says wins; the merged details go back into it. For a
    // store download the catalogue's version is what was installed, whatever number the
    // archive's own file still carries.
    const auto givenVersion = version;
    readLibraryInfoFile (folder, name, productId, coverArtUrl, version);

    // With a catalogue version of 2.0 and an archive that says 1.9, a store download ends at 2.0,
    // while the plain form keeps the file's 1.9. This must come before the file is written, so
    // that the file, the product row and the library row get the same number.
    if (versionIsTheStores && ! isZero (givenVersion))
        version = givenVersion;

    writeLibraryInfoFile (folder, name, productId, coverArtUrl, version);

    // Looked up again because the information file may have supplied or replaced the product id.
    // If the id is not usable, the product found earlier is kept.
    product = productRowFor (productId, product);

    if (product.id != -1)
    {
        auto changed = false;

        if (coverArtUrl.toString (false).isNotEmpty() && ! (coverArtUrl == product.cover_art_url))
        {
            assignUrl (product.cover_art_url, coverArtUrl);
            changed = true;
        }

        if (! isZero (version) && version != product.downloaded_version)
        {
            product.downloaded_version = version;
            changed = true;
        }

        // The product row is written only when its cover art or version really differs, so
        // indexing an unchanged library costs no write here.
        if (changed)
            runLogged ([&] (Storage& s) { s.update (product); });
    }

    return addSampleLibrary (name, juce::URL (folder), productId, juce::MemoryBlock(), coverArtUrl, version);
}

bool QVDatabase::updateSampleLibraryFileUrl (int sampleLibraryId, const juce::URL& newFileUrl)
{
    return runLogged ([&] (Storage& s)
    {
        // The row is read first and written back whole, so its other fields keep their stored
        // values.
        auto row = s.get<QVSampleLibraryRecord> (sampleLibraryId);
        assignUrl (row.file_url, newFileUrl);
        s.update (row);
    });
}

bool QVDatabase::updateSampleLibraryName (int sampleLibraryId, const juce::String& newName)
{
    return runLogged ([&] (Storage& s)
    {
        auto row = s.get<QVSampleLibraryRecord> (sampleLibraryId);
        row.name = newName;
        s.update (row);
    });
}

bool QVDatabase::updateSampleLibraryVersion (int sampleLibraryId, const QVVersion& newVersion)
{
    return runLogged ([&] (Storage& s)
    {
        auto row = s.get<QVSampleLibraryRecord> (sampleLibraryId);
        row.version = newVersion;
        s.update (row);
    });
}

// Repoints the library rows at a moved folder and below it. The rows are collected first and
// updated after the query has ended, so the table is not changed while it is being read. The
// result is false only when the selection failed; an update that fails on its own is logged.
// Presets and the search index are handled by followMovedFolder.
bool QVDatabase::updateSampleLibraryFolderPaths (const juce::File& oldFolder, const juce::File& newFolder)
{
    const juce::ScopedLock sl (lock);

    const auto oldText = juce::URL (oldFolder).toString (false);
    const auto newText = juce::URL (newFolder).toString (false);
    const auto oldTextBelow = oldText.endsWithChar ('/') ? oldText : oldText + "/";

    juce::Array<QVSampleLibraryRecord> selected;

    const auto succeeded = runLogged ([&] (Storage& s)
    {
        s.forEach<QVSampleLibraryRecord> (QVSqliteQuery().where (QVSqliteQuery::anyOf (folderOrBelow ("file_url", oldText))),
                                          [&selected] (QVSampleLibraryRecord&& row) { selected.add (std::move (row)); });
    });

    if (! succeeded)
        return false;

    std::cout << "Found sample libraries to update in the database: " << selected.size() << std::endl;

    for (const auto& row : selected)
    {
        // The selection ignores the case of ASCII letters; only the folder itself and what
        // lies below it, spelled exactly, is moved.
        const auto text = row.file_url.toString (false);
        juce::String moved;

        // Shown as plain paths, moving "/s/Old" to "/s/New" turns "/s/Old" into "/s/New" and
        // "/s/Old/Kit" into "/s/New/Kit": the text after "/s/Old/" is kept. "/s/old/Kit" and
        // "/s/Older" are skipped.
        if (text == oldText)
            moved = newText;
        else if (text.startsWith (oldTextBelow))
            moved = (newText.endsWithChar ('/') ? newText : newText + "/") + text.substring (oldTextBelow.length());
        else
            continue;

        updateSampleLibraryFileUrl (row.sample_library_id, juce::URL (moved));
    }

    return true;
}

// Does not go through runLogged, so a database error leaves as an exception; the callers in this
// class wrap the call in runLogged to turn it into a result. True means that the deletes ran, not
// that a row with the id was there.
bool QVDatabase::removeSampleLibrary (int sampleLibraryId)
{
    const juce::ScopedLock sl (lock);

    if (heldElsewhere)
        return false;

    getStorage().remove<QVSampleLibraryRecord> (sampleLibraryId);
    // The listing is tied to the library only by the id in its name; without this it would stay in
    // the settings with no library to belong to.
    getStorage().removeAll<QVSettingRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("name", installedFilesSettingName (sampleLibraryId))));
    // Called directly, on the calling thread and with the lock held, after both deletes. A
    // listener that reads the database finds the row gone, but it must not wait for another thread
    // that needs this lock.
    listeners.call ([sampleLibraryId] (Listener& listener) { listener.sampleLibraryRemoved (sampleLibraryId); });
    return true;
}

void QVDatabase::setInstalledFiles (int sampleLibraryId, const juce::String& listing)
{
    const juce::ScopedLock sl (lock);

    runLogged ([&] (Storage& s)
    {
        const auto name = installedFilesSettingName (sampleLibraryId);
        // Deleting before inserting keeps one row at most for a library. An empty listing stops
        // after the delete and so serves to clear the stored one.
        s.removeAll<QVSettingRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("name", name)));

        if (listing.isEmpty())
            return;

        QVSettingRecord setting;
        setting.name = name;
        setting.value = listing.toStdString();
        s.insert (setting);
    });
}

// An empty answer can mean that no listing was stored or that the read failed; the caller cannot
// tell the two apart.
juce::String QVDatabase::getInstalledFiles (int sampleLibraryId)
{
    const juce::ScopedLock sl (lock);
    juce::String listing;

    runLogged ([&] (Storage& s)
    {
        s.forEach<QVSettingRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("name", installedFilesSettingName (sampleLibraryId))).limit (1),
                                    [&listing] (QVSettingRecord&& found) { listing = juce::String::fromUTF8 (found.value.c_str()); });
    });

    return listing;
}

bool QVDatabase::removeSampleLibrariesInFolder (const juce::File& folder)
{
    const juce::ScopedLock sl (lock);

    const auto folderText = juce::URL (folder).toString (false);
    const auto below = folderText.endsWithChar ('/') ? folderText : folderText + "/";

    juce::Array<QVSampleLibraryRecord> selected;

    // Rows are only collected here and removed after the query, since removeSampleLibrary changes
    // the table being read and calls listeners.
    auto succeeded = runLogged ([&] (Storage& s)
    {
        s.forEach<QVSampleLibraryRecord> (QVSqliteQuery().where (QVSqliteQuery::anyOf (folderOrBelow ("file_url", folderText))),
                                          [&] (QVSampleLibraryRecord&& row)
                                          {
                                              // The selection ignores the case of ASCII letters.
                                              const auto text = row.file_url.toString (false);

                                              if (text == folderText || text.startsWith (below))
                                                  selected.add (std::move (row));
                                          });
    });

    if (! succeeded)
        return false;

    std::cout << "Found sample libraries to delete from the database: " << selected.size() << std::endl;

    // The call stands before "&& succeeded" so that it runs for each row. The other way round, the
    // first failure would skip all later removals.
    for (const auto& row : selected)
        succeeded = runLogged ([&] (Storage&) { removeSampleLibrary (row.sample_library_id); }) && succeeded;

    return succeeded;
}

namespace
{
    // Flips the favourite mark of the row with the id: the row as now stored, the row as
    // it still is when the write failed, or the empty record for an unknown id.
    template <typename Record, typename RunLogged>
    Record toggleFavorite (const char* keyColumn, int id, RunLogged&& runLogged, bool& toggled)
    {
        // Optional, so that an unknown id is told apart from a row that was read; only a row that
        // was found can be flipped and written back.
        std::optional<Record> found;
        toggled = false;

        const auto read = runLogged ([&] (QVDatabase::Storage& s)
        {
            s.template forEach<Record> (QVSqliteQuery().where (QVSqliteQuery::equal (keyColumn, id)).limit (1),
                                        [&found] (Record&& row) { found = std::move (row); });
        });

        if (! read || ! found.has_value())
            return {};

        // The change is made on a copy, which leaves the row as it was read to be returned when
        // the write fails.
        auto flipped = *found;
        flipped.is_favorite = ! found->is_favorite;

        if (! runLogged ([&] (QVDatabase::Storage& s) { s.update (flipped); }))
            return *found;

        toggled = true;
        return flipped;
    }
}

QVSampleLibraryRecord QVDatabase::toggleSampleLibraryFavorite (int sampleLibraryId)
{
    const juce::ScopedLock sl (lock);

    auto toggled = false;
    // runLogged is a member template and cannot be passed as a value by itself, so a generic
    // lambda carries it. The separate flag is needed because the record returned looks valid
    // whether or not the write succeeded.
    auto result = toggleFavorite<QVSampleLibraryRecord> ("sample_library_id", sampleLibraryId,
                                                         [this] (auto&& operation) { return runLogged (operation); }, toggled);

    if (toggled)
        notifyFavoritesUpdated();

    return result;
}

juce::Array<QVSampleLibraryRecord> QVDatabase::getFavoriteSampleLibraries()
{
    return getAllLogged<QVSampleLibraryRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("is_favorite", true))
                                                         .orderBy ("name", QVSqliteQuery::ascendingIgnoringCase));
}

//==============================================================================
QVPresetRecord QVDatabase::getPresetById (int presetId)
{
    return getByIdLogged<QVPresetRecord> (presetId);
}

QVPresetRecord QVDatabase::getPresetByFileUrl (const juce::URL& fileUrl)
{
    return getFirstLogged<QVPresetRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("file_url", fileUrl)).limit (1));
}

juce::Array<QVPresetRecord> QVDatabase::getPresetsBySampleLibraryId (int sampleLibraryId)
{
    return getAllLogged<QVPresetRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("sample_library_id", sampleLibraryId)));
}

// A preset is recognised by its file URL. For a known file the stored name and favourite mark
// stay, and the bookmark, product id and library id are replaced only by usable values. The result
// is the row's id, also when updating a known row fails, and -1 when the URL is empty, the lookup
// failed or the insert failed. Listeners hear only of new rows.
int QVDatabase::addOrUpdatePreset (const juce::String& name,
                                   const juce::URL& fileUrl,
                                   int sampleLibraryId,
                                   const juce::String& productId,
                                   const juce::MemoryBlock& bookmark)
{
    // Rows are told apart by this URL, so presets without one would all fall together into a
    // single row.
    if (fileUrl.toString (false).isEmpty())
    {
        logWarning ("Tried to call QVDatabase::addOrUpdatePreset with an empty `fileUrl`. Tsk tsk.");
        return -1;
    }

    const juce::ScopedLock sl (lock);

    std::optional<QVPresetRecord> existing;

    // A lookup that failed is not taken for "no row": inserting then could record the
    // file a second time.
    const auto lookedUp = runLogged ([&] (Storage& s)
    {
        s.forEach<QVPresetRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("file_url", fileUrl)).limit (1),
                                   [&existing] (QVPresetRecord&& row) { existing = std::move (row); });
    });

    if (! lookedUp)
        return -1;

    if (existing.has_value())
    {
        auto& row = *existing;

        if (bookmark.getSize() > 0)
            row.apple_bookmark = bookmark;

        if (productId.isNotEmpty() && productId != row.product_id)
            row.product_id = productId;

        // A row linked to library 4 stays with 4 when the caller passes -1, and moves to 7 when
        // the caller passes 7.
        if (sampleLibraryId >= 0 && sampleLibraryId != row.sample_library_id)
            row.sample_library_id = sampleLibraryId;

        runLogged ([&] (Storage& s) { s.update (row); });
        return row.preset_id;
    }

    QVPresetRecord record;
    record.name = name;
    assignUrl (record.file_url, fileUrl);
    record.product_id = productId;
    record.apple_bookmark = bookmark;
    record.sample_library_id = sampleLibraryId;

    int newId = -1;

    runLogged ([&] (Storage& s) { newId = static_cast<int> (s.insert (record)); });

    if (newId >= 0)
        callListenersOnMessageThread ([newId] (Listener& listener) { listener.rowAdded (newId); });

    return newId;
}

// Records a preset file and, where the caller does not know them, its library and product.
// sampleLibraryId is a reference and brings the library found back to the caller; the library name
// and product id are copies, so changes to them stay in here.
int QVDatabase::addPresetAndLibrary (const juce::File& file,
                                     const juce::String& name,
                                     juce::String libraryName,
                                     int& sampleLibraryId,
                                     juce::String productId)
{
    // Also entered when the library is known but its product id is not; addSampleLibrary then
    // finds the existing row by URL and gives back its id.
    if (productId.isEmpty() || sampleLibraryId == -1)
    {
        const auto folder = file.getParentDirectory();

        if (isSampleLibraryFolder (folder))
        {
            sampleLibraryId = addSampleLibrary (folder, libraryName, productId, QVVersion());
        }
        else
        {
            // The folder is no library, so nothing is recorded for it. Of the values read here
            // only the product id is used further on.
            juce::URL coverArtUrl;
            QVVersion version;
            readLibraryInfoFile (folder, libraryName, productId, coverArtUrl, version);
        }
    }

    // An empty or non-numeric product id reads as 0, and no product row is made for it.
    if (const auto productNumber = productId.getIntValue(); productNumber >= 1)
    {
        // One lock from the lookup to the insert; an existing product row is left as it is.
        const juce::ScopedLock sl (lock);

        // Adds a row holding little more than the number, so that the product is known before the
        // catalogue describes it. The test is needed because addOrUpdateProduct writes four fields
        // on every call, and would reset the flags, sort order and trial link of an existing
        // product.
        if (getProductByProductId (productNumber).id == -1)
            addOrUpdateProduct (productNumber, {}, {}, {}, {}, {}, {}, {}, -1.0f, {}, -1, juce::Time(), {},
                                false, {}, false, 0, {}, {});
    }

    return addOrUpdatePreset (name, juce::URL (file), sampleLibraryId, productId, juce::MemoryBlock());
}

// Works like removeSampleLibrary: a database error leaves as an exception, and listeners are
// called directly with the lock held.
void QVDatabase::removePreset (int presetId)
{
    const juce::ScopedLock sl (lock);

    if (heldElsewhere)
        return;

    getStorage().remove<QVPresetRecord> (presetId);
    listeners.call ([presetId] (Listener& listener) { listener.presetRemoved (presetId); });
}

QVPresetRecord QVDatabase::togglePresetFavorite (int presetId)
{
    const juce::ScopedLock sl (lock);

    auto toggled = false;
    auto result = toggleFavorite<QVPresetRecord> ("preset_id", presetId,
                                                  [this] (auto&& operation) { return runLogged (operation); }, toggled);

    // Said only after a successful write, so views do not reload for an unknown id or a failed
    // update.
    if (toggled)
        notifyFavoritesUpdated();

    return result;
}

juce::Array<QVPresetRecord> QVDatabase::getFavoritePresets()
{
    return getAllLogged<QVPresetRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("is_favorite", true))
                                                  .orderBy ("name", QVSqliteQuery::ascendingIgnoringCase));
}

//==============================================================================
void QVDatabase::notifyFavoritesUpdated()
{
    callListenersOnMessageThread ([] (Listener& listener) { listener.favoritesUpdated(); });
}

// On the message thread the listeners run before this returns, and under the database lock if the
// caller holds it. From another thread the call is posted and runs later, so the callback must
// carry its values as copies, as the lambdas with newId do.
void QVDatabase::callListenersOnMessageThread (std::function<void (Listener&)> callback)
{
    const auto database = selfReference;
    // Asks without creating, so a program that runs no message loop does not get a message manager
    // merely because a row was added.
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager != nullptr && messageManager->isThisTheMessageThread())
    {
        if (database.get() != nullptr)
            listeners.call ([&callback] (Listener& listener) { callback (listener); });

        return;
    }

    // The message holds only a weak reference: once the database is gone it does nothing.
    juce::MessageManager::callAsync ([database, callback = std::move (callback)]
    {
        if (auto* target = database.get())
            target->listeners.call ([&callback] (Listener& listener) { callback (listener); });
    });
}

//==============================================================================
void QVDatabase::scanSampleLibrariesForPresets (std::function<void (const ScanSummary&)> whenDone)
{
    // The folder is asked for on the caller's thread, before the task starts, so the source
    // function is not called from the background thread and the whole scan keeps to one folder.
    const auto folder = sampleLibraryFolder != nullptr ? sampleLibraryFolder() : juce::File();

    // The task uses this object directly, unlike the message it posts; the destructor therefore
    // cancels the tasks before it takes anything apart.
    taskRunner.addTask ([this, folder, whenDone = std::move (whenDone)]
    {
        const auto completed = rebuildSearchIndex (folder);

        // A scan that was stopped posts nothing, so whenDone is not called and no summary appears.
        if (juce::Thread::currentThreadShouldExit())
            return;

        // The message holds only a weak reference: once the database is gone it does nothing.
        juce::MessageManager::callAsync ([database = selfReference, folder, completed, whenDone]
        {
            auto* target = database.get();

            if (target == nullptr)
                return;

            ScanSummary summary;
            summary.completed = completed;
            summary.folder = folder;

            // Rows are removed only after a completed rebuild. A failed one still reaches the
            // caller with a summary, but takes nothing off the list.
            if (completed)
                std::tie (summary.librariesRemoved, summary.presetsRemoved) = target->removeRowsOfMissingFiles (folder);

            // Counted after the removal, so the numbers describe what is left. The empty search
            // text matches every name.
            summary.libraries = target->searchIndexedPresets ({}, libraryKind, folder).size();
            summary.presets = target->searchIndexedPresets ({}, presetKind, folder).size();

            // Views showing search results read them again.
            target->listeners.call ([] (Listener& listener) { listener.searchIndexRebuilt(); });

            // Asked again because a listener called just before may have destroyed the database;
            // the callback is then left out.
            if (whenDone != nullptr && database.get() != nullptr)
                whenDone (summary);
        });
    });
}

juce::String QVDatabase::ScanSummary::describe() const
{
    // Only 1 takes the singular: "0 presets", "1 preset", "2 presets".
    const auto count = [] (int n, const char* one, const char* many) { return juce::String (n) + " " + (n == 1 ? one : many); };

    if (! completed)
        return "The samples folder " + folder.getFullPathName() + " could not be rescanned; the console log says why. "
               "Search and the preset arrows go on with what they knew before.";

    auto text = "Rescanned the samples folder " + folder.getFullPathName() + ": found "
                + count (libraries, "library", "libraries") + " and " + count (presets, "preset", "presets") + ".";

    if (librariesRemoved + presetsRemoved > 0)
        text << " " << count (librariesRemoved, "library", "libraries") << " and " << count (presetsRemoved, "preset", "presets")
             << " no longer on disk were taken off the list.";

    return text;
}

// Removes the rows of files that are gone from inside the given folder, and returns the numbers of
// libraries and presets. Rows elsewhere are not judged. The index rows are removed as well, but
// appear only in the log.
std::pair<int, int> QVDatabase::removeRowsOfMissingFiles (const juce::File& libraryFolder)
{
    // If the folder itself cannot be reached, as with a drive that is not connected, all its files
    // would look missing and every row below it would be deleted. Nothing is removed in that case.
    if (libraryFolder == juce::File() || ! libraryFolder.isDirectory())
        return {};

    const auto isGoneBelowFolder = [&libraryFolder] (const juce::URL& url)
    {
        // Whether a remote address still exists cannot be told from the disk, so such a row stays.
        if (! url.isLocalFile())
            return false;

        const auto file = url.getLocalFile();
        // isAChildOf leaves out the folder itself, hence the separate comparison. The cheap path
        // tests come first, and the disk is asked only about files that belong here.
        return (file == libraryFolder || file.isAChildOf (libraryFolder)) && ! file.exists();
    };

    // The index first: its lock goes before the database's.
    const auto indexRowsRemoved = removeIndexRowsOfMissingEntries (libraryFolder);

    juce::Array<int> goneLibraries, gonePresets;

    for (const auto& library : getAllSampleLibraries())
        if (isGoneBelowFolder (library.file_url))
            goneLibraries.add (library.sample_library_id);

    const juce::ScopedLock sl (lock);

    runLogged ([&] (Storage& s)
    {
        s.forEach<QVPresetRecord> (QVSqliteQuery().where (QVSqliteQuery::anyOf (folderOrBelow ("file_url", juce::URL (libraryFolder).toString (false)))),
                                   [&] (QVPresetRecord&& row)
                                   {
                                       if (isGoneBelowFolder (row.file_url))
                                           gonePresets.add (row.preset_id);
                                   });
    });

    int librariesRemoved = 0, presetsRemoved = 0;

    for (const auto id : gonePresets)
    {
        // removePreset returns nothing and throws on an error; runLogged turns that into the
        // answer by which the row is counted.
        if (runLogged ([this, id] (Storage&) { removePreset (id); }))
            ++presetsRemoved;
    }

    for (const auto id : goneLibraries)
    {
        if (runLogged ([this, id] (Storage&) { removeSampleLibrary (id); }))
            ++librariesRemoved;
    }

    if (librariesRemoved + presetsRemoved + indexRowsRemoved > 0)
        logInfo ("Removed from the database what is no longer on disk: " + juce::String (librariesRemoved)
                 + " libraries, " + juce::String (presetsRemoved) + " presets and " + juce::String (indexRowsRemoved)
                 + " search index entries");

    return { librariesRemoved, presetsRemoved };
}

int QVDatabase::removeIndexRowsOfMissingEntries (const juce::File& libraryFolder)
{
    // A rebuild under way writes a generation of its own from the disk as it is, and tidies
    // up after itself: the message thread does not wait for it.
    const juce::ScopedTryLock indexLock (searchIndexLock);

    // Returning 0 here means "not looked at" as well as "nothing gone"; the number is used only
    // for the log entry.
    if (! indexLock.isLocked())
        return 0;

    const juce::ScopedLock sl (lock);
    // Only the live generation is tidied; the idle one is cleared by the next rebuild before it is
    // filled.
    const auto live = getCurrentSearchIndex();
    std::vector<int> gone;

    runLogged ([&] (Storage& s)
    {
        s.forEach<QVSearchIndexRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("search_index", live))
                                                       .where (QVSqliteQuery::anyOf (folderOrBelow ("path", libraryFolder.getFullPathName()))),
                                        [&] (QVSearchIndexRecord&& row)
                                        {
                                            // The selection ignores the case of ASCII letters; the folder's
                                            // own spelling decides.
                                            const auto entry = juce::File::createFileWithoutCheckingPath (juce::String::fromUTF8 (row.path.c_str()));

                                            if ((entry == libraryFolder || entry.isAChildOf (libraryFolder)) && ! entry.exists())
                                                gone.push_back (row.id);
                                        });
    });

    int removed = 0;

    // The rows go after the query has ended, one by one and by id, so one failed delete does not
    // keep the others from being removed.
    for (const auto id : gone)
        if (runLogged ([id] (Storage& s) { s.removeAll<QVSearchIndexRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("id", id))); }))
            ++removed;

    return removed;
}

// Tells whether libraries, presets and the search index are all without rows; products and
// settings do not count. One row of each table is enough to know.
bool QVDatabase::recordsNothing()
{
    const juce::ScopedLock sl (lock);
    bool anything = false;

    const auto succeeded = runLogged ([&anything] (Storage& s)
    {
        s.forEach<QVSampleLibraryRecord> (QVSqliteQuery().limit (1), [&anything] (QVSampleLibraryRecord&&) { anything = true; });
        s.forEach<QVPresetRecord> (QVSqliteQuery().limit (1), [&anything] (QVPresetRecord&&) { anything = true; });
        s.forEach<QVSearchIndexRecord> (QVSqliteQuery().limit (1), [&anything] (QVSearchIndexRecord&&) { anything = true; });
    });

    // A failed read gives false, so a database that could not be read is not mistaken for an empty
    // one.
    return succeeded && ! anything;
}

// After a folder has moved, points the presets and the live index rows at its new place instead of
// dropping them. Both locks are held throughout, so no rebuild comes in between. Library rows are
// not touched here; updateSampleLibraryFolderPaths does that. The second half runs even if the
// first failed, and the result is true only when both succeeded.
bool QVDatabase::followMovedFolder (const juce::File& oldFolder, const juce::File& newFolder)
{
    const juce::ScopedLock indexLock (searchIndexLock);
    const juce::ScopedLock sl (lock);

    // The new place of a path (or URL text) at the old folder or below it, spelled exactly;
    // empty for anything else (a row the case-blind selection brought along).
    const auto movedText = [] (const juce::String& text, const juce::String& oldText, const juce::String& newText)
    {
        // With "/s/Old" moved to "/s/New", "/s/Old/a" becomes "/s/New/a", and "/s/Older/a" gives
        // an empty text. The slash is added only where it is lacking, so a root folder gets no
        // double one.
        const auto oldBelow = oldText.endsWithChar ('/') ? oldText : oldText + "/";
        const auto newBelow = newText.endsWithChar ('/') ? newText : newText + "/";

        if (text == oldText)
            return newText;

        return text.startsWith (oldBelow) ? newBelow + text.substring (oldBelow.length()) : juce::String();
    };

    const auto oldUrl = juce::URL (oldFolder).toString (false);
    const auto newUrl = juce::URL (newFolder).toString (false);

    const auto presetsMoved = runLogged ([&] (Storage& s)
    {
        juce::Array<QVPresetRecord> selected;
        s.forEach<QVPresetRecord> (QVSqliteQuery().where (QVSqliteQuery::anyOf (folderOrBelow ("file_url", oldUrl))),
                                   [&selected] (QVPresetRecord&& row) { selected.add (std::move (row)); });

        for (auto& row : selected)
        {
            const auto moved = movedText (row.file_url.toString (false), oldUrl, newUrl);

            if (moved.isEmpty())
                continue;

            // A row made at the new place in the meantime (by indexing the moved folder) gives
            // way to the row that moved, which keeps its id and its favourite mark.
            juce::Array<int> madeMeanwhile;
            s.forEach<QVPresetRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("file_url", juce::URL (moved))),
                                       [&madeMeanwhile, &row] (QVPresetRecord&& other)
                                       {
                                           if (other.preset_id != row.preset_id)
                                               madeMeanwhile.add (other.preset_id);
                                       });

            // Deleted before the moved row takes over the URL. addOrUpdatePreset finds a preset by
            // URL with a limit of one, so two rows sharing one URL would leave it open which of
            // them is updated.
            for (const auto id : madeMeanwhile)
                s.removeAll<QVPresetRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("preset_id", id)));

            assignUrl (row.file_url, juce::URL (moved));
            s.update (row);
        }
    });

    const auto oldPath = oldFolder.getFullPathName();
    const auto newPath = newFolder.getFullPathName();
    const auto live = getCurrentSearchIndex();

    const auto indexMoved = runLogged ([&] (Storage& s)
    {
        std::vector<QVSearchIndexRecord> selected;
        s.forEach<QVSearchIndexRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("search_index", live))
                                                       .where (QVSqliteQuery::anyOf (folderOrBelow ("path", oldPath))),
                                        [&selected] (QVSearchIndexRecord&& row) { selected.push_back (std::move (row)); });

        for (auto& row : selected)
        {
            const auto moved = movedText (juce::String::fromUTF8 (row.path.c_str()), oldPath, newPath);

            if (moved.isEmpty())
                continue;

            // Here the rule is the reverse of the one for presets: a row already at the new path
            // stays and the moved one goes. An index row carries no favourite mark or link, so it
            // does not matter which survives, as long as the path appears once.
            bool taken = false;
            s.forEach<QVSearchIndexRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("search_index", live))
                                                           .where (QVSqliteQuery::equal ("path", moved))
                                                           .limit (1),
                                            [&taken] (QVSearchIndexRecord&&) { taken = true; });

            if (taken)
            {
                s.removeAll<QVSearchIndexRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("id", row.id)));
                continue;
            }

            row.path = moved.toStdString();

            // The name comes from the last part of the path. Only the folder's own row can change
            // it; entries below keep theirs, since just the front of their path moved.
            if (moved == newPath)
                row.name = newFolder.getFileNameWithoutExtension().toStdString();

            s.update (row);
        }
    });

    return presetsMoved && indexMoved;
}

// Fills the idle generation while searches go on reading the live one, and makes it live at the
// end. False means that the previous index stays in use, whether the database is held elsewhere,
// the thread was told to stop or an error came up.
bool QVDatabase::rebuildSearchIndex (const juce::File& folder)
{
    const juce::ScopedLock indexLock (searchIndexLock);

    if (isHeldElsewhere())
        return false;

    try
    {
        // 1 leads to 2, and anything else, including an unreadable setting, leads to 1.
        const auto target = getCurrentSearchIndex() == 1 ? 2 : 1;

        // Removes what an earlier rebuild left in this generation, either a former live index or
        // one that was cut short. Without it old paths would return with the switch.
        clearSearchIndexGeneration (target);
        addFolderToSearchIndex (target, folder, 10, {});

        // A rebuild cut short leaves the generation that readers use as it was.
        if (juce::Thread::currentThreadShouldExit())
            return false;

        // Must come last: until this one setting is written, readers see none of the new rows. The
        // former generation stays in the table until the next rebuild clears it.
        setCurrentSearchIndex (target);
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

    logError ("The search index could not be rebuilt; the previous index stays in use.");
    return false;
}

// Brings one entry of the live index up to date after it was added, renamed or replaced. The index
// lock is held so that a rebuild cannot switch generations between reading the live number and
// writing the row.
void QVDatabase::addToSearchIndex (const juce::File& oldFile, const juce::File& file, const juce::String& name, int kind)
{
    const juce::ScopedLock indexLock (searchIndexLock);

    try
    {
        const auto live = getCurrentSearchIndex();

        // The old row goes first, so an entry that changed its place or is added again does not
        // appear twice.
        deleteSearchIndexRow (live, oldFile);

        // A negative answer means that the database is held elsewhere; other failures arrive as
        // exceptions and are caught below.
        if (insertSearchIndexRow (live, file, name, kind) < 0)
        {
            logError ("The database class was unable to add preset to the search index.");
            return;
        }

        // Only a folder brings its contents along. For a preset or a library just the one row is
        // written.
        if (kind == folderKind)
            addFolderToSearchIndex (live, file, 10, {});

        return;
    }
    catch (const std::system_error& error)
    {
        logWarning ("SQLite error: " + textOf (error));
    }
    catch (...)
    {
        logWarning ("Unknown SQLite unknown error");
    }

    logError ("The database class was unable to add preset to the search index.");
}

void QVDatabase::addFolderToLiveSearchIndex (const juce::File& folder, int depth, const juce::String& productId)
{
    const juce::ScopedLock indexLock (searchIndexLock);

    try
    {
        const auto live = getCurrentSearchIndex();
        const auto path = folder.getFullPathName().toStdString();

        // A rebuild that ran after the folder was filled has indexed it already. The paths
        // below the folder, byte for byte: from "folder/" up to "folder0" ('0' follows '/').
        runLogged ([&] (Storage& s)
        {
            // For "/s/Kit" this takes "/s/Kit/a" and leaves "/s/Kit", "/s/Kit 2" and "/s/Kit0"
            // alone. The folder's own row stays, because the walk that follows writes rows only
            // for what lies inside.
            s.removeAll<QVSearchIndexRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("search_index", live))
                                                             .where (QVSqliteQuery::greater ("path", path + "/"))
                                                             .where (QVSqliteQuery::less ("path", path + "0")));
        });

        addFolderToSearchIndex (live, folder, depth, productId);
        return;
    }
    catch (const std::system_error& error)
    {
        logWarning ("SQLite error: " + textOf (error));
    }
    catch (...)
    {
        logWarning ("Unknown SQLite unknown error");
    }

    logError ("The database class was unable to add preset to the search index.");
}

// Walks a folder and records each entry as one of three kinds, tested in this order: preset or
// product file, library folder, plain folder. Libraries and presets also get their own table rows
// on the way. At depth 0 the entries of a folder are still recorded, but none is entered; starting
// at 10, folders on eleven levels are read.
void QVDatabase::addFolderToSearchIndex (int generation, const juce::File& folder, int depth, const juce::String& productId)
{
    for (const auto& entry : listEntriesInPathOrder (folder))
    {
        // Asked at each entry so that a long scan stops soon. As each level of the recursion asks
        // again, the whole walk unwinds; rebuildSearchIndex then sees the same signal and does not
        // switch.
        if (juce::Thread::currentThreadShouldExit())
            return;

        const auto name = entry.getFileNameWithoutExtension();

        if (isPresetOrProductFile (entry))
        {
            // Begins at -1 for each entry, so addPresetAndLibrary works out the library from the
            // file's own folder and nothing carries over from the entry before.
            int libraryId = -1;
            addPresetAndLibrary (entry, name, {}, libraryId, productId);
            insertSearchIndexRow (generation, entry, name, presetKind);
        }
        else if (isSampleLibraryFolder (entry))
        {
            // The library's own product id (from the store or its information file) goes
            // with its presets; the entries beside it keep the one given.
            auto libraryName = name;
            auto libraryProductId = productId;
            const auto libraryId = addSampleLibrary (entry, libraryName, libraryProductId, QVVersion());

            insertSearchIndexRow (generation, entry, name, libraryKind);

            if (depth != 0 && entry.isDirectory())
                addLibraryPresetsToSearchIndex (generation, entry, depth - 1, libraryId, libraryProductId);
        }
        else if (entry.isDirectory())
        {
            // A plain folder gets a row of its own, even at depth 0, so that a search for folders
            // can find it.
            insertSearchIndexRow (generation, entry, name, folderKind);

            if (depth != 0)
                addFolderToSearchIndex (generation, entry, depth - 1, productId);
        }
    }
}

// Walks the inside of a library. Only preset and product files get index rows here; subfolders are
// entered but not listed. The library id is a copy at each level: one found in a subfolder holds
// there and below, and does not reach the folder above.
void QVDatabase::addLibraryPresetsToSearchIndex (int generation, const juce::File& folder, int depth,
                                                 int sampleLibraryId, const juce::String& productId)
{
    for (const auto& entry : listEntriesInPathOrder (folder))
    {
        if (juce::Thread::currentThreadShouldExit())
            return;

        if (isPresetOrProductFile (entry))
        {
            // May settle the library afresh; the id found holds for the entries after it.
            const auto name = entry.getFileNameWithoutExtension();
            addPresetAndLibrary (entry, name, {}, sampleLibraryId, productId);
            insertSearchIndexRow (generation, entry, name, presetKind);
        }
        else if (depth != 0 && entry.isDirectory())
        {
            addLibraryPresetsToSearchIndex (generation, entry, depth - 1, sampleLibraryId, productId);
        }
    }
}

// Gives the generation that readers use. On first use no setting exists, so 1 is written and
// returned. When the read fails, 1 is returned without writing, so a passing error does not
// overwrite the stored choice.
int QVDatabase::getCurrentSearchIndex()
{
    const juce::ScopedLock sl (lock);

    std::optional<QVSettingRecord> row;

    const auto succeeded = runLogged ([&] (Storage& s)
    {
        s.forEach<QVSettingRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("name", currentIndexSettingName)).limit (1),
                                    [&row] (QVSettingRecord&& found) { row = std::move (found); });
    });

    if (! succeeded)
        return 1;

    if (! row.has_value())
    {
        setCurrentSearchIndex (1);
        return 1;
    }

    // The setting is stored as text; a value that is no number reads as 0, for which no rows are
    // written, and the next rebuild then picks generation 1.
    return juce::String::fromUTF8 (row->value.c_str()).getIntValue();
}

void QVDatabase::setCurrentSearchIndex (int generation)
{
    runLogged ([&] (Storage& s)
    {
        // Looked up within the same locked operation that writes, so there is one row for this
        // setting: a known one is updated, and an insert happens only when none was found.
        std::optional<QVSettingRecord> row;

        s.forEach<QVSettingRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("name", currentIndexSettingName)).limit (1),
                                    [&row] (QVSettingRecord&& found) { row = std::move (found); });

        if (row.has_value())
        {
            row->value = std::to_string (generation);
            s.update (*row);
        }
        else
        {
            QVSettingRecord setting;
            setting.name = currentIndexSettingName;
            setting.value = std::to_string (generation);
            s.insert (setting);
        }
    });
}

void QVDatabase::clearSearchIndexGeneration (int generation)
{
    runLogged ([&] (Storage& s)
    {
        s.removeAll<QVSearchIndexRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("search_index", generation)));
    });
}

// Matches the path exactly, so removing a folder's row leaves the rows of its contents in place.
void QVDatabase::deleteSearchIndexRow (int generation, const juce::File& file)
{
    runLogged ([&] (Storage& s)
    {
        s.removeAll<QVSearchIndexRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("search_index", generation))
                                                         .where (QVSqliteQuery::equal ("path", file.getFullPathName())));
    });
}

// Writes one index row and returns its id, or -1 when the database is held elsewhere. Unlike
// runLogged it lets errors through: the first failing insert ends the whole walk, and the method
// that started it logs the failure. It does not look for an existing row, so callers must have
// cleared the path or generation before.
int QVDatabase::insertSearchIndexRow (int generation, const juce::File& file, const juce::String& name, int kind)
{
    const juce::ScopedLock sl (lock);

    if (heldElsewhere)
        return -1;

    QVSearchIndexRecord row;
    row.search_index = generation;
    row.path = file.getFullPathName().toStdString();
    row.name = name.toStdString();
    row.is_preset = kind;

    return static_cast<int> (getStorage().insert (row));
}

// Finds live index rows of one kind at or below the folder whose name contains the text, sorted by
// name without regard to case. An empty text matches every name, and an empty folder every
// absolute path.
juce::Array<QVSearchIndexRecord> QVDatabase::searchIndexedPresets (juce::String searchText, int kind, const juce::File& folder)
{
    juce::Array<QVSearchIndexRecord> found;

    // One lock from reading the live generation to the last row: one query, one generation.
    const juce::ScopedLock sl (lock);
    const auto live = getCurrentSearchIndex();
    const auto namePattern = "%" + QVSqliteQuery::escapeForLike (searchText.toStdString()) + "%";

    const auto succeeded = runLogged ([&] (Storage& s)
    {
        s.forEach<QVSearchIndexRecord> (QVSqliteQuery().where (QVSqliteQuery::equal ("search_index", live))
                                                       .where (QVSqliteQuery::equal ("is_preset", kind))
                                                       .where (QVSqliteQuery::anyOf (folderOrBelow ("path", folder.getFullPathName())))
                                                       .where (QVSqliteQuery::likeEscaped ("name", namePattern))
                                                       .orderBy ("name", QVSqliteQuery::ascendingIgnoringCase),
                                        [&found] (QVSearchIndexRecord&& row) { found.add (std::move (row)); });
    });

    // A query that broke off gives an empty list instead of part of the matches.
    return succeeded ? found : juce::Array<QVSearchIndexRecord>();
}

// The common part of the three neighbour lookups. The caller supplies the range of paths and the
// sort order; this adds the live generation, the preset kind and the limit of one. Which preset is
// found thus depends on the caller's order. An empty file means that there is none, or that the
// read failed.
juce::File QVDatabase::findIndexedPreset (QVSqliteQuery query)
{
    const juce::ScopedLock sl (lock);
    const auto live = getCurrentSearchIndex();

    query.conditions.insert (query.conditions.begin(), { QVSqliteQuery::equal ("search_index", live),
                                                         QVSqliteQuery::equal ("is_preset", presetKind) });
    query.limit (1);

    std::optional<std::string> path;

    const auto succeeded = runLogged ([&] (Storage& s)
    {
        s.forEach<QVSearchIndexRecord> (query, [&path] (QVSearchIndexRecord&& row) { path = std::move (row.path); });
    });

    if (! succeeded || ! path.has_value() || path->empty())
        return {};

    return juce::File (juce::String::fromUTF8 (path->c_str()));
}

// The comparison is strict, so the given file is not returned itself, and it need not be in the
// index. After the last preset the answer is an empty file; going round to the first is left to
// the caller.
juce::File QVDatabase::getNextIndexedPreset (const juce::File& file)
{
    return findIndexedPreset (QVSqliteQuery().where (QVSqliteQuery::greater ("path", file.getFullPathName()))
                                             .orderBy ("path", QVSqliteQuery::ascending));
}

// Descending order is what makes this the nearest: with "/s/a", "/s/b" and "/s/c" indexed, the
// paths before "/s/c" start with "/s/b"; ascending order would give "/s/a".
juce::File QVDatabase::getPreviousIndexedPreset (const juce::File& file)
{
    return findIndexedPreset (QVSqliteQuery().where (QVSqliteQuery::less ("path", file.getFullPathName()))
                                             .orderBy ("path", QVSqliteQuery::descending));
}

// Leaves out the rest of a folder when stepping forward. The exclusion is needed besides the
// comparison, because paths inside the folder are also greater than its own. With "/s/A/1",
// "/s/A/2" and "/s/B/1" indexed, "/s/A" leads to "/s/B/1". A sibling such as "/s/A 2/1" sorts
// before "/s/A/1" but after "/s/A", and so is still found.
juce::File QVDatabase::getNextIndexedPresetOutsideFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    return findIndexedPreset (QVSqliteQuery().where (QVSqliteQuery::greater ("path", path))
                                             .where (QVSqliteQuery::noneOf (folderOrBelow ("path", path)))
                                             .orderBy ("path", QVSqliteQuery::ascending));
}
