#include <gtest/gtest.h>

#include "sim/text_mode_data.h"
#include "tests/sim/sim_test_support.h"

using namespace sim;

namespace {

const std::string kOk = "\r\nOK\r\n";

// A device in text mode with +CSDH=1 and new messages announced by index.
struct TTextPort : TSimulatedPort {
    TTextPort() { EXPECT_EQ(client.Command("AT+CMGF=1;+CSDH=1;+CNMI=2,1,0,0,0"), kOk); }
    // Sends `body` to the device's own number; the text line of the stored message read back.
    std::string RoundTrip(const std::string& body, int index)
    {
        EXPECT_EQ(client.Command("AT+CMGS=\"+491701234567\""), "\r\n> ");
        client.Write(body + "\x1A");
        const std::string reply = client.ReadUntilText("+CMTI: \"SM\"," + std::to_string(index) + "\r\n");
        EXPECT_NE(reply.find("+CMGS: "), std::string::npos) << reply;
        return Read(index);
    }
    std::string Read(int index)
    {
        const std::string read = client.Command("AT+CMGR=" + std::to_string(index));
        const size_t start = read.find("\r\n", 2) + 2;
        return read.size() < start + 2 + kOk.size() ? read : read.substr(start, read.size() - start - 2 - kOk.size());
    }
};

}  // namespace

TEST(TextMode, GsmCharsetCarriesSeptetCodesBothWays)
{
    TTextPort port;
    // "@" is 0x00, "$" 0x02, "u with diaeresis" 0x7E; a CR and an LF stay in the text.
    const std::string gsm = std::string("a\0b\x02" "c\x7E", 6) + "\rd\ne" + std::string(1, '\0');
    EXPECT_EQ(port.RoundTrip(gsm, 1), gsm);
    EXPECT_EQ(port.client.Command("AT+CSCS=\"8859-1\""), kOk);
    EXPECT_EQ(port.Read(1), "a@b$c\xFC\rd\ne@");
    EXPECT_EQ(port.RoundTrip("\xE9t\xE9", 2), "\xE9t\xE9");   // e acute in 8859-1
    EXPECT_EQ(port.client.Command("AT+CSCS=\"GSM\""), kOk);
    EXPECT_EQ(port.Read(2), "\x05t\x05");
}

TEST(TextMode, HeaderOrOtherAlphabetsTravelAsHexadecimalOctets)
{
    TTextPort port;
    // A concatenation header (reference 7, part 1 of 2) before "Hi" packed after one fill bit.
    const std::string ud = "050003070201" "906A";
    EXPECT_EQ(port.client.Command("AT+CSMP=81,167,0,0"), kOk);   // TP-UDHI in the first octet
    EXPECT_EQ(port.RoundTrip(ud, 1), ud);
    EXPECT_EQ(port.client.Command("AT+CSMP=17,167,0,8"), kOk);   // UCS2
    EXPECT_EQ(port.RoundTrip("00480069", 2), "00480069");
    EXPECT_EQ(port.client.Command("AT+CMGS=\"+491701234567\""), "\r\n> ");
    port.client.Write(std::string("0G\x1A"));
    EXPECT_EQ(port.client.ReadReply(), Framed("+CMS ERROR: 305"));
}

TEST(TextMode, StoredCellBroadcastPageShowsItsCodingScheme)
{
    TSimulatedPort port;
    EXPECT_EQ(port.client.Command("AT+CMGF=1;+CNMI=2,0,3,0,0;+CPMS=\"BM\""), Framed("+CPMS: 0,10,0,20,0,20") + kOk);
    port.simulator.InjectCellBroadcast(51, "page @1");
    EXPECT_EQ(port.client.ReadUntilText("\"BM\",1\r\n"), "\r\n+CBMI: \"BM\",1\r\n");
    const std::string text = std::string("page \0" "1\r\n", 9);
    EXPECT_EQ(port.client.Command("AT+CMGR=1"), Framed("+CMGR: \"REC UNREAD\",16,51,15,1,1") + text + kOk);
    EXPECT_EQ(port.client.Command("AT+CMGL=\"ALL\""), Framed("+CMGL: 1,\"REC READ\",16,51,1,1") + text + kOk);
}

TEST(TextMode, DataRulesOfTheCharsets)
{
    EXPECT_EQ(SeptetsToTe(std::string("\x00\x02\x7E", 3), TTeCharset::Latin1), "@$\xFC");
    EXPECT_EQ(SeptetsToTe(std::string("\x00\x7E", 2), TTeCharset::Ira), "@?");
    EXPECT_EQ(TeToSeptets("@$", TTeCharset::Latin1), std::string("\x00\x02", 2));
    TUserData ud;
    EXPECT_FALSE(TextModeUserData(std::string(161, 'a'), 0, false, TTeCharset::Gsm, ud));
    EXPECT_TRUE(TextModeUserData(std::string(160, 'a'), 0, false, TTeCharset::Gsm, ud));
    EXPECT_EQ(ud.length, 160);
    EXPECT_EQ(ud.octets.size(), 140u);
}
