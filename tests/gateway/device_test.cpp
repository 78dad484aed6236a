// Modems that go away and come back, answer "busy" or stop answering.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "gateway/backoff.h"
#include "gateway/send_failure.h"
#include "gateway_rig.h"
#include "temp_dir.h"

namespace {

// Counts the matches of what in text, overlaps included, because each search restarts one past the
// last hit; "aaa" with "aa" gives 2.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Modem a reached through a link in the rig's folder, as udev names a USB modem: the link is
// removed when the device goes and made again, to another terminal, when it comes back.
class TUnpluggedRig : public TGatewayRig {
public:
    // Two modems. The link path is set as modem a's port before Start, so the gateway only ever
    // opens modem a by the link. It starts out pointing at the simulator the base rig built.
    TUnpluggedRig() : TGatewayRig(2)
    {
        link_ = links_.File("by-id-modem-a");
        config.modems[0].port = link_;
        Plug(sims[0]->Path());
    }
    // Destroys the simulator and then removes the link, so the device and the name the gateway
    // opens are both gone.
    void Unplug()
    {
        sims[0].reset();
        unlink(link_.c_str());
    }
    // A device that is not yet reachable by the link.
    static std::unique_ptr<sim::TSimulator> NewDevice(const std::function<void(sim::TSimulatorOptions&)>& device = {},
                                                      sim::TSimulator::TLogHandler log = nullptr)
    {
        // Uses the same own number the base rig gives modem a, with short ready and report delays.
        // The optional device callback may change any option before the simulator is made.
        sim::TSimulatorOptions options;
        options.device.ownNumber = "+491701000000";
        options.device.readyDelayMs = 20;
        options.device.reportDelayMs = 20;
        if (device)
            device(options);
        return std::make_unique<sim::TSimulator>(options, std::move(log));
    }
    // Replacing sims[0] destroys any simulator still held there; the link is then pointed at the
    // new device's path.
    void Replug(std::unique_ptr<sim::TSimulator> device)
    {
        sims[0] = std::move(device);
        Plug(sims[0]->Path());
    }
    bool WaitForState(size_t modem, const std::string& state)
    {
        return WaitUntil([&] { return Modem(modem).State() == state; });
    }

private:
    // The old link is removed first because symlink fails when the name already exists. ASSERT_EQ
    // in a void helper leaves only this function, not the test.
    void Plug(const std::string& device)
    {
        unlink(link_.c_str());
        ASSERT_EQ(symlink(device.c_str(), link_.c_str()), 0);
    }
    TTempDir links_;
    std::string link_;
};

TEST(Devices, AModemWhoseDeviceGoesIsDownWhileTheOthersSendAndIsUsedAgainUnderItsNewNode)
{
    TUnpluggedRig rig;
    rig.Start();
    ASSERT_TRUE(rig.WaitForState(0, "up")) << rig.log.Text();
    const std::string firstNode = rig.sims[0]->Path();
    const int64_t before = rig.Submit("+491709999999", "before", true, "a");
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(before) == "delivered"; })) << rig.log.Text();

    // Made while the old one is still there, as the kernel gives a replugged modem a new node
    // while the old one is held.
    std::unique_ptr<sim::TSimulator> next = TUnpluggedRig::NewDevice();
    // Made before this call, next holds a node of its own, so the later check that the path
    // changed is meaningful.
    rig.Unplug();
    ASSERT_TRUE(rig.WaitForState(0, "down")) << rig.log.Text();
    // Pinned to modem a while it is down, this message must wait; the three unpinned ones below
    // may go through modem b.
    const int64_t waiting = rig.Submit("+491709999999", "for a when it is back", true, "a");
    std::vector<int64_t> others;
    for (int i = 0; i < 3; ++i)
        others.push_back(rig.Submit("+491709999999", "meanwhile " + std::to_string(i)));
    for (const int64_t id : others)
        ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "delivered"; })) << rig.log.Text();
    EXPECT_EQ(rig.Status(waiting), "queued");
    EXPECT_EQ(rig.Modem(0).State(), std::string("down"));

    rig.Replug(std::move(next));
    ASSERT_NE(rig.sims[0]->Path(), firstNode);
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(waiting) == "delivered"; })) << rig.log.Text();
    EXPECT_EQ(rig.Modem(0).State(), std::string("up"));
    // The log must name the new node in parentheses, showing that the link was resolved again on
    // reopen.
    EXPECT_NE(rig.log.Text().find("(" + rig.sims[0]->Path() + ")"), std::string::npos) << rig.log.Text();
}

TEST(Devices, APartInFlightWhenTheDeviceGoesIsUnknownAndNotSentAgain)
{
    TUnpluggedRig rig;
    std::atomic<bool> pduWritten{false};
    // The 5 s send delay holds the send open. The log handler marks the moment the client writes a
    // Ctrl-Z (0x1A), which ends a PDU after the prompt, so the unplug lands mid-send. Replugging
    // before Start replaces the constructor's device.
    rig.Replug(TUnpluggedRig::NewDevice([](sim::TSimulatorOptions& o) { o.device.sendDelayMs = 5000; },
                                        [&](sim::TLogDirection direction, std::string_view bytes) {
                                            if (direction == sim::TLogDirection::FromClient &&
                                                bytes.find('\x1A') != std::string_view::npos)
                                                pduWritten = true;
                                        }));
    rig.Start();
    const int64_t id = rig.Submit("+491709999999", "in flight", false, "a");
    ASSERT_TRUE(rig.WaitUntil([&] { return pduWritten.load(); })) << rig.log.Text();
    rig.Unplug();
    // The part may have left, so it becomes unknown rather than retried. After the modem comes
    // back, attempts still being 1 shows it was never sent again.
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "unknown"; })) << rig.log.Text();
    ASSERT_TRUE(rig.WaitForState(0, "down")) << rig.log.Text();

    rig.Replug(TUnpluggedRig::NewDevice());
    const int64_t next = rig.Submit("+491709999999", "after", false, "a");
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(next) == "sent"; })) << rig.log.Text();
    EXPECT_EQ(rig.Status(id), "unknown");
    EXPECT_EQ(rig.store->Parts(id)[0].attempts, 1);
}

TEST(Devices, BusyAnswersAreWaitedOutOnTheSameCommandWithoutReopeningOrCountingATry)
{
    TGatewayRig rig;
    rig.config.limits.deviceTimeoutMs = 300;   // the wait for a prompt that a busy answer replaces
    // The first three +CMGL commands, issued while the modem opens, answer busy. So opening also
    // has to wait busy out instead of reopening.
    rig.sims[0]->FailCommand("+CMGL", "+CME ERROR: 515", 3);   // while the modem opens
    rig.Start();
    // Each pair is a busy answer and how many +CMGS commands in a row get it. Every message must
    // still be delivered with one attempt and no retry event.
    const std::pair<const char*, int> answers[] = {{"+CMS ERROR: 314", 3}, {"+CME ERROR: 14", 1}, {"+CME ERROR: 515", 1}};
    for (const auto& [answer, times] : answers) {
        SCOPED_TRACE(answer);
        rig.sims[0]->FailCommand("+CMGS", answer, times);
        const int64_t id = rig.Submit("+491709999999", "while busy");
        ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "delivered"; })) << rig.log.Text();
        EXPECT_EQ(rig.store->Parts(id)[0].attempts, 1);
        for (const TEventRecord& e : rig.store->Timeline(id))
            EXPECT_NE(e.kind, "retry");
    }
    // Exactly one "opened " in the log means no busy answer, during opening or sending, caused a
    // reopen.
    EXPECT_EQ(Count(rig.log.Text(), "opened "), 1u) << rig.log.Text();
}

TEST(Devices, AModemThatStopsAnsweringIsDegradedWhileTheOthersSend)
{
    TGatewayRig rig(2);
    rig.config.limits.deviceTimeoutMs = 300;   // silence shows sooner
    rig.Start();
    // Both modems are up before silencing, so degraded cannot be confused with a modem still
    // starting.
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Modem(0).up && rig.Modem(1).up; })) << rig.log.Text();
    rig.sims[0]->SetSilent(true);
    const int64_t pinned = rig.Submit("+491709999999", "for a", true, "a");
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Modem(0).State() == std::string("degraded"); })) << rig.log.Text();
    EXPECT_EQ(rig.Status(pinned), "queued");   // no prompt came: the part never left
    std::vector<int64_t> others;
    for (int i = 0; i < 3; ++i)
        others.push_back(rig.Submit("+491709999999", "meanwhile " + std::to_string(i)));
    for (const int64_t id : others)
        ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "delivered"; })) << rig.log.Text();
    EXPECT_EQ(rig.Modem(0).State(), std::string("degraded"));

    rig.sims[0]->SetSilent(false);
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(pinned) == "delivered"; })) << rig.log.Text();
    EXPECT_EQ(rig.Modem(0).State(), std::string("up"));
}

TEST(Devices, BusyAndSilenceAreToldFromTheDevicesAnswer)
{
    const struct {
        const char* error;
        bool busy;
        bool silent;
    } cases[] = {
        {"+CMS ERROR: 314 \"SIM busy\" was returned on AT command: AT+CMGS=23", true, false},
        {"+CME ERROR: 14 \"SIM busy\" was returned on AT command: AT+CSQ", true, false},
        {"+CME ERROR: 515 was returned on AT command: AT+CMGL=4", true, false},
        {"+CMS ERROR: 515 \"invalid character in address string\" was returned on AT command: AT+CMGS=23", false,
         false},
        {"+CME ERROR: 140 was returned on AT command: AT+CSQ", false, false},
        {"+CMS ERROR: 3140 was returned on AT command: AT+CMGS=23", false, false},
        {"No reply on AT command: AT+CSQ", false, true},
        {"No reply on AT command: AT+CMGS=23 (the message may have been sent)", false, true},
    };
    // 515 is busy as a CME error but not as a CMS error. 140 and 3140 are not busy although they
    // contain 14 and 314, so the code is matched as a whole number. Only "No reply" texts count as
    // silence.
    for (const auto& c : cases) {
        EXPECT_EQ(IsBusyAnswer(c.error), c.busy) << c.error;
        EXPECT_EQ(IsSilence(c.error), c.silent) << c.error;
    }
}

TEST(Devices, PausesDoubleUpToTheirLimit)
{
    const struct {
        int64_t base, max;
        int failures;
        int64_t expected;
    } cases[] = {
        {500, 8000, 0, 500}, {500, 8000, 1, 1000}, {500, 8000, 4, 8000}, {500, 8000, 5, 8000},
        {500, 8000, 40, 8000}, {1000, 600000, 9, 512000}, {1000, 600000, 10, 600000}, {3, 10, -1, 3},
    };
    // The pause is base doubled once per failure and capped at max: 500·2⁴ = 8000, and 1000·2⁹ =
    // 512000, while 2¹⁰ would give 1'024'000, so 600000. Negative failures give base, and 40
    // failures still give the cap.
    for (const auto& c : cases)
        EXPECT_EQ(DoublingBackoff(c.base, c.max, c.failures), c.expected) << c.base << " " << c.failures;
}

}  // namespace
