#pragma once

#include <cstdint>
#include <string>
#include <variant>

// The three kinds of value the table layer stores: every column is INTEGER, REAL or TEXT.
enum class QVSqliteType
{
    integer,
    real,
    text
};

// One stored value, as bound to a statement or read from a column. A column's value is
// always read as the column's declared type, so a value holds the alternative that
// matches its column: std::int64_t for INTEGER, double for REAL, std::string for TEXT.
using QVSqliteValue = std::variant<std::int64_t, double, std::string>;

// The SQL name of a type: "INTEGER", "REAL" or "TEXT".
inline const char* sqliteTypeName (QVSqliteType type) noexcept
{
    switch (type)
    {
        case QVSqliteType::integer: return "INTEGER";
        case QVSqliteType::real:    return "REAL";
        case QVSqliteType::text:    return "TEXT";
    }

    return "TEXT";
}
