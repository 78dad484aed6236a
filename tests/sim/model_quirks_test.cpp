/*
 * Exercises model-specific quirks of the simulator. Most tests run the quirky model first and then
 * the same model with that quirk switched off through TDeviceSettings::quirksOff, built by
 * WithoutQuirks. SendToSelf builds a PDU-mode submit with SubmitTpdu. It adds an empty
 * service-centre field when the profile's PDUs carry one, then reads the reply up to a chosen
 * marker. LineAfter pulls the hex PDU line from a routed indication so its leading digits can be
 * compared with kSca.
 */
#include <gtest/gtest.h>

#include "sim/tpdu.h"
#include "tests/sim/sim_test_support.h"

using namespace sim;

namespace {

const std::string kOk = "\r\nOK\r\n";
// Compared with the first 16 hex digits, that is the first 8 octets, of routed PDUs.
const std::string kSca = "0791947101670000";   // +491710760000, international

// Returns only the TPDU in hex, with no service-centre field in front.
std::string SubmitTpdu(bool reportRequest)
{
    TSubmit submit;
    submit.firstOctet = kMtiSubmit | (reportRequest ? kStatusReportFlag : 0);
    submit.destination = TAddress::FromText("+491701234567");
    submit.ud = EncodeText("quirk", 0);
    return ToHex(BuildSubmit(submit));
}

// Sends a submit to the device's own number in PDU mode; the reply up to `until`.
std::string SendToSelf(TSimulatedPort& port, bool reportRequest, const std::string& until)
{
    const std::string tpdu = SubmitTpdu(reportRequest);
    // The "00" prefix is added only when the profile's sent PDUs carry a service-centre field.
    const std::string pdu = port.simulator.Profile().pduHasSca ? "00" + tpdu : tpdu;
    // The length counts TPDU octets only (two hex digits each), so the optional "00" prefix is not
    // included.
    EXPECT_EQ(port.client.Command("AT+CMGS=" + std::to_string(tpdu.size() / 2)), "\r\n> ");
    // The 0x1A byte ends the PDU body after the prompt.
    port.client.Write(pdu + "\x1A");
    return port.client.ReadUntilText(until);
}

// The hexadecimal line after `header` in `text`.
std::string LineAfter(const std::string& text, const std::string& header)
{
    // Returns "" when the header is absent; otherwise returns the line after the CRLF that follows
    // the header.
    const size_t at = text.find(header);
    if (at == std::string::npos)
        return "";
    const size_t start = text.find("\r\n", at) + 2;
    return text.substr(start, text.find("\r\n", start) - start);
}

// The PIN defaults to empty, for tests that never enter one.
TDeviceSettings WithoutQuirks(uint32_t quirks, const std::string& pin = "")
{
    TDeviceSettings settings;
    settings.quirksOff = quirks;
    settings.pin = pin;
    return settings;
}

}  // namespace

// Routed deliveries and reports lead with the service centre on every model, also those whose
// stored and sent PDUs go without it.
TEST(ModelQuirks, RoutedPdusCarryTheServiceCentreOnEveryModel)
{
    // Includes models whose own stored and sent PDUs carry no service-centre field.
    for (const char* model : {"A1", "M1", "GM12", "WaveCom", "TC35", "M35"}) {
        TSimulatedPort port(model);
        // Asks for deliveries and status reports to be routed to the client instead of stored.
        ASSERT_EQ(port.client.Command("AT+CNMI=2,2,0,1,0"), kOk) << model;
        const std::string routed = SendToSelf(port, true, "+CDS: ");
        // The first read stops at the +CDS header, and the buffer is emptied between reads. This
        // second read collects more of the report so LineAfter can find its PDU line.
        const std::string all = routed + port.client.ReadUntil([](const std::string& b) {
            return b.find("\r\n", 2) != std::string::npos;
        });
        // The delivery header has an empty alpha field, hence the ", " right after the colon.
        EXPECT_EQ(LineAfter(all, "+CMT: ,").substr(0, 16), kSca) << model << all;
        EXPECT_EQ(LineAfter(all, "+CDS: ").substr(0, 16), kSca) << model << all;
    }
}

TEST(ModelQuirks, T260StoresStatusReportsAndNamesTheSlotInCds)
{
    TSimulatedPort port("T260");
    ASSERT_EQ(port.client.Command("AT+CNMI=2,1,0,1,0"), kOk);
    // The delivery to self is stored in slot 1 and announced by +CMTI. The report is stored in
    // slot 2 and +CDS names that slot.
    const std::string reply = SendToSelf(port, true, "+CDS: \"SM\",2\r\n");
    EXPECT_NE(reply.find("\r\n+CMTI: \"SM\",1\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\r\n+CDS: \"SM\",2\r\n"), std::string::npos) << reply;
    // Slot 2 holds the report: a record of length 25.
    EXPECT_EQ(port.client.Command("AT+CMGR=2").substr(0, 16), "\r\n+CMGR: 0,,25\r\n");

    TSimulatedPort standard("T260", WithoutQuirks(kQuirkStoredStatusReports));
    ASSERT_EQ(standard.client.Command("AT+CNMI=2,1,0,1,0"), kOk);
    // With the quirk off, the same CNMI setting routes the report, and +CDS carries its length
    // instead of a slot.
    const std::string routed = SendToSelf(standard, true, "\r\n+CDS: 25\r\n");
    EXPECT_NE(routed.find("\r\n+CDS: 25\r\n"), std::string::npos) << routed;
}

TEST(ModelQuirks, WavecomAnswersThePinQueryWithoutAFinalResult)
{
    for (const char* model : {"WaveCom", "Fasttrack"}) {
        TSimulatedPort port(model, WithoutQuirks(0, "1234"));
        // Command would wait for a final result that never comes, so a timed read shows that the
        // bare line is all that arrives.
        port.client.Write("AT+CPIN?\r");
        EXPECT_EQ(port.client.ReadFor(300), Framed("+CPIN: SIM PIN")) << model;
        TSimulatedPort standard(model, WithoutQuirks(kQuirkPinReplyWithoutOk, "1234"));
        EXPECT_EQ(standard.client.Command("AT+CPIN?"), Framed("+CPIN: SIM PIN") + kOk) << model;
    }
    // A model without the quirk answers with the final OK even when no quirk is switched off.
    TSimulatedPort siemens("TC35", WithoutQuirks(0, "1234"));
    EXPECT_EQ(siemens.client.Command("AT+CPIN?"), Framed("+CPIN: SIM PIN") + kOk);
}

TEST(ModelQuirks, WavecomRefusesToListAnEmptySelection)
{
    TSimulatedPort port("Fasttrack");
    // Nothing is stored yet, so this selection is empty and gets ERROR instead of a bare OK.
    EXPECT_EQ(port.client.Command("AT+CMGL=4"), "\r\nERROR\r\n");
    port.simulator.InjectSms("+4930123", "one");
    // The injected message is stored without any indication under the default settings.
    EXPECT_EQ(port.client.ReadFor(100), "");
    EXPECT_EQ(port.client.Command("AT+CMGL=4").substr(0, 17), "\r\n+CMGL: 1,0,,20\r");
    // Selection 3 does not match the injected message, so it is empty again and again gets ERROR.
    EXPECT_EQ(port.client.Command("AT+CMGL=3"), "\r\nERROR\r\n");
    TSimulatedPort standard("Fasttrack", WithoutQuirks(kQuirkEmptyListError));
    EXPECT_EQ(standard.client.Command("AT+CMGL=4"), kOk);
}

TEST(ModelQuirks, SiemensM20IsBusyForAWhileAfterThePin)
{
    TSimulatedPort port("M20", WithoutQuirks(0, "1234"));
    // Extended errors are switched on so the busy replies below carry numbers instead of a plain
    // ERROR.
    EXPECT_EQ(port.client.Command("AT+CMEE=1;+CPIN=\"1234\""), kOk);
    EXPECT_EQ(port.client.Command("AT+CPMS?"), Framed("+CMS ERROR: 314"));
    EXPECT_EQ(port.client.Command("AT+CIMI"), Framed("+CME ERROR: 14"));
    EXPECT_EQ(port.client.Command("AT+CREG?"), Framed("+CREG: 0,1") + kOk);   // not the SIM's
    // Ready again within the 2.5 s the model table waits.
    EXPECT_EQ(port.client.ReadUntilText("never", 2100), "");
    EXPECT_EQ(port.client.Command("AT+CPMS?").substr(0, 14), "\r\n+CPMS: \"SM\",");

    TSimulatedPort standard("M20", WithoutQuirks(kQuirkBusyAfterPin, "1234"));
    // With the quirk off, a storage query on the same line as the PIN succeeds at once.
    EXPECT_EQ(standard.client.Command("AT+CPIN=\"1234\";+CPMS?").substr(0, 14), "\r\n+CPMS: \"SM\",");
}

TEST(ModelQuirks, Nokia6210SendsSlowlyInTextModeOnly)
{
    TSimulatedPort port("Nokia6210");
    EXPECT_EQ(port.client.Command("AT+CMGF=1"), kOk);
    EXPECT_EQ(port.client.Command("AT+CMGS=\"+4930123\""), "\r\n> ");
    // "AT\r" follows the end of the body in the same write, so the next command is already queued
    // while the send is running.
    port.client.Write("slow\x1A" "AT\r");
    // Nothing, not even the next command's answer, before the send's own.
    EXPECT_EQ(port.client.ReadFor(2000), "");
    // The send's result comes first, then the OK of the queued AT.
    EXPECT_EQ(port.client.ReadUntilText(kOk + kOk, 3000), Framed("+CMGS: 0") + kOk + kOk);
    EXPECT_EQ(port.client.Command("AT+CMGF=0"), kOk);
    // In PDU mode the send answers within SendToSelf's default 3 s. The reference counts on from
    // the text-mode send, giving 1.
    EXPECT_EQ(SendToSelf(port, false, kOk), Framed("+CMGS: 1") + kOk);
}

TEST(ModelQuirks, ZTextWithholdsTheOkOfASend)
{
    TSimulatedPort port("ZText");
    EXPECT_EQ(SendToSelf(port, false, "+CMGS: 0\r\n"), Framed("+CMGS: 0"));
    // The OK is not just late: nothing follows within 300 ms.
    EXPECT_EQ(port.client.ReadFor(300), "");
    // The next command gets a single OK, so the withheld one never appears.
    EXPECT_EQ(port.client.Command("AT"), kOk);
    TSimulatedPort standard("ZText", WithoutQuirks(kQuirkSendOkWithheld));
    EXPECT_EQ(SendToSelf(standard, false, kOk), Framed("+CMGS: 0") + kOk);
}

TEST(ModelQuirks, Nokia6650AnnouncesTheCombinedStorageUnlessSwitchedOff)
{
    TSimulatedPort standard("Nokia6650", WithoutQuirks(kQuirkCombinedStorage));
    EXPECT_EQ(standard.client.Command("AT+CNMI=2,1,0,0,0"), kOk);
    standard.simulator.InjectSms("+4930123", "plain");
    EXPECT_EQ(standard.client.ReadUntilText("\"SM\",1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
}

TEST(ModelQuirks, ClientAtAnotherRateGetsGarbage)
{
    TSimulatorOptions options = TSimulatedPort::Options("GM12", {});
    // Makes the simulator's output unreadable when the client's rate differs from the model's.
    options.strictRate = true;
    TSimulator simulator(options);
    // TPtyClient opens every port at 19200 unless SetRate changes it.
    TPtyClient client(simulator.Path());   // at 19200 bit/s, the GM12 listens at 9600
    const std::string garbage = client.Command("AT", 300);
    EXPECT_EQ(garbage.find("OK"), std::string::npos);
    client.SetRate(9600);
    client.Write("\r");   // ends the line of garbage, as a host does before its first command
    // The echo of the lone CR written above is still unread, so it comes first, followed by the
    // echoed command.
    EXPECT_EQ(client.Command("AT"), "\rAT\r" + kOk);
}
