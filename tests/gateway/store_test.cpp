// The store on every kind (a real SQLite file, a PostgreSQL database): the queue's moves,
// reports, inbound parts, hosts sharing a database; and the schema.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "gateway/gateway_error.h"
#include "gateway/message_state.h"
#include "gateway/migrations.h"
#include "gateway/splitter.h"
#include "gateway/sql_store.h"
#include "gateway/sqlite_store.h"
#include "gateway/store_listener.h"
#include "gateway_rig.h"
#include "store_kinds.h"

namespace {

// A fixed base time that every test measures from. Times are in milliseconds, as kHour shows:
// 3,600,000 is 60 × 60 × 1000.
constexpr int64_t kT0 = 1'700'000'000'000;
constexpr int64_t kHour = 3'600'000;
// The lease that the Claim helper asks for, 600,000 ms (ten minutes) after the claim's time. Tests
// that need a lease to run out call store.Claim directly with a shorter one.
constexpr int64_t kLease = 600'000;

// Builds a submission the way the gateway would. It asks for a status report, takes alphabet and
// payloads from SplitText so they agree with the text, and makes it valid until 24 hours after
// kT0. An empty modem leaves the message to any modem.
TNewMessage NewMessage(const std::string& to, const std::string& text, const std::string& modem = "")
{
    TNewMessage m;
    m.request.to = to;
    m.request.text = text;
    m.request.modem = modem;
    m.request.report = true;
    // Each payload becomes one part in the store. In these tests, 400 characters of 'x' give three
    // parts, as the first claim's count of 3 shows.
    const TSplitText split = SplitText(text);
    m.alphabet = split.alphabet;
    m.payloads = split.payloads;
    m.validUntil = kT0 + 24 * kHour;
    return m;
}

// Each test gets a fresh home from its store kind and one open connection to it. Tests that need a
// reopen or a second host call home->Open() again on the same database. Member order matters: home
// is initialised before opened, and store refers to *opened.
class Store : public testing::TestWithParam<TStoreKind> {
protected:
    std::unique_ptr<TStoreHome> home = GetParam().make();
    std::unique_ptr<TStore> opened = home->Open();
    TStore& store = *opened;

    // Takes the next due part for the modem at now, holding it until now + kLease. The result is
    // empty when nothing is due for that modem.
    std::optional<TClaim> Claim(const std::string& modem, int64_t now = kT0)
    {
        return store.Claim(modem, now, now + kLease);
    }
    // Dereferences Message's result directly, so it is only called with ids that the test has
    // submitted.
    std::string Status(int64_t id) { return store.Message(id)->status; }
    // Claims, sends with the given reference, returns the claim.
    TClaim Send(const std::string& modem, int reference, int64_t now = kT0)
    {
        const auto claim = Claim(modem, now);
        EXPECT_TRUE(claim);
        EXPECT_TRUE(store.MarkSent(*claim, reference, now));
        return *claim;
    }
    // Builds a report from its arguments, with two times 500 ms apart (now - 500 and now). It
    // applies the report with a 48-hour matching window. The default now is one second after the
    // default send time of kT0.
    TReportResult Report(const std::string& modem, int reference, const std::string& recipient, uint8_t status,
                         int64_t now = kT0 + 1000)
    {
        return store.ApplyReport({modem, reference, recipient, status, now - 500, now}, 48 * kHour, now);
    }
};

// A 400-character text is three parts. The first claim binds all of them to modem a, so modem b
// gets nothing. The status moves queued, sending, sent. It turns delivered only when reports for
// all three references (10, 11, 12) are in; 10 and 12 alone leave it sent.
TEST_P(Store, LongMessageGoesOutThroughOneModemAndIsDeliveredWhenEveryPartIs)
{
    const int64_t id = store.Submit(NewMessage("+491701111111", std::string(400, 'x')), kT0).id;
    EXPECT_EQ(Status(id), "queued");
    const TClaim first = Send("a", 10);
    EXPECT_EQ(first.count, 3);
    EXPECT_EQ(Status(id), "sending");
    EXPECT_FALSE(Claim("b", kT0)) << "the other parts stay with modem a";
    Send("a", 11);
    Send("a", 12);
    EXPECT_EQ(Status(id), "sent");
    Report("a", 10, "+491701111111", 0x00);
    Report("a", 12, "+491701111111", 0x00);
    EXPECT_EQ(Status(id), "sent");
    Report("a", 11, "+491701111111", 0x00);
    EXPECT_EQ(Status(id), "delivered");
    // The first claim's part is already sent, so MarkSent refuses it, even with a new reference
    // 99.
    EXPECT_FALSE(store.MarkSent(first, 99, kT0)) << "a part that left sending cannot move from there again";

    // Collects the timeline's event kinds in order, the detail of each status event, and the part
    // number named by each sent or report event.
    std::vector<std::string> kinds;
    std::vector<std::string> statuses;   // announced once per change
    std::set<int> partsNamed;
    for (const TEventRecord& e : store.Timeline(id)) {
        kinds.push_back(e.kind);
        if (e.kind == "status")
            statuses.push_back(e.detail);
        if (e.kind == "sent" || e.kind == "report")
            partsNamed.insert(e.part);
    }
    // The timeline starts with the submission and ends with the last status change. The status
    // events list each change of the whole message once, not once per part.
    EXPECT_EQ(kinds.front(), "queued");
    EXPECT_EQ(kinds.back(), "status");
    EXPECT_EQ(statuses, (std::vector<std::string>{"sending", "sent", "delivered"}));
    EXPECT_EQ(partsNamed, (std::set<int>{1, 2, 3})) << "each part's events name it";
}

// A repeat with the same key and request returns the first id with created false. The same key
// with another text throws, and no second outbound message is written, as the count of 1 shows.
TEST_P(Store, IdempotencyKeyMakesARepeatANoOpAndRefusesADifferentRequest)
{
    TNewMessage m = NewMessage("+491701111111", "hello");
    m.request.idempotencyKey = "k1";
    const TSubmitted first = store.Submit(m, kT0);
    const TSubmitted again = store.Submit(m, kT0 + 1);
    EXPECT_TRUE(first.created);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.id, first.id);
    m.request.text = "other";
    EXPECT_THROW(store.Submit(m, kT0 + 2), EGatewayError);
    EXPECT_EQ(store.Messages("out", 0, 10).size(), 1u);

    // The key dates from kT0. A cutoff of kT0 forgets nothing, and a cutoff of kT0 + 1 forgets it.
    // After that, the changed request is accepted as a new message with a new id.
    EXPECT_EQ(store.ForgetIdempotencyKeys(kT0), 0) << "the key was given at kT0, not before";
    EXPECT_EQ(store.ForgetIdempotencyKeys(kT0 + 1), 1);
    const TSubmitted reused = store.Submit(m, kT0 + 3);
    EXPECT_TRUE(reused.created) << "a forgotten key names a new request";
    EXPECT_NE(reused.id, first.id);
}

// Each multi-part message takes the next concatenation reference of its destination. The counter
// rolls from 255 back to 0, so the 257 messages to one number end with 255 and then 0. Only part
// 1's reference is collected per message.
TEST_P(Store, ConcatenationReferenceRollsPerDestination)
{
    std::vector<int> toA;
    for (int i = 0; i < 257; ++i)
        store.Submit(NewMessage("+491701111111", std::string(200, 'a')), kT0);
    // The national form is a separate key in refs because claim->to keeps the number as submitted.
    // It still continues the same counter: after 0..255 and 0, it gets 1.
    store.Submit(NewMessage("01701111111", std::string(200, 'b')), kT0);   // the same number, national form
    store.Submit(NewMessage("+491702222222", std::string(200, 'c')), kT0);
    // A single-part message gets -1 as its reference, while the two-part message to the same
    // number gets 0.
    store.Submit(NewMessage("+491702222222", "short"), kT0);
    std::map<std::string, std::vector<int>> refs;
    // Claims and marks parts sent until modem a has nothing due, recording each message's first
    // reference under its destination as written.
    while (const auto claim = Claim("a", kT0)) {
        if (claim->index == 1)
            refs[claim->to].push_back(claim->concatReference);
        store.MarkSent(*claim, 0, kT0);
    }
    ASSERT_EQ(refs["+491701111111"].size(), 257u);
    EXPECT_EQ(refs["+491701111111"][255], 255);
    EXPECT_EQ(refs["+491701111111"][256], 0);
    EXPECT_EQ(refs["01701111111"], std::vector<int>{1}) << "national and international forms share the counter";
    EXPECT_EQ(refs["+491702222222"], (std::vector<int>{0, -1}));
}

// MarkRetry puts the part back as queued, due 60,000 ms later. A message submitted afterwards is
// claimed first, and NextDue reports the retry's time. At that time the retried part is claimed
// again, with attempts counted as 1.
TEST_P(Store, RetryWaitsForItsTimeWithoutHoldingUpOthers)
{
    const int64_t slow = store.Submit(NewMessage("+491701111111", "one"), kT0).id;
    const auto claim = Claim("a", kT0);
    ASSERT_TRUE(claim);
    ASSERT_TRUE(store.MarkRetry(*claim, "+CMS ERROR: 314", kT0 + 60'000, kT0));
    EXPECT_EQ(Status(slow), "queued");
    const int64_t next = store.Submit(NewMessage("+491701111111", "two"), kT0 + 1).id;
    const auto other = Claim("a", kT0 + 2);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->messageId, next);
    EXPECT_EQ(store.NextDue("a", kT0 + 2), kT0 + 60'000);
    const auto later = Claim("a", kT0 + 60'000);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->messageId, slow);
    EXPECT_EQ(later->attempts, 1);
}

// The any-modem message is due at kT0. So NextDue is kT0 both for b and for c, which has no
// messages of its own.
TEST_P(Store, AModemTakesItsOwnAndAnyModemsPartsInDueOrderNeverThoseTiedToAnother)
{
    const int64_t forAny = store.Submit(NewMessage("+491701111111", std::string(200, 'y')), kT0).id;
    const int64_t forB = store.Submit(NewMessage("+491701111112", "for b", "b"), kT0 + 1).id;
    const int64_t forA = store.Submit(NewMessage("+491701111113", "for a", "a"), kT0 + 2).id;
    const int64_t forAnyLater = store.Submit(NewMessage("+491701111114", "later"), kT0 + 3).id;
    EXPECT_EQ(store.NextDue("b", kT0), kT0);
    EXPECT_EQ(store.NextDue("c", kT0 + 10), kT0);
    // Each modem's claims in turn: (modem, the message it takes, or 0 for none).
    const std::pair<const char*, int64_t> turns[] = {
        {"a", forAny},        // the first due of any route
        {"b", forB},          // the message for any is now a's: b takes its own
        {"b", forAnyLater},   // then one for any modem, not a's second part
        {"c", 0},             // nothing left for a third modem
        {"a", forAny},        // the second part of the message a took
        {"a", forA},
        {"a", 0},
    };
    // Every turn claims at kT0 + 10 and marks the part sent, so each claimed part leaves the queue
    // before the next turn. The second part of forAny goes only to a, which sent the first.
    for (const auto& [modem, expected] : turns) {
        const auto claim = Claim(modem, kT0 + 10);
        EXPECT_EQ(claim ? claim->messageId : 0, expected) << modem;
        if (claim)
            store.MarkSent(*claim, 1, kT0 + 10);
    }
    // Nothing is left for a at any time, which NextDue reports as INT64_MAX.
    EXPECT_EQ(store.NextDue("a", kT0 + 10), INT64_MAX);
}

TEST_P(Store, PartsQueuedBeforeAnUpgradeKeepTheirModem)
{
    // A store whose schema stops before parts named their modem, with a message for modem b and
    // a long one for any modem whose first part modem a has sent.
    const std::unique_ptr<TStoreHome> old = GetParam().make();
    {
        // Builds the older store by hand on a plain connection. It creates schema_version, then
        // applies every migration but the last and records each one's version. The rows inserted
        // next have the shape that schema knows.
        const std::unique_ptr<TSqlDatabase> db = old->Connect();
        TSqlTransaction tx(*db);
        db->Exec("CREATE TABLE schema_version (version INTEGER NOT NULL)");
        size_t count = 0;
        const TMigration* migrations = Migrations(count);
        for (size_t i = 0; i + 1 < count; ++i) {
            db->Exec(MigrationSql(migrations[i], db->Dialect().idColumn));
            db->Run("INSERT INTO schema_version (version) VALUES (?)", migrations[i].version);
        }
        // Message 1 is queued for modem b. Message 2 is for any modem but is assigned to a, with
        // part 1 sent and part 2 queued. The part rows name message ids 1 and 2, relying on a
        // fresh table numbering from 1.
        db->Exec("INSERT INTO message (direction, status, modem, assigned_modem, peer, peer_norm, text, alphabet, dcs, "
                 "part_count, valid_until, created_at, updated_at) VALUES "
                 "('out', 'queued', 'b', NULL, '+491701111111', '491701111111', 'x', 'gsm7', 0, 1, 9000000000000000, 0, 0), "
                 "('out', 'sending', NULL, 'a', '+491701111112', '491701111112', 'yy', 'gsm7', 0, 2, 9000000000000000, 0, 0)");
        db->Exec("INSERT INTO part (message_id, idx, state, payload, due_at, valid_until, updated_at) VALUES "
                 "(1, 1, 'queued', '78', 0, 9000000000000000, 0), (2, 1, 'sent', '79', 0, 9000000000000000, 0), "
                 "(2, 2, 'queued', '79', 0, 9000000000000000, 0)");
        tx.Commit();
    }
    // Opening applies the last migration. Afterwards, c gets nothing, b gets message 1, and a gets
    // part 2 of message 2, so each queued part kept its modem through the upgrade.
    const std::unique_ptr<TStore> upgraded = old->Open();
    EXPECT_FALSE(upgraded->Claim("c", kT0, kT0 + kLease));
    const auto forB = upgraded->Claim("b", kT0, kT0 + kLease);
    ASSERT_TRUE(forB);
    EXPECT_EQ(forB->messageId, 1);
    const auto forA = upgraded->Claim("a", kT0, kT0 + kLease);
    ASSERT_TRUE(forA);
    EXPECT_EQ(forA->messageId, 2);
    EXPECT_EQ(forA->index, 2);
}

TEST_P(Store, AMessageForLaterNeverDelaysOneDueNow)
{
    TNewMessage later = NewMessage("+491701111111", "tomorrow");
    // The validity must reach past sendAt, or the message would expire before it is ever due.
    later.request.sendAt = kT0 + 24 * kHour;
    later.validUntil = kT0 + 48 * kHour;
    const int64_t scheduled = store.Submit(later, kT0).id;
    const int64_t now = store.Submit(NewMessage("+491701111111", "now"), kT0 + 5).id;
    // The scheduled message was submitted first, yet the one due now is claimed.
    const auto claim = Claim("a", kT0 + 10);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->messageId, now);
    store.MarkSent(*claim, 1, kT0 + 10);
    // One millisecond before sendAt nothing is claimable, and NextDue points exactly at sendAt.
    EXPECT_FALSE(Claim("a", kT0 + 24 * kHour - 1));
    EXPECT_EQ(store.NextDue("a", kT0 + 10), kT0 + 24 * kHour);
    EXPECT_EQ(Claim("a", kT0 + 24 * kHour)->messageId, scheduled);
}

// Part 1 goes out, then part 2 is claimed and put back to wait 1000 ms. Part 3 is claimed and sent
// meanwhile, so parts may leave out of order. Part 2 is due again at exactly kT0 + 1000, with 1
// attempt.
TEST_P(Store, ARetrySendsOnlyThePartsThatHaveNotLeft)
{
    const int64_t id = store.Submit(NewMessage("+491701111111", std::string(400, 'r')), kT0).id;
    Send("a", 1);
    const auto second = Claim("a");
    ASSERT_EQ(second->index, 2);
    store.MarkRetry(*second, "+CMS ERROR: 314", kT0 + 1000, kT0);
    Send("a", 3);   // part 3, while part 2 waits for its pause
    EXPECT_FALSE(Claim("a", kT0 + 999));
    const auto again = Claim("a", kT0 + 1000);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->index, 2);
    EXPECT_EQ(again->attempts, 1);
    EXPECT_EQ(Status(id), "sending");
    // The gateway dies while part 2 is in sending: it may have left, so it is never sent again.
    EXPECT_EQ(store.RecoverInFlight("a", kT0 + 2000), 1);
    EXPECT_FALSE(Claim("a", kT0 + kHour));
    std::vector<std::string> states;
    for (const TPartRecord& p : store.Parts(id))
        states.push_back(p.state);
    EXPECT_EQ(states, (std::vector<std::string>{"sent", "unknown", "sent"}));
    EXPECT_EQ(Status(id), "unknown");
}

TEST_P(Store, APartWhoseLeaseEndsBecomesUnknown)
{
    const int64_t id = store.Submit(NewMessage("+491701111111", "held"), kT0).id;
    // This claim's lease ends at kT0 + 1000. Recovery at exactly that time takes nothing, and one
    // millisecond later it takes the part, so the lease still holds at its end time.
    const auto claim = store.Claim("a", kT0, kT0 + 1000);
    ASSERT_TRUE(claim);
    EXPECT_EQ(store.RecoverExpiredLeases(kT0 + 1000), 0);
    EXPECT_EQ(store.RecoverExpiredLeases(kT0 + 1001), 1);
    EXPECT_EQ(Status(id), "unknown");
    EXPECT_FALSE(store.MarkSent(*claim, 4, kT0 + 1002)) << "the claim lost the part with its lease";

    // A part that has been marked sent is left alone by lease recovery, and its message stays
    // sent.
    const int64_t done = store.Submit(NewMessage("+491701111111", "quick"), kT0).id;
    Send("a", 5, kT0);
    EXPECT_EQ(store.RecoverExpiredLeases(kT0 + kHour), 0) << "a part out of sending holds no lease";
    EXPECT_EQ(Status(done), "sent");
}

TEST_P(Store, PermanentFailureFailsTheRestAndInFlightPartsBecomeUnknownAfterACrash)
{
    // Failing part 1 of this long message fails the message, and its remaining part never becomes
    // claimable.
    const int64_t failing = store.Submit(NewMessage("+491701111111", std::string(300, 'f')), kT0).id;
    const auto claim = Claim("a", kT0);
    store.MarkFailed(*claim, "+CMS ERROR: 21", kT0);
    EXPECT_EQ(Status(failing), "failed");
    EXPECT_FALSE(Claim("a", kT0)) << "no part of a failed message is sent";

    const int64_t crashed = store.Submit(NewMessage("+491701111111", "x"), kT0).id;
    // The part is claimed by b. Recovery for a finds nothing, so RecoverInFlight touches only the
    // named modem's parts.
    ASSERT_TRUE(Claim("b", kT0));
    EXPECT_EQ(store.RecoverInFlight("a", kT0), 0);
    EXPECT_EQ(store.RecoverInFlight("b", kT0), 1);
    EXPECT_EQ(Status(crashed), "unknown");
    EXPECT_FALSE(Claim("b", kT0)) << "an unknown part is never sent again by itself";
}

TEST_P(Store, ExpiredMessagesAreNeverSentAndTemporaryReportsEndWithTheValidity)
{
    TNewMessage m = NewMessage("+491701111111", "late");
    m.validUntil = kT0 + 1000;
    const int64_t id = store.Submit(m, kT0).id;
    // At validUntil itself the part can no longer be claimed, and ExpireDue at that same time
    // expires the message.
    EXPECT_FALSE(Claim("a", kT0 + 1000));
    EXPECT_EQ(store.ExpireDue(kT0 + 1000), 1);
    EXPECT_EQ(Status(id), "expired");

    TNewMessage trying = NewMessage("+491702222222", "still trying");
    trying.validUntil = kT0 + kHour;
    const int64_t pending = store.Submit(trying, kT0).id;
    Send("a", 5);
    Report("a", 5, "+491702222222", 0x21);   // congestion: the service centre keeps trying
    // After a report that keeps the part pending, the message stays sent until its validity ends,
    // then expires. One millisecond earlier nothing expires.
    EXPECT_EQ(store.ExpireDue(kT0 + kHour - 1), 0);
    EXPECT_EQ(Status(pending), "sent");
    EXPECT_EQ(store.ExpireDue(kT0 + kHour), 1);
    EXPECT_EQ(Status(pending), "expired");
}

TEST_P(Store, ReportsMatchByReferenceAndRecipientOnTheNewestPart)
{
    // Both messages go to one number with reference 7, an hour apart. The report matches the
    // newest sent part even though it gives the number in national form, and the old message stays
    // sent.
    const int64_t old = store.Submit(NewMessage("+491701111111", "old"), kT0).id;
    Send("a", 7, kT0);
    // 256 messages later the reference 7 comes round again.
    const int64_t fresh = store.Submit(NewMessage("+491701111111", "new"), kT0 + kHour).id;
    Send("a", 7, kT0 + kHour);
    const TReportResult r = Report("a", 7, "01701111111", 0x00, kT0 + kHour + 1000);
    EXPECT_EQ(r.messageId, fresh);
    EXPECT_EQ(Status(fresh), "delivered");
    EXPECT_EQ(Status(old), "sent");

    // The same report applied again is flagged as a duplicate. Changing recipient, modem or
    // reference finds no message. A report 99 hours after the send lies beyond the 48-hour window
    // the helper passes.
    EXPECT_TRUE(Report("a", 7, "01701111111", 0x00, kT0 + kHour + 1000).duplicate);
    EXPECT_EQ(Report("a", 7, "+491709999999", 0x00).messageId, 0) << "another recipient";
    EXPECT_EQ(Report("b", 7, "+491701111111", 0x00).messageId, 0) << "another modem";
    EXPECT_EQ(Report("a", 8, "+491701111111", 0x00).messageId, 0) << "another reference";
    EXPECT_EQ(Report("a", 7, "+491701111111", 0x00, kT0 + 100 * kHour).messageId, 0) << "outside the window";
}

TEST_P(Store, TheNationalAndInternationalFormsOfANumberAreOneRecipient)
{
    struct Case {
        const char* sentTo;
        const char* reportedAs;
        bool matches;
    };
    // Each case pairs the number sent to with the form the report gives. A different subscriber or
    // country code does not match, and neither does a number that merely ends with the other.
    const Case cases[] = {
        {"+491701111111", "01701111111", true},       {"+491701111111", "00491701111111", true},
        {"+491701111111", "491701111111", true},      {"01701111111", "+491701111111", true},
        {"+491701111111", "+491701111112", false},    {"+441701111111", "+491701111111", false},
        {"12345", "912345", false},
    };
    // Each case is sent with its own reference, so its report can only match its own message.
    int reference = 0;
    for (const Case& c : cases) {
        const int64_t id = store.Submit(NewMessage(c.sentTo, "to " + std::string(c.sentTo)), kT0).id;
        Send("a", ++reference);
        const TReportResult r = Report("a", reference, c.reportedAs, 0x00);
        EXPECT_EQ(r.messageId, c.matches ? id : 0) << c.sentTo << " reported as " << c.reportedAs;
    }
}

TEST_P(Store, AnUnmatchedReportIsKeptAndListedNewestFirst)
{
    // The message is sent with reference 9. A report with reference 10, and one for 9 with another
    // recipient, match nothing and are kept. The third report matches and is not listed.
    store.Submit(NewMessage("+491701111111", "x"), kT0);
    Send("a", 9);
    Report("a", 10, "+491701111111", 0x00);
    Report("a", 9, "+491702222222", 0x41, kT0 + 2000);
    Report("a", 9, "+491701111111", 0x00);   // matches
    const std::vector<TReportRecord> unmatched = store.UnmatchedReports(0, 10);
    ASSERT_EQ(unmatched.size(), 2u);
    // The report received at kT0 + 2000 is listed before the one received at kT0 + 1000.
    EXPECT_EQ(unmatched[0].recipient, "+491702222222");
    EXPECT_EQ(unmatched[0].status, 0x41);
    EXPECT_EQ(unmatched[0].receivedAt, kT0 + 2000);
    EXPECT_EQ(unmatched[1].reference, 10);
    // The first argument is a cursor: passing the newest entry's id lists what comes after it,
    // here the one older report. Passing 0 starts from the newest.
    EXPECT_EQ(store.UnmatchedReports(unmatched[0].id, 10).size(), 1u) << "the next page";
}

TEST_P(Store, ReportStatusDecidesDeliveredPendingOrFailed)
{
    // Two parts. A report with status 0x30 gives the Pending verdict and leaves the message sent.
    // When part 1 is later delivered and part 2 gets 0x41, the message is partially_failed.
    const int64_t id = store.Submit(NewMessage("+491701111111", std::string(200, 'p')), kT0).id;
    Send("a", 1);
    Send("a", 2);
    EXPECT_EQ(Report("a", 1, "+491701111111", 0x30).verdict, TReportVerdict::Pending);
    EXPECT_EQ(Status(id), "sent");
    Report("a", 1, "+491701111111", 0x00, kT0 + 2000);
    Report("a", 2, "+491701111111", 0x41);
    EXPECT_EQ(Status(id), "partially_failed");

    const int64_t single = store.Submit(NewMessage("+491702222222", "f"), kT0).id;
    Send("a", 3);
    Report("a", 3, "+491702222222", 0x62);   // temporary, and the service centre stopped trying
    EXPECT_EQ(Status(single), "failed");
}

// Builds a received part as modem a would hand it over. The payload is the text as given, and
// without a concatenation the part is a whole message.
TInboundPart Inbound(const std::string& text, std::optional<TConcatenation> c = std::nullopt,
                     int64_t sentTime = kT0, const std::string& sender = "+491705555555")
{
    TInboundPart p;
    p.modem = "a";
    p.sender = sender;
    p.concatenation = c;
    p.sentTime = sentTime;
    p.payload = text;
    return p;
}

TEST_P(Store, OneMessageIsStoredPerMessageReceived)
{
    struct Case {
        const char* name;
        TInboundPart again;
        TInboundOutcome outcome;
    };
    // The duplicate cases below show that a received message is the same when its sender, instant
    // and text agree, whichever modem read it and whatever zone wrote its time. A change to any of
    // those three stores a new message.
    TInboundPart otherZone = Inbound("hello");
    otherZone.sentZone = 36;   // the same instant, written in another zone
    TInboundPart otherModem = Inbound("hello");
    otherModem.modem = "b";
    const Case cases[] = {
        {"delivered again after a late acknowledgement", Inbound("hello"), TInboundOutcome::Duplicate},
        {"the same instant in another zone", otherZone, TInboundOutcome::Duplicate},
        {"read again through another modem", otherModem, TInboundOutcome::Duplicate},
        {"the same text with another time stamp", Inbound("hello", std::nullopt, kT0 + 1000),
         TInboundOutcome::Stored},
        {"the same text from another sender", Inbound("hello", std::nullopt, kT0, "+491706666666"),
         TInboundOutcome::Stored},
        {"another text at the same time", Inbound("hello!"), TInboundOutcome::Stored},
    };
    const TInboundResult first = store.StoreInbound(Inbound("hello"), kT0);
    ASSERT_EQ(first.outcome, TInboundOutcome::Stored);
    // Starts at 1 for the first "hello", then adds one for each case expected to be Stored. Three
    // of them are, giving 4 inbound messages.
    size_t stored = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(store.StoreInbound(c.again, kT0 + 5).outcome, c.outcome) << c.name;
        stored += c.outcome == TInboundOutcome::Stored;
    }
    EXPECT_EQ(store.Messages("in", 0, 10).size(), stored);
    EXPECT_EQ(store.Message(first.messageId)->text, "hello");
    EXPECT_EQ(store.Timeline(first.messageId).size(), 1u) << "announced once";

    // The first field of TConcatenation is the reference width (8 or 16), then the reference, the
    // count and the part's sequence number, as the tests below use it.
    store.StoreInbound(Inbound("part", TConcatenation{8, 5, 2, 1}), kT0);
    EXPECT_EQ(store.StoreInbound(Inbound("part", TConcatenation{8, 5, 2, 1}), kT0).outcome, TInboundOutcome::Duplicate)
        << "a part of a long message delivered again";
}

TEST_P(Store, PartsJoinInAnyOrderKeptApartByCountAndWidth)
{
    // All of these carry reference 5. The 16-bit one and the one with a count of 2 are buffered
    // apart from the 8-bit count-3 message. A repeat of part 1 is a Duplicate, not a second copy.
    EXPECT_EQ(store.StoreInbound(Inbound("ccc", TConcatenation{8, 5, 3, 3}), kT0).outcome, TInboundOutcome::Buffered);
    EXPECT_EQ(store.StoreInbound(Inbound("X", TConcatenation{16, 5, 3, 1}), kT0).outcome, TInboundOutcome::Buffered);
    EXPECT_EQ(store.StoreInbound(Inbound("Y", TConcatenation{8, 5, 2, 1}), kT0).outcome, TInboundOutcome::Buffered);
    EXPECT_EQ(store.StoreInbound(Inbound("aaa", TConcatenation{8, 5, 3, 1}), kT0).outcome, TInboundOutcome::Buffered);
    EXPECT_EQ(store.StoreInbound(Inbound("aaa", TConcatenation{8, 5, 3, 1}), kT0).outcome, TInboundOutcome::Duplicate);
    // Parts arrived as 3, then 1, then 2, and the joined text is in sequence order, with a part
    // count of 3.
    const TInboundResult done = store.StoreInbound(Inbound("bbb", TConcatenation{8, 5, 3, 2}), kT0);
    ASSERT_EQ(done.outcome, TInboundOutcome::Stored);
    const TMessageRecord m = *store.Message(done.messageId);
    EXPECT_EQ(m.text, "aaabbbccc");
    EXPECT_EQ(m.partCount, 3);
    EXPECT_EQ(store.StoreInbound(Inbound("bbb", TConcatenation{8, 5, 3, 2}), kT0).outcome, TInboundOutcome::Duplicate)
        << "a part read again after its message was stored";
}

TEST_P(Store, TextIsDecodedAfterThePartsAreJoined)
{
    struct Case {
        const char* name;
        uint8_t dcs;
        std::string first, second;
        std::string text;
    };
    // Each case cuts one character in two between the parts, so neither part decodes alone. Only
    // the joined payload, decoded with the case's dcs, gives the expected text.
    const Case cases[] = {
        {"an escaped character split by the cut", 0x00, "abc\x1B", "\x65" "def", "abc\u20AC" "def"},
        {"a surrogate pair split by the cut", 0x08, std::string("\0a\xD8\x3D", 4), std::string("\xDE\0\0b", 4),
         "a\U0001F600" "b"},
    };
    int reference = 40;
    for (const Case& c : cases) {
        ++reference;
        TInboundPart second = Inbound(c.second, TConcatenation{8, reference, 2, 2});
        second.dcs = c.dcs;
        TInboundPart first = Inbound(c.first, TConcatenation{8, reference, 2, 1});
        first.dcs = c.dcs;
        // The second part is stored first. The first part completes the message, so its result
        // carries the stored message.
        store.StoreInbound(second, kT0);
        const TInboundResult r = store.StoreInbound(first, kT0);
        ASSERT_EQ(r.outcome, TInboundOutcome::Stored) << c.name;
        EXPECT_EQ(store.Message(r.messageId)->text, c.text) << c.name;
    }
}

TEST_P(Store, TheLastPartsArrivingAtOnceOnTwoConnectionsGiveOneMessage)
{
    // Part 1 of 20 messages is stored first. Then two threads on two connections store parts 2 and
    // 3 of every message at the same time; the latch starts them together.
    const std::unique_ptr<TStore> other = home->Open();
    constexpr int kMessages = 20;
    std::vector<TInboundOutcome> outcomes(2 * kMessages);
    for (int ref = 0; ref < kMessages; ++ref)
        store.StoreInbound(Inbound("one ", TConcatenation{8, ref, 3, 1}), kT0);
    std::latch ready(2);
    auto lastParts = [&](TStore& s, int seq, const char* text) {
        ready.arrive_and_wait();
        for (int ref = 0; ref < kMessages; ++ref) {
            TInboundPart p = Inbound(text, TConcatenation{8, ref, 3, seq});
            p.modem = seq == 2 ? "a" : "b";
            // Slot 2 * ref + seq - 2 puts part 2's outcome at an even index and part 3's at the
            // next odd one. Each thread writes only its own slots.
            outcomes[2 * ref + seq - 2] = s.StoreInbound(p, kT0 + 1).outcome;
        }
    };
    std::thread a(lastParts, std::ref(store), 2, "two ");
    std::thread b(lastParts, std::ref(*other), 3, "three");
    a.join();
    b.join();
    for (int ref = 0; ref < kMessages; ++ref) {
        // Whichever part completes a message must be the only one reporting Stored. The inbox then
        // holds exactly one "one two three" per reference.
        const int stored = (outcomes[2 * ref] == TInboundOutcome::Stored) + (outcomes[2 * ref + 1] == TInboundOutcome::Stored);
        EXPECT_EQ(stored, 1) << "reference " << ref;
    }
    const std::vector<TMessageRecord> inbox = store.Messages("in", 0, 100);
    ASSERT_EQ(inbox.size(), static_cast<size_t>(kMessages));
    for (const TMessageRecord& m : inbox)
        EXPECT_EQ(m.text, "one two three");
}

TEST_P(Store, IncompleteMessageIsStoredAfterItsTimeOutEvenAfterAReopen)
{
    store.StoreInbound(Inbound("one ", TConcatenation{8, 9, 3, 1}), kT0);
    store.StoreInbound(Inbound(" three", TConcatenation{8, 9, 3, 3}), kT0 + 10);
    // The first argument is the cutoff. The message's first part came at kT0 and its last at kT0 +
    // 10. It is not due with a cutoff of kT0 - 1, and is due with kT0.
    EXPECT_TRUE(store.FlushIncomplete(kT0 - 1, kT0 + 20).empty()) << "not yet due";
    // A new connection flushes the parts, so buffered parts live in the database, not in the
    // connection that stored them.
    const std::unique_ptr<TStore> reopened = home->Open();
    const std::vector<int64_t> ids = reopened->FlushIncomplete(kT0, kT0 + kHour);
    ASSERT_EQ(ids.size(), 1u);
    const TMessageRecord m = *reopened->Message(ids[0]);
    // Each missing part's place is filled with a note in the text, and missing lists its number.
    EXPECT_EQ(m.text, "one [part 2 of 3 missing] three");
    EXPECT_EQ(m.missing, "2");
}

// Hosts on one database: each host a store of its own, as each gwd has.
TEST_P(Store, HostsClaimEachPartOnceAndAModemBelongsToOneRunningHost)
{
    const std::unique_ptr<TStore> other = home->Open();
    // Leases last 5000 ms from kT0. While h1's lease on a runs, h2 cannot take a at kT0 + 1000.
    store.RenewLease("h1", {"a"}, 5000, kT0);
    other->RenewLease("h2", {"b", "c"}, 5000, kT0);
    EXPECT_THROW(other->RenewLease("h2", {"a"}, 5000, kT0 + 1000), EGatewayError) << "modem a is h1's while it runs";

    // The 200 messages are submitted alternately through both connections. Then each host drains
    // one modem in parallel, taking a reference modulo 256 for each successful send.
    constexpr int kMessages = 200;
    for (int i = 0; i < kMessages; ++i)
        (i % 2 ? *other : store).Submit(NewMessage("+49170111" + std::to_string(1000 + i), "m"), kT0);
    // Two hosts with a modem each, claiming and sending at once.
    auto drain = [](TStore& s, const std::string& modem, std::vector<int64_t>& sent) {
        while (const auto claim = s.Claim(modem, kT0, kT0 + kLease))
            if (s.MarkSent(*claim, static_cast<int>(sent.size() % 256), kT0))
                sent.push_back(claim->messageId);
    };
    std::vector<int64_t> byA, byB;
    std::thread second([&] { drain(*other, "b", byB); });
    drain(store, "a", byA);
    second.join();
    std::set<int64_t> all(byA.begin(), byA.end());
    all.insert(byB.begin(), byB.end());
    // A part sent through both modems would make the set smaller than the two lists together. All
    // 200 messages must have gone out once.
    EXPECT_EQ(all.size(), byA.size() + byB.size()) << "a part was claimed twice";
    EXPECT_EQ(all.size(), static_cast<size_t>(kMessages));

    // h1 stops renewing: its modem is free for another host once the lease has run out.
    std::vector<TModemOwner> owners = other->ModemOwners(kT0 + 6000);
    ASSERT_EQ(owners.size(), 3u);
    EXPECT_EQ(owners[0].host, "h1");
    EXPECT_FALSE(owners[0].live);
    EXPECT_FALSE(owners[1].live) << "h2 did not renew either";
    // Now that h1's lease has run out, h2 can take a as well, and a is listed under h2 as live.
    other->RenewLease("h2", {"a", "b", "c"}, 5000, kT0 + 6000);
    owners = store.ModemOwners(kT0 + 6000);
    EXPECT_EQ(owners[0].host, "h2");
    EXPECT_TRUE(owners[0].live);
}

// Every host reads what each host wrote of its modems; a host that lost a modem no longer speaks
// for it, and a modem taken out of a host's configuration is no longer listed.
TEST_P(Store, EachHostWritesItsModemsStatesForEveryHostToRead)
{
    const std::unique_ptr<TStore> other = home->Open();
    // h1 names z before a, and the listing keeps that order within each host.
    store.RenewLease("h1", {"z", "a"}, 5000, kT0);
    other->RenewLease("h2", {"b"}, 5000, kT0);
    TModemStatus z;
    z.up = true;
    z.registration = 5;
    z.signal = 17;
    z.busy = true;
    z.sent = 3;
    z.received = 2;
    z.lastError = "+CMS ERROR: 42";
    z.identity = "ACME X1, serial 350000000000001";
    z.ussdSession = "9f86d081884c7d65";
    // Only z's state is written. a stays with updatedAt 0 and a default status.
    store.WriteModemStates("h1", {{"z", z}}, kT0 + 100);

    const auto names = [](const std::vector<TModemOwner>& owners) {
        std::vector<std::string> list;
        for (const TModemOwner& o : owners)
            list.push_back(o.host + ":" + o.modem);
        return list;
    };
    std::vector<TModemOwner> owners = other->ModemOwners(kT0 + 1000);
    ASSERT_EQ(names(owners), (std::vector<std::string>{"h1:z", "h1:a", "h2:b"})) << "by host, in its order";
    EXPECT_EQ(owners[0].status, z);
    EXPECT_EQ(owners[0].updatedAt, kT0 + 100);
    EXPECT_TRUE(owners[0].live);
    EXPECT_EQ(owners[1].updatedAt, 0) << "never written";
    EXPECT_EQ(owners[1].status, TModemStatus{});

    // h1's lease runs out and h2 takes z over: what h1 wrote, or writes still, is not z's state.
    other->RenewLease("h2", {"b", "z"}, 5000, kT0 + 6000);
    store.WriteModemStates("h1", {{"z", z}}, kT0 + 6100);
    owners = store.ModemOwners(kT0 + 6200);
    ASSERT_EQ(names(owners), (std::vector<std::string>{"h1:a", "h2:b", "h2:z"}));
    EXPECT_FALSE(owners[0].live);
    EXPECT_EQ(owners[2].updatedAt, 0);
    EXPECT_FALSE(owners[2].status.up);

    // h2 restarts without z.
    other->RenewLease("h2", {"b"}, 5000, kT0 + 7000);
    EXPECT_EQ(names(store.ModemOwners(kT0 + 7000)), (std::vector<std::string>{"h1:a", "h2:b"}));
}

TEST_P(Store, AnotherHostsSubmissionIsHeardAsEventsAndAsWork)
{
    if (GetParam().name == "sqlite")
        GTEST_SKIP() << "SQLite tells no other connection; its readers look periodically";
    std::mutex mutex;
    std::condition_variable heard;
    std::map<std::string, int> times;   // guarded by mutex: by channel
    TMemoryLog log;
    std::vector<std::unique_ptr<TStoreListener>> listeners;
    // One listener per channel, each on its own connection from home. The callback counts notices
    // per channel under the mutex and wakes the waiting test. The listeners log to log, which is
    // printed on failure.
    for (const char* channel : {kEventChannel, kWorkChannel}) {
        listeners.push_back(std::make_unique<TStoreListener>([this] { return home->Connect(); }, channel,
                                                             [&, channel] {
                                                                 std::lock_guard lock(mutex);
                                                                 ++times[channel];
                                                                 heard.notify_all();
                                                             },
                                                             log));
        listeners.back()->Start();
    }
    // Builds a predicate for wait_for, read while the lock is held, that needs at least n notices
    // on both channels.
    const auto each = [&](int n) {
        return [&, n] { return times[kEventChannel] >= n && times[kWorkChannel] >= n; };
    };
    std::unique_lock lock(mutex);
    // Each listener gives one notice when it starts, before any submission.
    ASSERT_TRUE(heard.wait_for(lock, std::chrono::seconds(10), each(1))) << "heard at the start";
    // The lock is released while submitting. wait_for checks the predicate before waiting, so
    // notices that arrive meanwhile still count.
    lock.unlock();
    store.Submit(NewMessage("+491701111111", "hello"), kT0);
    lock.lock();
    EXPECT_TRUE(heard.wait_for(lock, std::chrono::seconds(10), each(2))) << log.Text();
}

// A connection that keeps the statements run without parameters, which is how news is told.
class TTellingDatabase : public TSqlDatabase {
public:
    explicit TTellingDatabase(std::unique_ptr<TSqlDatabase> db) : db_(std::move(db)) {}
    const TSqlDialect& Dialect() const override { return db_->Dialect(); }
    void Exec(const std::string& sql) override
    {
        told.push_back(sql);
        db_->Exec(sql);
    }
    TSqlRows& QueryValues(const std::string& sql, const std::vector<TSqlValue>& values) override
    {
        return db_->QueryValues(sql, values);
    }
    int Changes() const override { return db_->Changes(); }

    std::vector<std::string> told;

private:
    std::unique_ptr<TSqlDatabase> db_;
};

TEST_P(Store, OnlyWhatMakesAPartDueWakesTheWorkersOfEveryHost)
{
    if (GetParam().name == "sqlite")
        GTEST_SKIP() << "SQLite tells no other connection";
    // The store takes ownership of the wrapper, and db stays a reference to it while watched
    // lives.
    auto owned = std::make_unique<TTellingDatabase>(home->Connect());
    TTellingDatabase& db = *owned;
    TSqlStore watched(std::move(owned), "test");
    // Counts the NOTIFY statements sent on the work channel.
    const auto work = [&] {
        return std::count(db.told.begin(), db.told.end(), std::string("NOTIFY ") + kWorkChannel);
    };
    watched.Submit(NewMessage("+491701111111", "hello"), kT0);
    // A submission that makes a part due sends exactly one work notice.
    EXPECT_EQ(work(), 1);
    // Every host's idle modems would wake for nothing on each of these.
    const auto claim = watched.Claim("a", kT0, kT0 + kLease);
    ASSERT_TRUE(claim);
    watched.MarkSent(*claim, 7, kT0);
    watched.ApplyReport({"a", 7, "+491701111111", 0, kT0, kT0 + 1000}, 48 * kHour, kT0 + 1000);
    // Claiming, marking sent and applying a matching report add no further work notice.
    EXPECT_EQ(work(), 1);
}

TEST(MessageStatus, IsDerivedFromItsParts)
{
    using S = TPartState;
    struct Case {
        std::map<TPartState, int> parts;
        const char* status;
    };
    // Each case maps part states to counts and gives the message status expected for them. Every
    // case containing an unknown part comes out unknown, whatever the other parts are.
    const Case cases[] = {
        {{{S::Queued, 3}}, "queued"},
        {{{S::Sent, 1}, {S::Queued, 2}}, "sending"},
        {{{S::Delivered, 2}, {S::Sent, 1}}, "sent"},
        {{{S::Delivered, 3}}, "delivered"},
        {{{S::Delivered, 2}, {S::Failed, 1}}, "partially_failed"},
        {{{S::Sent, 1}, {S::Expired, 1}}, "partially_failed"},
        {{{S::Failed, 1}, {S::Expired, 1}}, "failed"},
        {{{S::Expired, 2}}, "expired"},
        {{{S::Delivered, 2}, {S::Unknown, 1}}, "unknown"},
        {{{S::Failed, 2}, {S::Unknown, 1}}, "unknown"},
        {{{S::Unknown, 1}, {S::Queued, 1}}, "unknown"},
        {{{S::Cancelled, 2}}, "cancelled"},
    };
    for (const Case& c : cases) {
        // Spells out the case's parts for the failure message.
        std::string parts;
        for (const auto& [state, n] : c.parts)
            parts += std::to_string(n) + " " + PartStateName(state) + " ";
        EXPECT_STREQ(MessageStatusName(AggregateStatus(c.parts)), c.status) << parts;
    }
}

TEST(StoreSchema, ANewerSchemaIsRefused)
{
    TTempDir dir;
    const std::string path = dir.File("gw.db");
    // Opening a new file brings its schema to the latest version.
    EXPECT_EQ(TSqliteStore(path).SchemaVersion(), LatestSchemaVersion());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Adds version 99 beside the versions already recorded, through the raw SQLite API so that no
    // store sees it.
    sqlite3_exec(db, "INSERT INTO schema_version VALUES (99)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Opening again must throw. FAIL() is reached only if the constructor returns.
    try {
        TSqliteStore refused(path);
        FAIL();
    } catch (const EGatewayError& e) {
        // The message names both the version found and, in parentheses, the latest version this
        // program knows.
        const std::string known = "(" + std::to_string(LatestSchemaVersion()) + ")";
        EXPECT_NE(e.Message().find("has schema version 99, newer than this program knows " + known), std::string::npos)
            << e.Message();
    }
}

TEST_P(Store, UssdExchangesAreKeptPerModemNewestFirstBesideTheMessages)
{
    // Records the message's event count so the end of the test can show that adding exchanges left
    // its timeline alone.
    const int64_t message = store.Submit(NewMessage("+491701111111", "hello"), kT0).id;
    const size_t messageEvents = store.Timeline(message).size();
    const int64_t first = store.AddUssd({0, "a", "s1", "*100#", "done", "Balance 5.00 EUR", kT0});
    store.AddUssd({0, "b", "s2", "*101#", "reply_needed", "1 Tariff\n2 Data", kT0 + 1});
    const int64_t third = store.AddUssd({0, "a", "s3", "", "cancelled", "", kT0 + 2});
    // Exchanges of modem a only, newest first: the third before the first.
    const std::vector<TUssdExchange> a = store.UssdExchanges("a", 0, 10);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].id, third);
    EXPECT_EQ(a[0].state, "cancelled");
    EXPECT_EQ(a[1].id, first);
    EXPECT_EQ(a[1].session, "s1");
    EXPECT_EQ(a[1].request, "*100#");
    EXPECT_EQ(a[1].answer, "Balance 5.00 EUR");
    EXPECT_EQ(a[1].at, kT0);
    // An empty modem lists the exchanges of every modem.
    EXPECT_EQ(store.UssdExchanges("", 0, 10).size(), 3u);
    // Paging from the third exchange with a limit of 1 gives the next older one, the exchange of
    // modem b.
    const std::vector<TUssdExchange> page = store.UssdExchanges("", third, 1);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].modem, "b");
    EXPECT_EQ(store.Timeline(message).size(), messageEvents) << "an exchange belongs to no message";
}

// Runs every Store test once on each kind that StoreKinds() returns, naming each run after its
// kind.
INSTANTIATE_TEST_SUITE_P(Stores, Store, testing::ValuesIn(StoreKinds()), StoreKindName);

}  // namespace
