// The gateway on simulated modems: long messages out and back, reports, errors, inbound parts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "gateway/concatenation.h"
#include "gateway/send_failure.h"
#include "gateway_rig.h"

namespace {

// Concatenates piece times times; zero times gives an empty string.
std::string Repeat(const std::string& piece, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Part text with an 8-bit-reference concatenation header in front, built by ConcatenationHeader.
std::string Part(uint8_t ref, int count, int seq, const std::string& text)
{
    return ConcatenationHeader(ref, count, seq) + text;
}

std::string Part16(uint16_t ref, int count, int seq, const std::string& text)
{
    // A user data header built by hand: header length 6, then element 0x08 (concatenation with a
    // 16-bit reference) of length 4, the reference high byte then low byte (0x1234 gives 0x12,
    // 0x34), the part count and the sequence number.
    return std::string({0x06, 0x08, 0x04, static_cast<char>(ref >> 8), static_cast<char>(ref & 0xFF),
                        static_cast<char>(count), static_cast<char>(seq)}) +
           text;
}

TEST(Gateway, LongTextsToTheModemsOwnNumberComeBackAsOneMessageEachAndAreDelivered)
{
    TGatewayRig rig;
    rig.Start();
    const std::string own = "+491701000000";
    std::string latin;
    // 400 letters cycling a to z. The replace below swaps 3 of them for the euro sign, leaving 398
    // characters.
    for (int i = 0; i < 400; ++i)
        latin += static_cast<char>('a' + i % 26);
    latin.replace(150, 3, "\xE2\x82\xAC");   // an escape pair near the first cut
    // 199 two-byte UTF-8 characters plus "!" make 200 characters, more than two UCS-2 parts hold,
    // so three parts are expected.
    const std::string cyrillic = Repeat("\xD0\x96", 199) + "!";
    // Both messages go to the modem's own number, so each comes back through the simulator and is
    // stored in the inbox in arrival order.
    const int64_t first = rig.Submit(own, latin);
    const int64_t second = rig.Submit(own, cyrillic);
    ASSERT_TRUE(rig.WaitUntil([&] {
        return rig.Inbox().size() >= 2 && rig.Status(first) == "delivered" && rig.Status(second) == "delivered";
    })) << rig.log.Text();
    const std::vector<TMessageRecord> inbox = rig.Inbox();
    ASSERT_EQ(inbox.size(), 2u);
    EXPECT_EQ(inbox[0].text, latin);
    EXPECT_EQ(inbox[0].partCount, 3);
    EXPECT_EQ(inbox[0].alphabet, "gsm7");
    EXPECT_EQ(inbox[1].text, cyrillic);
    EXPECT_EQ(inbox[1].partCount, 3);
    EXPECT_EQ(inbox[1].alphabet, "ucs2");
    EXPECT_EQ(inbox[0].peer, own);
    // Every part of the second message must have had a status report with status 0.
    for (const TPartRecord& part : rig.store->Parts(second)) {
        EXPECT_EQ(part.state, "delivered");
        EXPECT_EQ(part.reportStatus, 0);
    }
}

TEST(Gateway, PartsOutOfOrderJoinAndAnIncompleteMessageIsStoredWithItsGapMarked)
{
    TGatewayRig rig;
    // A reassembly timeout of 0 lets Housekeeping act at once on a message still missing parts.
    rig.config.limits.reassemblyTimeoutMs = 0;
    rig.Start();
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.gateway->ModemStatuses()[0].second.up; })) << rig.log.Text();
    sim::TSimulator& sim = *rig.sims[0];
    // Two interleaved messages: reference 0x1234 (16-bit) gets parts 1 and 3 only, while reference
    // 7 gets all three out of order. Only reference 7 can complete on arrival.
    sim.InjectBytes(RoutedDeliver("+4930111", Part16(0x1234, 3, 1, "one "), true) +
                    RoutedDeliver("+4930111", Part16(0x1234, 3, 3, " three"), true) +
                    RoutedDeliver("+4930222", Part(7, 3, 3, "gamma"), true) +
                    RoutedDeliver("+4930222", Part(7, 3, 1, "alpha "), true) +
                    RoutedDeliver("+4930222", Part(7, 3, 2, "beta "), true));
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Inbox().size() == 1; })) << rig.log.Text();
    EXPECT_EQ(rig.Inbox()[0].text, "alpha beta gamma");
    EXPECT_EQ(rig.Inbox()[0].peer, "+4930222");

    // After Housekeeping the incomplete message is expected in the inbox, with a marker in place
    // of part 2 and "2" in missing.
    rig.gateway->Housekeeping();
    ASSERT_EQ(rig.Inbox().size(), 2u);
    EXPECT_EQ(rig.Inbox()[1].text, "one [part 2 of 3 missing] three");
    EXPECT_EQ(rig.Inbox()[1].missing, "2");
}

TEST(Gateway, AFailedStatusReportFailsTheMessage)
{
    TGatewayRig rig;
    rig.Start();
    // No report asked for, so the simulator's own report does not race the one below.
    const int64_t id = rig.Submit("+491709999999", "will fail", false);
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "sent"; })) << rig.log.Text();
    const TPartRecord part = rig.store->Parts(id)[0];
    // The national form of the recipient; a permanent error: incompatible destination.
    rig.sims[0]->InjectBytes(RoutedReport(part.reference, "01709999999", 0x41));
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "failed"; })) << rig.log.Text();
    // The report's status byte is kept as received, here 0x41.
    EXPECT_EQ(rig.store->Parts(id)[0].reportStatus, 0x41);
}

TEST(Gateway, TransientErrorsAreRetriedAndPermanentOnesFailWithTheDevicesText)
{
    TGatewayRig rig;
    // The first two +CMGS commands answer 332, so delivery takes three attempts with two retry
    // events between them.
    rig.sims[0]->FailCommand("+CMGS", "+CMS ERROR: 332", 2);
    rig.Start();
    const int64_t retried = rig.Submit("+491709999999", "network time-out at first");
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(retried) == "delivered"; })) << rig.log.Text();
    int retries = 0;
    for (const TEventRecord& e : rig.store->Timeline(retried))
        retries += e.kind == "retry";
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(rig.store->Parts(retried)[0].attempts, 3);

    // 21 is permanent, so there is one attempt and the stored error keeps the device's code
    // together with its description.
    rig.sims[0]->FailCommand("+CMGS", "+CMS ERROR: 21", 1);
    const int64_t refused = rig.Submit("+491709999999", "refused");
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(refused) == "failed"; })) << rig.log.Text();
    const TPartRecord part = rig.store->Parts(refused)[0];
    EXPECT_EQ(part.attempts, 1);
    EXPECT_NE(part.error.find("+CMS ERROR: 21 \"Short message transfer rejected\""), std::string::npos) << part.error;
}

TEST(Gateway, ATransientFailureOfOnePartSendsOnlyThatPartAgain)
{
    TGatewayRig rig;
    // Only the first +CMGS fails. sends counts PDUs the simulator passed on, so 3 shows the failed
    // try was not counted and no part went twice.
    rig.sims[0]->FailCommand("+CMGS", "+CMS ERROR: 332", 1);
    rig.Start();
    const int64_t id = rig.Submit("+491709999999", std::string(400, 'p'));   // three parts
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "delivered"; })) << rig.log.Text();
    EXPECT_EQ(rig.sends, 3);
    std::vector<int> attempts;
    for (const TPartRecord& p : rig.store->Parts(id))
        attempts.push_back(p.attempts);
    EXPECT_EQ(attempts, (std::vector<int>{2, 1, 1}));
}

TEST(Gateway, AModemsRateSpacesItsSends)
{
    TGatewayRig rig;
    // One send every 500 ms at most: slower than the device goes by itself.
    rig.config.modems[0].maxPerMinute = 120;
    rig.Start();
    std::vector<int64_t> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(rig.Submit("+491709999999", "paced " + std::to_string(i), false));
    // Waiting for the last message to be sent also covers the earlier ones, which were claimed
    // before it.
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(ids.back()) == "sent"; })) << rig.log.Text();
    std::vector<int64_t> claimed;
    for (const int64_t id : ids)
        for (const TEventRecord& e : rig.store->Timeline(id))
            if (e.kind == "claimed")
                claimed.push_back(e.at);
    ASSERT_EQ(claimed.size(), ids.size());
    // The claimed events of consecutive messages must be at least 500 ms apart, the spacing 120
    // per minute gives.
    for (size_t i = 1; i < claimed.size(); ++i)
        EXPECT_GE(claimed[i] - claimed[i - 1], 500) << "send " << i;
}

TEST(Gateway, TransientErrorsFailAfterTheLastTry)
{
    TGatewayRig rig;
    rig.config.limits.maxAttempts = 3;
    // Ten failures outlast the three allowed attempts, so the message fails after its third try.
    rig.sims[0]->FailCommand("+CMGS", "+CMS ERROR: 331", 10);
    rig.Start();
    const int64_t id = rig.Submit("+491709999999", "no network");
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "failed"; })) << rig.log.Text();
    EXPECT_EQ(rig.store->Parts(id)[0].attempts, 3);
}

TEST(Gateway, StoredMessagesAreReadIntoTheStoreThenDeletedFromTheDevice)
{
    TGatewayRig rig(1, TReceiveMode::Stored);
    // Injected before Start, so it must be read while the modem opens. The second one arrives as
    // an announcement while running.
    rig.sims[0]->InjectSms("+4930333", "waiting before the start");
    rig.Start();
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Inbox().size() == 1; })) << rig.log.Text();
    rig.sims[0]->InjectSms("+4930333", "announced while running");
    // An SM storage count of 0 shows each stored message was deleted once it was in the store.
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Inbox().size() == 2 && rig.sims[0]->StoredCount("SM") == 0; }))
        << rig.log.Text();
    EXPECT_EQ(rig.Inbox()[0].text, "waiting before the start");
    EXPECT_EQ(rig.Inbox()[1].text, "announced while running");
}

TEST(Gateway, AlphanumericSendersUcs2Class0AndBroadcastPagesAreStoredWithTheirFields)
{
    TGatewayRig rig;
    rig.Start();
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.gateway->ModemStatuses()[0].second.up; })) << rig.log.Text();
    sim::TSimulator& sim = *rig.sims[0];
    sim.InjectBytes(RoutedDeliver("Bank", "Balance low", false, 0x10));   // class 0, shown at once
    // DCS 0x08 with four user-data bytes, that is two UCS-2 units, expected in the inbox as UTF-8
    // text with alphabet ucs2.
    sim.InjectBytes(RoutedDeliver("+4930444", std::string("\x04\x16\x04\x30", 4), false, 0x08));
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Inbox().size() == 2; })) << rig.log.Text();
    // A cell broadcast page with message id 50, stored as kind broadcast with peer "broadcast 50".
    sim.InjectCellBroadcast(50, "Storm warning");
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Inbox().size() == 3; })) << rig.log.Text();
    const std::vector<TMessageRecord> inbox = rig.Inbox();
    EXPECT_EQ(inbox[0].peer, "Bank");
    EXPECT_EQ(inbox[0].text, "Balance low");
    EXPECT_EQ(inbox[0].messageClass, 0);
    EXPECT_EQ(inbox[1].text, "\xD0\x96\xD0\xB0");
    EXPECT_EQ(inbox[1].alphabet, "ucs2");
    EXPECT_EQ(inbox[2].kind, "broadcast");
    EXPECT_EQ(inbox[2].peer, "broadcast 50");
    EXPECT_EQ(inbox[2].text, "Storm warning") << "unpacked, without the padding";
}

TEST(Gateway, ADeviceLeftWaitingForTheRestOfAPduIsFreedWhenTheModemOpens)
{
    TGatewayRig rig;
    {
        // What a gateway killed right after the prompt leaves behind.
        const int fd = open(rig.sims[0]->Path().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios raw{};
        tcgetattr(fd, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
        const std::string command = "AT+CMGS=20\r";
        ASSERT_EQ(write(fd, command.data(), command.size()), static_cast<ssize_t>(command.size()));
        std::string answer;
        // Reads until the '>' prompt arrives, each wait limited to 5 s. The descriptor is then
        // closed without a PDU, leaving the device waiting for one.
        while (answer.find('>') == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 5000), 1) << "no prompt";
            char buffer[64];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            answer.append(buffer, static_cast<size_t>(n));
        }
        close(fd);
    }
    rig.Start();
    const int64_t id = rig.Submit("+491709999999", "after a prompt left open");
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "delivered"; })) << rig.log.Text();
}

}  // namespace

TEST(Gateway, ASendWhoseResultComesTooLateIsUnknownAndLeftOnce)
{
    // 1800 ms is three times the rig's 600 ms device timeout, so the send times out before its
    // result comes.
    const int late = 1800;   // three times the rig's device time-out
    TGatewayRig rig(1, TReceiveMode::Routed, [&](sim::TSimulatorOptions& o) { o.device.sendDelayMs = late; });
    rig.Start();
    const int64_t id = rig.Submit("+491701000000", "late result", false);   // the modem's own number
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "unknown"; })) << rig.log.Text();
    // The message to the modem's own number comes back: once, never re-sent by a retry.
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Inbox().size() == 1; })) << rig.log.Text();
    // The predicate never holds, so this just serves the main thread for the full 1800 ms. A retry
    // would have time to arrive, yet the inbox must still hold one message and the part one
    // attempt.
    rig.WaitUntil([] { return false; }, late);
    EXPECT_EQ(rig.Inbox().size(), 1u);
    EXPECT_EQ(rig.store->Parts(id)[0].attempts, 1);
}

TEST(Gateway, OnlyAMessageThatMayHaveLeftIsUnknown)
{
    struct Case {
        const char* error;
        bool maybeSent;
        TSendFailure expected;
    };
    const Case cases[] = {
        {"No reply on AT command: AT+CMGS=23 (the message may have been sent)", true, TSendFailure::MayHaveLeft},
        {"No reply on AT command: AT+CMGS=23", false, TSendFailure::Transient},   // no prompt: nothing left
        {"+CMS ERROR: 314 was returned on AT command: AT+CMGS=23", false, TSendFailure::Transient},
        {"+CME ERROR: 515 was returned on AT command: AT+CMGS=23", false, TSendFailure::Transient},
        {"+CMS ERROR: 21 was returned on AT command: AT+CMGS=23", false, TSendFailure::Permanent},
        {"ERROR was returned on AT command: AT+CMGS=23", false, TSendFailure::Transient},
    };
    // Only a missing reply with maybeSent set gives MayHaveLeft. A missing reply without it, busy
    // answers and a bare ERROR are transient, while CMS 21 is permanent.
    for (const Case& c : cases)
        EXPECT_EQ(ClassifySendFailure(c.error, c.maybeSent), c.expected) << c.error;
}
