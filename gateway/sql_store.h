#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "gateway/sql_database.h"
#include "gateway/store.h"

// The store on one SQL connection: SQLite or PostgreSQL, with the same schema and statements.
// One call at a time on the connection; other connections, in this process or others, may
// work on the same database at once: each call is one transaction, tried again when it
// conflicts with another's.
class TSqlStore : public TStore {
public:
    // Brings the schema up to date; a database with a newer schema than this program knows is
    // refused. `where` names the database in messages.
    TSqlStore(std::unique_ptr<TSqlDatabase> db, const std::string& where);

    TSubmitted Submit(const TNewMessage& message, int64_t now) override;
    std::optional<TClaim> Claim(const std::string& modem, int64_t now, int64_t leaseUntil) override;
    int64_t NextDue(const std::string& modem, int64_t now) override;
    bool MarkSent(const TClaim& claim, int reference, int64_t now) override;
    bool MarkRetry(const TClaim& claim, const std::string& error, int64_t dueAt, int64_t now) override;
    bool MarkFailed(const TClaim& claim, const std::string& error, int64_t now) override;
    bool MarkUnknown(const TClaim& claim, const std::string& why, int64_t now) override;
    int RecoverInFlight(const std::string& modem, int64_t now) override;
    int RecoverExpiredLeases(int64_t now) override;
    int ExpireDue(int64_t now) override;
    int ForgetIdempotencyKeys(int64_t givenBefore) override;
    TReportResult ApplyReport(const TReport& report, int64_t windowMs, int64_t now) override;
    TInboundResult StoreInbound(const TInboundPart& part, int64_t now) override;
    std::vector<int64_t> FlushIncomplete(int64_t receivedBefore, int64_t now) override;
    void RenewLease(const std::string& host, const std::vector<std::string>& modems, int64_t leaseMs,
                    int64_t now) override;
    void WriteModemStates(const std::string& host, const std::vector<std::pair<std::string, TModemStatus>>& modems,
                          int64_t now) override;
    std::vector<TModemOwner> ModemOwners(int64_t now) override;
    std::optional<TMessageRecord> Message(int64_t id) override;
    std::vector<TMessageRecord> Messages(const std::string& direction, int64_t afterId, int limit) override;
    std::vector<TPartRecord> Parts(int64_t messageId) override;
    std::vector<TEventRecord> Timeline(int64_t messageId) override;
    std::vector<TReportRecord> UnmatchedReports(int64_t beforeId, int limit) override;
    int64_t AddUssd(const TUssdExchange& exchange) override;
    std::vector<TUssdExchange> UssdExchanges(const std::string& modem, int64_t beforeId, int limit) override;

    int SchemaVersion();

private:
    struct GroupKey {
        std::string sender;
        int width;
        int reference;
        int count;
    };
    // Runs the work in one transaction, again when it conflicted with another connection's.
    template <typename F>
    auto Transact(F work) -> decltype(work());
    void Migrate(const std::string& where);
    // Holds the named lock to the end of the transaction, where the database needs one.
    void LockKey(const std::string& name);
    void LockGroup(const GroupKey& key);
    void AddEvent(int64_t messageId, int part, const std::string& kind, const std::string& detail, int64_t now);
    void RefreshStatus(int64_t messageId, int64_t now);
    bool MoveFromSending(const TClaim& claim, const char* to, const std::string& error, int64_t now);
    // The parts a query selects (message id, index) that are still in sending become unknown.
    template <typename... Args>
    int MakeUnknown(const std::string& why, int64_t now, const std::string& select, const Args&... args);
    int64_t Assemble(const GroupKey& key, int64_t now);

    std::mutex mutex_;                    // one call at a time on the connection
    std::unique_ptr<TSqlDatabase> owned_;
    TSqlDatabase& db_;                    // guarded by mutex_
    bool eventsAdded_ = false;            // guarded by mutex_: in the current transaction
    bool workAdded_ = false;              // guarded by mutex_: a part may fall due by the current transaction
};
