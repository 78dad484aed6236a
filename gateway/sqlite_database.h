#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement, reset and bound anew for each use. Errors raise EGatewayError with
// SQLite's text and the statement.
class TSqliteStatement {
public:
    TSqliteStatement(sqlite3* db, const std::string& sql);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    void Reset();
    void Bind(int index, int64_t value);
    void Bind(int index, int value) { Bind(index, static_cast<int64_t>(value)); }
    void Bind(int index, bool value) { Bind(index, static_cast<int64_t>(value)); }
    void Bind(int index, const std::string& value);
    void Bind(int index, const char* value) { Bind(index, std::string(value)); }
    void Bind(int index, std::nullopt_t);
    template <typename T>
    void Bind(int index, const std::optional<T>& value)
    {
        if (value)
            Bind(index, *value);
        else
            Bind(index, std::nullopt);
    }

    // True while a row is there to read.
    bool Step();
    bool IsNull(int column) const;
    int64_t Int(int column) const;
    std::string Text(int column) const;

private:
    [[noreturn]] void Fail(const char* what) const;
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    std::string sql_;
};

// One connection, in write-ahead-log mode, with its statements kept prepared. Not thread-safe:
// the store that owns it serialises the calls.
class TSqliteDatabase {
public:
    // synchronous: "FULL" survives a power cut at every commit, "NORMAL" survives a killed
    // process (the write-ahead log is synced at checkpoints only).
    TSqliteDatabase(const std::string& path, const std::string& synchronous);
    ~TSqliteDatabase();
    TSqliteDatabase(const TSqliteDatabase&) = delete;
    TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

    void Exec(const std::string& sql);
    // The statement, reset and bound to the arguments in order.
    template <typename... Args>
    TSqliteStatement& Query(const std::string& sql, const Args&... args)
    {
        TSqliteStatement& statement = Prepared(sql);
        int index = 0;
        (statement.Bind(++index, args), ...);
        return statement;
    }
    // Runs a statement that returns no rows; the number of rows it changed.
    template <typename... Args>
    int Run(const std::string& sql, const Args&... args)
    {
        Query(sql, args...).Step();
        return Changes();
    }
    int Changes() const;
    int64_t LastInsertId() const;

private:
    TSqliteStatement& Prepared(const std::string& sql);
    sqlite3* db_ = nullptr;
    std::map<std::string, std::unique_ptr<TSqliteStatement>> statements_;
};

// BEGIN IMMEDIATE, so a writer waits for the lock up front instead of failing half-way;
// rolled back unless committed.
class TSqliteTransaction {
public:
    explicit TSqliteTransaction(TSqliteDatabase& db);
    ~TSqliteTransaction();
    void Commit();

private:
    TSqliteDatabase& db_;
    bool done_ = false;
};
