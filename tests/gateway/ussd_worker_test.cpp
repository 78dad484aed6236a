// USSD requests from several threads at once reach one modem's worker while it sends a long
// message: each waits its turn and is answered, and the message is not disturbed.
#include <gtest/gtest.h>

#include <future>

#include "gateway_rig.h"

namespace {

TEST(UssdWorker, ConcurrentRequestsDuringALongSendAreAnsweredInTurn)
{
    // The slow send keeps the modem busy long enough for the USSD requests to arrive during it,
    // and the short USSD delay lets both answers come back within the wait.
    TGatewayRig rig(1, TReceiveMode::Routed, [](sim::TSimulatorOptions& options) {
        options.device.sendDelayMs = 300;
        options.device.ussdDelayMs = 50;
    });
    rig.Start();
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.gateway->ModemStatuses()[0].second.up; }));
    // 450 characters need three parts (153 + 153 + 144), so the send holds the modem across
    // several submissions.
    const std::string text = std::string(150, 'x') + std::string(150, 'y') + std::string(150, 'z');
    const int64_t id = rig.Submit("+491701000000", text);
    // Waiting for busy ensures both requests reach the worker mid-send rather than before it.
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.gateway->ModemStatuses()[0].second.busy; }));
    auto ask = [&] { return rig.gateway->Ussd("a", {TUssdAction::Code, "*100#", ""}); };
    std::future<TUssdAnswer> first = std::async(std::launch::async, ask);
    std::future<TUssdAnswer> second = std::async(std::launch::async, ask);
    // wait_for with zero seconds polls both futures without blocking, so WaitUntil's own timeout
    // applies.
    ASSERT_TRUE(rig.WaitUntil([&] {
        return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
               second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    for (std::future<TUssdAnswer>* answer : {&first, &second}) {
        const TUssdAnswer a = answer->get();
        EXPECT_EQ(a.outcome, TUssdOutcome::Answered) << a.error;
        EXPECT_EQ(a.exchange.answer, "Balance: 12.34 EUR, valid until 31.12.2026");
    }
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "delivered"; })) << rig.log.Text();
    ASSERT_TRUE(rig.WaitUntil([&] { return !rig.Inbox().empty(); }));
    EXPECT_EQ(rig.Inbox()[0].text, text);
    // Each of the two requests is stored as its own exchange for modem "a".
    EXPECT_EQ(rig.store->UssdExchanges("a", 0, 10).size(), 2u);
}

TEST(UssdWorker, ABusySimIsWaitedOutBeforeTheRequestAndTheCancel)
{
    TGatewayRig rig(1, TReceiveMode::Routed);
    // A small base delay keeps the waits between busy retries short.
    rig.config.limits.busyBaseMs = 50;
    rig.Start();
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.gateway->ModemStatuses()[0].second.up; }));
    for (const char* busy : {"+CME ERROR: 14", "+CME ERROR: 515"}) {
        SCOPED_TRACE(busy);
        // +CUSD fails twice with the busy error; the gateway must retry until the simulator
        // accepts and still answer the menu.
        rig.sims[0]->FailCommand("+CUSD", busy, 2);
        const TUssdAnswer menu = rig.gateway->Ussd("a", {TUssdAction::Code, "*101#", ""});
        ASSERT_EQ(menu.outcome, TUssdOutcome::Answered) << menu.error;
        EXPECT_EQ(menu.exchange.state, "reply_needed");
        rig.sims[0]->FailCommand("+CUSD", busy, 1);
        // The cancel reuses the session returned with the open menu and meets one more busy
        // failure before the device's OK.
        const TUssdAnswer cancelled = rig.gateway->Ussd("a", {TUssdAction::Cancel, "", menu.exchange.session});
        EXPECT_EQ(cancelled.device, "OK");
    }
}

}  // namespace
