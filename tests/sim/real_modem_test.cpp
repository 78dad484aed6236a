/*
 * Plays behaviour seen on real modems, mostly on the TC35 profile. Each case is switched on
 * through a TDeviceSettings field and read back over the client. SubmitPdu builds a whole PDU with
 * a leading "00" service-centre field, and SendPdu subtracts that one octet from the length given
 * to AT+CMGS. Prompted checks for the "> " prompt and then writes the body with its terminating
 * 0x1A byte.
 */
#include <gtest/gtest.h>

#include "sim/tpdu.h"
#include "tests/sim/sim_test_support.h"

using namespace sim;

namespace {

const std::string kOk = "\r\nOK\r\n";

std::string SubmitPdu(bool reportRequest)
{
    TSubmit submit;
    submit.firstOctet = kMtiSubmit | (reportRequest ? kStatusReportFlag : 0);
    submit.destination = TAddress::FromText("+491701234567");
    submit.ud = EncodeText("real", 0);
    // For "real", the TPDU without the "00" is 17 octets: first octet, reference, 8 octets of
    // destination, protocol id, coding scheme, length, and 4 octets of packed text. That is why
    // several tests pass 17 to AT+CMGS and AT+CMGW.
    return "00" + ToHex(BuildSubmit(submit));
}

void Prompted(TPtyClient& client, const std::string& command, const std::string& body)
{
    EXPECT_EQ(client.Command(command), "\r\n> ") << command;
    client.Write(body + "\x1A");
}

std::string SendPdu(TPtyClient& client, const std::string& pdu)
{
    Prompted(client, "AT+CMGS=" + std::to_string(pdu.size() / 2 - 1), pdu);
    return client.ReadReply();
}

}  // namespace

TEST(RealModem, SimBusyAfterPowerOnAnswersEachFamilyItsWay)
{
    TDeviceSettings settings;
    // 60 s is longer than the test, so the SIM stays busy throughout.
    settings.simBusyAtPowerOnMs = 60000;
    TSimulatedPort siemens("TC35", settings);
    EXPECT_EQ(siemens.client.Command("AT+CMGL=4"), Framed("+CMS ERROR: 314"));
    // While +CMEE is 0 the error is plain; after AT+CMEE=1 it carries a number.
    EXPECT_EQ(siemens.client.Command("AT+CIMI"), "\r\nERROR\r\n");   // plain while +CMEE is 0
    EXPECT_EQ(siemens.client.Command("AT+CMEE=1;+CIMI"), Framed("+CME ERROR: 14"));
    TSimulatedPort wavecom("WaveCom", settings);
    // The WaveCom profile answers with a different number than the Siemens one.
    EXPECT_EQ(wavecom.client.Command("AT+CMEE=1;+CNUM"), Framed("+CME ERROR: 515"));
}

TEST(RealModem, SlowSendAloneAmongFastCommands)
{
    TDeviceSettings settings;
    settings.sendDelayMs = 400;
    TSimulatedPort port("TC35", settings);
    EXPECT_EQ(port.client.Command("AT+CSQ"), Framed("+CSQ: 21,99") + kOk);
    Prompted(port.client, "AT+CMGS=17", SubmitPdu(false));
    // With a 400 ms send delay, nothing has arrived after 200 ms; the second read gets the result.
    EXPECT_EQ(port.client.ReadReply(200), "");
    EXPECT_EQ(port.client.ReadReply(), Framed("+CMGS: 0") + kOk);
}

TEST(RealModem, StatusReportsPendingThenFinalOrFailed)
{
    struct TCase {
        std::vector<uint8_t> statuses;
        std::vector<int> expected;
    };
    // Each status byte configured in `statuses` is expected to show up as its decimal value at the
    // end of a report line, in the same order; for example 0x20 appears as ",32".
    const TCase kCases[] = {{{0x20, 0x00}, {32, 0}}, {{0x41}, {65}}, {{0x25, 0x21, 0x60}, {37, 33, 96}}};
    for (const TCase& c : kCases) {
        TDeviceSettings settings;
        settings.reportStatuses = c.statuses;
        settings.reportDelayMs = 20;
        TSimulatedPort port("TC35", settings);
        EXPECT_EQ(port.client.Command("AT+CMGF=1;+CSMP=49,167,0,0;+CNMI=2,1,0,1,0"), kOk);
        Prompted(port.client, "AT+CMGS=\"+4930123\"", "reported");
        std::string all;
        // Reads one report at a time, each ending in its status.
        for (size_t i = 0; i < c.expected.size(); ++i)
            all += port.client.ReadUntilText("," + std::to_string(c.expected[i]) + "\r\n");
        size_t at = 0;
        for (int status : c.expected) {
            // Searching from the previous match makes the statuses appear in the configured order.
            at = all.find("\"," + std::to_string(status) + "\r\n", at);
            EXPECT_NE(at, std::string::npos) << status << all;
        }
        // No report beyond the configured ones follows.
        EXPECT_EQ(port.client.ReadFor(100).find("+CDS:"), std::string::npos);
    }
}

TEST(RealModem, SendReplyCarriesTheTimeStampOrTheAcknowledgement)
{
    TDeviceSettings settings;
    settings.sendReplyDetails = true;
    TSimulatedPort port("TC35", settings);
    EXPECT_EQ(port.client.Command("AT+CMGF=1"), kOk);
    Prompted(port.client, "AT+CMGS=\"+4930123\"", "detail");
    const std::string text = port.client.ReadReply();
    EXPECT_EQ(text.substr(0, 12), "\r\n+CMGS: 0,\"") << text;
    // 12 characters of prefix, a 20-character time stamp, then the closing quote and CRLF (3),
    // then OK.
    EXPECT_EQ(text.size(), 12u + 20u + 3u + kOk.size()) << text;   // "yy/MM/dd,hh:mm:ss+zz"
    // The +CSMS reply is checked because the PDU-mode send reply below depends on it.
    EXPECT_EQ(port.client.Command("AT+CMGF=0;+CSMS=1").substr(0, 14), "\r\n+CSMS: 1,1,1");
    const std::string pdu = SendPdu(port.client, SubmitPdu(false));
    EXPECT_EQ(pdu.substr(0, 15), "\r\n+CMGS: 1,0100") << pdu;   // SMS-SUBMIT-REPORT and its time stamp
    // 15 characters of prefix, 14 more hex digits, CRLF, then OK.
    EXPECT_EQ(pdu.size(), 15u + 14u + 2u + kOk.size()) << pdu;
}

TEST(RealModem, IncomingCallRingsWithCallerIdWhenAskedFor)
{
    TSimulatedPort port;
    port.simulator.Ring("+4930123", 1);
    // Before +CLIP is enabled, the ring carries no caller line.
    EXPECT_EQ(port.client.ReadUntilText("RING\r\n"), "\r\nRING\r\n");
    EXPECT_EQ(port.client.Command("AT+CLIP=1;+CLIP?"), Framed("+CLIP: 1,1") + kOk);
    port.simulator.Ring("+4930123", 2);
    EXPECT_EQ(port.client.ReadUntilText("145\r\n"), "\r\nRING\r\n\r\n+CLIP: \"+4930123\",145\r\n");
    // The second ring comes up to 2 s later, again with the caller line.
    EXPECT_EQ(port.client.ReadUntilText("145\r\n", 2000), "\r\nRING\r\n\r\n+CLIP: \"+4930123\",145\r\n");
}

TEST(RealModem, WrittenSubmitsAreStoredUnsentAndSentFromStorage)
{
    TDeviceSettings settings;
    // Two slots make the store full after one write and one stored delivery.
    settings.simCapacity = 2;
    TSimulatedPort port("TC35", settings);
    EXPECT_EQ(port.client.Command("AT+CNMI=2,1,0,0,0"), kOk);
    Prompted(port.client, "AT+CMGW=17", SubmitPdu(false));
    EXPECT_EQ(port.client.ReadReply(), Framed("+CMGW: 1") + kOk);
    EXPECT_EQ(port.client.Command("AT+CMGL=2").substr(0, 20), "\r\n+CMGL: 1,2,,17\r\n00");
    port.client.Write("AT+CMSS=1\r");
    // Sending slot 1 to the device's own number stores the delivery in slot 2 and announces it
    // after the send's OK.
    EXPECT_EQ(port.client.ReadUntilText("+CMTI: \"SM\",2\r\n"), Framed("+CMSS: 0") + kOk + "\r\n+CMTI: \"SM\",2\r\n");
    // After the send, slot 1 is listed under status 3 instead of 2.
    EXPECT_EQ(port.client.Command("AT+CMGL=3").substr(0, 17), "\r\n+CMGL: 1,3,,17\r");
    // The store is full, so the write fails at once without a prompt.
    EXPECT_EQ(port.client.Command("AT+CMGW=17"), Framed("+CMS ERROR: 322"));   // both slots taken

    // Slot 2 is deleted to make room, and +CSDH=1 makes AT+CMGR show the full text-mode header.
    EXPECT_EQ(port.client.Command("AT+CMGF=1;+CSDH=1;+CMGD=2"), kOk);
    Prompted(port.client, "AT+CMGW=\"+4930123\",145,\"STO UNSENT\"", "stored text");
    EXPECT_EQ(port.client.ReadReply(), Framed("+CMGW: 2") + kOk);
    EXPECT_EQ(port.client.Command("AT+CMGR=2"),
              Framed("+CMGR: \"STO UNSENT\",\"+4930123\",,145,17,0,0,167,\"+491710760000\",145,11") +
                  "stored text\r\n" + kOk);
    // Sending from storage to another number gets the next reference, 1.
    EXPECT_EQ(port.client.Command("AT+CMSS=2,\"+4940999\"").substr(0, 12), "\r\n+CMSS: 1\r\n");
    // The stored entry keeps its own number even after it was sent elsewhere.
    EXPECT_NE(port.client.Command("AT+CMGL=\"STO SENT\"").find("+CMGL: 2,\"STO SENT\",\"+4930123\",,,145,11"),
              std::string::npos);
}

TEST(RealModem, EmptySlotAnswersByDeviceKind)
{
    struct TCase {
        TEmptySlotReply how;
        std::string reply;
    };
    const TCase kCases[] = {{TEmptySlotReply::Error, Framed("+CMS ERROR: 321")},
                            {TEmptySlotReply::EmptyRecord, Framed("+CMGR: 0,,0") + kOk},
                            {TEmptySlotReply::BareOk, kOk}};
    for (const TCase& c : kCases) {
        TDeviceSettings settings;
        settings.emptySlot = c.how;
        TSimulatedPort port("TC35", settings);
        // Slot 5 is empty in every case; only the configured reply style differs.
        EXPECT_EQ(port.client.Command("AT+CMGR=5"), c.reply);
    }
}

TEST(RealModem, IndicationOnTheWireLandsBetweenEchoAndAnswer)
{
    TDeviceSettings settings;
    // Held for 60 s, the indication goes out only when the client writes something.
    settings.indicationHoldMs = 60000;
    TSimulatedPort port("TC35", settings, true);
    EXPECT_EQ(port.client.Command("AT+CNMI=2,1,0,0,0"), "AT+CNMI=2,1,0,0,0\r" + kOk);
    port.simulator.InjectSms("+4930123", "meanwhile");
    EXPECT_EQ(port.client.ReadFor(100), "");
    // It lands after the echo of AT+CSQ and before that command's answer.
    EXPECT_EQ(port.client.Command("AT+CSQ"), "AT+CSQ\r\r\n+CMTI: \"SM\",1\r\n" + Framed("+CSQ: 21,99") + kOk);

    settings.indicationHoldMs = 50;   // nobody writes: it goes out on its own
    TSimulatedPort idle("TC35", settings);
    EXPECT_EQ(idle.client.Command("AT+CNMI=2,1,0,0,0"), kOk);
    idle.simulator.InjectSms("+4930123", "later");
    EXPECT_EQ(idle.client.ReadUntilText("\"SM\",1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
}

TEST(RealModem, ChatteringLineRingsRegistersAndEchoesTwice)
{
    TDeviceSettings settings;
    // The device echoes each command line twice.
    settings.echoTwice = true;
    TSimulatedPort port("TC35", settings, true);
    EXPECT_EQ(port.client.Command("AT+CREG=1"), "AT+CREG=1\rAT+CREG=1\r" + kOk);
    port.simulator.SetChatter(true);
    // The chatter repeats RING and +CREG: 1; the second read shows that it repeats.
    EXPECT_EQ(port.client.ReadUntilText("+CREG: 1\r\n"), "\r\nRING\r\n\r\n+CREG: 1\r\n");
    EXPECT_EQ(port.client.ReadUntilText("+CREG: 1\r\n", 2000), "\r\nRING\r\n\r\n+CREG: 1\r\n");
    // Switched off before the port goes away.
    port.simulator.SetChatter(false);
}

// A client that stops reading loses nothing: the device waits until it reads again.
TEST(RealModem, SlowReaderLosesNothingOfAFlood)
{
    TDeviceSettings settings;
    // Room for 255 stored messages; the CNMI setting below routes each delivery as +CMT instead of
    // storing it.
    settings.simCapacity = 255;
    TSimulatedPort port("TC35", settings);
    EXPECT_EQ(port.client.Command("AT+CMGF=1;+CNMI=2,2,0,0,0"), kOk);
    const std::string text(150, 'x');
    constexpr int kMessages = 8000;   // some 1.7 MB of +CMT lines
    for (int i = 0; i < kMessages; ++i)
        port.simulator.InjectSms("+4930123", text);
    port.simulator.StoredCount("SM");   // every message has reached the device, nothing was read
    int received = 0;
    std::string rest;
    while (received < kMessages) {
        // Reads in pieces of more than 64 KiB, or whatever arrives within 3 s; an empty piece ends
        // the loop.
        const std::string chunk = port.client.ReadUntil(
            [](const std::string& b) { return b.size() > 65536; }, 3000);
        if (chunk.empty())
            break;
        rest += chunk;
        // Counts each complete body followed by CRLF and drops the text up to it. A body split
        // across reads stays in `rest` until its end arrives.
        for (size_t at; (at = rest.find(text + "\r\n")) != std::string::npos; rest.erase(0, at + text.size() + 2))
            ++received;
    }
    EXPECT_EQ(received, kMessages);
    EXPECT_EQ(port.simulator.DroppedBytes(), 0);
}
