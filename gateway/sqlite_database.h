#pragma once
#include <map>
#include <memory>
#include <string>

#include "gateway/sql_database.h"

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement, reset and bound anew for each use.
class TSqliteStatement : public TSqlRows {
public:
    TSqliteStatement(sqlite3* db, const std::string& sql);
    ~TSqliteStatement() override;
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    void Bind(int index, const TSqlValue& value);

    bool Step() override;
    bool IsNull(int column) const override;
    int64_t Int(int column) const override;
    std::string Text(int column) const override;
    void Reset() override;

private:
    [[noreturn]] void Fail(const char* what) const;
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    std::string sql_;
};

// One connection to a file, in write-ahead-log mode, with its statements kept prepared.
class TSqliteDatabase : public TSqlDatabase {
public:
    // synchronous: "FULL" survives a power cut at every commit, "NORMAL" survives a killed
    // process (the write-ahead log is synced at checkpoints only).
    TSqliteDatabase(const std::string& path, const std::string& synchronous);
    ~TSqliteDatabase() override;
    TSqliteDatabase(const TSqliteDatabase&) = delete;
    TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

    const TSqlDialect& Dialect() const override { return kSqliteDialect; }
    void Exec(const std::string& sql) override;
    TSqlRows& QueryValues(const std::string& sql, const std::vector<TSqlValue>& values) override;
    int Changes() const override;

private:
    sqlite3* db_ = nullptr;
    std::map<std::string, std::unique_ptr<TSqliteStatement>> statements_;
};
