#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gateway/concatenation.h"
#include "gateway/gsm_text.h"
#include "gateway/modem_status.h"
#include "gateway/report_matcher.h"

// The gateway's durable state, which is also its queue: a message is accepted once Submit has
// committed it. Every move of a part is a compare-and-set on its old state. Times are
// milliseconds since the Unix epoch, passed in by the caller so tests can move them.

struct TOutboundRequest {
    std::string to;
    std::string text;             // UTF-8
    std::string modem;            // empty: any modem
    bool report = false;          // ask for status reports
    int messageClass = -1;        // 0-3, or -1 for none
    int64_t validityMs = 0;       // 0: the configured default
    int64_t sendAt = 0;           // not before this time (ms since the epoch); 0: at once
    std::string idempotencyKey;   // empty: none
};

// A request cut into parts, ready to be committed.
struct TNewMessage {
    TOutboundRequest request;
    TAlphabet alphabet = TAlphabet::Gsm7;
    uint8_t dcs = 0;
    std::vector<std::string> payloads;
    int64_t validUntil = 0;
};

struct TSubmitted {
    int64_t id = 0;
    bool created = false;   // false: the idempotency key named an earlier, identical request
};

// A part a modem has taken to send; it is in state sending until one of the Mark calls.
struct TClaim {
    int64_t messageId = 0;
    int index = 1;          // 1-based
    int count = 1;
    std::string to;
    uint8_t dcs = 0;
    bool report = false;
    int concatReference = -1;   // -1 for a single-part message
    std::string payload;
    int attempts = 0;           // tries before this one
    int64_t validUntil = 0;
    std::string modem;
};

// One received message, or one part of a long one.
struct TInboundPart {
    std::string modem;
    std::string sender;
    std::optional<TConcatenation> concatenation;
    int64_t sentTime = 0;   // the service centre's time stamp, in UTC
    int sentZone = 0;       // its zone in quarter hours
    uint8_t dcs = 0;
    uint8_t pid = 0;
    std::string payload;    // septet codes or octets, after the header
    std::string kind = "sms";   // or "broadcast"
};

enum class TInboundOutcome { Stored, Buffered, Duplicate };
struct TInboundResult {
    TInboundOutcome outcome = TInboundOutcome::Stored;
    int64_t messageId = 0;   // Stored: the new message
};

struct TReport {
    std::string modem;
    int reference = 0;
    std::string recipient;
    uint8_t status = 0;
    int64_t serviceCentreTime = 0;
    int64_t dischargeTime = 0;
};
struct TReportResult {
    bool duplicate = false;
    int64_t messageId = 0;   // 0: no part matched; the report is kept unmatched
    int part = 0;
    TReportVerdict verdict = TReportVerdict::Pending;
};

struct TMessageRecord {
    int64_t id = 0;
    std::string direction;   // "out" or "in"
    std::string kind;        // "sms" or "broadcast"
    std::string status;
    std::string modem;
    std::string peer;        // recipient or sender
    std::string text;
    std::string alphabet;
    int messageClass = -1;
    bool report = false;
    int partCount = 1;
    std::string missing;     // inbound: "2,5" when delivered without those parts
    int64_t sentTime = 0;
    int64_t createdAt = 0;
    int64_t updatedAt = 0;
};

struct TPartRecord {
    int index = 1;
    std::string state;
    int attempts = 0;
    std::string modem;
    int reference = -1;
    int reportStatus = -1;
    std::string error;
};

// A status report as it was kept; an unmatched one has messageId 0.
struct TReportRecord {
    int64_t id = 0;
    std::string modem;
    int reference = 0;
    std::string recipient;
    int status = 0;
    int64_t serviceCentreTime = 0;
    int64_t dischargeTime = 0;
    int64_t receivedAt = 0;
    int64_t messageId = 0;
    int part = 0;
};

// One USSD exchange on a modem: what went to the network (a code, a reply within a session, or a
// cancel) and what came back.
struct TUssdExchange {
    int64_t id = 0;
    std::string modem;
    std::string session;   // the session's id, shared by its code, replies and cancel
    std::string request;   // the code or the reply; empty for a cancel
    std::string state;     // "done", "reply", "ended", "other_client", "not_supported", "timeout", ...
    std::string answer;    // the network's text (UTF-8), or what the device said when it failed
    int64_t at = 0;
};

// A modem, the host that drives it, and its state as that host last wrote it.
struct TModemOwner {
    std::string modem;
    std::string host;
    bool live = false;       // the host's lease has not run out
    TModemStatus status;     // as written; a host that is not live drives nothing, whatever it wrote
    int64_t updatedAt = 0;   // when the host wrote it; 0: never
};

struct TEventRecord {
    int64_t at = 0;
    int part = 0;   // 0: the message as a whole
    std::string kind;
    std::string detail;
};

class TStore {
public:
    virtual ~TStore() = default;

    // Outbound.
    virtual TSubmitted Submit(const TNewMessage& message, int64_t now) = 0;
    // The next due part for this modem: its own messages, and those for any modem. All parts of
    // a message go through the modem that took the first one, so they share one sender. The part
    // is the claim's until leaseUntil; a lease that ends without a Mark call makes it unknown.
    virtual std::optional<TClaim> Claim(const std::string& modem, int64_t now, int64_t leaseUntil) = 0;
    // When the next queued part for this modem falls due; INT64_MAX when there is none.
    virtual int64_t NextDue(const std::string& modem, int64_t now) = 0;
    // The moves out of sending; false when the part was no longer this claim's.
    virtual bool MarkSent(const TClaim& claim, int reference, int64_t now) = 0;
    virtual bool MarkRetry(const TClaim& claim, const std::string& error, int64_t dueAt, int64_t now) = 0;
    // Fails the part and every part of the message still queued.
    virtual bool MarkFailed(const TClaim& claim, const std::string& error, int64_t now) = 0;
    virtual bool MarkUnknown(const TClaim& claim, const std::string& why, int64_t now) = 0;
    // After a restart: every part this modem held in sending may have left; it becomes unknown.
    virtual int RecoverInFlight(const std::string& modem, int64_t now) = 0;
    // Parts in sending whose lease has ended (their gateway died or hangs) become unknown.
    virtual int RecoverExpiredLeases(int64_t now) = 0;
    // Queued parts whose validity has ended become expired.
    virtual int ExpireDue(int64_t now) = 0;
    // Idempotency keys given before this time are forgotten: the key may name a new request.
    virtual int ForgetIdempotencyKeys(int64_t givenBefore) = 0;

    // Reports and inbound messages.
    virtual TReportResult ApplyReport(const TReport& report, int64_t windowMs, int64_t now) = 0;
    virtual TInboundResult StoreInbound(const TInboundPart& part, int64_t now) = 0;
    // Long messages still incomplete whose first part came at or before the cutoff are stored with
    // their missing parts marked; the new messages' ids.
    virtual std::vector<int64_t> FlushIncomplete(int64_t receivedBefore, int64_t now) = 0;

    // Several hosts on one database. Registers the host with the modems it drives, in this order,
    // forgets those it no longer drives, and extends its lease to now + leaseMs; refuses
    // (EGatewayError) a modem another live host drives.
    virtual void RenewLease(const std::string& host, const std::vector<std::string>& modems, int64_t leaseMs,
                            int64_t now) = 0;
    // The states of modems the host drives, for every host to show; a modem that has become
    // another host's is left to that host.
    virtual void WriteModemStates(const std::string& host,
                                  const std::vector<std::pair<std::string, TModemStatus>>& modems, int64_t now) = 0;
    // Every host's modems, by host and in each host's order.
    virtual std::vector<TModemOwner> ModemOwners(int64_t now) = 0;

    // Reading.
    virtual std::optional<TMessageRecord> Message(int64_t id) = 0;
    // direction "out", "in" or empty for both; ids above afterId, ascending.
    virtual std::vector<TMessageRecord> Messages(const std::string& direction, int64_t afterId, int limit) = 0;
    virtual std::vector<TPartRecord> Parts(int64_t messageId) = 0;
    virtual std::vector<TEventRecord> Timeline(int64_t messageId) = 0;
    // Reports that matched no part, newest first, ids below beforeId (0: from the newest).
    virtual std::vector<TReportRecord> UnmatchedReports(int64_t beforeId, int limit) = 0;

    // USSD. Keeps an exchange and puts it on the timeline (an event of kind "ussd" for no
    // message); its id.
    virtual int64_t AddUssd(const TUssdExchange& exchange) = 0;
    // A modem's exchanges (every modem's for an empty name), newest first, ids below beforeId
    // (0: from the newest).
    virtual std::vector<TUssdExchange> UssdExchanges(const std::string& modem, int64_t beforeId, int limit) = 0;
};
