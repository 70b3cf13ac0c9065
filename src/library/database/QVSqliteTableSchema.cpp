/*
 * Turns a table's column list and a query into SQL text, appending the query's values to a
 * caller's list while the text grows. Select, count and delete share one WHERE builder, which
 * turns each condition into SQL through a function that calls itself for nested alternatives.
 * Column names from a query are looked up in the schema first, and an unknown one throws. Text and
 * values must be built in the same left-to-right order, since each "?" is matched to its value by
 * position alone.
 */
#include "library/database/QVSqliteTableSchema.h"

#include <stdexcept>
#include <utility>

QVSqliteTableSchema::QVSqliteTableSchema (std::string tableName)
    : name (std::move (tableName))
{
}

// The comparison is exact, case included. The pointer refers into the column vector, so adding a
// column can invalidate it.
const QVSqliteColumn* QVSqliteTableSchema::findColumn (const std::string& columnName) const noexcept
{
    for (const auto& column : columns)
        if (column.getName() == columnName)
            return &column;

    return nullptr;
}

const QVSqliteColumn& QVSqliteTableSchema::requireColumn (const std::string& columnName) const
{
    if (const auto* column = findColumn (columnName))
        return *column;

    throw std::invalid_argument ("No column \"" + columnName + "\" in table \"" + name + "\"");
}

// If several columns are marked as the key, the first one counts.
int QVSqliteTableSchema::getPrimaryKeyIndex() const noexcept
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].isPrimaryKey())
            return static_cast<int> (i);

    return -1;
}

std::string QVSqliteTableSchema::getCreateStatement() const
{
    return getCreateStatement (name);
}

std::string QVSqliteTableSchema::getCreateStatement (const std::string& tableName) const
{
    std::string sql = "CREATE TABLE " + QVSqliteColumn::quoteName (tableName) + " (";

    for (size_t i = 0; i < columns.size(); ++i)
        sql += (i > 0 ? ", " : "") + columns[i].getDefinition();

    return sql + ")";
}

// Appends this condition's values to the list as it writes their "?" marks, so conditions must be
// turned into SQL in the order they appear in the statement.
std::string QVSqliteTableSchema::getConditionSql (const QVSqliteQuery::Condition& condition, std::vector<QVSqliteValue>& boundValues) const
{
    using Comparison = QVSqliteQuery::Comparison;

    if (condition.comparison == Comparison::anyOf || condition.comparison == Comparison::noneOf)
    {
        const auto negated = condition.comparison == Comparison::noneOf;

        // With no alternatives the parentheses would be empty, which is not valid SQL. "Any of
        // nothing" becomes 0 and selects no row; "none of nothing" becomes 1 and rules no row out.
        // Neither binds a value.
        if (condition.alternatives.empty())
            return negated ? "1" : "0";

        std::string sql;

        for (const auto& alternative : condition.alternatives)
            sql += (sql.empty() ? "" : " OR ") + getConditionSql (alternative, boundValues);

        // AND binds tighter than OR, so the group needs its own parentheses: a = ? AND (b = ? OR c
        // = ?).
        return (negated ? "NOT (" : "(") + sql + ")";
    }

    const auto column = QVSqliteColumn::quoteName (requireColumn (condition.column).getName());
    std::string sql;

    switch (condition.comparison)
    {
        case Comparison::equal:       sql = column + " = ?"; break;
        case Comparison::less:        sql = column + " < ?"; break;
        case Comparison::greater:     sql = column + " > ?"; break;
        case Comparison::like:        sql = column + " LIKE ?"; break;
        case Comparison::notLike:     sql = "NOT " + column + " LIKE ?"; break;
        case Comparison::likeEscaped: sql = column + " LIKE ? ESCAPE '" + std::string (1, QVSqliteQuery::likeEscapeCharacter) + "'"; break;
        case Comparison::anyOf:
        case Comparison::noneOf:      break;
    }

    // Each single comparison above writes exactly one "?", so exactly one value follows it.
    boundValues.push_back (condition.value);
    return sql;
}

// Top-level conditions are joined with AND. Without conditions the result is empty and the
// statement covers the whole table, for a delete too.
std::string QVSqliteTableSchema::getWhereClause (const QVSqliteQuery& query, std::vector<QVSqliteValue>& boundValues) const
{
    std::string sql;

    for (const auto& condition : query.conditions)
        sql += (sql.empty() ? " WHERE " : " AND ") + getConditionSql (condition, boundValues);

    return sql;
}

std::string QVSqliteTableSchema::getSelectStatement (const QVSqliteQuery& query, std::vector<QVSqliteValue>& boundValues) const
{
    std::string sql = "SELECT ";

    // Names the columns in schema order because readRow() reads them by position; the order in the
    // file can differ, as when a column was added in place.
    for (size_t i = 0; i < columns.size(); ++i)
        sql += (i > 0 ? ", " : "") + QVSqliteColumn::quoteName (columns[i].getName());

    sql += " FROM " + QVSqliteColumn::quoteName (name) + getWhereClause (query, boundValues);

    for (size_t i = 0; i < query.orders.size(); ++i)
    {
        // The first order decides, and later ones only break its ties. NOCASE folds only the ASCII
        // letters.
        const auto& order = query.orders[i];
        sql += (i == 0 ? " ORDER BY " : ", ") + QVSqliteColumn::quoteName (requireColumn (order.column).getName());

        switch (order.direction)
        {
            case QVSqliteQuery::Direction::ascending:              sql += " ASC"; break;
            case QVSqliteQuery::Direction::descending:             sql += " DESC"; break;
            case QVSqliteQuery::Direction::ascendingIgnoringCase:  sql += " COLLATE NOCASE ASC"; break;
            case QVSqliteQuery::Direction::descendingIgnoringCase: sql += " COLLATE NOCASE DESC"; break;
        }
    }

    // The limit's "?" comes after those of the conditions, so its value is appended last; ORDER BY
    // adds none.
    if (query.rowLimit.has_value())
    {
        sql += " LIMIT ?";
        boundValues.push_back (*query.rowLimit);
    }

    return sql;
}

// Only the conditions count here: a query with a limit of 1 still counts every matching row.
std::string QVSqliteTableSchema::getCountStatement (const QVSqliteQuery& query, std::vector<QVSqliteValue>& boundValues) const
{
    return "SELECT COUNT(*) FROM " + QVSqliteColumn::quoteName (name) + getWhereClause (query, boundValues);
}

std::string QVSqliteTableSchema::getDeleteStatement (const QVSqliteQuery& query, std::vector<QVSqliteValue>& boundValues) const
{
    return "DELETE FROM " + QVSqliteColumn::quoteName (name) + getWhereClause (query, boundValues);
}

// getInsertStatement() and bindInsert() both ask this, which keeps the column list and the bound
// values in step.
bool QVSqliteTableSchema::isInserted (size_t columnIndex, bool includeAutoIncrementKey) const
{
    const auto& column = columns[columnIndex];
    return includeAutoIncrementKey || ! (column.isPrimaryKey() && column.isAutoIncrement());
}

std::string QVSqliteTableSchema::getInsertStatement (bool includeAutoIncrementKey) const
{
    std::string names, parameters;

    // With an auto-incrementing key "id" and columns "a" and "b", leaving the key out gives ("a",
    // "b") VALUES (?, ?), and keeping it gives three of each.
    for (size_t i = 0; i < columns.size(); ++i)
    {
        if (! isInserted (i, includeAutoIncrementKey))
            continue;

        names += (names.empty() ? "" : ", ") + QVSqliteColumn::quoteName (columns[i].getName());
        parameters += parameters.empty() ? "?" : ", ?";
    }

    return "INSERT INTO " + QVSqliteColumn::quoteName (name) + " (" + names + ") VALUES (" + parameters + ")";
}

std::string QVSqliteTableSchema::getUpdateStatement() const
{
    const auto keyIndex = getPrimaryKeyIndex();

    // Stops before bindUpdate() would use -1 as a column index.
    if (keyIndex < 0)
        throw std::logic_error ("Table \"" + name + "\" has no primary key to update by");

    std::string assignments;

    // The key is skipped here and bound last: for "id", "a", "b" the parameters are a, b, id.
    for (size_t i = 0; i < columns.size(); ++i)
        if (static_cast<int> (i) != keyIndex)
            assignments += (assignments.empty() ? "" : ", ") + QVSqliteColumn::quoteName (columns[i].getName()) + " = ?";

    return "UPDATE " + QVSqliteColumn::quoteName (name) + " SET " + assignments
         + " WHERE " + QVSqliteColumn::quoteName (columns[(size_t) keyIndex].getName()) + " = ?";
}
