#pragma once
#include <string>

#include "gateway/sql_store.h"
#include "gateway/sqlite_database.h"

// The store in one SQLite file; other processes may open the same file (the write-ahead log lets
// them read while one writes).
class TSqliteStore : public TSqlStore {
public:
    explicit TSqliteStore(const std::string& path, const std::string& synchronous = "NORMAL")
        : TSqlStore(std::make_unique<TSqliteDatabase>(path, synchronous), path)
    {
    }
};
