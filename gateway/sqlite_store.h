#pragma once
#include <mutex>
#include <string>

#include "gateway/sqlite_database.h"
#include "gateway/store.h"

// The store in one SQLite file. One connection, used by one thread at a time; other processes
// may open the same file (the write-ahead log lets them read while one writes).
class TSqliteStore : public TStore {
public:
    // Creates the file or brings its schema up to date; a file with a newer schema than this
    // program knows is refused.
    TSqliteStore(const std::string& path, const std::string& synchronous = "NORMAL");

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
    void Migrate(const std::string& path);
    void AddEvent(int64_t messageId, int part, const std::string& kind, const std::string& detail, int64_t now);
    void RefreshStatus(int64_t messageId, int64_t now);
    // The parts in sending that also meet the condition `which` (on `arg`) become unknown.
    template <typename Arg>
    int SendingToUnknown(const char* which, const Arg& arg, const std::string& why, int64_t now);
    bool MoveFromSending(const TClaim& claim, const char* to, const std::string& error, int64_t now);
    int64_t Assemble(const GroupKey& key, int64_t now);

    std::mutex mutex_;        // one call at a time on the connection
    TSqliteDatabase db_;      // guarded by mutex_
};
