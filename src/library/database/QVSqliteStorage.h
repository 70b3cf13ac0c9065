#pragma once

#include "library/database/QVSqliteConnection.h"
#include "library/database/QVSqliteError.h"
#include "library/database/QVSqliteQuery.h"
#include "library/database/QVSqliteTable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The typed tables of one SQLite file and the operations on their records. Building a
// storage opens nothing: the file is opened by the first operation that needs it, and
// that connection is kept for the following ones (each statement then runs at once,
// without reopening the file), until the path names another file than the one opened
// (another process moved a damaged file aside and made a new one): then the next
// operation opens the new file. Every connection waits up to the busy timeout for a lock
// that another process holds, and gets the journal mode and synchronous level that were
// set on the storage.
//
// Failures throw QVSqliteError: SQLite's own errors with its result code, and
// QVSqliteError::notFound() from get() when no row has the key. The storage has no lock
// of its own: its owner serialises the calls.
class QVSqliteStorage
{
public:
    // What syncSchema() did to one table.
    enum class SyncResult
    {
        newTableCreated,                       // the table was missing and was created
        alreadyInSync,                         // nothing to do
        newColumnsAdded,                       // missing columns, each with a DEFAULT, added in place
        oldColumnsRemoved,                     // copied without the columns the schema lacks
        newColumnsAddedAndOldColumnsRemoved,   // both of the above, through one copy
        droppedAndRecreated                    // made anew: a column differed or could not be added
    };

    enum class JournalMode
    {
        deleteFile,
        truncate,
        persist,
        memory,
        wal,
        off
    };

    QVSqliteStorage (std::string databasePath, int busyTimeoutMilliseconds);
    ~QVSqliteStorage();

    QVSqliteStorage (QVSqliteStorage&&) noexcept;
    QVSqliteStorage& operator= (QVSqliteStorage&&) noexcept;

    // Declares a table; the tables are kept in the order declared. Used while the storage
    // is being built, before any operation.
    template <typename Record>
    QVSqliteTable<Record>& addTable (std::string tableName)
    {
        auto table = std::make_unique<QVSqliteTable<Record>> (std::move (tableName));
        auto& reference = *table;
        tables.push_back (std::move (table));
        return reference;
    }

    // Declares an index on columns of a declared table, used while the storage is being
    // built. The index only speeds up lookups; syncSchema() creates it when it is missing.
    void addIndex (std::string indexName, std::string tableName, std::vector<std::string> columnNames);

    const std::string& getPath() const noexcept { return path; }
    const std::vector<std::unique_ptr<QVSqliteTableSchema>>& getTables() const noexcept { return tables; }

    //==============================================================================
    // Connection settings

    // Kept for every connection; the open one gets it at once.
    void setBusyTimeout (int milliseconds);
    int getBusyTimeout() const noexcept { return busyTimeout; }

    // Sets the journal mode on the file now and on every later connection.
    void setJournalMode (JournalMode mode);

    // The journal mode the file reports ("wal", "delete", ...).
    std::string getJournalMode();

    // Sets the synchronous level (0 off, 1 normal, 2 full, 3 extra) now and on every
    // later connection.
    void setSynchronous (int level);

    // Closes the connection; the next operation opens a new one.
    void closeConnection() noexcept;

    //==============================================================================
    // Schema

    // Brings every declared table of the file to its definition, in the reverse of the
    // order declared, inside one transaction: either every table is brought up to date or
    // the file is left as it was. A missing table is created. A table that only lacks
    // columns that have a DEFAULT gets them added in place. Any other difference (columns
    // the schema lacks, a column that differs in its NOT NULL mark, its having a default
    // or its being the primary key, a missing column without a default) rebuilds the
    // table; with preserve the rows are copied into the rebuilt table, ids and the
    // AUTOINCREMENT counter included (a missing column gets its DEFAULT, or 0, 0.0 or ''
    // by its type, and so does a NULL in a column that is now NOT NULL); without
    // preserve the rebuilt table is empty. Column types are not compared. Then every
    // declared index that the file lacks is created.
    std::map<std::string, SyncResult> syncSchema (bool preserve);

    bool tableExists (const std::string& tableName);

    // Runs the function inside a transaction that takes the write lock at once (BEGIN
    // IMMEDIATE), committed when the function returns and rolled back when it throws.
    // A call inside another one joins the outer transaction.
    template <typename Function>
    void runInTransaction (Function&& function)
    {
        if (transactionDepth > 0)
        {
            function();
            return;
        }

        beginTransaction();

        try
        {
            function();
            commitTransaction();
        }
        catch (...)
        {
            rollBackTransaction();
            throw;
        }
    }

    //==============================================================================
    // Records

    // The row whose primary key is the value; throws QVSqliteError::notFound() when there
    // is none.
    template <typename Record>
    Record get (std::int64_t primaryKey)
    {
        const auto& table = getTable<Record>();
        const auto& key = table.getColumns()[static_cast<size_t> (requirePrimaryKey (table))];
        std::optional<Record> found;

        forEach<Record> (QVSqliteQuery().where (QVSqliteQuery::equal (key.getName(), primaryKey)).limit (1),
                         [&found] (Record&& record) { found = std::move (record); });

        if (! found.has_value())
            throw QVSqliteError::notFound();

        return std::move (*found);
    }

    // Calls the function with every selected row, in the order SQLite yields them. A
    // failure part-way leaves the rows already handed over with the caller.
    template <typename Record, typename Function>
    void forEach (const QVSqliteQuery& query, Function&& function)
    {
        const auto& table = getTable<Record>();
        std::vector<QVSqliteValue> values;
        auto statement = prepareWithValues (table.getSelectStatement (query, values), values);

        while (statement.step())
            function (table.readRow (statement));
    }

    template <typename Record>
    std::vector<Record> getAll (const QVSqliteQuery& query = {})
    {
        std::vector<Record> records;
        forEach<Record> (query, [&records] (Record&& record) { records.push_back (std::move (record)); });
        return records;
    }

    template <typename Record>
    std::int64_t count (const QVSqliteQuery& query = {})
    {
        std::vector<QVSqliteValue> values;
        auto statement = prepareWithValues (getTable<Record>().getCountStatement (query, values), values);
        return statement.step() ? statement.getInteger (0) : 0;
    }

    // Inserts the record as a new row, leaving out an auto-incrementing primary key so that
    // SQLite gives the id; returns the new row's id.
    template <typename Record>
    std::int64_t insert (const Record& record)
    {
        return insertRecord (record, false);
    }

    // Inserts the record with every column, its primary key included.
    template <typename Record>
    std::int64_t insertKeepingKey (const Record& record)
    {
        return insertRecord (record, true);
    }

    // Writes every other column of the record into the row of its primary key. A key that
    // has no row changes nothing.
    template <typename Record>
    void update (const Record& record)
    {
        const auto& table = getTable<Record>();
        requirePrimaryKey (table);
        auto statement = getConnection().prepare (table.getUpdateStatement());
        table.bindUpdate (statement, record);
        statement.run();
    }

    // Deletes the row of that primary key, if there is one.
    template <typename Record>
    void remove (std::int64_t primaryKey)
    {
        const auto& table = getTable<Record>();
        const auto& key = table.getColumns()[static_cast<size_t> (requirePrimaryKey (table))];
        removeAll<Record> (QVSqliteQuery().where (QVSqliteQuery::equal (key.getName(), primaryKey)));
    }

    // Deletes every row the query's conditions select (every row without conditions).
    template <typename Record>
    void removeAll (const QVSqliteQuery& query = {})
    {
        std::vector<QVSqliteValue> values;
        prepareWithValues (getTable<Record>().getDeleteStatement (query, values), values).run();
    }

    template <typename Record>
    const QVSqliteTable<Record>& getTable() const
    {
        for (const auto& table : tables)
            if (const auto* typed = dynamic_cast<const QVSqliteTable<Record>*> (table.get()))
                return *typed;

        throw std::logic_error ("The storage has no table for this record type");
    }

private:
    struct IndexDefinition
    {
        std::string name, table;
        std::vector<std::string> columns;
    };

    template <typename Record>
    std::int64_t insertRecord (const Record& record, bool includeKey)
    {
        const auto& table = getTable<Record>();
        auto& db = getConnection();
        auto statement = db.prepare (table.getInsertStatement (includeKey));
        table.bindInsert (statement, record, includeKey);
        statement.run();
        return db.getLastInsertRowId();
    }

    static int requirePrimaryKey (const QVSqliteTableSchema& table);

    QVSqliteConnection& getConnection();
    bool pathStillNamesOpenedFile() const;
    QVSqliteStatement prepareWithValues (const std::string& sql, const std::vector<QVSqliteValue>& values);

    void beginTransaction();
    void commitTransaction();
    void rollBackTransaction() noexcept;

    SyncResult syncTable (const QVSqliteTableSchema& table, bool preserve);
    void createIndexIfMissing (const IndexDefinition& index);
    void rebuildTable (const QVSqliteTableSchema& table, const std::vector<std::string>& existingColumns, bool keepRows);

    std::string path;
    int busyTimeout = 0;
    std::optional<JournalMode> journalMode;
    std::optional<int> synchronous;
    std::vector<std::unique_ptr<QVSqliteTableSchema>> tables;
    std::vector<IndexDefinition> indexes;
    std::unique_ptr<QVSqliteConnection> connection;
    std::uint64_t openedDevice = 0, openedInode = 0;   // the file the connection opened
    int transactionDepth = 0;
};
