/*
 * Keeps one lazily opened connection to a database file and brings the tables in that file into
 * line with the declared schema. Work reaches SQLite through getConnection(), which opens the file
 * on first use, applies the remembered settings and reopens when the path has come to name another
 * file. transactionDepth holds the connection in place while a transaction runs. syncSchema()
 * compares each declared table with the one in the file, then creates, extends or rebuilds it, and
 * creates the indexes last.
 */
#include "library/database/QVSqliteStorage.h"

#include <sqlite3.h>

#include <algorithm>

#include <sys/stat.h>

namespace
{
    const char* journalModeName (QVSqliteStorage::JournalMode mode)
    {
        switch (mode)
        {
            case QVSqliteStorage::JournalMode::deleteFile: return "DELETE";
            case QVSqliteStorage::JournalMode::truncate:   return "TRUNCATE";
            case QVSqliteStorage::JournalMode::persist:    return "PERSIST";
            case QVSqliteStorage::JournalMode::memory:     return "MEMORY";
            case QVSqliteStorage::JournalMode::wal:        return "WAL";
            case QVSqliteStorage::JournalMode::off:        return "OFF";
        }

        return "DELETE";
    }

    // What syncTable() compares of a column found in the file. SQL type, UNIQUE and the text of
    // the default are not held, so a change in those alone does not cause a rebuild.
    struct ExistingColumn
    {
        std::string name;
        bool notNull = false;
        bool hasDefault = false;
        bool primaryKey = false;
    };
}

QVSqliteStorage::QVSqliteStorage (std::string databasePath, int busyTimeoutMilliseconds)
    : path (std::move (databasePath)), busyTimeout (busyTimeoutMilliseconds)
{
}

QVSqliteStorage::~QVSqliteStorage() = default;
QVSqliteStorage::QVSqliteStorage (QVSqliteStorage&&) noexcept = default;
QVSqliteStorage& QVSqliteStorage::operator= (QVSqliteStorage&&) noexcept = default;

//==============================================================================
bool QVSqliteStorage::pathStillNamesOpenedFile() const
{
    struct stat status {};

    // Device and inode together identify a file whatever its name. A failing stat, as when the
    // file was deleted, also counts as a mismatch, so the next getConnection() opens the path
    // anew.
    return ::stat (path.c_str(), &status) == 0
            && static_cast<std::uint64_t> (status.st_dev) == openedDevice
            && static_cast<std::uint64_t> (status.st_ino) == openedInode;
}

// The returned reference is good until a later call replaces the connection, which cannot happen
// while transactionDepth is above 0. Without that condition, a BEGIN and its COMMIT could go to
// two different connections.
QVSqliteConnection& QVSqliteStorage::getConnection()
{
    // A file replaced under the open connection: writes would go on into the file that
    // was moved away, where no other process looks.
    if (connection != nullptr && transactionDepth == 0 && ! pathStillNamesOpenedFile())
        connection.reset();

    if (connection == nullptr)
    {
        // Held in a local until the settings have gone through: if one throws, connection stays
        // null and the next call starts over, instead of using a half-configured connection.
        auto opened = std::make_unique<QVSqliteConnection> (path, QVSqliteConnection::Mode::readWriteCreate, busyTimeout);

        // Settings that belong to the file are given to every connection, so a connection
        // opened after a failure works like the first one.
        if (journalMode.has_value())
            opened->execute (std::string ("PRAGMA journal_mode = ") + journalModeName (*journalMode));

        if (synchronous.has_value())
            opened->execute ("PRAGMA synchronous = " + std::to_string (*synchronous));

        struct stat status {};

        // Taken after the open, because opening may have just created the file.
        if (::stat (path.c_str(), &status) == 0)
        {
            openedDevice = static_cast<std::uint64_t> (status.st_dev);
            openedInode = static_cast<std::uint64_t> (status.st_ino);
        }

        connection = std::move (opened);
    }

    return *connection;
}

void QVSqliteStorage::closeConnection() noexcept
{
    connection.reset();
    // A transaction does not outlast its connection, and a depth left above 0 would switch off the
    // check for a replaced file.
    transactionDepth = 0;
}

QVSqliteStatement QVSqliteStorage::prepareWithValues (const std::string& sql, const std::vector<QVSqliteValue>& values)
{
    auto statement = getConnection().prepare (sql);

    // SQLite numbers parameters from 1, so values[0] goes to parameter 1.
    for (size_t i = 0; i < values.size(); ++i)
        statement.bind (static_cast<int> (i) + 1, values[i]);

    return statement;
}

int QVSqliteStorage::requirePrimaryKey (const QVSqliteTableSchema& table)
{
    // A negative index is how the schema reports that it has no key.
    const auto index = table.getPrimaryKeyIndex();

    if (index < 0)
        throw std::logic_error ("Table \"" + table.getName() + "\" has no primary key");

    return index;
}

//==============================================================================
void QVSqliteStorage::setBusyTimeout (int milliseconds)
{
    busyTimeout = milliseconds;

    // An open connection takes the new timeout at once; the stored value serves connections opened
    // later.
    if (connection != nullptr)
        sqlite3_busy_timeout (connection->getHandle(), milliseconds);
}

void QVSqliteStorage::setJournalMode (JournalMode mode)
{
    if (connection == nullptr)
    {
        // Stored before the connection exists, because getConnection() reads it while opening.
        journalMode = mode;
        getConnection();   // opening applies it
        return;
    }

    connection->execute (std::string ("PRAGMA journal_mode = ") + journalModeName (mode));
    journalMode = mode;
}

std::string QVSqliteStorage::getJournalMode()
{
    auto statement = getConnection().prepare ("PRAGMA journal_mode");
    return statement.step() ? statement.getText (0) : std::string();
}

void QVSqliteStorage::setSynchronous (int level)
{
    if (connection == nullptr)
    {
        synchronous = level;
        getConnection();
        return;
    }

    connection->execute ("PRAGMA synchronous = " + std::to_string (level));
    synchronous = level;
}

//==============================================================================
void QVSqliteStorage::beginTransaction()
{
    // IMMEDIATE takes the write lock now, so any wait for another writer happens here and not at
    // the first write inside the transaction. The depth rises only once BEGIN has succeeded.
    getConnection().execute ("BEGIN IMMEDIATE");
    ++transactionDepth;
}

void QVSqliteStorage::commitTransaction()
{
    // With the depth still above 0, this is the connection that ran BEGIN. If COMMIT throws, the
    // depth stays as it was, for rollBackTransaction() to lower.
    getConnection().execute ("COMMIT");
    --transactionDepth;
}

// Uses sqlite3_exec and ignores its result, because execute() could throw and this method is
// noexcept. An autocommit flag of 0 means that a transaction is still open.
void QVSqliteStorage::rollBackTransaction() noexcept
{
    --transactionDepth;

    // SQLite may have rolled the transaction back by itself already (after some errors
    // it does); then there is nothing left to undo.
    if (connection != nullptr && sqlite3_get_autocommit (connection->getHandle()) == 0)
        sqlite3_exec (connection->getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

bool QVSqliteStorage::tableExists (const std::string& tableName)
{
    auto statement = getConnection().prepare ("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    statement.bind (1, tableName);
    return statement.step() && statement.getInteger (0) > 0;
}

std::map<std::string, QVSqliteStorage::SyncResult> QVSqliteStorage::syncSchema (bool preserve)
{
    std::map<std::string, SyncResult> results;

    runInTransaction ([&]
    {
        // Tables are handled in the reverse of their stored order; the results are keyed by name,
        // so that order does not show in them.
        for (auto table = tables.rbegin(); table != tables.rend(); ++table)
            results[(*table)->getName()] = syncTable (**table, preserve);

        // A table made anew lost its indexes with the old one.
        for (const auto& index : indexes)
            createIndexIfMissing (index);
    });

    return results;
}

void QVSqliteStorage::addIndex (std::string indexName, std::string tableName, std::vector<std::string> columnNames)
{
    // Only records the index. It is checked and created by the next syncSchema().
    indexes.push_back ({ std::move (indexName), std::move (tableName), std::move (columnNames) });
}

void QVSqliteStorage::createIndexIfMissing (const IndexDefinition& index)
{
    const auto declared = std::find_if (tables.begin(), tables.end(),
                                        [&index] (const auto& table) { return table->getName() == index.table; });

    if (declared == tables.end() || index.columns.empty())
        throw std::logic_error ("Index \"" + index.name + "\" names no declared table or no column");

    std::string columns;

    for (const auto& column : index.columns)
    {
        // Checked here because the connection turns off the reading of unknown quoted names as
        // text for DML only; CREATE INDEX could otherwise accept a misspelt column as a text
        // constant.
        if ((*declared)->findColumn (column) == nullptr)
            throw std::logic_error ("Index \"" + index.name + "\" names a column that \"" + index.table + "\" lacks");

        columns += (columns.empty() ? "" : ", ") + QVSqliteColumn::quoteName (column);
    }

    // IF NOT EXISTS goes by the index name alone, so an index already there under that name is
    // kept, whatever columns it covers.
    getConnection().execute ("CREATE INDEX IF NOT EXISTS " + QVSqliteColumn::quoteName (index.name)
                             + " ON " + QVSqliteColumn::quoteName (index.table) + " (" + columns + ")");
}

// Picks the mildest change that makes the table fit: create it, leave it, add columns, or rebuild
// it. The existing table is first read into a list, and no change is made until the whole
// comparison is done.
QVSqliteStorage::SyncResult QVSqliteStorage::syncTable (const QVSqliteTableSchema& table, bool preserve)
{
    auto& db = getConnection();

    if (! tableExists (table.getName()))
    {
        db.execute (table.getCreateStatement());
        return SyncResult::newTableCreated;
    }

    std::vector<ExistingColumn> existing;

    {
        // The inner block finalises this statement before the table is altered, as SQLite refuses
        // to drop a table while a read is pending. "notnull" is quoted because NOTNULL is an SQL
        // keyword, and pk is the column's position in the key, 0 when it is not part of it.
        auto statement = db.prepare ("SELECT name, \"notnull\", dflt_value IS NOT NULL, pk FROM pragma_table_info(?)");
        statement.bind (1, table.getName());

        while (statement.step())
            existing.push_back ({ statement.getText (0), statement.getInteger (1) != 0,
                                  statement.getInteger (2) != 0, statement.getInteger (3) != 0 });
    }

    // A missing column is sorted by whether it has a default, because ALTER TABLE can add a NOT
    // NULL column only with a default that is not NULL.
    bool columnDiffers = false, missingWithoutDefault = false, missingWithDefault = false;
    std::vector<const QVSqliteColumn*> columnsToAdd;

    for (const auto& column : table.getColumns())
    {
        const auto found = std::find_if (existing.begin(), existing.end(),
                                         [&column] (const ExistingColumn& c) { return c.name == column.getName(); });

        if (found == existing.end())
        {
            columnsToAdd.push_back (&column);
            (column.hasDefault() ? missingWithDefault : missingWithoutDefault) = true;
        }
        else if (! found->notNull || found->hasDefault != column.hasDefault() || found->primaryKey != column.isPrimaryKey())
        {
            columnDiffers = true;
        }
    }

    // Old columns are those in the file that the schema no longer declares.
    const auto hasOldColumns = std::any_of (existing.begin(), existing.end(),
                                            [&table] (const ExistingColumn& c) { return table.findColumn (c.name) == nullptr; });

    std::vector<std::string> existingNames;

    for (const auto& column : existing)
        existingNames.push_back (column.name);

    // Neither case can be mended by adding columns, so the table is rebuilt. The result is
    // droppedAndRecreated even when preserve has kept the rows.
    if (columnDiffers || missingWithoutDefault)
    {
        rebuildTable (table, existingNames, preserve);
        return SyncResult::droppedAndRecreated;
    }

    if (! hasOldColumns)
    {
        if (columnsToAdd.empty())
            return SyncResult::alreadyInSync;

        // Each column here has a default, since a missing one without a default was dealt with
        // above. SQLite gives existing rows that default.
        for (const auto* column : columnsToAdd)
            db.execute ("ALTER TABLE " + QVSqliteColumn::quoteName (table.getName()) + " ADD COLUMN " + column->getDefinition());

        return SyncResult::newColumnsAdded;
    }

    // Only old columns, and perhaps missing ones with defaults, remain at this point. The rebuild
    // copies the declared columns alone, which drops the old ones and brings in the missing ones
    // in one pass.
    rebuildTable (table, existingNames, preserve);

    if (! preserve)
        return SyncResult::droppedAndRecreated;

    return missingWithDefault ? SyncResult::newColumnsAddedAndOldColumnsRemoved
                              : SyncResult::oldColumnsRemoved;
}

// Replaces the table with one made from the schema. To keep rows, it fills a new table under a
// spare name, drops the old one and renames the new one into its place.
void QVSqliteStorage::rebuildTable (const QVSqliteTableSchema& table, const std::vector<std::string>& existingColumns, bool keepRows)
{
    auto& db = getConnection();
    const auto name = QVSqliteColumn::quoteName (table.getName());

    if (! keepRows)
    {
        db.execute ("DROP TABLE " + name);
        db.execute (table.getCreateStatement());
        return;
    }

    auto backupName = table.getName() + "_backup";

    // Looks for a free name: for a table "songs" with "songs_backup" already taken, the next one
    // tried is "songs_backup1", then "songs_backup2".
    for (int suffix = 1; tableExists (backupName); ++suffix)
        backupName = table.getName() + "_backup" + std::to_string (suffix);

    db.execute (table.getCreateStatement (backupName));

    // Every column of the schema that the old table has is copied; a missing column with
    // a DEFAULT is left to it, any other one gets the empty value of its type. A missing
    // or NULL key lets SQLite number the row.
    std::string names, values;

    for (const auto& column : table.getColumns())
    {
        const auto quoted = QVSqliteColumn::quoteName (column.getName());
        const auto exists = std::find (existingColumns.begin(), existingColumns.end(), column.getName()) != existingColumns.end();
        std::string value;

        // COALESCE replaces a NULL from the old table, which the NOT NULL column would reject. An
        // existing integer column "rating" without a default is copied as COALESCE("rating", 0),
        // while a missing text column without a default gets ''.
        if (exists)
            value = column.isPrimaryKey() ? quoted : "COALESCE(" + quoted + ", " + column.getFillSql() + ")";
        else if (column.isPrimaryKey())
            value = "NULL";
        else if (! column.hasDefault())
            value = column.getFillSql();
        else
            continue;

        // Both lists grow together, so that the nth value belongs to the nth name.
        names += (names.empty() ? "" : ", ") + quoted;
        values += (values.empty() ? "" : ", ") + value;
    }

    // The counter of an AUTOINCREMENT table goes with it, so ids of rows deleted before
    // the rebuild are still never given out again.
    std::optional<std::int64_t> sequence;

    // SQLite creates sqlite_sequence with the first AUTOINCREMENT table, and selecting from it
    // before then would fail. The counter must be read before the DROP below, which deletes the
    // table's row in it.
    if (tableExists ("sqlite_sequence"))
    {
        auto statement = db.prepare ("SELECT seq FROM sqlite_sequence WHERE name = ?");
        statement.bind (1, table.getName());

        if (statement.step())
            sequence = statement.getInteger (0);
    }

    if (! names.empty())
        db.execute ("INSERT INTO " + QVSqliteColumn::quoteName (backupName) + " (" + names + ") SELECT " + values + " FROM " + name);

    // The old table has to go first to free its name. On the rename, SQLite also moves the new
    // table's counter row to the final name.
    db.execute ("DROP TABLE " + name);
    db.execute ("ALTER TABLE " + QVSqliteColumn::quoteName (backupName) + " RENAME TO " + name);

    const auto keyIndex = table.getPrimaryKeyIndex();
    const auto autoIncrementing = keyIndex >= 0 && table.getColumns()[static_cast<size_t> (keyIndex)].isAutoIncrement();

    if (sequence.has_value() && autoIncrementing)
    {
        // The copy sets the counter only as high as the largest id copied. If that was 7 and the
        // old counter stood at 12, MAX keeps 12 and the next row gets 13.
        auto update = db.prepare ("UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = ?");
        update.bind (1, *sequence);
        update.bind (2, table.getName());
        update.run();

        // No changed row means that the new table has no counter row yet, so one is inserted.
        // sqlite3_changes reports on the latest write, so nothing may be written between the
        // UPDATE and this check.
        if (sqlite3_changes (db.getHandle()) == 0)
        {
            auto insert = db.prepare ("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)");
            insert.bind (1, table.getName());
            insert.bind (2, *sequence);
            insert.run();
        }
    }
}
