/*
 * Wraps one prepared SQLite statement from its compilation to its finalising. The constructor
 * compiles the SQL, bind() fills the numbered parameters, step() moves from row to row, and the
 * column getters read the row that the last step() reached. Failures of these calls are read from
 * the connection, which must therefore still be open while the statement is in use. Moving hands
 * both pointers over and leaves the source empty.
 */
#include "library/database/QVSqliteStatement.h"

#include "library/database/QVSqliteError.h"

#include <sqlite3.h>

#include <utility>

QVSqliteStatement::QVSqliteStatement (sqlite3* db, const std::string& sql)
    : connection (db)
{
    // The length counts the closing NUL, which spares SQLite a copy of the text.
    if (sqlite3_prepare_v2 (connection, sql.c_str(), static_cast<int> (sql.size()) + 1, &statement, nullptr) != SQLITE_OK)
    {
        // A failed prepare leaves no statement behind to finalise.
        statement = nullptr;
        throwError();
    }

    // Empty text or a lone comment prepares without an error but yields a null statement.
    if (statement == nullptr)
        throw QVSqliteError (SQLITE_MISUSE, "The SQL text holds no statement");
}

QVSqliteStatement::~QVSqliteStatement()
{
    sqlite3_finalize (statement);
}

QVSqliteStatement::QVSqliteStatement (QVSqliteStatement&& other) noexcept
    : connection (std::exchange (other.connection, nullptr)),
      statement (std::exchange (other.statement, nullptr))
{
}

QVSqliteStatement& QVSqliteStatement::operator= (QVSqliteStatement&& other) noexcept
{
    if (this != &other)
    {
        // The statement held so far is finalised before its pointer is overwritten, or it would
        // leak. The source ends up null, and finalising null does nothing.
        sqlite3_finalize (statement);
        connection = std::exchange (other.connection, nullptr);
        statement = std::exchange (other.statement, nullptr);
    }

    return *this;
}

void QVSqliteStatement::bind (int parameterNumber, const QVSqliteValue& value)
{
    int result = SQLITE_OK;

    if (const auto* integer = std::get_if<std::int64_t> (&value))
        result = sqlite3_bind_int64 (statement, parameterNumber, static_cast<sqlite3_int64> (*integer));
    else if (const auto* real = std::get_if<double> (&value))
        result = sqlite3_bind_double (statement, parameterNumber, *real);
    else
    {
        const auto& text = std::get<std::string> (value);
        // SQLITE_TRANSIENT makes SQLite copy the bytes during this call; the value may be a
        // temporary that is gone before step() runs.
        result = sqlite3_bind_text64 (statement, parameterNumber, text.data(), static_cast<sqlite3_uint64> (text.size()),
                                      SQLITE_TRANSIENT, SQLITE_UTF8);
    }

    if (result != SQLITE_OK)
        throwError();
}

bool QVSqliteStatement::step()
{
    const auto result = sqlite3_step (statement);

    if (result == SQLITE_ROW)
        return true;

    if (result == SQLITE_DONE)
        return false;

    // Anything but a row or the end counts as a failure, including SQLITE_BUSY once the busy
    // timeout has run out.
    throwError();
}

void QVSqliteStatement::run()
{
    while (step())
    {
    }
}

QVSqliteValue QVSqliteStatement::getColumn (int columnIndex, QVSqliteType type) const
{
    switch (type)
    {
        // The requested type decides, not the stored one: SQLite converts, so a stored text '12'
        // reads as the integer 12.
        case QVSqliteType::integer: return getInteger (columnIndex);
        case QVSqliteType::real:    return sqlite3_column_double (statement, columnIndex);
        case QVSqliteType::text:    return getText (columnIndex);
    }

    return getText (columnIndex);
}

std::int64_t QVSqliteStatement::getInteger (int columnIndex) const
{
    return static_cast<std::int64_t> (sqlite3_column_int64 (statement, columnIndex));
}

std::string QVSqliteStatement::getText (int columnIndex) const
{
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, columnIndex));

    // Built from the C string, so a text is read up to its first NUL.
    return text != nullptr ? std::string (text) : std::string();
}

bool QVSqliteStatement::isNull (int columnIndex) const
{
    // Ask this before reading the column with another getter, since SQLite leaves the reported
    // type undefined after a conversion.
    return sqlite3_column_type (statement, columnIndex) == SQLITE_NULL;
}

void QVSqliteStatement::throwError() const
{
    throw QVSqliteError::fromConnection (connection);
}
