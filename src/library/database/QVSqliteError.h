#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

struct sqlite3;

// A failure of the database: one that SQLite reported, or a lookup by primary key that
// found no row ("Not found"). code() holds SQLite's result code (extended where SQLite
// gives one) in sqliteCategory(); the missing row is notFoundCode in layerCategory().
// what() is the message alone, for example "database is locked" or "Not found".
class QVSqliteError : public std::system_error
{
public:
    static constexpr int notFoundCode = 1;

    QVSqliteError (int sqliteResultCode, const std::string& message);

    // The error that the connection reported last (its extended code and message).
    static QVSqliteError fromConnection (sqlite3* connection);

    // The error of a lookup by primary key that found no row.
    static QVSqliteError notFound();

    bool isNotFound() const noexcept;

    // SQLite's result code, possibly an extended one; 0 for errors of the layer itself.
    int getResultCode() const noexcept;

    // The low 8 bits of SQLite's result code (SQLITE_BUSY, SQLITE_CORRUPT, ...); 0 for
    // errors of the layer itself.
    int getPrimaryResultCode() const noexcept;

    const char* what() const noexcept override;

    static const std::error_category& sqliteCategory() noexcept;
    static const std::error_category& layerCategory() noexcept;

private:
    QVSqliteError (std::error_code code, const std::string& message);

    // A runtime_error holds the text: copying it never throws, as an exception's copy must not.
    std::runtime_error message;
};
