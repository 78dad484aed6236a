#pragma once
#include <string>

// The schema, as numbered steps. Each step is applied in one transaction and the version is
// kept in the table schema_version; the SQL is common to every database, apart from the
// column type of generated ids.
struct TMigration {
    int version;
    const char* sql;   // "{id}" stands for the dialect's generated-id primary key column
};

const TMigration* Migrations(size_t& count);
int LatestSchemaVersion();
// The step's SQL with the dialect's id column type filled in.
std::string MigrationSql(const TMigration& migration, const std::string& idColumn);
