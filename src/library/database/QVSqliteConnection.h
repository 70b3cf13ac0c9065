#pragma once

#include "library/database/QVSqliteStatement.h"

#include <cstdint>
#include <string>

struct sqlite3;

// One open connection to an SQLite file, closed when destroyed. Every connection
// reports extended result codes and waits up to its busy timeout for a lock that another
// connection holds before it reports SQLITE_BUSY.
class QVSqliteConnection
{
public:
    enum class Mode
    {
        readWriteCreate,   // the file is made when missing
        readOnly
    };

    // Opens the file; throws QVSqliteError when SQLite cannot open it.
    QVSqliteConnection (const std::string& path, Mode mode, int busyTimeoutMilliseconds);
    ~QVSqliteConnection();

    QVSqliteConnection (const QVSqliteConnection&) = delete;
    QVSqliteConnection& operator= (const QVSqliteConnection&) = delete;

    // Prepares one statement.
    QVSqliteStatement prepare (const std::string& sql);

    // Prepares and runs one statement that takes no values, skipping any rows it yields.
    void execute (const std::string& sql);

    // The row id of the last row this connection inserted.
    std::int64_t getLastInsertRowId() const;

    sqlite3* getHandle() const noexcept { return handle; }

private:
    sqlite3* handle = nullptr;
};
