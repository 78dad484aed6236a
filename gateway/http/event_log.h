#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/sql_database.h"
#include "gateway/store.h"

// An entry of the store's timeline, with what it concerns: the feed of the event stream, the
// webhooks and the counters of the metrics.
struct TLoggedEvent {
    int64_t id = 0;   // ascending over the whole store
    int64_t messageId = 0;
    int part = 0;     // 0: the message as a whole
    int64_t at = 0;
    std::string kind;
    std::string detail;
    std::string direction;
    std::string status;   // the message's status now
    std::string peer;
    std::string modem;
    std::string text;     // set for "received" only
    TUssdExchange ussd;   // set for "ussd" only (its message is 0)
};

// Reads the timeline in order, and keeps each webhook's position in it, on a connection of its
// own to the store: a webhook's pending deliveries are the events after its position, so
// they live in the store and survive a restart, and memory does not grow while a receiver is
// down.
class TEventLog {
public:
    explicit TEventLog(std::unique_ptr<TSqlDatabase> db);

    // In id order, up to the first gap in the ids that is younger than a moment: ids are taken
    // when a transaction writes and seen when it commits, so on a database several hosts write
    // at once a lower id may still come. A gap that stays is a transaction that rolled back.
    std::vector<TLoggedEvent> After(int64_t id, int limit);
    int64_t LastId();

    // The last event delivered to the hook; a hook seen for the first time starts at the
    // present, not at the beginning of history.
    int64_t Position(const std::string& hook);
    void Advance(const std::string& hook, int64_t eventId);

private:
    std::mutex mutex_;                       // one call at a time on the connection
    std::unique_ptr<TSqlDatabase> db_;       // guarded by mutex_
    std::map<int64_t, std::chrono::steady_clock::time_point> gaps_;   // guarded by mutex_: first id missing, since
};
