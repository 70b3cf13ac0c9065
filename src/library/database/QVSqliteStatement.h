#pragma once

#include "library/database/QVSqliteValue.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement of a connection. Values only ever reach SQL as bound
// parameters; the SQL text itself is made from fixed texts and the names of the schema.
// Every failure throws QVSqliteError. Finalised when destroyed.
class QVSqliteStatement
{
public:
    // Prepares the first statement of the text; throws when SQLite cannot prepare it.
    QVSqliteStatement (sqlite3* connection, const std::string& sql);
    ~QVSqliteStatement();

    QVSqliteStatement (QVSqliteStatement&& other) noexcept;
    QVSqliteStatement& operator= (QVSqliteStatement&& other) noexcept;
    QVSqliteStatement (const QVSqliteStatement&) = delete;
    QVSqliteStatement& operator= (const QVSqliteStatement&) = delete;

    // Binds the value to the parameter of that number (the first is 1). A text is bound
    // with all its bytes, NUL characters included.
    void bind (int parameterNumber, const QVSqliteValue& value);

    // Runs the statement to its next row: true when a row is ready, false when the
    // statement has finished.
    bool step();

    // Runs the statement to its end, skipping any rows it yields.
    void run();

    // The value of a column of the current row (the first is 0), read as the given type.
    // A NULL reads as 0, 0.0 or an empty text; a text is read up to its first NUL.
    QVSqliteValue getColumn (int columnIndex, QVSqliteType type) const;

    std::int64_t getInteger (int columnIndex) const;
    std::string getText (int columnIndex) const;
    bool isNull (int columnIndex) const;

private:
    [[noreturn]] void throwError() const;

    sqlite3* connection = nullptr;
    sqlite3_stmt* statement = nullptr;
};
