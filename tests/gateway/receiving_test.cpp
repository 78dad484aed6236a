// Status reports and received messages through simulated modems, on every kind of store: reports
// however the device hands them over, one message per message received, long messages joined.
#include <gtest/gtest.h>

#include "gateway/concatenation.h"
#include "gateway_rig.h"

namespace {

class Receiving : public testing::TestWithParam<TStoreKind> {
protected:
    // Starts the gateway on this test's kind of store.
    void Start(TGatewayRig& rig)
    {
        if (!rig.home)
            rig.home = GetParam().make();
        rig.Start();
        ASSERT_TRUE(rig.WaitUntil([&] {
            for (const auto& [name, status] : rig.gateway->ModemStatuses())
                if (!status.up)
                    return false;
            return true;
        })) << rig.log.Text();
    }
    // Stops the gateway and starts another on the same store, as a restart does.
    void Restart(TGatewayRig& rig)
    {
        rig.gateway->Stop();
        rig.gateway.reset();
        Start(rig);
    }
    // Waits until a message sent after everything injected before is stored: what came before
    // has been handled.
    void Settle(TGatewayRig& rig, size_t modem = 0)
    {
        const std::string mark = "settled " + std::to_string(++settled_);
        rig.sims[modem]->InjectBytes(RoutedDeliver("+4930999", mark, false));
        ASSERT_TRUE(rig.WaitUntil([&] { return !Texts(rig, mark).empty(); })) << rig.log.Text();
    }
    static std::vector<TMessageRecord> Texts(TGatewayRig& rig, const std::string& text)
    {
        std::vector<TMessageRecord> found;
        for (const TMessageRecord& m : rig.Inbox())
            if (m.text == text)
                found.push_back(m);
        return found;
    }

private:
    int settled_ = 0;
};

TEST_P(Receiving, ReportsMatchWhetherRoutedOrAnnouncedInStorage)
{
    struct TCase {
        TReceiveMode receive;
        const char* model;
        const char* storage;   // where the device keeps the report until it is read; none when routed
    };
    const TCase cases[] = {
        {TReceiveMode::Routed, "TC35", ""},     // +CDS
        {TReceiveMode::Stored, "TC35", "SM"},   // +CDSI among the messages
        {TReceiveMode::Stored, "WaveCom", "SR"},   // +CDSI in the status-report storage
    };
    for (const TCase& c : cases) {
        const std::string how = std::string(c.model) + (*c.storage ? " stored in " + std::string(c.storage) : " routed");
        TGatewayRig rig(1, c.receive, [&](sim::TSimulatorOptions& o) { o.model = c.model; });
        rig.config.modems[0].model = c.model;
        Start(rig);
        const int64_t id = rig.Submit("+491709999999", std::string(200, 'r'));
        ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "delivered"; })) << how << rig.log.Text();
        EXPECT_TRUE(rig.store->UnmatchedReports(0, 10).empty()) << how;
        if (*c.storage) {
            EXPECT_TRUE(rig.WaitUntil([&] { return rig.sims[0]->StoredCount(c.storage) == 0; }))
                << how << ": deleted once matched";
        }
    }
}

TEST_P(Receiving, AReportStoredWhileTheGatewayWasDownIsReadAtTheOpen)
{
    // Where the model keeps a report that arrives while nobody reads: among the messages, or in
    // a status-report storage of its own.
    const std::pair<const char*, const char*> models[] = {{"TC35", "SM"}, {"WaveCom", "SR"}};
    for (const auto& [model, storage] : models) {
        TGatewayRig rig(1, TReceiveMode::Stored, [model](sim::TSimulatorOptions& o) {
            o.model = model;
            o.device.reportDelayMs = 1500;
        });
        rig.config.modems[0].model = model;
        Start(rig);
        const int64_t id = rig.Submit("+491709999999", "reported later");
        ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "sent"; })) << model << rig.log.Text();
        rig.gateway->Stop();
        rig.gateway.reset();
        ASSERT_TRUE(rig.WaitUntil([&] { return rig.sims[0]->StoredCount(storage) == 1; }))
            << model << ": the report is stored in " << storage;
        Start(rig);
        ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "delivered"; })) << model << rig.log.Text();
        EXPECT_TRUE(rig.WaitUntil([&] { return rig.sims[0]->StoredCount(storage) == 0; }))
            << model << ": deleted once matched";
    }
}

TEST_P(Receiving, AReportThatMatchesNothingIsKept)
{
    TGatewayRig rig;
    Start(rig);
    rig.sims[0]->InjectBytes(RoutedReport(200, "+491708888888", 0x00));
    ASSERT_TRUE(rig.WaitUntil([&] { return !rig.store->UnmatchedReports(0, 10).empty(); })) << rig.log.Text();
    const TReportRecord kept = rig.store->UnmatchedReports(0, 10)[0];
    EXPECT_EQ(kept.reference, 200);
    EXPECT_EQ(kept.recipient, "+491708888888");
    EXPECT_EQ(kept.modem, "a");
}

TEST_P(Receiving, ARoutedMessageDeliveredAgainIsStoredOnce)
{
    TGatewayRig rig;
    Start(rig);
    const std::string once = RoutedDeliver("+4930111", "twice over the air", false);
    rig.sims[0]->InjectBytes(once);
    rig.sims[0]->InjectBytes(once);   // the network tried again: the acknowledgement came late
    rig.sims[0]->InjectBytes(RoutedDeliver("+4930111", "twice over the air", false, 0, 45000.7));
    Settle(rig);
    EXPECT_EQ(Texts(rig, "twice over the air").size(), 2u) << "the same text at another time is another message";
}

TEST_P(Receiving, AStoredMessageWhoseDeleteFailsIsStoredAndAnnouncedOnce)
{
    TGatewayRig rig(1, TReceiveMode::Stored);
    rig.sims[0]->FailCommand("+CMGD", "+CMS ERROR: 500", 1000);
    // Stored before the start: the open's listing reads it, and so does the indication the
    // device held back until the gateway asked for indications.
    rig.sims[0]->InjectSms("+4930333", "cannot be deleted");
    Start(rig);
    ASSERT_TRUE(rig.WaitUntil([&] { return Texts(rig, "cannot be deleted").size() == 1; })) << rig.log.Text();
    Restart(rig);   // lists it again
    Settle(rig);
    const std::vector<TMessageRecord> found = Texts(rig, "cannot be deleted");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(rig.store->Timeline(found[0].id).size(), 1u) << "announced once";
    EXPECT_GE(rig.sims[0]->StoredCount("SM"), 1) << "still on the device";
}

TEST_P(Receiving, TheLastPartsOnTwoModemsAtOnceGiveOneMessage)
{
    TGatewayRig rig(2);
    Start(rig);
    rig.sims[0]->InjectBytes(RoutedDeliver("+4930222", ConcatenationHeader(7, 3, 1) + "alpha ", true) +
                             RoutedDeliver("+4930222", ConcatenationHeader(7, 3, 2) + "beta ", true));
    rig.sims[1]->InjectBytes(RoutedDeliver("+4930222", ConcatenationHeader(7, 3, 3) + "gamma", true));
    Settle(rig, 0);
    Settle(rig, 1);
    EXPECT_EQ(Texts(rig, "alpha beta gamma").size(), 1u);
    EXPECT_EQ(rig.Inbox().size(), 3u);
}

TEST_P(Receiving, AnIncompleteMessageIsStoredAfterItsTimeOutAcrossARestart)
{
    TGatewayRig rig;
    rig.config.limits.reassemblyTimeoutMs = 0;
    Start(rig);
    rig.sims[0]->InjectBytes(RoutedDeliver("+4930111", ConcatenationHeader(9, 3, 3) + " three", true) +
                             RoutedDeliver("+4930111", ConcatenationHeader(9, 3, 1) + "one ", true));
    Settle(rig);
    Restart(rig);
    rig.gateway->Housekeeping();
    const std::vector<TMessageRecord> found = Texts(rig, "one [part 2 of 3 missing] three");
    ASSERT_EQ(found.size(), 1u) << rig.log.Text();
    EXPECT_EQ(found[0].missing, "2");
}

INSTANTIATE_TEST_SUITE_P(Stores, Receiving, testing::ValuesIn(StoreKinds()), StoreKindName);

}  // namespace
