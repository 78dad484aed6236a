// +CUSD as TS 27.007 describes it: AT+CUSD=<n>[,<str>[,<dcs>]], the answer as the result code
// +CUSD: <m>[,<str>,<dcs>] once presentation is on, <n>=2 ending the session.
#include <gtest/gtest.h>

#include "sim/gsm_alphabet.h"
#include "sim/tpdu.h"
#include "tests/sim/sim_test_support.h"

using namespace sim;

namespace {

const std::string kOk = "\r\nOK\r\n";
const std::string kBalance = "Balance: 12.34 EUR, valid until 31.12.2026";

// The request's final result and the +CUSD: line that follows it.
std::string Ussd(TPtyClient& client, const std::string& command)
{
    const std::string reply = client.Command(command);
    if (reply != kOk)
        return reply;
    return client.ReadUntil(
        [](const std::string& b) {
            const size_t at = b.find("+CUSD:");
            return at != std::string::npos && b.find("\r\n", at) != std::string::npos;
        },
        4000);
}

TEST(Ussd, BalanceMenuUnknownCodeAndUcs2)
{
    TSimulatedPort port("TC35");
    EXPECT_EQ(port.client.Command("AT+CUSD=?"), Framed("+CUSD: (0-2)") + kOk);
    EXPECT_EQ(port.client.Command("AT+CUSD?"), Framed("+CUSD: 0") + kOk);
    EXPECT_EQ(Ussd(port.client, "AT+CUSD=1,\"*100#\",15"), "\r\n+CUSD: 0,\"" + kBalance + "\",15\r\n");
    EXPECT_EQ(port.client.Command("AT+CUSD?"), Framed("+CUSD: 1") + kOk);
    // Two levels, each asking for a reply (m 1), then done (m 0).
    EXPECT_EQ(Ussd(port.client, "AT+CUSD=1,\"*101#\",15"), "\r\n+CUSD: 1,\"Menu:\n1 Balance\n2 Data bundles\",15\r\n");
    EXPECT_EQ(Ussd(port.client, "AT+CUSD=1,\"2\",15"),
              "\r\n+CUSD: 1,\"Data: 1 Buy 1 GB for 5 EUR, 2 Buy 5 GB for 15 EUR\",15\r\n");
    EXPECT_EQ(Ussd(port.client, "AT+CUSD=1,\"1\",15"), "\r\n+CUSD: 0,\"Thank you, your bundle is active.\",15\r\n");
    // A wrong choice: the network ends the session.
    Ussd(port.client, "AT+CUSD=1,\"*101#\",15");
    EXPECT_EQ(Ussd(port.client, "AT+CUSD=1,\"7\",15"), "\r\n+CUSD: 2,\"Invalid choice\",15\r\n");
    EXPECT_EQ(Ussd(port.client, "AT+CUSD=1,\"*555#\",15"), "\r\n+CUSD: 4\r\n");
    // UCS2 (dcs 72): the octets of the UTF-16 code units in hexadecimal; "Б" is 0411.
    const std::string ucs2 = Ussd(port.client, "AT+CUSD=1,\"*102#\",15");
    EXPECT_EQ(ucs2.substr(0, 20), "\r\n+CUSD: 0,\"04110430");
    EXPECT_EQ(ucs2.substr(ucs2.size() - 6), "\",72\r\n");
}

TEST(Ussd, CancelEndsTheSessionAndABusyServiceRefusesASecondRequest)
{
    TSimulatedPort port("M35");
    EXPECT_EQ(port.client.Command("AT+CMEE=1"), kOk);
    Ussd(port.client, "AT+CUSD=1,\"*101#\",15");
    EXPECT_EQ(port.client.Command("AT+CUSD=2"), kOk);
    // A fresh code, not a reply to the cancelled menu.
    EXPECT_EQ(Ussd(port.client, "AT+CUSD=1,\"*100#\",15"), "\r\n+CUSD: 0,\"" + kBalance + "\",15\r\n");
    // While *199# waits for the network, the service is busy; the network then times out (m 5).
    EXPECT_EQ(port.client.Command("AT+CUSD=1,\"*199#\",15"), kOk);
    EXPECT_EQ(port.client.Command("AT+CUSD=1,\"*100#\",15"), Framed("+CME ERROR: 258"));
    EXPECT_EQ(port.client.ReadUntilText("\r\n+CUSD: 5\r\n", 4000), "\r\n+CUSD: 5\r\n");
}

TEST(Ussd, TheNetworkMaySpeakUnasked)
{
    TSimulatedPort port("TC35");
    EXPECT_EQ(port.client.Command("AT+CUSD=1"), kOk);
    port.simulator.NetworkUssd(3, "");
    EXPECT_EQ(port.client.ReadUntilText("\r\n+CUSD: 3\r\n"), "\r\n+CUSD: 3\r\n");
}

TEST(Ussd, TextFollowsTheCharacterSetOrTravelsPackedOnDevicesThatDoSo)
{
    TSimulatedPort latin("TC35");
    EXPECT_EQ(latin.client.Command("AT+CSCS=\"8859-1\";+CUSD=1"), kOk);
    latin.simulator.NetworkUssd(0, "Gr\xFC\xDF" "e");   // "Grüße" in the 8-bit code page
    EXPECT_EQ(latin.client.ReadUntilText(",15\r\n"), "\r\n+CUSD: 0,\"Gr\xFC\xDF" "e\",15\r\n");

    TDeviceSettings settings;
    settings.quirksOn = kQuirkUssdPacked;
    TSimulatedPort packed("TC35", settings);
    // "*100#" as packed septets, the form such devices expect.
    const std::string code = ToHex(PackSeptets("*100#"));
    EXPECT_EQ(code, "AA180C3602");
    const std::string reply = Ussd(packed.client, "AT+CUSD=1,\"" + code + "\",15");
    EXPECT_EQ(reply, "\r\n+CUSD: 0,\"" + ToHex(PackSeptets(kBalance)) + "\",15\r\n");
    // Seven characters leave seven spare bits, which carry a CR.
    packed.simulator.NetworkUssd(0, "1234567");
    EXPECT_EQ(packed.client.ReadUntilText(",15\r\n"), "\r\n+CUSD: 0,\"" + ToHex(PackSeptets("1234567\r")) + "\",15\r\n");
}

TEST(Ussd, DevicesWithoutUssdAnswerError)
{
    for (const char* model : {"A1", "M1", "M20", "GM12", "Nokia6210", "Nokia9110", "WaveCom", "ZText"}) {
        TSimulatedPort port(model);
        EXPECT_EQ(port.client.Command("AT+CUSD=1,\"*100#\",15"), "\r\nERROR\r\n") << model;
    }
    for (const char* model : {"Nokia6650", "M35", "S25", "T260", "TC35", "Fasttrack"}) {
        TSimulatedPort port(model);
        EXPECT_EQ(port.client.Command("AT+CUSD=?"), Framed("+CUSD: (0-2)") + kOk) << model;
    }
}

}  // namespace
