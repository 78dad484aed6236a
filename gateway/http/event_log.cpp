/*
 * Reads the event table in id order for the follower and the webhook dispatchers, and keeps each
 * webhook's delivery position in the webhook_position table. Every call takes mutex_ because the
 * connection serves one query at a time. After also uses gaps_ to record when each missing id was
 * first noticed. A hole in the ids therefore holds reading back for up to kGapWait, and after that
 * it is stepped over.
 */
#include "gateway/http/event_log.h"

namespace {

// How long a missing id blocks reading past it before it is taken for a transaction that rolled
// back.
constexpr std::chrono::milliseconds kGapWait{2000};

}  // namespace

TEventLog::TEventLog(std::unique_ptr<TSqlDatabase> db) : db_(std::move(db)) {}

std::vector<TLoggedEvent> TEventLog::After(int64_t id, int limit)
{
    std::lock_guard lock(mutex_);
    TSqlRows& q = db_->Query(
        "SELECT e.id, e.message_id, e.part_idx, e.at, e.kind, e.detail, COALESCE(m.direction, ''), "
        "COALESCE(m.status, ''), COALESCE(m.peer, ''), COALESCE(m.assigned_modem, m.modem, u.modem, ''), "
        "CASE WHEN e.kind = 'received' THEN m.text ELSE '' END, COALESCE(u.id, 0), COALESCE(u.session, ''), "
        "COALESCE(u.request, ''), COALESCE(u.state, ''), COALESCE(u.answer, '') "
        "FROM event e LEFT JOIN message m ON m.id = e.message_id LEFT JOIN ussd_exchange u ON u.id = e.ussd_id "
        "WHERE e.id > ? ORDER BY e.id LIMIT ?",
        id, limit);
    std::vector<TLoggedEvent> events;
    const auto now = std::chrono::steady_clock::now();
    // Example: with id 10 and rows 11 and 13, row 11 matches, then at 13 the gap at 12 is recorded
    // with the time now and reading stops, so only 11 is returned. Two seconds after 12 was first
    // missed, 13 is taken and expected becomes 14. try_emplace keeps the first time seen across
    // repeated calls.
    int64_t expected = id + 1;
    while (q.Step()) {
        const int64_t next = q.Int(0);
        if (next != expected) {
            const auto seen = gaps_.try_emplace(expected, now).first->second;
            if (now - seen < kGapWait)
                break;
        }
        TLoggedEvent e{next, q.Int(1), static_cast<int>(q.Int(2)), q.Int(3), q.Text(4), q.Text(5), q.Text(6),
                       q.Text(7), q.Text(8), q.Text(9), q.Text(10), {}};
        if (q.Int(11) != 0)
            e.ussd = {q.Int(11), e.modem, q.Text(12), q.Text(13), q.Text(14), q.Text(15), e.at};
        events.push_back(std::move(e));
        expected = next + 1;
    }
    q.Reset();
    // Drops the gaps below the next expected id, whether passed or filled, so only gaps still
    // ahead stay. After stopping at 12, the entry for 12 stays; once 13 is taken, it goes.
    gaps_.erase(gaps_.begin(), gaps_.lower_bound(expected));
    return events;
}

int64_t TEventLog::LastId()
{
    std::lock_guard lock(mutex_);
    TSqlRows& q = db_->Query("SELECT COALESCE(MAX(id), 0) FROM event");
    q.Step();
    const int64_t id = q.Int(0);
    q.Reset();
    return id;
}

int64_t TEventLog::Position(const std::string& hook)
{
    {
        std::lock_guard lock(mutex_);
        TSqlRows& q = db_->Query("SELECT event_id FROM webhook_position WHERE hook = ?", hook);
        if (q.Step()) {
            const int64_t id = q.Int(0);
            q.Reset();
            return id;
        }
    }
    const int64_t last = LastId();
    Advance(hook, last);
    return last;
}

void TEventLog::Advance(const std::string& hook, int64_t eventId)
{
    std::lock_guard lock(mutex_);
    // Inserts the hook's row or overwrites its position, so Advance works for new and known hooks
    // alike.
    db_->Run("INSERT INTO webhook_position (hook, event_id) VALUES (?, ?) "
            "ON CONFLICT (hook) DO UPDATE SET event_id = excluded.event_id",
            hook, eventId);
}
