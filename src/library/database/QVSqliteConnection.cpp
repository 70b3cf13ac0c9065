#include "library/database/QVSqliteConnection.h"

#include "library/database/QVSqliteError.h"

#include <sqlite3.h>

QVSqliteConnection::QVSqliteConnection (const std::string& path, Mode mode, int busyTimeoutMilliseconds)
{
    const auto flags = mode == Mode::readOnly ? SQLITE_OPEN_READONLY
                                              : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);

    if (sqlite3_open_v2 (path.c_str(), &handle, flags, nullptr) != SQLITE_OK)
    {
        auto error = QVSqliteError::fromConnection (handle);
        sqlite3_close (handle);
        handle = nullptr;
        throw error;
    }

    sqlite3_extended_result_codes (handle, 1);
    sqlite3_busy_timeout (handle, busyTimeoutMilliseconds);

    // Without this, SQLite reads a quoted column name that the table lacks as a text
    // literal, so a read of a table from an older schema would quietly return that name
    // instead of failing.
    sqlite3_db_config (handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
}

QVSqliteConnection::~QVSqliteConnection()
{
    // The _v2 form never fails: should a statement still exist, the connection is closed
    // as soon as that statement is finalised.
    sqlite3_close_v2 (handle);
}

QVSqliteStatement QVSqliteConnection::prepare (const std::string& sql)
{
    return QVSqliteStatement (handle, sql);
}

void QVSqliteConnection::execute (const std::string& sql)
{
    prepare (sql).run();
}

std::int64_t QVSqliteConnection::getLastInsertRowId() const
{
    return static_cast<std::int64_t> (sqlite3_last_insert_rowid (handle));
}
