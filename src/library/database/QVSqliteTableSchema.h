#pragma once

#include "library/database/QVSqliteColumn.h"
#include "library/database/QVSqliteQuery.h"

#include <string>
#include <vector>

// A table's name and columns, and the SQL texts made from them. The texts hold only the
// names of the schema and "?" parameters; the values of a query are appended to
// `boundValues` in the order of their parameters.
class QVSqliteTableSchema
{
public:
    explicit QVSqliteTableSchema (std::string tableName);
    virtual ~QVSqliteTableSchema() = default;

    const std::string& getName() const noexcept                   { return name; }
    const std::vector<QVSqliteColumn>& getColumns() const noexcept { return columns; }

    // The column of that name, or nullptr.
    const QVSqliteColumn* findColumn (const std::string& columnName) const noexcept;

    // The position of the primary key column; -1 when the table has none.
    int getPrimaryKeyIndex() const noexcept;

    // "CREATE TABLE \"name\" (definitions)", for this table or under another name.
    std::string getCreateStatement() const;
    std::string getCreateStatement (const std::string& tableName) const;

    std::string getSelectStatement (const QVSqliteQuery& query, std::vector<QVSqliteValue>& boundValues) const;
    std::string getCountStatement (const QVSqliteQuery& query, std::vector<QVSqliteValue>& boundValues) const;
    std::string getDeleteStatement (const QVSqliteQuery& query, std::vector<QVSqliteValue>& boundValues) const;

    // INSERT of every column, or of every column but an auto-incrementing primary key.
    std::string getInsertStatement (bool includeAutoIncrementKey) const;

    // UPDATE of every column but the primary key, WHERE the key is the last parameter.
    std::string getUpdateStatement() const;

    // Whether an insert writes this column.
    bool isInserted (size_t columnIndex, bool includeAutoIncrementKey) const;

protected:
    std::vector<QVSqliteColumn> columns;

private:
    // Throws std::invalid_argument for a name that is not a column of the table: queries
    // name their columns in code, so this is a mistake of the program.
    const QVSqliteColumn& requireColumn (const std::string& columnName) const;

    std::string getWhereClause (const QVSqliteQuery& query, std::vector<QVSqliteValue>& boundValues) const;
    std::string getConditionSql (const QVSqliteQuery::Condition& condition, std::vector<QVSqliteValue>& boundValues) const;

    std::string name;
};
