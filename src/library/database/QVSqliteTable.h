#pragma once

#include "library/database/QVSqliteFieldTraits.h"
#include "library/database/QVSqliteStatement.h"
#include "library/database/QVSqliteTableSchema.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A table whose columns are bound to the fields of a record: each column stores one
// field through QVSqliteFieldTraits of the field's type, and a row reads back into a
// default-constructed record.
template <typename Record>
class QVSqliteTable : public QVSqliteTableSchema
{
public:
    explicit QVSqliteTable (std::string tableName)
        : QVSqliteTableSchema (std::move (tableName))
    {
    }

    // Adds a column stored from and read into the field; returns the column, so that its
    // constraints can follow. Columns are kept in the order they are added.
    template <typename Field>
    QVSqliteColumn& addColumn (std::string columnName, Field Record::* member)
    {
        using Traits = QVSqliteFieldTraits<Field>;

        fields.push_back ({ [member] (const Record& record) { return Traits::toStored (record.*member); },
                            [member] (Record& record, const QVSqliteValue& value) { Traits::fromStored (value, record.*member); } });

        columns.emplace_back (std::move (columnName), Traits::type);
        return columns.back();
    }

    // The record of the statement's current row, whose columns are the table's columns
    // in order.
    Record readRow (const QVSqliteStatement& statement) const
    {
        Record record;

        for (size_t i = 0; i < columns.size(); ++i)
            fields[i].load (record, statement.getColumn (static_cast<int> (i), columns[i].getType()));

        return record;
    }

    // Binds the values of an insert made by getInsertStatement with the same flag.
    void bindInsert (QVSqliteStatement& statement, const Record& record, bool includeAutoIncrementKey) const
    {
        int parameter = 1;

        for (size_t i = 0; i < columns.size(); ++i)
            if (isInserted (i, includeAutoIncrementKey))
                statement.bind (parameter++, fields[i].store (record));
    }

    // Binds the values of getUpdateStatement: every other column, then the key.
    void bindUpdate (QVSqliteStatement& statement, const Record& record) const
    {
        const auto keyIndex = static_cast<size_t> (getPrimaryKeyIndex());
        int parameter = 1;

        for (size_t i = 0; i < columns.size(); ++i)
            if (i != keyIndex)
                statement.bind (parameter++, fields[i].store (record));

        statement.bind (parameter, fields[keyIndex].store (record));
    }

private:
    struct FieldAccess
    {
        std::function<QVSqliteValue (const Record&)> store;
        std::function<void (Record&, const QVSqliteValue&)> load;
    };

    std::vector<FieldAccess> fields;
};
