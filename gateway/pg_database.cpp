/*
 * Runs the store's statements on one libpq connection to a PostgreSQL server. Each call first
 * passes EnsureConnected, which resets a broken connection and applies Configure again.
 * QueryValues rewrites a statement's "?" marks to "$n" once per statement text and caches that
 * form, sends each value as int8, text or NULL, and checks the result. It then hands the result to
 * a TPgRows kept per statement text, so a statement's rows stay readable until that same text runs
 * again. Check turns a failed result into ESqlConflict for the states worth retrying, and into
 * EGatewayError otherwise.
 */
#include "gateway/pg_database.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The server's type Oids for int8 and text, so each parameter is taken as that type and not
// inferred from the statement.
constexpr Oid kInt8Oid = 20;
constexpr Oid kTextOid = 25;

// The states in which the same work, done again, may well succeed.
constexpr const char* kConflictStates[] = {
    "40001",   // serialization failure
    "40P01",   // deadlock detected
    "23505",   // a unique key another transaction inserted first
};

std::string Describe(pg_conn* conn)
{
    std::string where = std::string(PQhost(conn) ? PQhost(conn) : "") + ":" + (PQport(conn) ? PQport(conn) : "");
    if (PQdb(conn))
        where += "/" + std::string(PQdb(conn));
    return where;
}

// libpq's error messages end in a newline; a null text gives an empty string.
std::string Trimmed(const char* text)
{
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

}  // namespace

std::string NumberParameters(const std::string& sql)
{
    std::string out;
    out.reserve(sql.size() + 16);
    int n = 0;
    char quote = 0;
    for (const char c : sql) {
        // Inside a literal or quoted name only the opening quote character closes it, so "a = '?'
        // AND b = ?" becomes "a = '?' AND b = $1".
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            out += '$' + std::to_string(++n);
            continue;
        }
        out += c;
    }
    return out;
}

TPgRows::~TPgRows()
{
    PQclear(result_);
}

void TPgRows::Take(pg_result* result)
{
    // The previous result is freed here. row_ goes back to -1, so the first Step lands on row 0.
    PQclear(result_);
    result_ = result;
    rows_ = PQntuples(result);
    row_ = -1;
}

bool TPgRows::Step()
{
    // row_ stops at rows_. With 2 rows, Step moves -1 to 0 (true), 0 to 1 (true), then 1 to 2
    // (false), and every later call stays false.
    if (row_ < rows_)
        ++row_;
    return row_ < rows_;
}

bool TPgRows::IsNull(int column) const
{
    return PQgetisnull(result_, row_, column) != 0;
}

int64_t TPgRows::Int(int column) const
{
    // Values come in text format, and a NULL reads as an empty string, so it gives 0 here.
    return std::strtoll(PQgetvalue(result_, row_, column), nullptr, 10);
}

std::string TPgRows::Text(int column) const
{
    return std::string(PQgetvalue(result_, row_, column), static_cast<size_t>(PQgetlength(result_, row_, column)));
}

void TPgRows::Reset()
{
    // Puts the cursor past the last row so Step returns false. The result itself is kept until the
    // next Take.
    row_ = rows_;
}

TPgDatabase::TPgDatabase(const std::string& conninfo)
{
    conn_ = PQconnectdb(conninfo.c_str());
    if (!conn_)
        throw EGatewayError("store: cannot connect to PostgreSQL: out of memory");
    // Taken before a failed connection is finished, since the message needs it afterwards.
    where_ = Describe(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string error = Trimmed(PQerrorMessage(conn_));
        PQfinish(conn_);
        throw EGatewayError("store: cannot connect to PostgreSQL at " + where_ + ": " + error);
    }
    Configure();
}

TPgDatabase::~TPgDatabase()
{
    rows_.clear();
    PQfinish(conn_);
}

void TPgDatabase::EnsureConnected()
{
    if (PQstatus(conn_) == CONNECTION_OK)
        return;
    // PQreset reopens with the same parameters. The new session then gets Configure again.
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK)
        throw EGatewayError("store: lost the connection to PostgreSQL at " + where_ + ": " +
                            Trimmed(PQerrorMessage(conn_)));
    Configure();
}

void TPgDatabase::Configure()
{
    PQsetClientEncoding(conn_, "UTF8");
    // Notices ("already exists, skipping") are not for the journal.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

void TPgDatabase::Check(pg_result* result, const std::string& sql)
{
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return;
    // A null result (nothing came back) has no SQLSTATE; its message comes from the connection
    // instead.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string error =
        Trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_)) + " (at " + where_ + ") in: " + sql;
    const bool conflict =
        state && std::any_of(std::begin(kConflictStates), std::end(kConflictStates),
                             [&](const char* s) { return std::strcmp(s, state) == 0; });
    // Freed before throwing, since the caller never receives a failed result.
    PQclear(result);
    if (conflict)
        throw ESqlConflict("store: " + error);
    throw EGatewayError("store: " + error);
}

void TPgDatabase::Exec(const std::string& sql)
{
    EnsureConnected();
    pg_result* result = PQexec(conn_, sql.c_str());
    Check(result, sql);
    // Check frees only failed results, so a successful one is freed here.
    PQclear(result);
}

TSqlRows& TPgDatabase::QueryValues(const std::string& sql, const std::vector<TSqlValue>& values)
{
    EnsureConnected();
    auto numbered = numbered_.find(sql);
    if (numbered == numbered_.end())
        numbered = numbered_.emplace(sql, NumberParameters(sql)).first;
    std::vector<Oid> types(values.size());
    std::vector<std::string> texts(values.size());
    std::vector<const char*> pointers(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // A NULL value leaves a null pointer and type 0, which libpq sends as SQL NULL and lets
        // the server type. A text points into the caller's value, which outlives the call.
        if (const auto* n = std::get_if<int64_t>(&values[i])) {
            types[i] = kInt8Oid;
            texts[i] = std::to_string(*n);
            pointers[i] = texts[i].c_str();
        } else if (const auto* text = std::get_if<std::string>(&values[i])) {
            types[i] = kTextOid;
            pointers[i] = text->c_str();
        }
    }
    pg_result* result = PQexecParams(conn_, numbered->second.c_str(), static_cast<int>(values.size()), types.data(),
                                     pointers.data(), nullptr, nullptr, 0);
    Check(result, sql);
    // PQcmdTuples is empty for statements without a count, which atoi turns into 0; "UPDATE 3"
    // gives 3.
    changes_ = std::atoi(PQcmdTuples(result));
    auto& slot = rows_[sql];
    if (!slot)
        slot = std::make_unique<TPgRows>();
    // One TPgRows per statement text. Running the same text again frees its previous rows.
    slot->Take(result);
    return *slot;
}

int TPgDatabase::Listen(const std::string& channel)
{
    Exec(Dialect().listen + channel);
    // The caller watches this socket and calls Notified when it becomes readable.
    return PQsocket(conn_);
}

bool TPgDatabase::Notified()
{
    if (PQconsumeInput(conn_) == 0)
        throw EGatewayError("store: lost the connection to PostgreSQL at " + where_ + ": " +
                            Trimmed(PQerrorMessage(conn_)));
    bool any = false;
    // Any notification counts as news; channel and payload are not looked at, only freed.
    while (PGnotify* n = PQnotifies(conn_)) {
        any = true;
        PQfreemem(n);
    }
    return any;
}
