#pragma once

// A row of `schema_version`. The table is created and kept in step with the schema;
// its rows are neither read nor written.
struct QVSchemaVersionRecord
{
    int id = 0;
    int version = 0;
};
