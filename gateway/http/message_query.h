#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gateway/sql_database.h"
#include "gateway/store.h"

struct TMessageFilter {
    std::string direction;   // "out", "in" or empty
    std::string status;      // empty: any
    std::string modem;       // empty: any
    int64_t since = 0;       // created at or after, ms since the epoch; 0: no bound
    int64_t until = 0;       // created before; 0: no bound
    int64_t before = 0;      // ids below this one (the next page); 0: from the newest
    int limit = 50;
};

enum class TCancelOutcome { Cancelled, NotFound, NotOutbound, TooLate };
struct TCancelResult {
    TCancelOutcome outcome = TCancelOutcome::Cancelled;
    std::string status;   // the message's status when it was too late
};

// The API's reads that the core's store does not offer (filters, paging, the request behind an
// idempotency key, queue depths) and its cancel, on a connection of their own to the
// store. Writes are compare-and-set inside one transaction, so they never race a modem's claim.
class TMessageQuery {
public:
    explicit TMessageQuery(std::unique_ptr<TSqlDatabase> db);

    // Newest first.
    std::vector<TMessageRecord> List(const TMessageFilter& filter);
    // The request a key was first used for, with its validity as given (or the default it got).
    std::optional<TOutboundRequest> RequestByKey(const std::string& key);
    // Queued parts per requested modem ("" for any modem).
    std::map<std::string, int64_t> QueueDepths();
    // Cancels a message none of whose parts has been claimed yet.
    TCancelResult Cancel(int64_t id, int64_t now);

private:
    std::mutex mutex_;                   // one call at a time on the connection
    std::unique_ptr<TSqlDatabase> db_;   // guarded by mutex_
};
