#pragma once

#include "library/database/QVSqliteValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

// The definition of one column: its name, SQL type, constraints and default. Every
// column is NOT NULL. The setters return the column, so a definition reads as one chain:
//     table.addColumn ("id", &Record::id).primaryKey().autoIncrement();
class QVSqliteColumn
{
public:
    QVSqliteColumn (std::string columnName, QVSqliteType columnType);

    QVSqliteColumn& primaryKey() noexcept;
    QVSqliteColumn& autoIncrement() noexcept;
    QVSqliteColumn& unique() noexcept;

    // A numeric default, written in decimal.
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    QVSqliteColumn& defaultValue (Integer value)
    {
        defaultSql = std::to_string (static_cast<std::int64_t> (value));
        return *this;
    }

    // A text default, written between single quotation marks.
    QVSqliteColumn& defaultValue (const std::string& text);
    QVSqliteColumn& defaultValue (const char* text) { return defaultValue (std::string (text)); }

    const std::string& getName() const noexcept        { return name; }
    QVSqliteType getType() const noexcept              { return type; }
    bool isPrimaryKey() const noexcept                 { return isKey; }
    bool isAutoIncrement() const noexcept              { return isAutoIncrementing; }
    bool isUnique() const noexcept                     { return isUniqueColumn; }
    bool hasDefault() const noexcept                   { return defaultSql.has_value(); }

    // The default as SQL (-1, '[]'); empty when the column has none.
    std::string getDefaultSql() const                  { return defaultSql.value_or (std::string()); }

    // The column's definition as CREATE TABLE writes it, for example
    // "\"is_favorite\" INTEGER DEFAULT (0) NOT NULL".
    std::string getDefinition() const;

    // A value for the column as SQL when a row has none: the default when there is one,
    // otherwise 0, 0.0 or '' by the column's type.
    std::string getFillSql() const;

    // A name between double quotation marks, inner ones doubled.
    static std::string quoteName (const std::string& name);

    // A text between single quotation marks, inner ones doubled.
    static std::string quoteText (const std::string& text);

private:
    std::string name;
    QVSqliteType type;
    bool isKey = false;
    bool isAutoIncrementing = false;
    bool isUniqueColumn = false;
    std::optional<std::string> defaultSql;
};
