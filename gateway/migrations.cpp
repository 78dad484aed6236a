#include "gateway/migrations.h"

#include <iterator>

namespace {

constexpr TMigration kMigrations[] = {
    {1, R"SQL(
CREATE TABLE message (
    id {id},
    direction TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'sms',
    status TEXT NOT NULL,
    modem TEXT,
    assigned_modem TEXT,
    peer TEXT NOT NULL,
    peer_norm TEXT NOT NULL,
    text TEXT NOT NULL,
    alphabet TEXT NOT NULL,
    dcs INTEGER NOT NULL,
    message_class INTEGER,
    report INTEGER NOT NULL DEFAULT 0,
    concat_ref INTEGER,
    part_count INTEGER NOT NULL,
    valid_until BIGINT,
    idempotency_key TEXT UNIQUE,
    request_digest TEXT,
    missing_parts TEXT,
    sent_time BIGINT,
    sent_zone INTEGER,
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);
CREATE INDEX message_direction ON message (direction, id);
CREATE TABLE part (
    message_id BIGINT NOT NULL REFERENCES message (id),
    idx INTEGER NOT NULL,
    state TEXT NOT NULL,
    payload TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    due_at BIGINT NOT NULL,
    modem TEXT,
    reference INTEGER,
    sent_at BIGINT,
    report_status INTEGER,
    error TEXT,
    updated_at BIGINT NOT NULL,
    PRIMARY KEY (message_id, idx)
);
CREATE INDEX part_due ON part (state, due_at);
CREATE INDEX part_reference ON part (modem, reference, sent_at);
CREATE TABLE concat_reference (
    peer_norm TEXT PRIMARY KEY,
    next_ref INTEGER NOT NULL
);
CREATE TABLE inbound_part (
    id {id},
    modem TEXT NOT NULL,
    sender TEXT NOT NULL,
    width INTEGER NOT NULL,
    reference INTEGER NOT NULL,
    part_count INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    sent_time BIGINT NOT NULL,
    sent_zone INTEGER NOT NULL,
    digest TEXT NOT NULL,
    dcs INTEGER NOT NULL,
    pid INTEGER NOT NULL,
    kind TEXT NOT NULL,
    payload TEXT NOT NULL,
    received_at BIGINT NOT NULL,
    message_id BIGINT,
    UNIQUE (sender, width, reference, part_count, seq, sent_time, digest)
);
CREATE INDEX inbound_part_open ON inbound_part (message_id, sender, width, reference, part_count);
CREATE TABLE status_report (
    id {id},
    modem TEXT NOT NULL,
    reference INTEGER NOT NULL,
    recipient TEXT NOT NULL,
    status INTEGER NOT NULL,
    sc_time BIGINT NOT NULL,
    discharge_time BIGINT NOT NULL,
    received_at BIGINT NOT NULL,
    message_id BIGINT,
    part_idx INTEGER,
    UNIQUE (modem, reference, recipient, sc_time, discharge_time, status)
);
CREATE TABLE event (
    id {id},
    message_id BIGINT NOT NULL,
    part_idx INTEGER NOT NULL DEFAULT 0,
    at BIGINT NOT NULL,
    kind TEXT NOT NULL,
    detail TEXT NOT NULL DEFAULT ''
);
CREATE INDEX event_message ON event (message_id, id);
)SQL"},
    // Each webhook's position in the timeline: the events after it are its pending deliveries.
    {2, R"SQL(
CREATE TABLE webhook_position (
    hook TEXT PRIMARY KEY,
    event_id BIGINT NOT NULL
);
)SQL"},
    // A part in sending holds a lease: when it ends without a result, the part becomes unknown.
    // Idempotency keys are forgotten by age. A message may be asked for at a later time.
    // Unmatched reports are listed. A message with failed and arrived parts takes the API's name
    // for its status.
    {3, R"SQL(
ALTER TABLE part ADD COLUMN lease_until BIGINT;
ALTER TABLE message ADD COLUMN send_at BIGINT;
CREATE INDEX part_lease ON part (state, lease_until);
CREATE INDEX message_key_age ON message (created_at) WHERE idempotency_key IS NOT NULL;
CREATE INDEX status_report_message ON status_report (message_id, id);
UPDATE message SET status = 'partially_failed' WHERE status = 'partially failed';
UPDATE event SET detail = 'partially_failed' WHERE kind = 'status' AND detail = 'partially failed';
)SQL"},
    // A large backlog costs nothing: the claim reads the first due part in the index's own order,
    // and expiry finds the parts whose validity ended without reading the rest. A part keeps
    // its message's validity for that.
    {4, R"SQL(
DROP INDEX part_due;
CREATE INDEX part_due ON part (state, due_at, message_id, idx);
ALTER TABLE part ADD COLUMN valid_until BIGINT;
UPDATE part SET valid_until = (SELECT valid_until FROM message WHERE message.id = part.message_id);
CREATE INDEX part_validity ON part (state, valid_until);
CREATE INDEX part_pending_report ON part (valid_until)
    WHERE state = 'sent' AND report_status >= 32 AND report_status < 64;
)SQL"},
    // USSD exchanges; the timeline names them by ussd_id (its message_id is then 0).
    {5, R"SQL(
CREATE TABLE ussd_exchange (
    id {id},
    modem TEXT NOT NULL,
    session TEXT NOT NULL,
    request TEXT NOT NULL,
    state TEXT NOT NULL,
    answer TEXT NOT NULL,
    at BIGINT NOT NULL
);
CREATE INDEX ussd_exchange_modem ON ussd_exchange (modem, id);
ALTER TABLE event ADD COLUMN ussd_id BIGINT;
)SQL"},
    // Hosts sharing one database, each with the modems it drives and a lease it renews: a modem
    // belongs to one running host.
    {6, R"SQL(
CREATE TABLE host (
    name TEXT PRIMARY KEY,
    lease_until BIGINT NOT NULL
);
CREATE TABLE host_modem (
    modem TEXT PRIMARY KEY,
    host TEXT NOT NULL
);
)SQL"},
    // Every host lists every modem: each host writes its modems' states, in its configuration's
    // order, for the others to read.
    {7, R"SQL(
ALTER TABLE host_modem ADD COLUMN config_order INTEGER NOT NULL DEFAULT 0;
CREATE TABLE modem_state (
    modem TEXT PRIMARY KEY,
    host TEXT NOT NULL,
    up INTEGER NOT NULL,
    degraded INTEGER NOT NULL,
    registration INTEGER NOT NULL,
    signal INTEGER NOT NULL,
    busy INTEGER NOT NULL,
    sent INTEGER NOT NULL,
    received INTEGER NOT NULL,
    last_error TEXT NOT NULL,
    identity TEXT NOT NULL,
    ussd_session TEXT NOT NULL,
    updated_at BIGINT NOT NULL
);
)SQL"},
    // A queued part names the modem its message is tied to (the one asked for, or the one that
    // took its first part), empty for any: a modem's claim reads its own parts and those for any
    // modem, never a backlog tied to another.
    {8, R"SQL(
ALTER TABLE part ADD COLUMN route TEXT NOT NULL DEFAULT '';
UPDATE part SET route = (SELECT COALESCE(assigned_modem, modem, '') FROM message WHERE message.id = part.message_id)
    WHERE state = 'queued';
CREATE INDEX part_route_due ON part (route, due_at, message_id, idx) WHERE state = 'queued';
)SQL"},
};

}  // namespace

const TMigration* Migrations(size_t& count)
{
    count = std::size(kMigrations);
    return kMigrations;
}

int LatestSchemaVersion()
{
    return std::rbegin(kMigrations)->version;
}

std::string MigrationSql(const TMigration& migration, const std::string& idColumn)
{
    std::string sql = migration.sql;
    const std::string mark = "{id}";
    for (size_t pos = sql.find(mark); pos != std::string::npos; pos = sql.find(mark, pos + idColumn.size()))
        sql.replace(pos, mark.size(), idColumn);
    return sql;
}
