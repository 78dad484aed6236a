#include "gateway/sqlite_database.h"

#include <sqlite3.h>

#include "gateway/gateway_error.h"

namespace {

// How long a call waits for another connection's lock before it fails as busy.
constexpr int kBusyTimeoutMs = 10000;

}  // namespace

TSqliteStatement::TSqliteStatement(sqlite3* db, const std::string& sql) : db_(db), sql_(sql)
{
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK)
        Fail("prepare");
}

TSqliteStatement::~TSqliteStatement()
{
    sqlite3_finalize(statement_);
}

void TSqliteStatement::Fail(const char* what) const
{
    throw EGatewayError(std::string("store: ") + what + " failed: " + sqlite3_errmsg(db_) + " in: " + sql_);
}

void TSqliteStatement::Reset()
{
    sqlite3_reset(statement_);
    // sqlite3_reset keeps the old bindings; clearing them stops a value from the previous use
    // reaching a parameter that this use leaves unbound.
    sqlite3_clear_bindings(statement_);
}

void TSqliteStatement::Bind(int index, const TSqlValue& value)
{
    int rc = SQLITE_OK;
    if (const auto* n = std::get_if<int64_t>(&value))
        rc = sqlite3_bind_int64(statement_, index, *n);
    else if (const auto* text = std::get_if<std::string>(&value))
        rc = sqlite3_bind_text(statement_, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    else
        rc = sqlite3_bind_null(statement_, index);
    if (rc != SQLITE_OK)
        Fail("bind");
}

bool TSqliteStatement::Step()
{
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const std::string error = sqlite3_errmsg(db_);
    sqlite3_reset(statement_);
    throw EGatewayError("store: step failed: " + error + " in: " + sql_);
}

bool TSqliteStatement::IsNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

int64_t TSqliteStatement::Int(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

std::string TSqliteStatement::Text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // A NULL column reads as an empty string; the length comes from sqlite3_column_bytes, so
    // embedded zero bytes are kept.
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
}

TSqliteDatabase::TSqliteDatabase(const std::string& path, const std::string& synchronous)
{
    // NOMUTEX turns off SQLite's own locking of this connection, so it must not be used from two
    // threads at once.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // db_ may be null when SQLite could not allocate a handle; sqlite3_close accepts null.
        const std::string error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw EGatewayError("store: cannot open " + path + ": " + error);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    try {
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=" + synchronous);
        Exec("PRAGMA foreign_keys=ON");
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

TSqliteDatabase::~TSqliteDatabase()
{
    // Statements are finalized before the close, since sqlite3_close refuses a connection that
    // still has unfinalized statements.
    statements_.clear();
    sqlite3_close(db_);
}

void TSqliteDatabase::Exec(const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw EGatewayError("store: " + text);
    }
}

TSqlRows& TSqliteDatabase::QueryValues(const std::string& sql, const std::vector<TSqlValue>& values)
{
    // Statements are cached by their SQL text, so the same text returns the same object; a caller
    // must finish reading one result before it issues that query again.
    auto& slot = statements_[sql];
    if (!slot)
        slot = std::make_unique<TSqliteStatement>(db_, sql);
    slot->Reset();
    for (size_t i = 0; i < values.size(); ++i)
        slot->Bind(static_cast<int>(i + 1), values[i]);
    return *slot;
}

int TSqliteDatabase::Changes() const
{
    return sqlite3_changes(db_);
}
