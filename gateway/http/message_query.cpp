/*
 * Runs the API's own queries on a connection of its own, one call at a time under mutex_. List,
 * RequestByKey and QueueDepths are plain reads. Cancel works inside a single transaction: it locks
 * the message row and checks that every part is still queued. It then marks the parts and the
 * message cancelled, writes the events "cancelled" and "status", and notifies kEventChannel before
 * it commits.
 */
#include "gateway/http/message_query.h"

#include <algorithm>

#include "gateway/message_row.h"

TMessageQuery::TMessageQuery(std::unique_ptr<TSqlDatabase> db) : db_(std::move(db)) {}

std::vector<TMessageRecord> TMessageQuery::List(const TMessageFilter& f)
{
    std::lock_guard lock(mutex_);
    // Each filter value is bound twice, so that 0 or "" turns its condition off. For example,
    // before = 0 matches every id, and before = 120 gives the page of ids below 120.
    TSqlRows& q = db_->Query(
        std::string(kMessageColumns) +
            " WHERE (? = 0 OR id < ?) AND (? = '' OR direction = ?) AND (? = '' OR status = ?) "
            "AND (? = '' OR COALESCE(assigned_modem, modem, '') = ?) AND (? = 0 OR created_at >= ?) "
            "AND (? = 0 OR created_at < ?) ORDER BY id DESC LIMIT ?",
        f.before, f.before, f.direction, f.direction, f.status, f.status, f.modem, f.modem, f.since, f.since,
        f.until, f.until, f.limit);
    std::vector<TMessageRecord> messages;
    while (q.Step())
        messages.push_back(ReadMessageRow(q));
    return messages;
}

std::optional<TOutboundRequest> TMessageQuery::RequestByKey(const std::string& key)
{
    std::lock_guard lock(mutex_);
    TSqlRows& q = db_->Query(
        "SELECT peer, text, COALESCE(modem, ''), report, COALESCE(message_class, -1), valid_until, created_at, "
        "COALESCE(send_at, 0) FROM message WHERE idempotency_key = ?",
        key);
    std::optional<TOutboundRequest> r;
    if (q.Step()) {
        r.emplace();
        r->to = q.Text(0);
        r->text = q.Text(1);
        r->modem = q.Text(2);
        r->report = q.Int(3) != 0;
        // A NULL message class reads as -1.
        r->messageClass = static_cast<int>(q.Int(4));
        r->sendAt = q.Int(7);
        // The validity is rebuilt as valid_until minus the later of created_at and send_at. For
        // example, created 1000, no send_at and valid_until 61000 give 60000, and a send_at of
        // 5000 gives 56000.
        r->validityMs = q.Int(5) - std::max(q.Int(6), r->sendAt);
        r->idempotencyKey = key;
    }
    q.Reset();
    return r;
}

std::map<std::string, int64_t> TMessageQuery::QueueDepths()
{
    std::lock_guard lock(mutex_);
    TSqlRows& q = db_->Query(
        "SELECT COALESCE(m.assigned_modem, m.modem, ''), COUNT(*) FROM part p JOIN message m ON m.id = p.message_id "
        "WHERE p.state = 'queued' GROUP BY 1");
    std::map<std::string, int64_t> depths;
    // Keyed by the requested modem, with "" for parts that any modem may send.
    while (q.Step())
        depths[q.Text(0)] = q.Int(1);
    return depths;
}

TCancelResult TMessageQuery::Cancel(int64_t id, int64_t now)
{
    std::lock_guard lock(mutex_);
    TSqlTransaction tx(*db_);
    // Held to the end, so no host claims a part meanwhile.
    TSqlRows& m =
        db_->Query(std::string("SELECT direction, status FROM message WHERE id = ?") + db_->Dialect().rowLock, id);
    // An unknown id returns here, before Commit.
    if (!m.Step())
        return {TCancelOutcome::NotFound, {}};
    const std::string direction = m.Text(0);
    const std::string status = m.Text(1);
    m.Reset();
    if (direction != "out")
        return {TCancelOutcome::NotOutbound, status};
    TSqlRows& left = db_->Query("SELECT COUNT(*) FROM part WHERE message_id = ? AND state <> 'queued'", id);
    left.Step();
    const int64_t notQueued = left.Int(0);
    left.Reset();
    // If any part has left "queued", the message is too late to cancel and its current status is
    // reported.
    if (notQueued > 0)
        return {TCancelOutcome::TooLate, status};
    db_->Run("UPDATE part SET state = 'cancelled', updated_at = ? WHERE message_id = ? AND state = 'queued'", now, id);
    db_->Run("UPDATE message SET status = 'cancelled', updated_at = ? WHERE id = ?", now, id);
    db_->Run("INSERT INTO event (message_id, part_idx, at, kind, detail) VALUES (?, 0, ?, 'cancelled', 'by request')",
            id, now);
    db_->Run("INSERT INTO event (message_id, part_idx, at, kind, detail) VALUES (?, 0, ?, 'status', 'cancelled')", id,
            now);
    // The notification is issued inside the transaction, just before Commit, so listeners on other
    // hosts hear of the two new events.
    db_->Notify(kEventChannel);
    tx.Commit();
    return {TCancelOutcome::Cancelled, "cancelled"};
}
