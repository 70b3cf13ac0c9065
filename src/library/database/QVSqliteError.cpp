/*
 * Turns SQLite's result codes, and a key lookup that finds no row, into one exception type. Two
 * error categories keep the two kinds of code apart, and the methods that report a code or a kind
 * check the category before they trust the value.
 */
#include "library/database/QVSqliteError.h"

#include <sqlite3.h>

namespace
{
    class SqliteCategory final : public std::error_category
    {
    public:
        const char* name() const noexcept override { return "sqlite"; }
        std::string message (int code) const override { return sqlite3_errstr (code); }
    };

    class LayerCategory final : public std::error_category
    {
    public:
        const char* name() const noexcept override { return "sqlite table layer"; }

        std::string message (int code) const override
        {
            return code == QVSqliteError::notFoundCode ? "Not found" : "Unknown error";
        }
    };
}

QVSqliteError::QVSqliteError (int sqliteResultCode, const std::string& text)
    : QVSqliteError (std::error_code (sqliteResultCode, sqliteCategory()), text)
{
}

// The what() of system_error adds the category's message to the text, so the bare text is stored a
// second time for what() here.
QVSqliteError::QVSqliteError (std::error_code errorCode, const std::string& text)
    : std::system_error (errorCode, text), message (text)
{
}

QVSqliteError QVSqliteError::fromConnection (sqlite3* connection)
{
    // sqlite3_open_v2 leaves a null handle when it cannot allocate memory, so there is no
    // connection to ask.
    if (connection == nullptr)
        return QVSqliteError (SQLITE_NOMEM, sqlite3_errstr (SQLITE_NOMEM));

    return QVSqliteError (sqlite3_extended_errcode (connection), sqlite3_errmsg (connection));
}

QVSqliteError QVSqliteError::notFound()
{
    return QVSqliteError (std::error_code (notFoundCode, layerCategory()), "Not found");
}

bool QVSqliteError::isNotFound() const noexcept
{
    // The value alone is not enough: notFoundCode is 1, which is also SQLITE_ERROR in the other
    // category.
    return code().category() == layerCategory() && code().value() == notFoundCode;
}

int QVSqliteError::getResultCode() const noexcept
{
    return code().category() == sqliteCategory() ? code().value() : 0;
}

int QVSqliteError::getPrimaryResultCode() const noexcept
{
    // SQLITE_BUSY_RECOVERY is 261 (5 + 256); the mask gives back 5, SQLITE_BUSY.
    return getResultCode() & 0xff;
}

const char* QVSqliteError::what() const noexcept
{
    return message.what();
}

const std::error_category& QVSqliteError::sqliteCategory() noexcept
{
    // Categories compare by address, so each caller must get this same object.
    static const SqliteCategory category;
    return category;
}

const std::error_category& QVSqliteError::layerCategory() noexcept
{
    static const LayerCategory category;
    return category;
}
