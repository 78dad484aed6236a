/*
 * Keeps the gateway's messages in SQLite. An outbound message becomes one message row plus one
 * part row per payload; a modem claims the parts one at a time and moves each from sending to
 * sent, queued, failed or unknown, and status reports are matched back to sent parts by modem,
 * reference and recipient. Inbound parts wait, grouped by sender and concatenation header, until
 * their group is complete or flushed, and are then joined into one message row. Each public method
 * holds mutex_, and most run in a TSqliteTransaction committed at the end, so a part change, its
 * event and the refreshed message status are written together.
 */
#include "gateway/sqlite_store.h"

#include <climits>

#include "gateway/digest.h"
#include "gateway/gateway_error.h"
#include "gateway/message_row.h"
#include "gateway/message_state.h"
#include "gateway/migrations.h"
#include "gateway/reassembly.h"
#include "link/hex_text.h"

namespace {

// Concatenation references run from 0 to 255; Submit stores the successor modulo this, so 255 is
// followed by 0.
constexpr int kConcatReferences = 256;
// CounterKey keeps this many trailing characters: a 13-character normalised number such as
// 0123456789012 keys as 456789012, and shorter numbers key as themselves.
constexpr size_t kCounterDigits = 9;

// The national and the international form of a number share their last digits; numbers that
// merely end alike share a counter, which costs nothing.
std::string CounterKey(const std::string& peerNorm)
{
    return peerNorm.size() > kCounterDigits ? peerNorm.substr(peerNorm.size() - kCounterDigits) : peerNorm;
}

// A request for now digests as it did before requests could name a later time, so keys given
// before an upgrade still match their repeats.
std::string RequestDigest(const TOutboundRequest& r)
{
    // Fields are joined with zero bytes so no boundary can shift unnoticed: a request to "12" with
    // text "3" digests differently from one to "1" with text "23".
    return Digest(r.to + '\0' + r.text + '\0' + r.modem + '\0' + std::to_string(r.report) + '\0' +
                  std::to_string(r.messageClass) + '\0' + std::to_string(r.validityMs) +
                  (r.sendAt > 0 ? '\0' + std::to_string(r.sendAt) : std::string()));
}

std::string JoinNumbers(const std::vector<int>& numbers)
{
    // Comma list without spaces: {2, 5} gives "2,5", and an empty list gives an empty string.
    std::string text;
    for (const int n : numbers)
        text += (text.empty() ? "" : ",") + std::to_string(n);
    return text;
}

std::string PartsDetail(const TNewMessage& m)
{
    // Event detail such as "1 part, " or "3 parts, ", followed by the alphabet's name.
    return std::to_string(m.payloads.size()) + (m.payloads.size() == 1 ? " part, " : " parts, ") +
           AlphabetName(m.alphabet);
}

}  // namespace

TSqliteStore::TSqliteStore(const std::string& path, const std::string& synchronous) : db_(path, synchronous)
{
    // The connection is already open from the initializer; the schema is brought up to date before
    // any other call.
    Migrate(path);
}

void TSqliteStore::Migrate(const std::string& path)
{
    std::lock_guard lock(mutex_);
    // Created first so that a new file reads as version 0.
    db_.Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    // COALESCE turns an empty table's NULL into 0, so a new database applies every migration.
    TSqliteStatement& q = db_.Query("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    q.Step();
    const int current = static_cast<int>(q.Int(0));
    q.Reset();
    // A schema newer than LatestSchemaVersion is refused before any migration runs.
    if (current > LatestSchemaVersion())
        throw EGatewayError("store " + path + " has schema version " + std::to_string(current) +
                            ", newer than this program knows (" + std::to_string(LatestSchemaVersion()) +
                            "): run a newer gwd");
    size_t count = 0;
    const TMigration* migrations = Migrations(count);
    // Migrations run in array order, skipping those at or below the current version. Each one
    // commits together with its version row, so a failure leaves the earlier ones in place, and
    // the next start resumes after the highest committed version.
    for (size_t i = 0; i < count; ++i) {
        if (migrations[i].version <= current)
            continue;
        TSqliteTransaction tx(db_);
        db_.Exec(MigrationSql(migrations[i], "INTEGER PRIMARY KEY"));
        db_.Run("INSERT INTO schema_version (version) VALUES (?)", migrations[i].version);
        tx.Commit();
    }
}

int TSqliteStore::SchemaVersion()
{
    std::lock_guard lock(mutex_);
    TSqliteStatement& q = db_.Query("SELECT MAX(version) FROM schema_version");
    q.Step();
    // An empty table gives NULL, which reads as 0.
    const int version = static_cast<int>(q.Int(0));
    q.Reset();
    return version;
}

void TSqliteStore::AddEvent(int64_t messageId, int part, const std::string& kind, const std::string& detail,
                            int64_t now)
{
    db_.Run("INSERT INTO event (message_id, part_idx, at, kind, detail) VALUES (?, ?, ?, ?, ?)", messageId, part,
            now, kind, detail);
}

void TSqliteStore::RefreshStatus(int64_t messageId, int64_t now)
{
    // Counts the parts in each state; a state name that PartStateFromName does not know is left
    // out, and AggregateStatus turns the counts into one message status.
    std::map<TPartState, int> counts;
    TSqliteStatement& q = db_.Query("SELECT state, COUNT(*) FROM part WHERE message_id = ? GROUP BY state", messageId);
    while (q.Step())
        if (const auto state = PartStateFromName(q.Text(0)))
            counts[*state] = static_cast<int>(q.Int(1));
    const std::string status = MessageStatusName(AggregateStatus(counts));
    // The status <> ? guard changes no row when the status is unchanged, so a status event is
    // written only on a real change.
    if (db_.Run("UPDATE message SET status = ?, updated_at = ? WHERE id = ? AND status <> ?", status, now, messageId,
                status) > 0)
        AddEvent(messageId, 0, "status", status, now);
}

TSubmitted TSqliteStore::Submit(const TNewMessage& m, int64_t now)
{
    const TOutboundRequest& r = m.request;
    // Computed before the lock is taken, since it reads only the request.
    const std::string digest = RequestDigest(r);
    std::lock_guard lock(mutex_);
    TSqliteTransaction tx(db_);
    // With a key, a repeat of the same request returns the earlier message with false, while the
    // same key with a different digest throws. Neither path writes anything.
    if (!r.idempotencyKey.empty()) {
        TSqliteStatement& q =
            db_.Query("SELECT id, request_digest FROM message WHERE idempotency_key = ?", r.idempotencyKey);
        if (q.Step()) {
            const int64_t id = q.Int(0);
            const bool same = q.Text(1) == digest;
            q.Reset();
            if (!same)
                throw EGatewayError("idempotency key \"" + r.idempotencyKey +
                                    "\" was used for a different request (message " + std::to_string(id) + ")");
            return {id, false};
        }
    }
    const std::string peerNorm = NormaliseNumber(r.to);
    std::optional<int> concatRef;
    // Only multi-part messages take a reference. A counter with no row yet starts at 0; a stored
    // 255 gives this message 255 and leaves 0 for the next.
    if (m.payloads.size() > 1) {
        TSqliteStatement& q = db_.Query("SELECT next_ref FROM concat_reference WHERE peer_norm = ?", CounterKey(peerNorm));
        concatRef = q.Step() ? static_cast<int>(q.Int(0)) : 0;
        q.Reset();
        db_.Run("INSERT INTO concat_reference (peer_norm, next_ref) VALUES (?, ?) "
                "ON CONFLICT (peer_norm) DO UPDATE SET next_ref = excluded.next_ref",
                CounterKey(peerNorm), (*concatRef + 1) % kConcatReferences);
    }
    // An empty modem or key is stored as NULL; kClaimable reads a NULL modem as any modem.
    const std::optional<std::string> modem = r.modem.empty() ? std::nullopt : std::optional(r.modem);
    const std::optional<std::string> key =
        r.idempotencyKey.empty() ? std::nullopt : std::optional(r.idempotencyKey);
    // NULLIF stores a message class of -1 and a send time of 0 as NULL.
    db_.Run("INSERT INTO message (direction, status, modem, peer, peer_norm, text, alphabet, dcs, message_class, "
            "report, concat_ref, part_count, valid_until, idempotency_key, request_digest, send_at, created_at, "
            "updated_at) VALUES ('out', 'queued', ?, ?, ?, ?, ?, ?, NULLIF(?, -1), ?, ?, ?, ?, ?, ?, NULLIF(?, 0), ?, ?)",
            modem, r.to, peerNorm, r.text, AlphabetName(m.alphabet), static_cast<int>(m.dcs), r.messageClass, r.report,
            concatRef, static_cast<int>(m.payloads.size()), m.validUntil, key, digest, r.sendAt, now, now);
    const int64_t id = db_.LastInsertId();
    // Parts fall due at the later of now and the requested time, so a send time already past gives
    // now.
    const int64_t due = std::max(now, r.sendAt);
    // Parts are numbered from 1, and their payloads are stored as hex text.
    for (size_t i = 0; i < m.payloads.size(); ++i)
        db_.Run("INSERT INTO part (message_id, idx, state, payload, due_at, valid_until, updated_at) "
                "VALUES (?, ?, 'queued', ?, ?, ?, ?)",
                id, static_cast<int>(i + 1), BytesToHex(m.payloads[i]), due, m.validUntil, now);
    AddEvent(id, 0, "queued", PartsDetail(m), now);
    tx.Commit();
    return {id, true};
}

namespace {

// Parts this modem may take: its own messages, those for any modem not yet tied to another.
constexpr const char* kClaimable =
    " FROM part p JOIN message m ON m.id = p.message_id"
    " WHERE p.state = 'queued' AND (m.valid_until IS NULL OR m.valid_until > ?)"
    " AND (m.assigned_modem = ? OR (m.assigned_modem IS NULL AND (m.modem IS NULL OR m.modem = ?)))";

}  // namespace

std::optional<TClaim> TSqliteStore::Claim(const std::string& modem, int64_t now, int64_t leaseUntil)
{
    std::lock_guard lock(mutex_);
    TSqliteTransaction tx(db_);
    // The placeholders are, in order, the validity time, the modem twice and the due time. The
    // earliest due part wins; ties go to the oldest message and then to its lowest part index.
    TSqliteStatement& q = db_.Query(
        std::string("SELECT p.message_id, p.idx, p.payload, p.attempts, m.peer, m.dcs, m.report, m.concat_ref, "
                    "m.part_count, m.valid_until") +
            kClaimable + " AND p.due_at <= ? ORDER BY p.due_at, p.message_id, p.idx LIMIT 1",
        now, modem, modem, now);
    // Returns without committing when nothing is due, and nothing has been written.
    if (!q.Step())
        return std::nullopt;
    TClaim c;
    c.messageId = q.Int(0);
    c.index = static_cast<int>(q.Int(1));
    c.payload = HexToBytes(q.Text(2));
    c.attempts = static_cast<int>(q.Int(3));
    c.to = q.Text(4);
    c.dcs = static_cast<uint8_t>(q.Int(5));
    c.report = q.Int(6) != 0;
    // A NULL concatenation reference, as stored for single-part messages, reads as -1.
    c.concatReference = q.IsNull(7) ? -1 : static_cast<int>(q.Int(7));
    c.count = static_cast<int>(q.Int(8));
    c.validUntil = q.Int(9);
    c.modem = modem;
    q.Reset();
    // Attempts counts this try, so the event below shows the old count plus one. The lease lets
    // RecoverExpiredLeases find a part whose result never came.
    db_.Run("UPDATE part SET state = 'sending', modem = ?, attempts = attempts + 1, lease_until = ?, updated_at = ? "
            "WHERE message_id = ? AND idx = ? AND state = 'queued'",
            modem, leaseUntil, now, c.messageId, c.index);
    // Ties the message to the first modem that claims one of its parts; kClaimable then offers the
    // remaining parts to that modem only.
    db_.Run("UPDATE message SET assigned_modem = ? WHERE id = ? AND assigned_modem IS NULL", modem, c.messageId);
    AddEvent(c.messageId, c.index, "claimed", modem + ", try " + std::to_string(c.attempts + 1), now);
    RefreshStatus(c.messageId, now);
    tx.Commit();
    return c;
}

int64_t TSqliteStore::NextDue(const std::string& modem, int64_t now)
{
    std::lock_guard lock(mutex_);
    // The first in due order rather than MIN(): the index gives it without reading the backlog.
    TSqliteStatement& q =
        db_.Query(std::string("SELECT p.due_at") + kClaimable + " ORDER BY p.due_at LIMIT 1", now, modem, modem);
    // Includes parts not yet due, so this gives the time of the next one; it is INT64_MAX when no
    // part is claimable.
    const int64_t due = q.Step() ? q.Int(0) : INT64_MAX;
    q.Reset();
    return due;
}

bool TSqliteStore::MoveFromSending(const TClaim& c, const char* to, const std::string& error, int64_t now)
{
    const std::optional<std::string> text = error.empty() ? std::nullopt : std::optional(error);
    // Moves the part only while it is still sending under the claim's modem. A part already moved,
    // as by lease recovery, gives false, and the caller then writes nothing more. An empty error
    // is stored as NULL.
    return db_.Run("UPDATE part SET state = ?, error = ?, lease_until = NULL, updated_at = ? "
                   "WHERE message_id = ? AND idx = ? AND state = 'sending' AND modem = ?",
                   to, text, now, c.messageId, c.index, c.modem) == 1;
}

bool TSqliteStore::MarkSent(const TClaim& c, int reference, int64_t now)
{
    std::lock_guard lock(mutex_);
    TSqliteTransaction tx(db_);
    if (!MoveFromSending(c, "sent", "", now))
        return false;
    // A negative reference is stored as NULL; ApplyReport matches on reference, so such a part
    // never matches a report.
    db_.Run("UPDATE part SET reference = ?, sent_at = ? WHERE message_id = ? AND idx = ?",
            reference < 0 ? std::nullopt : std::optional(reference), now, c.messageId, c.index);
    AddEvent(c.messageId, c.index, "sent", c.modem + ", reference " + std::to_string(reference), now);
    RefreshStatus(c.messageId, now);
    tx.Commit();
    return true;
}

bool TSqliteStore::MarkRetry(const TClaim& c, const std::string& error, int64_t dueAt, int64_t now)
{
    std::lock_guard lock(mutex_);
    TSqliteTransaction tx(db_);
    if (!MoveFromSending(c, "queued", error, now))
        return false;
    db_.Run("UPDATE part SET due_at = ? WHERE message_id = ? AND idx = ?", dueAt, c.messageId, c.index);
    // The delay is shown in whole seconds, rounded toward zero: a dueAt 30500 ms after now gives
    // "again in 30 s".
    AddEvent(c.messageId, c.index, "retry", error + "; again in " + std::to_string((dueAt - now) / 1000) + " s", now);
    RefreshStatus(c.messageId, now);
    tx.Commit();
    return true;
}

bool TSqliteStore::MarkFailed(const TClaim& c, const std::string& error, int64_t now)
{
    std::lock_guard lock(mutex_);
    TSqliteTransaction tx(db_);
    if (!MoveFromSending(c, "failed", error, now))
        return false;
    // The message's other parts that are still queued fail with it, naming this part; parts in any
    // other state keep their state.
    db_.Run("UPDATE part SET state = 'failed', error = ?, updated_at = ? WHERE message_id = ? AND state = 'queued'",
            "part " + std::to_string(c.index) + " failed", now, c.messageId);
    AddEvent(c.messageId, c.index, "failed", error, now);
    RefreshStatus(c.messageId, now);
    tx.Commit();
    return true;
}

bool TSqliteStore::MarkUnknown(const TClaim& c, const std::string& why, int64_t now)
{
    std::lock_guard lock(mutex_);
    TSqliteTransaction tx(db_);
    if (!MoveFromSending(c, "unknown", why, now))
        return false;
    AddEvent(c.messageId, c.index, "unknown", why, now);
    RefreshStatus(c.messageId, now);
    tx.Commit();
    return true;
}

template <typename Arg>
int TSqliteStore::SendingToUnknown(const char* which, const Arg& arg, const std::string& why, int64_t now)
{
    std::lock_guard lock(mutex_);
    TSqliteTransaction tx(db_);
    // The ids are gathered first and the rows changed afterwards, so the updates, events and
    // status refreshes never run while the select is still being stepped.
    std::vector<std::pair<int64_t, int>> parts;
    // which is appended to the SQL as it stands, with arg as its only placeholder.
    TSqliteStatement& q =
        db_.Query(std::string("SELECT message_id, idx FROM part WHERE state = 'sending' AND ") + which, arg);
    while (q.Step())
        parts.emplace_back(q.Int(0), static_cast<int>(q.Int(1)));
    for (const auto& [id, idx] : parts) {
        db_.Run("UPDATE part SET state = 'unknown', error = ?, lease_until = NULL, updated_at = ? "
                "WHERE message_id = ? AND idx = ? AND state = 'sending'",
                why, now, id, idx);
        AddEvent(id, idx, "unknown", why, now);
        RefreshStatus(id, now);
    }
    tx.Commit();
    // Counts the parts selected.
    return static_cast<int>(parts.size());
}

int TSqliteStore::RecoverInFlight(const std::string& modem, int64_t now)
{
    // Every part still sending on this modem becomes unknown, since its send may or may not have
    // completed.
    return SendingToUnknown("modem = ?", modem, "the gateway stopped while the part was being sent; it may have left",
                            now);
}

int TSqliteStore::RecoverExpiredLeases(int64_t now)
{
    // Only leases that ended strictly before now are taken; a lease ending exactly now is still
    // held.
    return SendingToUnknown("lease_until < ?", now, "no result came within the claim's lease; it may have left", now);
}

int TSqliteStore::ForgetIdempotencyKeys(int64_t givenBefore)
{
    std::lock_guard lock(mutex_);
    // The messages stay and only their keys are cleared, so a later request with an old key is
    // stored as a new message. Returns the number of keys cleared.
    return db_.Run("UPDATE message SET idempotency_key = NULL WHERE idempotency_key IS NOT NULL AND created_at < ?",
                   givenBefore);
}

int TSqliteStore::ExpireDue(int64_t now)
{
    std::lock_guard lock(mutex_);
    TSqliteTransaction tx(db_);
    std::vector<std::pair<int64_t, int>> parts;
    TSqliteStatement& q =
        db_.Query("SELECT message_id, idx FROM part WHERE state = 'queued' AND valid_until <= ?", now);
    while (q.Step())
        parts.emplace_back(q.Int(0), static_cast<int>(q.Int(1)));
    for (const auto& [id, idx] : parts) {
        db_.Run("UPDATE part SET state = 'expired', updated_at = ? WHERE message_id = ? AND idx = ? AND state = 'queued'",
                now, id, idx);
        AddEvent(id, idx, "expired", "validity ended before it was sent", now);
        RefreshStatus(id, now);
    }
    // A part the service centre only reported trying to deliver is given up with its validity.
    std::vector<std::pair<int64_t, int>> pending;
    // The range is written out as the partial index's is, so the index serves it.
    static_assert(kReportTemporary == 32 && kReportPermanent == 64);
    TSqliteStatement& sent = db_.Query(
        "SELECT message_id, idx FROM part "
        "WHERE state = 'sent' AND report_status >= 32 AND report_status < 64 AND valid_until <= ?",
        now);
    while (sent.Step())
        pending.emplace_back(sent.Int(0), static_cast<int>(sent.Int(1)));
    for (const auto& [id, idx] : pending) {
        db_.Run("UPDATE part SET state = 'expired', updated_at = ? WHERE message_id = ? AND idx = ? AND state = 'sent'",
                now, id, idx);
        AddEvent(id, idx, "expired", "validity ended while the service centre was still trying", now);
        RefreshStatus(id, now);
    }
    // The count returned covers both the queued parts and the sent parts that expired.
    parts.insert(parts.end(), pending.begin(), pending.end());
    tx.Commit();
    return static_cast<int>(parts.size());
}

TReportResult TSqliteStore::ApplyReport(const TReport& r, int64_t windowMs, int64_t now)
{
    std::lock_guard lock(mutex_);
    TSqliteTransaction tx(db_);
    TReportResult result;
    // A report that conflicts with a row already held inserts nothing; it is marked a duplicate,
    // and nothing else changes.
    if (db_.Run("INSERT INTO status_report (modem, reference, recipient, status, sc_time, discharge_time, received_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
                r.modem, r.reference, r.recipient, static_cast<int>(r.status), r.serviceCentreTime, r.dischargeTime,
                now) == 0) {
        result.duplicate = true;
        tx.Commit();
        return result;
    }
    const int64_t reportId = db_.LastInsertId();
    result.verdict = ClassifyReportStatus(r.status);
    // The newest part that went out with this reference to this recipient: references wrap,
    // and a report is never for an older one.
    std::string state;
    // Candidates are the parts this modem sent with this reference within windowMs before now: now
    // 1,000,000 with windowMs 100,000 admits sent_at from 900,000. The first one whose peer
    // SameRecipient accepts wins.
    TSqliteStatement& q = db_.Query(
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
    // An unmatched report keeps a NULL message_id, which is where UnmatchedReports finds it.
    if (result.messageId == 0) {
        tx.Commit();
        return result;
    }
    db_.Run("UPDATE status_report SET message_id = ?, part_idx = ? WHERE id = ?", result.messageId, result.part,
            reportId);
    char status[8];
    // The status in hex, such as 0x40.
    std::snprintf(status, sizeof status, "0x%02X", r.status);
    // Indexed by the verdict's integer value, so this order follows TReportVerdict's.
    const char* verdicts[] = {"delivered", "pending", "failed"};
    AddEvent(result.messageId, result.part, "report",
             std::string("status ") + status + ": " + verdicts[static_cast<int>(result.verdict)], now);
    db_.Run("UPDATE part SET report_status = ?, updated_at = ? WHERE message_id = ? AND idx = ?",
            static_cast<int>(r.status), now, result.messageId, result.part);
    // Only a part still in sent changes state, and a pending verdict leaves it sent; the report
    // status above is recorded either way.
    if (state == "sent" && result.verdict != TReportVerdict::Pending) {
        const bool delivered = result.verdict == TReportVerdict::Delivered;
        db_.Run("UPDATE part SET state = ?, error = ? WHERE message_id = ? AND idx = ? AND state = 'sent'",
                delivered ? "delivered" : "failed",
                delivered ? std::nullopt : std::optional(std::string("status report ") + status), result.messageId,
                result.part);
        RefreshStatus(result.messageId, now);
    }
    tx.Commit();
    return result;
}

TInboundResult TSqliteStore::StoreInbound(const TInboundPart& p, int64_t now)
{
    // A part without concatenation takes these defaults and goes through the same grouping as
    // concatenated parts.
    const TConcatenation c = p.concatenation.value_or(TConcatenation{0, 0, 1, 1});
    std::lock_guard lock(mutex_);
    TSqliteTransaction tx(db_);
    TInboundResult result;
    // A part that conflicts with one already stored inserts nothing and is reported as a
    // duplicate.
    if (db_.Run("INSERT INTO inbound_part (modem, sender, width, reference, part_count, seq, sent_time, sent_zone, "
                "digest, dcs, pid, kind, payload, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                "ON CONFLICT DO NOTHING",
                p.modem, p.sender, c.width, c.reference, c.count, c.sequence, p.sentTime, p.sentZone,
                Digest(p.payload), static_cast<int>(p.dcs), static_cast<int>(p.pid), p.kind, BytesToHex(p.payload),
                now) == 0) {
        result.outcome = TInboundOutcome::Duplicate;
        tx.Commit();
        return result;
    }
    const GroupKey key{p.sender, c.width, c.reference, c.count};
    // Counts distinct sequence numbers among the group's unassembled parts. A 3-part group holding
    // seqs 1, 1 and 2 gives 2, so the part is buffered; part_count is in the key, so different
    // counts form separate groups.
    TSqliteStatement& q = db_.Query(
        "SELECT COUNT(DISTINCT seq) FROM inbound_part "
        "WHERE message_id IS NULL AND sender = ? AND width = ? AND reference = ? AND part_count = ?",
        key.sender, key.width, key.reference, key.count);
    q.Step();
    const int have = static_cast<int>(q.Int(0));
    q.Reset();
    // The group is assembled as soon as every sequence number is present.
    if (have < c.count) {
        result.outcome = TInboundOutcome::Buffered;
    } else {
        result.outcome = TInboundOutcome::Stored;
        result.messageId = Assemble(key, now);
    }
    tx.Commit();
    return result;
}

int64_t TSqliteStore::Assemble(const GroupKey& key, int64_t now)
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
    // Rows come in sequence order, with repeats of a sequence in arrival order.
    TSqliteStatement& q = db_.Query(
        "SELECT seq, payload, dcs, modem, sent_time, sent_zone, kind FROM inbound_part "
        "WHERE message_id IS NULL AND sender = ? AND width = ? AND reference = ? AND part_count = ? ORDER BY seq, id",
        key.sender, key.width, key.reference, key.count);
    while (q.Step())
        rows.push_back({static_cast<int>(q.Int(0)), HexToBytes(q.Text(1)), static_cast<int>(q.Int(2)), q.Text(3),
                        q.Int(4), static_cast<int>(q.Int(5)), q.Text(6)});
    if (rows.empty())
        throw EGatewayError("store: no parts to assemble for " + key.sender);
    std::vector<TReceivedPart> parts;
    for (const Row& row : rows)
        parts.push_back({row.seq, row.payload});
    // Alphabet, class, kind and sent time come from the lowest-sequence part, and the modem from
    // the highest.
    const auto dcs = static_cast<uint8_t>(rows.front().dcs);
    const TAlphabet alphabet = AlphabetOf(dcs);
    // JoinParts also returns the missing sequence numbers, which a flushed incomplete group has.
    const TJoinedText joined = JoinParts(parts, key.count, alphabet);
    const int messageClass = MessageClassOf(dcs);
    // missing_parts is NULL for a complete group and otherwise a list such as "2,5"; a message
    // class of -1 is stored as NULL.
    db_.Run("INSERT INTO message (direction, kind, status, modem, peer, peer_norm, text, alphabet, dcs, message_class, "
            "part_count, missing_parts, sent_time, sent_zone, created_at, updated_at) "
            "VALUES ('in', ?, 'received', ?, ?, ?, ?, ?, ?, NULLIF(?, -1), ?, ?, ?, ?, ?, ?)",
            rows.front().kind, rows.back().modem, key.sender, NormaliseNumber(key.sender), joined.text,
            AlphabetName(alphabet), rows.front().dcs,
            messageClass, key.count,
            joined.missing.empty() ? std::nullopt : std::optional(JoinNumbers(joined.missing)), rows.front().sentTime,
            rows.front().sentZone, now, now);
    const int64_t id = db_.LastInsertId();
    // Once the parts carry their message id they leave the group, so a later part with the same
    // header starts a new group.
    db_.Run("UPDATE inbound_part SET message_id = ? "
            "WHERE message_id IS NULL AND sender = ? AND width = ? AND reference = ? AND part_count = ?",
            id, key.sender, key.width, key.reference, key.count);
    AddEvent(id, 0, "received",
             rows.back().modem + ", " + std::to_string(key.count) + (key.count == 1 ? " part" : " parts") +
                 (joined.missing.empty() ? "" : ", missing " + JoinNumbers(joined.missing)),
             now);
    return id;
}

std::vector<int64_t> TSqliteStore::FlushIncomplete(int64_t receivedBefore, int64_t now)
{
    std::lock_guard lock(mutex_);
    TSqliteTransaction tx(db_);
    std::vector<GroupKey> groups;
    // Groups whose oldest part arrived at or before receivedBefore are joined with whatever parts
    // they hold.
    TSqliteStatement& q = db_.Query(
        "SELECT sender, width, reference, part_count FROM inbound_part WHERE message_id IS NULL "
        "GROUP BY sender, width, reference, part_count HAVING MIN(received_at) <= ?",
        receivedBefore);
    while (q.Step())
        groups.push_back({q.Text(0), static_cast<int>(q.Int(1)), static_cast<int>(q.Int(2)), static_cast<int>(q.Int(3))});
    std::vector<int64_t> ids;
    for (const GroupKey& key : groups)
        ids.push_back(Assemble(key, now));
    tx.Commit();
    return ids;
}

std::optional<TMessageRecord> TSqliteStore::Message(int64_t id)
{
    std::lock_guard lock(mutex_);
    // kMessageColumns supplies the select list; an id with no row gives nullopt.
    TSqliteStatement& q = db_.Query(std::string(kMessageColumns) + " WHERE id = ?", id);
    std::optional<TMessageRecord> m;
    if (q.Step())
        m = ReadMessageRow(q);
    q.Reset();
    return m;
}

std::vector<TMessageRecord> TSqliteStore::Messages(const std::string& direction, int64_t afterId, int limit)
{
    std::lock_guard lock(mutex_);
    // Pages forward from afterId in id order; an empty direction selects both directions, which is
    // why direction is bound twice.
    TSqliteStatement& q = db_.Query(std::string(kMessageColumns) + " WHERE id > ? AND (? = '' OR direction = ?) "
                                                                   "ORDER BY id LIMIT ?",
                                    afterId, direction, direction, limit);
    std::vector<TMessageRecord> messages;
    while (q.Step())
        messages.push_back(ReadMessageRow(q));
    return messages;
}

std::vector<TPartRecord> TSqliteStore::Parts(int64_t messageId)
{
    std::lock_guard lock(mutex_);
    // NULL columns read as '' or -1.
    TSqliteStatement& q = db_.Query(
        "SELECT idx, state, attempts, COALESCE(modem, ''), COALESCE(reference, -1), COALESCE(report_status, -1), "
        "COALESCE(error, '') FROM part WHERE message_id = ? ORDER BY idx",
        messageId);
    std::vector<TPartRecord> parts;
    while (q.Step())
        parts.push_back({static_cast<int>(q.Int(0)), q.Text(1), static_cast<int>(q.Int(2)), q.Text(3),
                         static_cast<int>(q.Int(4)), static_cast<int>(q.Int(5)), q.Text(6)});
    return parts;
}

std::vector<TEventRecord> TSqliteStore::Timeline(int64_t messageId)
{
    std::lock_guard lock(mutex_);
    // Ordered by event id, which is the order the events were written in.
    TSqliteStatement& q =
        db_.Query("SELECT at, part_idx, kind, detail FROM event WHERE message_id = ? ORDER BY id", messageId);
    std::vector<TEventRecord> events;
    while (q.Step())
        events.push_back({q.Int(0), static_cast<int>(q.Int(1)), q.Text(2), q.Text(3)});
    return events;
}

std::vector<TReportRecord> TSqliteStore::UnmatchedReports(int64_t beforeId, int limit)
{
    std::lock_guard lock(mutex_);
    // Pages backward, newest first; beforeId 0 starts at the newest report.
    TSqliteStatement& q = db_.Query(
        "SELECT id, modem, reference, recipient, status, sc_time, discharge_time, received_at FROM status_report "
        "WHERE message_id IS NULL AND (? = 0 OR id < ?) ORDER BY id DESC LIMIT ?",
        beforeId, beforeId, limit);
    std::vector<TReportRecord> reports;
    while (q.Step())
        reports.push_back({q.Int(0), q.Text(1), static_cast<int>(q.Int(2)), q.Text(3), static_cast<int>(q.Int(4)),
                           q.Int(5), q.Int(6), q.Int(7), 0, 0});
    return reports;
}

int64_t TSqliteStore::AddUssd(const TUssdExchange& u)
{
    std::lock_guard lock(mutex_);
    TSqliteTransaction tx(db_);
    // The exchange and its event commit together; the event uses message id 0 and points at the
    // exchange through ussd_id.
    db_.Run("INSERT INTO ussd_exchange (modem, session, request, state, answer, at) VALUES (?, ?, ?, ?, ?, ?)",
            u.modem, u.session, u.request, u.state, u.answer, u.at);
    const int64_t id = db_.LastInsertId();
    db_.Run("INSERT INTO event (message_id, part_idx, at, kind, detail, ussd_id) VALUES (0, 0, ?, 'ussd', ?, ?)", u.at,
            u.state, id);
    tx.Commit();
    return id;
}

std::vector<TUssdExchange> TSqliteStore::UssdExchanges(const std::string& modem, int64_t beforeId, int limit)
{
    std::lock_guard lock(mutex_);
    // An empty modem selects every modem, and beforeId 0 starts at the newest exchange, newest
    // first.
    TSqliteStatement& q = db_.Query(
        "SELECT id, modem, session, request, state, answer, at FROM ussd_exchange "
        "WHERE (? = '' OR modem = ?) AND (? = 0 OR id < ?) ORDER BY id DESC LIMIT ?",
        modem, modem, beforeId, beforeId, limit);
    std::vector<TUssdExchange> exchanges;
    while (q.Step())
        exchanges.push_back({q.Int(0), q.Text(1), q.Text(2), q.Text(3), q.Text(4), q.Text(5), q.Int(6)});
    return exchanges;
}
