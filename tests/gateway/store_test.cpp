// The SQLite store on a real file: the queue's moves, reports, inbound parts, the schema.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "gateway/gateway_error.h"
#include "gateway/migrations.h"
#include "gateway/splitter.h"
#include "gateway/sqlite_store.h"
#include "temp_dir.h"

namespace {

constexpr int64_t kT0 = 1'700'000'000'000;
constexpr int64_t kHour = 3'600'000;

TNewMessage NewMessage(const std::string& to, const std::string& text, const std::string& modem = "")
{
    TNewMessage m;
    m.request.to = to;
    m.request.text = text;
    m.request.modem = modem;
    m.request.report = true;
    const TSplitText split = SplitText(text);
    m.alphabet = split.alphabet;
    m.payloads = split.payloads;
    m.validUntil = kT0 + 24 * kHour;
    return m;
}

class Store : public testing::Test {
protected:
    TTempDir dir;
    TSqliteStore store{dir.File("gw.db")};

    std::string Status(int64_t id) { return store.Message(id)->status; }
    // Claims, sends with the given reference, returns the claim.
    TClaim Send(const std::string& modem, int reference, int64_t now = kT0)
    {
        const auto claim = store.Claim(modem, now);
        EXPECT_TRUE(claim);
        EXPECT_TRUE(store.MarkSent(*claim, reference, now));
        return *claim;
    }
    TReportResult Report(const std::string& modem, int reference, const std::string& recipient, uint8_t status,
                         int64_t now = kT0 + 1000)
    {
        return store.ApplyReport({modem, reference, recipient, status, now - 500, now}, 48 * kHour, now);
    }
};

TEST_F(Store, LongMessageGoesOutThroughOneModemAndIsDeliveredWhenEveryPartIs)
{
    const int64_t id = store.Submit(NewMessage("+491701111111", std::string(400, 'x')), kT0).id;
    EXPECT_EQ(Status(id), "queued");
    const TClaim first = Send("a", 10);
    EXPECT_EQ(first.count, 3);
    EXPECT_EQ(Status(id), "sending");
    EXPECT_FALSE(store.Claim("b", kT0)) << "the other parts stay with modem a";
    Send("a", 11);
    Send("a", 12);
    EXPECT_EQ(Status(id), "sent");
    Report("a", 10, "+491701111111", 0x00);
    Report("a", 12, "+491701111111", 0x00);
    EXPECT_EQ(Status(id), "sent");
    Report("a", 11, "+491701111111", 0x00);
    EXPECT_EQ(Status(id), "delivered");
    EXPECT_FALSE(store.MarkSent(first, 99, kT0)) << "a part that left sending cannot move from there again";

    std::vector<std::string> kinds;
    for (const TEventRecord& e : store.Timeline(id))
        kinds.push_back(e.kind);
    EXPECT_EQ(kinds.front(), "queued");
    EXPECT_EQ(kinds.back(), "status");
    EXPECT_EQ(store.Timeline(id).back().detail, "delivered");
}

TEST_F(Store, IdempotencyKeyMakesARepeatANoOpAndRefusesADifferentRequest)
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
}

TEST_F(Store, ConcatenationReferenceRollsPerDestination)
{
    std::vector<int> toA;
    for (int i = 0; i < 257; ++i)
        store.Submit(NewMessage("+491701111111", std::string(200, 'a')), kT0);
    store.Submit(NewMessage("01701111111", std::string(200, 'b')), kT0);   // the same number, national form
    store.Submit(NewMessage("+491702222222", std::string(200, 'c')), kT0);
    store.Submit(NewMessage("+491702222222", "short"), kT0);
    std::map<std::string, std::vector<int>> refs;
    while (const auto claim = store.Claim("a", kT0)) {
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

TEST_F(Store, RetryWaitsForItsTimeWithoutHoldingUpOthers)
{
    const int64_t slow = store.Submit(NewMessage("+491701111111", "one"), kT0).id;
    const auto claim = store.Claim("a", kT0);
    ASSERT_TRUE(claim);
    ASSERT_TRUE(store.MarkRetry(*claim, "+CMS ERROR: 314", kT0 + 60'000, kT0));
    EXPECT_EQ(Status(slow), "queued");
    const int64_t next = store.Submit(NewMessage("+491701111111", "two"), kT0 + 1).id;
    const auto other = store.Claim("a", kT0 + 2);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->messageId, next);
    EXPECT_EQ(store.NextDue("a", kT0 + 2), kT0 + 60'000);
    const auto later = store.Claim("a", kT0 + 60'000);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->messageId, slow);
    EXPECT_EQ(later->attempts, 1);
}

TEST_F(Store, PermanentFailureFailsTheRestAndInFlightPartsBecomeUnknownAfterACrash)
{
    const int64_t failing = store.Submit(NewMessage("+491701111111", std::string(300, 'f')), kT0).id;
    const auto claim = store.Claim("a", kT0);
    store.MarkFailed(*claim, "+CMS ERROR: 21", kT0);
    EXPECT_EQ(Status(failing), "failed");
    EXPECT_FALSE(store.Claim("a", kT0)) << "no part of a failed message is sent";

    const int64_t crashed = store.Submit(NewMessage("+491701111111", "x"), kT0).id;
    ASSERT_TRUE(store.Claim("b", kT0));
    EXPECT_EQ(store.RecoverInFlight("a", kT0), 0);
    EXPECT_EQ(store.RecoverInFlight("b", kT0), 1);
    EXPECT_EQ(Status(crashed), "unknown");
    EXPECT_FALSE(store.Claim("b", kT0)) << "an unknown part is never sent again by itself";
}

TEST_F(Store, ExpiredMessagesAreNeverSentAndTemporaryReportsEndWithTheValidity)
{
    TNewMessage m = NewMessage("+491701111111", "late");
    m.validUntil = kT0 + 1000;
    const int64_t id = store.Submit(m, kT0).id;
    EXPECT_FALSE(store.Claim("a", kT0 + 1000));
    EXPECT_EQ(store.ExpireDue(kT0 + 1000), 1);
    EXPECT_EQ(Status(id), "expired");

    TNewMessage trying = NewMessage("+491702222222", "still trying");
    trying.validUntil = kT0 + kHour;
    const int64_t pending = store.Submit(trying, kT0).id;
    Send("a", 5);
    Report("a", 5, "+491702222222", 0x21);   // congestion: the service centre keeps trying
    EXPECT_EQ(store.ExpireDue(kT0 + kHour - 1), 0);
    EXPECT_EQ(Status(pending), "sent");
    EXPECT_EQ(store.ExpireDue(kT0 + kHour), 1);
    EXPECT_EQ(Status(pending), "expired");
}

TEST_F(Store, ReportsMatchByReferenceAndRecipientOnTheNewestPart)
{
    const int64_t old = store.Submit(NewMessage("+491701111111", "old"), kT0).id;
    Send("a", 7, kT0);
    // 256 messages later the reference 7 comes round again.
    const int64_t fresh = store.Submit(NewMessage("+491701111111", "new"), kT0 + kHour).id;
    Send("a", 7, kT0 + kHour);
    const TReportResult r = Report("a", 7, "01701111111", 0x00, kT0 + kHour + 1000);
    EXPECT_EQ(r.messageId, fresh);
    EXPECT_EQ(Status(fresh), "delivered");
    EXPECT_EQ(Status(old), "sent");

    EXPECT_TRUE(Report("a", 7, "01701111111", 0x00, kT0 + kHour + 1000).duplicate);
    EXPECT_EQ(Report("a", 7, "+491709999999", 0x00).messageId, 0) << "another recipient";
    EXPECT_EQ(Report("b", 7, "+491701111111", 0x00).messageId, 0) << "another modem";
    EXPECT_EQ(Report("a", 8, "+491701111111", 0x00).messageId, 0) << "another reference";
    EXPECT_EQ(Report("a", 7, "+491701111111", 0x00, kT0 + 100 * kHour).messageId, 0) << "outside the window";
}

TEST_F(Store, ReportStatusDecidesDeliveredPendingOrFailed)
{
    const int64_t id = store.Submit(NewMessage("+491701111111", std::string(200, 'p')), kT0).id;
    Send("a", 1);
    Send("a", 2);
    EXPECT_EQ(Report("a", 1, "+491701111111", 0x30).verdict, TReportVerdict::Pending);
    EXPECT_EQ(Status(id), "sent");
    Report("a", 1, "+491701111111", 0x00, kT0 + 2000);
    Report("a", 2, "+491701111111", 0x41);
    EXPECT_EQ(Status(id), "partially failed");

    const int64_t single = store.Submit(NewMessage("+491702222222", "f"), kT0).id;
    Send("a", 3);
    Report("a", 3, "+491702222222", 0x62);   // temporary, and the service centre stopped trying
    EXPECT_EQ(Status(single), "failed");
}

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

TEST_F(Store, InboundMessageStoredOnceWhenReadAgain)
{
    const TInboundResult first = store.StoreInbound(Inbound("hello"), kT0);
    EXPECT_EQ(first.outcome, TInboundOutcome::Stored);
    EXPECT_EQ(store.StoreInbound(Inbound("hello"), kT0 + 5).outcome, TInboundOutcome::Duplicate);
    EXPECT_EQ(store.StoreInbound(Inbound("hello", std::nullopt, kT0 + 1000), kT0 + 5).outcome, TInboundOutcome::Stored)
        << "the same text with another time stamp is another message";
    EXPECT_EQ(store.Message(first.messageId)->text, "hello");
    EXPECT_EQ(store.Messages("in", 0, 10).size(), 2u);
}

TEST_F(Store, PartsJoinInAnyOrderKeptApartByCountAndWidth)
{
    EXPECT_EQ(store.StoreInbound(Inbound("ccc", TConcatenation{8, 5, 3, 3}), kT0).outcome, TInboundOutcome::Buffered);
    EXPECT_EQ(store.StoreInbound(Inbound("X", TConcatenation{16, 5, 3, 1}), kT0).outcome, TInboundOutcome::Buffered);
    EXPECT_EQ(store.StoreInbound(Inbound("Y", TConcatenation{8, 5, 2, 1}), kT0).outcome, TInboundOutcome::Buffered);
    EXPECT_EQ(store.StoreInbound(Inbound("aaa", TConcatenation{8, 5, 3, 1}), kT0).outcome, TInboundOutcome::Buffered);
    EXPECT_EQ(store.StoreInbound(Inbound("aaa", TConcatenation{8, 5, 3, 1}), kT0).outcome, TInboundOutcome::Duplicate);
    const TInboundResult done = store.StoreInbound(Inbound("bbb", TConcatenation{8, 5, 3, 2}), kT0);
    ASSERT_EQ(done.outcome, TInboundOutcome::Stored);
    const TMessageRecord m = *store.Message(done.messageId);
    EXPECT_EQ(m.text, "aaabbbccc");
    EXPECT_EQ(m.partCount, 3);
    EXPECT_EQ(store.StoreInbound(Inbound("bbb", TConcatenation{8, 5, 3, 2}), kT0).outcome, TInboundOutcome::Duplicate)
        << "a part read again after its message was stored";
}

TEST_F(Store, IncompleteMessageIsStoredAfterItsTimeOutEvenAfterAReopen)
{
    store.StoreInbound(Inbound("one ", TConcatenation{8, 9, 3, 1}), kT0);
    store.StoreInbound(Inbound(" three", TConcatenation{8, 9, 3, 3}), kT0 + 10);
    EXPECT_TRUE(store.FlushIncomplete(kT0 - 1, kT0 + 20).empty()) << "not yet due";
    TSqliteStore reopened(dir.File("gw.db"));
    const std::vector<int64_t> ids = reopened.FlushIncomplete(kT0, kT0 + kHour);
    ASSERT_EQ(ids.size(), 1u);
    const TMessageRecord m = *reopened.Message(ids[0]);
    EXPECT_EQ(m.text, "one [part 2 of 3 missing] three");
    EXPECT_EQ(m.missing, "2");
}

TEST(StoreSchema, ANewerSchemaIsRefused)
{
    TTempDir dir;
    const std::string path = dir.File("gw.db");
    EXPECT_EQ(TSqliteStore(path).SchemaVersion(), LatestSchemaVersion());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "INSERT INTO schema_version VALUES (99)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    try {
        TSqliteStore refused(path);
        FAIL();
    } catch (const EGatewayError& e) {
        const std::string known = "(" + std::to_string(LatestSchemaVersion()) + ")";
        EXPECT_NE(e.Message().find("has schema version 99, newer than this program knows " + known), std::string::npos)
            << e.Message();
    }
}

}  // namespace
