#pragma once
#include <map>
#include <memory>
#include <string>

#include "gateway/sql_database.h"

struct pg_conn;
struct pg_result;

// The rows of one statement's result, all fetched.
class TPgRows : public TSqlRows {
public:
    TPgRows() = default;
    ~TPgRows() override;
    TPgRows(const TPgRows&) = delete;
    TPgRows& operator=(const TPgRows&) = delete;

    void Take(pg_result* result);
    bool Step() override;
    bool IsNull(int column) const override;
    int64_t Int(int column) const override;
    std::string Text(int column) const override;
    void Reset() override;

private:
    pg_result* result_ = nullptr;
    int rows_ = 0;
    int row_ = -1;
};

// One connection to a PostgreSQL server through libpq. A connection that broke (the server
// restarted) is made again at the next call; the transaction it was in is lost, as its caller
// is told by the error.
class TPgDatabase : public TSqlDatabase {
public:
    // conninfo: a libpq connection string ("host=... dbname=..." or "postgresql://...").
    explicit TPgDatabase(const std::string& conninfo);
    ~TPgDatabase() override;
    TPgDatabase(const TPgDatabase&) = delete;
    TPgDatabase& operator=(const TPgDatabase&) = delete;

    const TSqlDialect& Dialect() const override { return kPostgresDialect; }
    void Exec(const std::string& sql) override;
    TSqlRows& QueryValues(const std::string& sql, const std::vector<TSqlValue>& values) override;
    int Changes() const override { return changes_; }

    int Listen(const std::string& channel) override;
    bool Notified() override;

private:
    void EnsureConnected();
    void Configure();
    // Raises the result's error, naming the statement; frees the result.
    void Check(pg_result* result, const std::string& sql);

    std::string where_;   // the server, for messages: host, port and database, never a password
    pg_conn* conn_ = nullptr;
    std::map<std::string, std::string> numbered_;               // "?" statements in "$n" form
    std::map<std::string, std::unique_ptr<TPgRows>> rows_;
    int changes_ = 0;
};

// A statement with "?" parameters in PostgreSQL's "$1, $2, ..." form; a "?" inside a quoted
// literal or name stays as it is.
std::string NumberParameters(const std::string& sql);
