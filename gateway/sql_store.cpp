/*
 * Keeps the gateway's state in an SQL database that one or more hosts share: outbound messages and
 * their parts, the claims modems take on those parts, status reports, inbound parts waiting to be
 * reassembled, which host owns which modem, USSD exchanges, and an event timeline for each
 * message. Every write goes through Transact, which holds the store mutex, retries conflicting
 * transactions, and notifies the event or work channel before commit when the work set
 * eventsAdded_ or workAdded_. An outbound part moves from queued to sending through Claim, then to
 * sent, queued, failed or unknown through the Mark methods and lease recovery, and finally to
 * delivered, failed or expired through ApplyReport and ExpireDue; RefreshStatus recomputes the
 * message status after each of these changes. Inbound parts stay buffered by group until
 * StoreInbound or FlushIncomplete assembles them, and the read methods take the mutex without
 * opening a transaction.
 */
#include "gateway/sql_store.h"

#include <algorithm>
#include <climits>
#include <tuple>

#include "gateway/digest.h"
#include "gateway/gateway_error.h"
#include "gateway/message_row.h"
#include "gateway/message_state.h"
#include "gateway/migrations.h"
#include "gateway/reassembly.h"
#include "link/hex_text.h"

namespace {

// Concatenation references cycle through 0..255, the values a one-byte reference can hold.
constexpr int kConcatReferences = 256;
// CounterKey keeps only this many trailing digits. For example, "0012345678901" becomes
// "345678901".
constexpr size_t kCounterDigits = 9;
// Transact runs the work at most this many times. On the eighth conflict it rethrows the conflict
// instead of retrying.
constexpr int kConflictTries = 8;

// The national and the international form of a number share their last digits; numbers that
// merely end alike share a counter, which costs nothing.
std::string CounterKey(const std::string& peerNorm)
{
    // A number of nine digits or fewer is its own key.
    return peerNorm.size() > kCounterDigits ? peerNorm.substr(peerNorm.size() - kCounterDigits) : peerNorm;
}

// A request for now digests as it did before requests could name a later time, so keys given
// before an upgrade still match their repeats.
std::string RequestDigest(const TOutboundRequest& r)
{
    // The NUL separators keep field boundaries apart: "ab" + "c" digests differently from "a" +
    // "bc".
    return Digest(r.to + '\0' + r.text + '\0' + r.modem + '\0' + std::to_string(r.report) + '\0' +
                  std::to_string(r.messageClass) + '\0' + std::to_string(r.validityMs) +
                  (r.sendAt > 0 ? '\0' + std::to_string(r.sendAt) : std::string()));
}

// Joins the numbers with commas, so {2, 5} gives "2,5" and an empty vector gives "".
std::string JoinNumbers(const std::vector<int>& numbers)
{
    std::string text;
    for (const int n : numbers)
        text += (text.empty() ? "" : ",") + std::to_string(n);
    return text;
}

// Builds the detail text of the "queued" event, for example "3 parts, " followed by the alphabet's
// name.
std::string PartsDetail(const TNewMessage& m)
{
    return std::to_string(m.payloads.size()) + (m.payloads.size() == 1 ? " part, " : " parts, ") +
           AlphabetName(m.alphabet);
}

}  // namespace

// Migrate runs before the constructor returns, so a store whose schema is newer than this program
// throws here and is never built.
TSqlStore::TSqlStore(std::unique_ptr<TSqlDatabase> db, const std::string& where)
    : owned_(std::move(db)), db_(*owned_)
{
    Migrate(where);
}

// Runs work as one transaction under mutex_ and returns its result. Each attempt clears the two
// flags first, so an attempt that conflicted cannot leave a flag set for the retry. Notifications
// are sent inside the transaction, just before Commit. An exception other than ESqlConflict leaves
// the loop without reaching Commit. Callers must not already hold mutex_, because the lock is not
// recursive.
template <typename F>
auto TSqlStore::Transact(F work) -> decltype(work())
{
    std::lock_guard lock(mutex_);
    for (int attempt = 1;; ++attempt) {
        try {
            eventsAdded_ = false;
            workAdded_ = false;
            TSqlTransaction tx(db_);
            auto result = work();
            if (eventsAdded_)
                db_.Notify(kEventChannel);
            if (workAdded_)
                db_.Notify(kWorkChannel);
            tx.Commit();
            return result;
        } catch (const ESqlConflict&) {
            if (attempt == kConflictTries)
                throw;
        }
    }
}

// Takes a named lock through the dialect's keyLock statement. If the dialect's statement is empty,
// nothing is locked.
void TSqlStore::LockKey(const std::string& name)
{
    if (*db_.Dialect().keyLock)
        db_.Query(db_.Dialect().keyLock, name).Reset();
}

// Builds the lock name from all four group fields, so only hosts handling the very same inbound
// group wait for each other.
void TSqlStore::LockGroup(const GroupKey& key)
{
    LockKey("gwd inbound " + key.sender + " " + std::to_string(key.width) + " " + std::to_string(key.reference) + " " +
            std::to_string(key.count));
}

// Applies every migration whose version is above the stored one, in array order, and records each
// version as it is applied. All of this happens in one transaction. An empty database reads as
// version 0 through COALESCE and receives every migration.
void TSqlStore::Migrate(const std::string& where)
{
    Transact([&] {
        // Hosts starting together on one database: the first brings it up to date, the others wait.
        LockKey("gwd schema");
        db_.Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        TSqlRows& q = db_.Query("SELECT COALESCE(MAX(version), 0) FROM schema_version");
        q.Step();
        const int current = static_cast<int>(q.Int(0));
        q.Reset();
        if (current > LatestSchemaVersion())
            throw EGatewayError("store " + where + " has schema version " + std::to_string(current) +
                                ", newer than this program knows (" + std::to_string(LatestSchemaVersion()) +
                                "): run a newer gwd");
        size_t count = 0;
        const TMigration* migrations = Migrations(count);
        for (size_t i = 0; i < count; ++i) {
            if (migrations[i].version <= current)
                continue;
            db_.Exec(MigrationSql(migrations[i], db_.Dialect().idColumn));
            db_.Run("INSERT INTO schema_version (version) VALUES (?)", migrations[i].version);
        }
        // The returned version only gives Transact a value to return.
        return current;
    });
}

// Reads the recorded version without a transaction. After the constructor's migration it is the
// latest version this program knows.
int TSqlStore::SchemaVersion()
{
    std::lock_guard lock(mutex_);
    TSqlRows& q = db_.Query("SELECT MAX(version) FROM schema_version");
    q.Step();
    const int version = static_cast<int>(q.Int(0));
    q.Reset();
    return version;
}

// Must run inside Transact. Setting eventsAdded_ makes the surrounding transaction notify the
// event channel.
void TSqlStore::AddEvent(int64_t messageId, int part, const std::string& kind, const std::string& detail,
                            int64_t now)
{
    db_.Run("INSERT INTO event (message_id, part_idx, at, kind, detail) VALUES (?, ?, ?, ?, ?)", messageId, part,
            now, kind, detail);
    eventsAdded_ = true;
}

// Counts the message's parts by state and aggregates the counts into a message status. States
// whose name PartStateFromName does not recognise are left out of the counts.
void TSqlStore::RefreshStatus(int64_t messageId, int64_t now)
{
    std::map<TPartState, int> counts;
    TSqlRows& q = db_.Query("SELECT state, COUNT(*) FROM part WHERE message_id = ? GROUP BY state", messageId);
    while (q.Step())
        if (const auto state = PartStateFromName(q.Text(0)))
            counts[*state] = static_cast<int>(q.Int(1));
    const std::string status = MessageStatusName(AggregateStatus(counts));
    // The "status <> ?" condition makes the update a no-op when the status is unchanged, so a
    // "status" event is written only on a real change.
    if (db_.Run("UPDATE message SET status = ?, updated_at = ? WHERE id = ? AND status <> ?", status, now, messageId,
                status) > 0)
        AddEvent(messageId, 0, "status", status, now);
}

// The digest is computed outside the transaction because it depends only on the request.
TSubmitted TSqlStore::Submit(const TNewMessage& m, int64_t now)
{
    const TOutboundRequest& r = m.request;
    const std::string digest = RequestDigest(r);
    return Transact([&] {
        // If the key was already given for the same request, the existing message id is returned
        // with false and nothing new is written. If the key was given for a different request, an
        // error is thrown.
        if (!r.idempotencyKey.empty()) {
            TSqlRows& q =
                db_.Query("SELECT id, request_digest FROM message WHERE idempotency_key = ?", r.idempotencyKey);
            if (q.Step()) {
                const int64_t id = q.Int(0);
                const bool same = q.Text(1) == digest;
                q.Reset();
                if (!same)
                    throw EGatewayError("idempotency key \"" + r.idempotencyKey +
                                        "\" was used for a different request (message " + std::to_string(id) + ")");
                return TSubmitted{id, false};
            }
        }
        const std::string peerNorm = NormaliseNumber(r.to);
        std::optional<int> concatRef;
        // Only multipart messages take a reference; a single part stores NULL. The stored next_ref
        // is one ahead of the reference handed out. A first insert stores 1 and yields (1 + 255) %
        // 256 = 0. A counter that reads 255 becomes 0 and yields 255.
        if (m.payloads.size() > 1) {
            // One statement, so hosts sending to one number at once take different references.
            TSqlRows& q = db_.Query("INSERT INTO concat_reference (peer_norm, next_ref) VALUES (?, 1) "
                                    "ON CONFLICT (peer_norm) DO UPDATE SET next_ref = (concat_reference.next_ref + 1) % ? "
                                    "RETURNING next_ref",
                                    CounterKey(peerNorm), kConcatReferences);
            q.Step();
            concatRef = static_cast<int>((q.Int(0) + kConcatReferences - 1) % kConcatReferences);
            q.Reset();
        }
        const std::optional<std::string> modem = r.modem.empty() ? std::nullopt : std::optional(r.modem);
        const std::optional<std::string> key =
            r.idempotencyKey.empty() ? std::nullopt : std::optional(r.idempotencyKey);
        // NULLIF stores a message class of -1 and a send time of 0 as NULL.
        TSqlRows& inserted = db_.Query(
            "INSERT INTO message (direction, status, modem, peer, peer_norm, text, alphabet, dcs, message_class, "
            "report, concat_ref, part_count, valid_until, idempotency_key, request_digest, send_at, created_at, "
            "updated_at) VALUES ('out', 'queued', ?, ?, ?, ?, ?, ?, NULLIF(?, -1), ?, ?, ?, ?, ?, ?, NULLIF(?, 0), ?, ?) "
            "RETURNING id",
            modem, r.to, peerNorm, r.text, AlphabetName(m.alphabet), static_cast<int>(m.dcs), r.messageClass, r.report,
            concatRef, static_cast<int>(m.payloads.size()), m.validUntil, key, digest, r.sendAt, now, now);
        inserted.Step();
        const int64_t id = inserted.Int(0);
        inserted.Reset();
        // A part is due at the requested send time, or now if that time is 0 or already past.
        const int64_t due = std::max(now, r.sendAt);
        // Part indexes start at 1. A part's route is the requested modem, or "" if the request
        // lets any modem send it.
        for (size_t i = 0; i < m.payloads.size(); ++i)
            db_.Run("INSERT INTO part (message_id, idx, state, payload, due_at, valid_until, route, updated_at) "
                    "VALUES (?, ?, 'queued', ?, ?, ?, ?, ?)",
                    id, static_cast<int>(i + 1), BytesToHex(m.payloads[i]), due, m.validUntil, r.modem, now);
        AddEvent(id, 0, "queued", PartsDetail(m), now);
        // Setting workAdded_ wakes the senders through the work channel once the transaction
        // commits.
        workAdded_ = true;
        return TSubmitted{id, true};
    });
}

namespace {

// The parts a modem may take are its own and those for any modem (route ""): two ranges of one
// index, each read in due order; the first due of either is the claim's.
constexpr const char* kQueuedInRoute =
    " WHERE p.state = 'queued' AND p.route = ? AND (p.valid_until IS NULL OR p.valid_until > ?)";

}  // namespace

// Reads the first due, still-valid queued part in each of the two routes, and keeps the earlier
// one by (due, message id, index). That part becomes sending under a lease until leaseUntil. It
// returns nullopt if neither route has a part ready. The returned claim holds the attempt count
// from before the increment.
std::optional<TClaim> TSqlStore::Claim(const std::string& modem, int64_t now, int64_t leaseUntil)
{
    return Transact([&]() -> std::optional<TClaim> {
        const std::string sql =
            std::string("SELECT p.message_id, p.idx, p.payload, p.attempts, m.peer, m.dcs, m.report, m.concat_ref, "
                        "m.part_count, m.valid_until, p.due_at FROM part p JOIN message m ON m.id = p.message_id") +
            kQueuedInRoute + " AND p.due_at <= ? ORDER BY p.due_at, p.message_id, p.idx LIMIT 1" +
            db_.Dialect().claimLock;
        std::optional<TClaim> first;
        int64_t firstDue = 0;
        for (const std::string& route : {modem, std::string()}) {
            // The first now is checked against valid_until and the second against due_at.
            TSqlRows& q = db_.Query(sql, route, now, now);
            if (!q.Step())
                continue;
            const int64_t due = q.Int(10);
            const int64_t messageId = q.Int(0);
            const int index = static_cast<int>(q.Int(1));
            // The modem's own route is read first, so a candidate from the shared route replaces
            // it only if it comes no later in (due, message id, index) order.
            if (first && std::tie(firstDue, first->messageId, first->index) < std::tie(due, messageId, index)) {
                q.Reset();
                continue;
            }
            TClaim c;
            c.messageId = messageId;
            c.index = index;
            c.payload = HexToBytes(q.Text(2));
            c.attempts = static_cast<int>(q.Int(3));
            c.to = q.Text(4);
            c.dcs = static_cast<uint8_t>(q.Int(5));
            c.report = q.Int(6) != 0;
            c.concatReference = q.IsNull(7) ? -1 : static_cast<int>(q.Int(7));
            c.count = static_cast<int>(q.Int(8));
            c.validUntil = q.Int(9);
            c.modem = modem;
            q.Reset();
            first = c;
            firstDue = due;
        }
        if (!first)
            return std::nullopt;
        const TClaim& c = *first;
        // attempts is raised here, which is why the event below shows c.attempts + 1.
        db_.Run("UPDATE part SET state = 'sending', modem = ?, attempts = attempts + 1, lease_until = ?, updated_at = ? "
                "WHERE message_id = ? AND idx = ? AND state = 'queued'",
                modem, leaseUntil, now, c.messageId, c.index);
        // Every part of a message goes through the modem that took the first.
        db_.Run("UPDATE message SET assigned_modem = ? WHERE id = ? AND assigned_modem IS NULL", modem, c.messageId);
        // The message's parts still open to any modem become routed to this one.
        db_.Run("UPDATE part SET route = ? WHERE message_id = ? AND route = ''", modem, c.messageId);
        AddEvent(c.messageId, c.index, "claimed", modem + ", try " + std::to_string(c.attempts + 1), now);
        RefreshStatus(c.messageId, now);
        return first;
    });
}

// Returns the earliest due time among this modem's valid queued parts, including parts not yet
// due, so a caller can wait until then. It returns INT64_MAX if there are none.
int64_t TSqlStore::NextDue(const std::string& modem, int64_t now)
{
    std::lock_guard lock(mutex_);
    int64_t next = INT64_MAX;
    for (const std::string& route : {modem, std::string()}) {
        // The first in due order rather than MIN(): the index gives it without reading the backlog.
        TSqlRows& q =
            db_.Query(std::string("SELECT p.due_at FROM part p") + kQueuedInRoute + " ORDER BY p.due_at LIMIT 1",
                      route, now);
        if (q.Step())
            next = std::min(next, q.Int(0));
        q.Reset();
    }
    return next;
}

// Changes the part only if it is still sending and still held by the claim's modem. If lease
// recovery or another transaction moved the part first, nothing changes and the result is false.
// An empty error is stored as NULL.
bool TSqlStore::MoveFromSending(const TClaim& c, const char* to, const std::string& error, int64_t now)
{
    const std::optional<std::string> text = error.empty() ? std::nullopt : std::optional(error);
    return db_.Run("UPDATE part SET state = ?, error = ?, lease_until = NULL, updated_at = ? "
                   "WHERE message_id = ? AND idx = ? AND state = 'sending' AND modem = ?",
                   to, text, now, c.messageId, c.index, c.modem) == 1;
}

// Returns false and writes nothing if the claim no longer holds the part. A negative reference is
// stored as NULL.
bool TSqlStore::MarkSent(const TClaim& c, int reference, int64_t now)
{
    return Transact([&] {
        if (!MoveFromSending(c, "sent", "", now))
            return false;
        db_.Run("UPDATE part SET reference = ?, sent_at = ? WHERE message_id = ? AND idx = ?",
                reference < 0 ? std::nullopt : std::optional(reference), now, c.messageId, c.index);
        AddEvent(c.messageId, c.index, "sent", c.modem + ", reference " + std::to_string(reference), now);
        RefreshStatus(c.messageId, now);
        return true;
    });
}

// The part goes back to queued, due at dueAt. The event shows the delay in whole seconds,
// truncated: a delay of 30500 ms reads "again in 30 s".
bool TSqlStore::MarkRetry(const TClaim& c, const std::string& error, int64_t dueAt, int64_t now)
{
    return Transact([&] {
        if (!MoveFromSending(c, "queued", error, now))
            return false;
        db_.Run("UPDATE part SET due_at = ? WHERE message_id = ? AND idx = ?", dueAt, c.messageId, c.index);
        AddEvent(c.messageId, c.index, "retry", error + "; again in " + std::to_string((dueAt - now) / 1000) + " s", now);
        RefreshStatus(c.messageId, now);
        return true;
    });
}

// Besides the claimed part, every still-queued part of the message fails with "part N failed".
// Parts already sent keep their state.
bool TSqlStore::MarkFailed(const TClaim& c, const std::string& error, int64_t now)
{
    return Transact([&] {
        if (!MoveFromSending(c, "failed", error, now))
            return false;
        db_.Run("UPDATE part SET state = 'failed', error = ?, updated_at = ? WHERE message_id = ? AND state = 'queued'",
                "part " + std::to_string(c.index) + " failed", now, c.messageId);
        AddEvent(c.messageId, c.index, "failed", error, now);
        RefreshStatus(c.messageId, now);
        return true;
    });
}

// Used when the part may or may not have left. It is neither retried nor counted as failed.
bool TSqlStore::MarkUnknown(const TClaim& c, const std::string& why, int64_t now)
{
    return Transact([&] {
        if (!MoveFromSending(c, "unknown", why, now))
            return false;
        AddEvent(c.messageId, c.index, "unknown", why, now);
        RefreshStatus(c.messageId, now);
        return true;
    });
}

// Reads every matching (message, index) pair before updating any of them. Each update still
// requires state 'sending', so a part that changed in between is skipped and not counted. Returns
// how many parts were moved.
template <typename... Args>
int TSqlStore::MakeUnknown(const std::string& why, int64_t now, const std::string& select, const Args&... args)
{
    std::vector<std::pair<int64_t, int>> parts;
    TSqlRows& q = db_.Query(select, args...);
    while (q.Step())
        parts.emplace_back(q.Int(0), static_cast<int>(q.Int(1)));
    int moved = 0;
    for (const auto& [id, idx] : parts) {
        if (db_.Run("UPDATE part SET state = 'unknown', error = ?, lease_until = NULL, updated_at = ? "
                    "WHERE message_id = ? AND idx = ? AND state = 'sending'",
                    why, now, id, idx) == 0)
            continue;
        AddEvent(id, idx, "unknown", why, now);
        RefreshStatus(id, now);
        ++moved;
    }
    return moved;
}

// Moves every part this modem was sending to unknown, whatever its lease.
int TSqlStore::RecoverInFlight(const std::string& modem, int64_t now)
{
    return Transact([&] {
        return MakeUnknown("the gateway stopped while the part was being sent; it may have left", now,
                           "SELECT message_id, idx FROM part WHERE state = 'sending' AND modem = ?", modem);
    });
}

// Moves every sending part, on any modem, whose lease ended strictly before now.
int TSqlStore::RecoverExpiredLeases(int64_t now)
{
    return Transact([&] {
        return MakeUnknown("no result came within the claim's lease; it may have left", now,
                           "SELECT message_id, idx FROM part WHERE state = 'sending' AND lease_until < ?", now);
    });
}

// Once a key is cleared, a repeat that uses it creates a new message. Returns the number of keys
// cleared.
int TSqlStore::ForgetIdempotencyKeys(int64_t givenBefore)
{
    return Transact([&] {
        return db_.Run("UPDATE message SET idempotency_key = NULL WHERE idempotency_key IS NOT NULL AND created_at < ?",
                       givenBefore);
    });
}

// Registers this host's configured modems, with config_order set to each modem's position in the
// list, and extends the host's lease to now + leaseMs. If a live host with a lease after now owns
// one of the modems, an exception ends the transaction and the lease is not renewed. A modem owned
// by a host whose lease has ended is taken over.
void TSqlStore::RenewLease(const std::string& host, const std::vector<std::string>& modems, int64_t leaseMs,
                           int64_t now)
{
    Transact([&] {
        // A modem taken out of the configuration is no longer listed, neither up nor down.
        std::vector<std::string> dropped;
        TSqlRows& held = db_.Query("SELECT modem FROM host_modem WHERE host = ?", host);
        while (held.Step())
            if (std::find(modems.begin(), modems.end(), held.Text(0)) == modems.end())
                dropped.push_back(held.Text(0));
        for (const std::string& modem : dropped) {
            db_.Run("DELETE FROM host_modem WHERE modem = ? AND host = ?", modem, host);
            db_.Run("DELETE FROM modem_state WHERE modem = ? AND host = ?", modem, host);
        }
        for (size_t i = 0; i < modems.size(); ++i) {
            const std::string& modem = modems[i];
            TSqlRows& q = db_.Query(
                "SELECT o.host FROM host_modem o JOIN host h ON h.name = o.host "
                "WHERE o.modem = ? AND o.host <> ? AND h.lease_until > ?",
                modem, host, now);
            if (q.Step()) {
                const std::string other = q.Text(0);
                q.Reset();
                throw EGatewayError("modem " + modem + " is driven by host " + other +
                                    ", which is running: a modem belongs to one host");
            }
            db_.Run("INSERT INTO host_modem (modem, host, config_order) VALUES (?, ?, ?) "
                    "ON CONFLICT (modem) DO UPDATE SET host = excluded.host, config_order = excluded.config_order",
                    modem, host, static_cast<int64_t>(i));
        }
        // The row count only gives Transact a value to return.
        return db_.Run("INSERT INTO host (name, lease_until) VALUES (?, ?) "
                       "ON CONFLICT (name) DO UPDATE SET lease_until = excluded.lease_until",
                       host, now + leaseMs);
    });
}

// Writes status only for modems this host still owns; a modem another host has taken over is
// skipped.
void TSqlStore::WriteModemStates(const std::string& host,
                                 const std::vector<std::pair<std::string, TModemStatus>>& modems, int64_t now)
{
    Transact([&] {
        for (const auto& [modem, s] : modems) {
            TSqlRows& owner = db_.Query("SELECT 1 FROM host_modem WHERE modem = ? AND host = ?", modem, host);
            const bool ours = owner.Step();
            owner.Reset();
            if (!ours)
                continue;
            db_.Run("INSERT INTO modem_state (modem, host, up, degraded, registration, signal, busy, sent, received, "
                    "last_error, identity, ussd_session, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT (modem) DO UPDATE SET host = excluded.host, up = excluded.up, "
                    "degraded = excluded.degraded, registration = excluded.registration, signal = excluded.signal, "
                    "busy = excluded.busy, sent = excluded.sent, received = excluded.received, "
                    "last_error = excluded.last_error, identity = excluded.identity, "
                    "ussd_session = excluded.ussd_session, updated_at = excluded.updated_at",
                    modem, host, s.up, s.degraded, s.registration, s.signal, s.busy, s.sent, s.received, s.lastError,
                    s.identity, s.ussdSession, now);
            // Notifying is the point here, even though no event row is written.
            eventsAdded_ = true;   // the other hosts' event streams tell of it
        }
        return 0;
    });
}

// Lists every owned modem, sorted by host, then configuration order, then name. The third column
// says whether the owner's lease is still live at now. If no state row exists, defaults are used:
// zeros, -1 for signal and "" for text.
std::vector<TModemOwner> TSqlStore::ModemOwners(int64_t now)
{
    std::lock_guard lock(mutex_);
    // A state the modem's former host wrote is not its state now.
    TSqlRows& q = db_.Query(
        "SELECT o.modem, o.host, CASE WHEN h.lease_until > ? THEN 1 ELSE 0 END, COALESCE(s.updated_at, 0), "
        "COALESCE(s.up, 0), COALESCE(s.degraded, 0), COALESCE(s.registration, 0), COALESCE(s.signal, -1), "
        "COALESCE(s.busy, 0), COALESCE(s.sent, 0), COALESCE(s.received, 0), COALESCE(s.last_error, ''), "
        "COALESCE(s.identity, ''), COALESCE(s.ussd_session, '') "
        "FROM host_modem o JOIN host h ON h.name = o.host "
        "LEFT JOIN modem_state s ON s.modem = o.modem AND s.host = o.host "
        "ORDER BY o.host, o.config_order, o.modem",
        now);
    std::vector<TModemOwner> owners;
    while (q.Step()) {
        TModemOwner o{q.Text(0), q.Text(1), q.Int(2) != 0, {}, q.Int(3)};
        o.status.up = q.Int(4) != 0;
        o.status.degraded = q.Int(5) != 0;
        o.status.registration = static_cast<int>(q.Int(6));
        o.status.signal = static_cast<int>(q.Int(7));
        o.status.busy = q.Int(8) != 0;
        o.status.sent = static_cast<int>(q.Int(9));
        o.status.received = static_cast<int>(q.Int(10));
        o.status.lastError = q.Text(11);
        o.status.identity = q.Text(12);
        o.status.ussdSession = q.Text(13);
        owners.push_back(std::move(o));
    }
    return owners;
}

// Expires queued parts whose valid_until is at or before now. Claim only takes parts valid after
// now, so a part at exactly its validity is expired and never claimed. A NULL validity never
// expires. Returns the total number of parts moved in both passes.
int TSqlStore::ExpireDue(int64_t now)
{
    return Transact([&] {
        std::vector<std::pair<int64_t, int>> parts;
        TSqlRows& q =
            db_.Query("SELECT message_id, idx FROM part WHERE state = 'queued' AND valid_until <= ?", now);
        while (q.Step())
            parts.emplace_back(q.Int(0), static_cast<int>(q.Int(1)));
        // Another host may have taken a part meanwhile, or expired it first.
        int moved = 0;
        for (const auto& [id, idx] : parts) {
            if (db_.Run("UPDATE part SET state = 'expired', updated_at = ? "
                        "WHERE message_id = ? AND idx = ? AND state = 'queued'",
                        now, id, idx) == 0)
                continue;
            ++moved;
            AddEvent(id, idx, "expired", "validity ended before it was sent", now);
            RefreshStatus(id, now);
        }
        // A part the service centre only reported trying to deliver is given up with its validity.
        std::vector<std::pair<int64_t, int>> pending;
        // The range is written out as the partial index's is, so the index serves it.
        static_assert(kReportTemporary == 32 && kReportPermanent == 64);
        TSqlRows& sent = db_.Query(
            "SELECT message_id, idx FROM part "
            "WHERE state = 'sent' AND report_status >= 32 AND report_status < 64 AND valid_until <= ?",
            now);
        while (sent.Step())
            pending.emplace_back(sent.Int(0), static_cast<int>(sent.Int(1)));
        // Requiring state 'sent' skips any part a report moved in the meantime.
        for (const auto& [id, idx] : pending) {
            if (db_.Run("UPDATE part SET state = 'expired', updated_at = ? "
                        "WHERE message_id = ? AND idx = ? AND state = 'sent'",
                        now, id, idx) == 0)
                continue;
            ++moved;
            AddEvent(id, idx, "expired", "validity ended while the service centre was still trying", now);
            RefreshStatus(id, now);
        }
        return moved;
    });
}

// Each report is stored once. A repeat finds nothing inserted and is marked duplicate. A report
// that matches no part keeps a NULL message_id, returns messageId 0, and shows up in
// UnmatchedReports.
TReportResult TSqlStore::ApplyReport(const TReport& r, int64_t windowMs, int64_t now)
{
    return Transact([&] {
        TReportResult result;
        TSqlRows& inserted = db_.Query(
            "INSERT INTO status_report (modem, reference, recipient, status, sc_time, discharge_time, received_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING RETURNING id",
            r.modem, r.reference, r.recipient, static_cast<int>(r.status), r.serviceCentreTime, r.dischargeTime, now);
        if (!inserted.Step()) {
            result.duplicate = true;
            return result;
        }
        const int64_t reportId = inserted.Int(0);
        inserted.Reset();
        result.verdict = ClassifyReportStatus(r.status);
        // The newest part that went out with this reference to this recipient: references wrap,
        // and a report is never for an older one.
        std::string state;
        // Only parts sent on the same modem with this reference within the last windowMs are
        // candidates, newest first. The first one whose peer is the same recipient is taken.
        TSqlRows& q = db_.Query(
            "SELECT p.message_id, p.idx, p.state, m.peer FROM part p JOIN message m ON m.id = p.message_id "
            "WHERE p.modem = ? AND p.reference = ? AND p.sent_at >= ? ORDER BY p.sent_at DESC, p.message_id DESC",
            r.modem, r.reference, now - windowMs);
        while (q.Step()) {
            if (SameRecipient(q.Text(3), r.recipient)) {
                result.messageId = q.Int(0);
                result.part = static_cast<int>(q.Int(1));
                state = q.Text(2);
                break;
            }
        }
        q.Reset();
        if (result.messageId == 0) {
            return result;
        }
        db_.Run("UPDATE status_report SET message_id = ?, part_idx = ? WHERE id = ?", result.messageId, result.part,
                reportId);
        // The status is formatted as two hex digits, for example "0x00".
        char status[8];
        std::snprintf(status, sizeof status, "0x%02X", r.status);
        // The array is indexed by the verdict's enum value, so it must follow the enum's order.
        const char* verdicts[] = {"delivered", "pending", "failed"};
        AddEvent(result.messageId, result.part, "report",
                 std::string("status ") + status + ": " + verdicts[static_cast<int>(result.verdict)], now);
        // The report status is recorded whatever the part's state.
        db_.Run("UPDATE part SET report_status = ?, updated_at = ? WHERE message_id = ? AND idx = ?",
                static_cast<int>(r.status), now, result.messageId, result.part);
        // Only a sent part changes state, and only on a final verdict. A pending report leaves it
        // sent until a later report arrives or ExpireDue gives up on it.
        if (state == "sent" && result.verdict != TReportVerdict::Pending) {
            const bool delivered = result.verdict == TReportVerdict::Delivered;
            db_.Run("UPDATE part SET state = ?, error = ? WHERE message_id = ? AND idx = ? AND state = 'sent'",
                    delivered ? "delivered" : "failed",
                    delivered ? std::nullopt : std::optional(std::string("status report ") + status), result.messageId,
                    result.part);
            RefreshStatus(result.messageId, now);
        }
        return result;
    });
}

// A part without a concatenation header gets a fixed default header, so every such part from one
// sender shares one group key. A part the table already holds is not inserted, Run returns 0, and
// the result is Duplicate.
TInboundResult TSqlStore::StoreInbound(const TInboundPart& p, int64_t now)
{
    const TConcatenation c = p.concatenation.value_or(TConcatenation{0, 0, 1, 1});
    const GroupKey key{p.sender, c.width, c.reference, c.count};
    return Transact([&] {
        // Parts of one message reaching two hosts at once: one of them sees both.
        LockGroup(key);
        TInboundResult result;
        if (db_.Run("INSERT INTO inbound_part (modem, sender, width, reference, part_count, seq, sent_time, sent_zone, "
                    "digest, dcs, pid, kind, payload, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT DO NOTHING",
                    p.modem, p.sender, c.width, c.reference, c.count, c.sequence, p.sentTime, p.sentZone,
                    Digest(p.payload), static_cast<int>(p.dcs), static_cast<int>(p.pid), p.kind, BytesToHex(p.payload),
                    now) == 0) {
            result.outcome = TInboundOutcome::Duplicate;
            return result;
        }
        // Counts distinct sequence numbers among the group's unassembled parts, so a sequence
        // received twice counts once.
        TSqlRows& q = db_.Query(
            "SELECT COUNT(DISTINCT seq) FROM inbound_part "
            "WHERE message_id IS NULL AND sender = ? AND width = ? AND reference = ? AND part_count = ?",
            key.sender, key.width, key.reference, key.count);
        q.Step();
        const int have = static_cast<int>(q.Int(0));
        q.Reset();
        if (have < c.count) {
            result.outcome = TInboundOutcome::Buffered;
        } else {
            result.outcome = TInboundOutcome::Stored;
            // The group lock taken above serialises assembly for this group.
            result.messageId = Assemble(key, now);
        }
        return result;
    });
}

// Must run inside Transact while holding the group's lock. Returns the new message id, or 0 if the
// group has no unassembled parts.
int64_t TSqlStore::Assemble(const GroupKey& key, int64_t now)
{
    struct Row {
        int seq;
        std::string payload;
        int dcs;
        std::string modem;
        int64_t sentTime;
        int sentZone;
        std::string kind;
    };
    std::vector<Row> rows;
    TSqlRows& q = db_.Query(
        "SELECT seq, payload, dcs, modem, sent_time, sent_zone, kind FROM inbound_part "
        "WHERE message_id IS NULL AND sender = ? AND width = ? AND reference = ? AND part_count = ? ORDER BY seq, id",
        key.sender, key.width, key.reference, key.count);
    while (q.Step())
        rows.push_back({static_cast<int>(q.Int(0)), HexToBytes(q.Text(1)), static_cast<int>(q.Int(2)), q.Text(3),
                        q.Int(4), static_cast<int>(q.Int(5)), q.Text(6)});
    if (rows.empty())
        return 0;   // another host assembled them meanwhile
    std::vector<TReceivedPart> parts;
    for (const Row& row : rows)
        parts.push_back({row.seq, row.payload});
    // The alphabet, class, kind and sent time come from the lowest-numbered part, and the modem
    // from the highest.
    const auto dcs = static_cast<uint8_t>(rows.front().dcs);
    const TAlphabet alphabet = AlphabetOf(dcs);
    const TJoinedText joined = JoinParts(parts, key.count, alphabet);
    const int messageClass = MessageClassOf(dcs);
    TSqlRows& inserted = db_.Query(
        "INSERT INTO message (direction, kind, status, modem, peer, peer_norm, text, alphabet, dcs, message_class, "
        "part_count, missing_parts, sent_time, sent_zone, created_at, updated_at) "
        "VALUES ('in', ?, 'received', ?, ?, ?, ?, ?, ?, NULLIF(?, -1), ?, ?, ?, ?, ?, ?) RETURNING id",
        rows.front().kind, rows.back().modem, key.sender, NormaliseNumber(key.sender), joined.text,
        AlphabetName(alphabet), rows.front().dcs, messageClass, key.count,
        joined.missing.empty() ? std::nullopt : std::optional(JoinNumbers(joined.missing)), rows.front().sentTime,
        rows.front().sentZone, now, now);
    inserted.Step();
    const int64_t id = inserted.Int(0);
    inserted.Reset();
    // Tagging the parts with the message id takes them out of the group. A later message with the
    // same reference then starts a fresh group.
    db_.Run("UPDATE inbound_part SET message_id = ? "
            "WHERE message_id IS NULL AND sender = ? AND width = ? AND reference = ? AND part_count = ?",
            id, key.sender, key.width, key.reference, key.count);
    AddEvent(id, 0, "received",
             rows.back().modem + ", " + std::to_string(key.count) + (key.count == 1 ? " part" : " parts") +
                 (joined.missing.empty() ? "" : ", missing " + JoinNumbers(joined.missing)),
             now);
    return id;
}

// Assembles every group whose oldest part arrived at or before receivedBefore, with gaps recorded
// as missing parts. Returns the ids of the messages it created.
std::vector<int64_t> TSqlStore::FlushIncomplete(int64_t receivedBefore, int64_t now)
{
    return Transact([&] {
        std::vector<GroupKey> groups;
        TSqlRows& q = db_.Query(
            "SELECT sender, width, reference, part_count FROM inbound_part WHERE message_id IS NULL "
            "GROUP BY sender, width, reference, part_count HAVING MIN(received_at) <= ?",
            receivedBefore);
        while (q.Step())
            groups.push_back({q.Text(0), static_cast<int>(q.Int(1)), static_cast<int>(q.Int(2)), static_cast<int>(q.Int(3))});
        std::vector<int64_t> ids;
        for (const GroupKey& key : groups) {
            // The lock is taken before assembling each group. If another host finished the group
            // first, Assemble returns 0 and no id is added.
            LockGroup(key);
            if (const int64_t id = Assemble(key, now))
                ids.push_back(id);
        }
        return ids;
    });
}

std::optional<TMessageRecord> TSqlStore::Message(int64_t id)
{
    std::lock_guard lock(mutex_);
    // kMessageColumns supplies the SELECT and FROM, and only the filter is added here. The result
    // is nullopt if no message has this id.
    TSqlRows& q = db_.Query(std::string(kMessageColumns) + " WHERE id = ?", id);
    std::optional<TMessageRecord> m;
    if (q.Step())
        m = ReadMessageRow(q);
    q.Reset();
    return m;
}

std::vector<TMessageRecord> TSqlStore::Messages(const std::string& direction, int64_t afterId, int limit)
{
    std::lock_guard lock(mutex_);
    // Pages forward by id: pass the last id seen as afterId. An empty direction matches both
    // directions, which is why direction is bound twice.
    TSqlRows& q = db_.Query(std::string(kMessageColumns) + " WHERE id > ? AND (? = '' OR direction = ?) "
                                                                   "ORDER BY id LIMIT ?",
                                    afterId, direction, direction, limit);
    std::vector<TMessageRecord> messages;
    while (q.Step())
        messages.push_back(ReadMessageRow(q));
    return messages;
}

std::vector<TPartRecord> TSqlStore::Parts(int64_t messageId)
{
    std::lock_guard lock(mutex_);
    // A NULL reference or report status reads as -1, and a NULL modem or error reads as "".
    TSqlRows& q = db_.Query(
        "SELECT idx, state, attempts, COALESCE(modem, ''), COALESCE(reference, -1), COALESCE(report_status, -1), "
        "COALESCE(error, '') FROM part WHERE message_id = ? ORDER BY idx",
        messageId);
    std::vector<TPartRecord> parts;
    while (q.Step())
        parts.push_back({static_cast<int>(q.Int(0)), q.Text(1), static_cast<int>(q.Int(2)), q.Text(3),
                         static_cast<int>(q.Int(4)), static_cast<int>(q.Int(5)), q.Text(6)});
    return parts;
}

std::vector<TEventRecord> TSqlStore::Timeline(int64_t messageId)
{
    std::lock_guard lock(mutex_);
    // Events come back in the order they were written.
    TSqlRows& q =
        db_.Query("SELECT at, part_idx, kind, detail FROM event WHERE message_id = ? ORDER BY id", messageId);
    std::vector<TEventRecord> events;
    while (q.Step())
        events.push_back({q.Int(0), static_cast<int>(q.Int(1)), q.Text(2), q.Text(3)});
    return events;
}

std::vector<TReportRecord> TSqlStore::UnmatchedReports(int64_t beforeId, int limit)
{
    std::lock_guard lock(mutex_);
    // Pages backwards from the newest report. A beforeId of 0 starts at the newest, and any other
    // value returns only older ids.
    TSqlRows& q = db_.Query(
        "SELECT id, modem, reference, recipient, status, sc_time, discharge_time, received_at FROM status_report "
        "WHERE message_id IS NULL AND (? = 0 OR id < ?) ORDER BY id DESC LIMIT ?",
        beforeId, beforeId, limit);
    std::vector<TReportRecord> reports;
    while (q.Step())
        reports.push_back({q.Int(0), q.Text(1), static_cast<int>(q.Int(2)), q.Text(3), static_cast<int>(q.Int(4)),
                           q.Int(5), q.Int(6), q.Int(7), 0, 0});
    return reports;
}

// The exchange's event is written directly with message_id 0, because it belongs to no message and
// carries the exchange id instead. For the same reason, eventsAdded_ is set here by hand.
int64_t TSqlStore::AddUssd(const TUssdExchange& u)
{
    return Transact([&] {
        TSqlRows& inserted = db_.Query(
            "INSERT INTO ussd_exchange (modem, session, request, state, answer, at) VALUES (?, ?, ?, ?, ?, ?) "
            "RETURNING id",
            u.modem, u.session, u.request, u.state, u.answer, u.at);
        inserted.Step();
        const int64_t id = inserted.Int(0);
        inserted.Reset();
        db_.Run("INSERT INTO event (message_id, part_idx, at, kind, detail, ussd_id) VALUES (0, 0, ?, 'ussd', ?, ?)",
                u.at, u.state, id);
        eventsAdded_ = true;
        return id;
    });
}

std::vector<TUssdExchange> TSqlStore::UssdExchanges(const std::string& modem, int64_t beforeId, int limit)
{
    std::lock_guard lock(mutex_);
    // An empty modem matches every modem. Paging works as in UnmatchedReports: newest first, and a
    // beforeId of 0 starts at the newest.
    TSqlRows& q = db_.Query(
        "SELECT id, modem, session, request, state, answer, at FROM ussd_exchange "
        "WHERE (? = '' OR modem = ?) AND (? = 0 OR id < ?) ORDER BY id DESC LIMIT ?",
        modem, modem, beforeId, beforeId, limit);
    std::vector<TUssdExchange> exchanges;
    while (q.Step())
        exchanges.push_back({q.Int(0), q.Text(1), q.Text(2), q.Text(3), q.Text(4), q.Text(5), q.Int(6)});
    return exchanges;
}
