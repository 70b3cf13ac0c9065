/*
 * Describes one table column and turns it into SQL text. The setters return the column itself so
 * that calls can be chained in any order; getDefinition then puts the clauses in a fixed order.
 */
#include "library/database/QVSqliteColumn.h"

#include <utility>

QVSqliteColumn::QVSqliteColumn (std::string columnName, QVSqliteType columnType)
    : name (std::move (columnName)), type (columnType)
{
}

QVSqliteColumn& QVSqliteColumn::primaryKey() noexcept
{
    isKey = true;
    return *this;
}

QVSqliteColumn& QVSqliteColumn::autoIncrement() noexcept
{
    isAutoIncrementing = true;
    return *this;
}

QVSqliteColumn& QVSqliteColumn::unique() noexcept
{
    isUniqueColumn = true;
    return *this;
}

QVSqliteColumn& QVSqliteColumn::defaultValue (const std::string& text)
{
    // Kept already quoted, so getDefinition and getFillSql insert it as it is. An empty text
    // becomes '' and still counts as a default.
    defaultSql = quoteText (text);
    return *this;
}

std::string QVSqliteColumn::getDefinition() const
{
    auto definition = quoteName (name) + " " + sqliteTypeName (type);

    if (isKey)
    {
        definition += " PRIMARY KEY";

        // SQLite accepts AUTOINCREMENT only after PRIMARY KEY, so without primaryKey the flag has
        // no effect.
        if (isAutoIncrementing)
            definition += " AUTOINCREMENT";
    }

    if (isUniqueColumn)
        definition += " UNIQUE";

    if (defaultSql.has_value())
        definition += " DEFAULT (" + *defaultSql + ")";

    return definition + " NOT NULL";
}

std::string QVSqliteColumn::getFillSql() const
{
    if (defaultSql.has_value())
        return *defaultSql;

    // Columns are NOT NULL, so one without a default gets a neutral value of its type instead of
    // NULL.
    switch (type)
    {
        case QVSqliteType::integer: return "0";
        case QVSqliteType::real:    return "0.0";
        case QVSqliteType::text:    return "''";
    }

    return "''";
}

static std::string quoteWith (const std::string& text, char quote)
{
    std::string quoted (1, quote);

    for (auto c : text)
    {
        quoted += c;

        // Doubling the quote keeps it from ending the literal early: it's becomes 'it''s'.
        if (c == quote)
            quoted += quote;
    }

    return quoted + quote;
}

std::string QVSqliteColumn::quoteName (const std::string& name)   { return quoteWith (name, '"'); }
std::string QVSqliteColumn::quoteText (const std::string& text)   { return quoteWith (text, '\''); }
