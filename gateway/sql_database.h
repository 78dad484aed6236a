#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gateway/gateway_error.h"

// What differs between the databases the store runs on, written once per database. The store's
// SQL is otherwise common: "?" marks a parameter in both.
struct TSqlDialect {
    const char* name;
    const char* idColumn;    // a generated-id primary key column
    const char* begin;       // starts a transaction that will write
    const char* claimLock;   // appended to the claim's SELECT: rows other claims hold are passed over
    const char* rowLock;     // appended to a SELECT of rows the transaction will change
    // Holds a named lock until the transaction ends, for work two hosts must not do at once (the
    // parameter is the name); empty where a writing transaction already holds the whole database.
    const char* keyLock;
    const char* notify;      // before a channel's name: tells the other connections at commit; empty: none
    const char* listen;      // before a channel's name: subscribes a connection to its news
};

// The news a commit tells the other connections on the database, where it tells any.
inline constexpr const char* kEventChannel = "gwd_event";   // the timeline grew
inline constexpr const char* kWorkChannel = "gwd_work";     // a part may have fallen due

inline constexpr TSqlDialect kSqliteDialect = {"SQLite", "INTEGER PRIMARY KEY", "BEGIN IMMEDIATE", "", "", "", "", ""};
inline constexpr TSqlDialect kPostgresDialect = {
    "PostgreSQL",
    "BIGSERIAL PRIMARY KEY",
    "BEGIN",
    " FOR UPDATE OF p, m SKIP LOCKED",
    " FOR UPDATE",
    "SELECT pg_advisory_xact_lock(hashtextextended(?, 0))",
    "NOTIFY ",
    "LISTEN ",
};

// A statement's value: NULL, an integer or a text.
using TSqlValue = std::variant<std::monostate, int64_t, std::string>;

inline TSqlValue SqlValue(int64_t v) { return v; }
inline TSqlValue SqlValue(int v) { return static_cast<int64_t>(v); }
inline TSqlValue SqlValue(bool v) { return static_cast<int64_t>(v); }
inline TSqlValue SqlValue(const std::string& v) { return v; }
inline TSqlValue SqlValue(const char* v) { return std::string(v); }
inline TSqlValue SqlValue(std::nullopt_t) { return std::monostate{}; }
template <typename T>
TSqlValue SqlValue(const std::optional<T>& v)
{
    return v ? SqlValue(*v) : TSqlValue(std::monostate{});
}

// The rows a query returns, read one at a time.
class TSqlRows {
public:
    virtual ~TSqlRows() = default;
    // True while a row is there to read.
    virtual bool Step() = 0;
    virtual bool IsNull(int column) const = 0;
    virtual int64_t Int(int column) const = 0;
    virtual std::string Text(int column) const = 0;
    // Done with the rows before the end (lets go of what reading holds).
    virtual void Reset() = 0;
};

// A transaction ended by a conflict with another connection (a deadlock, a serialization
// failure, a key another transaction inserted first): the same work, tried again, can succeed.
class ESqlConflict : public EGatewayError {
public:
    using EGatewayError::EGatewayError;
};

// One connection. Not thread-safe: its owner serialises the calls. Errors raise EGatewayError
// with the database's text and the statement.
class TSqlDatabase {
public:
    virtual ~TSqlDatabase() = default;

    virtual const TSqlDialect& Dialect() const = 0;
    // Runs statements without parameters, several separated by ";".
    virtual void Exec(const std::string& sql) = 0;
    // The rows, valid until the same statement is run again.
    virtual TSqlRows& QueryValues(const std::string& sql, const std::vector<TSqlValue>& values) = 0;
    // The rows the last statement changed.
    virtual int Changes() const = 0;
    // Subscribes the connection to other connections' news on the channel; the descriptor that
    // becomes readable when some comes, or -1 where the database sends none.
    virtual int Listen(const std::string& /*channel*/) { return -1; }
    // Tells the channel's listeners when the transaction commits, where the database tells any.
    void Notify(const std::string& channel)
    {
        if (*Dialect().notify)
            Exec(Dialect().notify + channel);
    }
    // Reads what came on that descriptor; true when news was among it.
    virtual bool Notified() { return false; }

    template <typename... Args>
    TSqlRows& Query(const std::string& sql, const Args&... args)
    {
        return QueryValues(sql, {SqlValue(args)...});
    }
    // Runs a statement that returns no rows; the number of rows it changed.
    template <typename... Args>
    int Run(const std::string& sql, const Args&... args)
    {
        QueryValues(sql, {SqlValue(args)...}).Step();
        return Changes();
    }
};

// A writing transaction, rolled back unless committed.
class TSqlTransaction {
public:
    explicit TSqlTransaction(TSqlDatabase& db);
    ~TSqlTransaction();
    void Commit();

private:
    TSqlDatabase& db_;
    bool done_ = false;
};
