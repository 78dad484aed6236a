#include <gtest/gtest.h>

#include "codec/sms_deliver.h"
#include "codec/sms_submit.h"
#include "engine_fixture.h"
#include "sim/scripted_responder.h"

namespace {

// A TC35 opening as the lifecycle's open sequence runs it: echo on, the SIM asks for PIN
// "1234", registration, storage and service level, PDU mode, then the +CNMI negotiation.
// The device echoes each command line before its answer.
constexpr const char* kTC35Open =
    "ATE1 -> ATE1\\r\\r\\nOK\\r\\n\n"
    "AT+CPIN? -> AT+CPIN?\\r\\r\\n+CPIN: SIM PIN\\r\\n\\r\\nOK\\r\\n\n"
    "AT+CPIN=\"1234\" -> AT+CPIN=\"1234\"\\r\\r\\nOK\\r\\n\n"
    "AT+CREG? -> AT+CREG?\\r\\r\\n+CREG: 0,1\\r\\n\\r\\nOK\\r\\n\n"
    "AT+CREG=1 -> AT+CREG=1\\r\\r\\nOK\\r\\n\n"
    "AT+CPMS? -> AT+CPMS?\\r\\r\\n+CPMS: \"SM\",0,20,\"SM\",0,20,\"SM\",0,20\\r\\n\\r\\nOK\\r\\n\n"
    "AT+CSMS? -> AT+CSMS?\\r\\r\\n+CSMS: 0,1,1,1\\r\\n\\r\\nOK\\r\\n\n"
    "AT+CMGF=0 -> AT+CMGF=0\\r\\r\\nOK\\r\\n\n"
    "AT+CNMI=? -> AT+CNMI=?\\r\\r\\n+CNMI: (0-3),(0-3),(0,2,3),(0-2),(0,1)\\r\\n\\r\\nOK\\r\\n\n"
    "AT+CNMI? -> AT+CNMI?\\r\\r\\n+CNMI: 0,0,0,0,0\\r\\n\\r\\nOK\\r\\n\n"
    "AT+CNMI=2,0,0,0,1 -> AT+CNMI=2,0,0,0,1\\r\\r\\nOK\\r\\n\n";

// A Nokia 9110: no PIN step and no registration query, text mode with header details.
constexpr const char* kNokia9110Open =
    "ATE1 -> ATE1\\r\\r\\nOK\\r\\n\n"
    "AT+CPMS? -> AT+CPMS?\\r\\r\\n+CPMS: \"SM\",0,20,\"SM\",0,20,\"SM\",0,20\\r\\n\\r\\nOK\\r\\n\n"
    "AT+CSMS? -> AT+CSMS?\\r\\r\\n+CSMS: 0,1,1,1\\r\\n\\r\\nOK\\r\\n\n"
    "AT+CMGF=1 -> AT+CMGF=1\\r\\r\\nOK\\r\\n\n"
    "AT+CSDH=1 -> AT+CSDH=1\\r\\r\\nOK\\r\\n\n"
    "AT+CNMI=? -> AT+CNMI=?\\r\\r\\n+CNMI: (0-2),(0-2),(0),(0),(0)\\r\\n\\r\\nOK\\r\\n\n"
    "AT+CNMI? -> AT+CNMI?\\r\\r\\n+CNMI: 0,0,0,0,0\\r\\n\\r\\nOK\\r\\n\n"
    "AT+CNMI=2,0,0,0,0 -> AT+CNMI=2,0,0,0,0\\r\\r\\nOK\\r\\n\n";

// An engine of the model opened on a scripted device: its open dialogue, then the given steps.
struct OpenedOnScript {
    OpenedOnScript(const char* model, const char* open, const std::string& steps) : responder(open + steps)
    {
        comm.SetDeviceName(responder.Path());
        gsm.SetCOMDevice(&comm);
        gsm.SetEquipment(Str2GMSEquipment(model));
        gsm.SetPIN("1234");
        UseTestTimeouts(gsm);
        gsm.SetActive(true);
    }
    ~OpenedOnScript() { gsm.SetActive(false); }

    sim::TScriptedResponder responder;
    TComm comm;
    TGSM gsm;
};

// A deliver from +4917012345 saying "Hi", behind the empty service centre field.
constexpr const char* kDeliverPDU = "00040A91947110325400002201212143008002C834";

TEST(StoreReplies, TheReferenceIsTheReplyLineOrMinusOne)
{
    TSMSSubmit submit;
    submit.SetDA("+4917012345");
    submit.SetUD("Hi");
    const std::string pdu = submit.PDU();  // with the empty service centre octet, as the TC35 wants
    const std::string length = std::to_string(pdu.size() / 2 - 1);
    const std::string send = "AT+CMGS=" + length + " -> \\r\\n> \n" + pdu + "\\x1A -> ";
    OpenedOnScript engine("TC35", kTC35Open, send + "\\r\\nOK\\r\\n\n" + send + "\\r\\n+CMGS: 7\\r\\n\\r\\nOK\\r\\n\n" + send +
                                      "\\r\\n+CMGS: x\\r\\n\\r\\nOK\\r\\n\n");
    EXPECT_EQ(engine.gsm.SendSMS(submit), -1);
    EXPECT_EQ(engine.gsm.SendSMS(submit), 7);
    EXPECT_EQ(engine.gsm.SendSMS(submit), -1);
    EXPECT_TRUE(engine.responder.WaitDone(2000)) << engine.responder.Difference();
}

TEST(StoreReplies, ListKeepsAnEntryWhosePDUDoesNotDecode)
{
    OpenedOnScript engine("TC35", kTC35Open, std::string("AT+CMGL=4 -> \\r\\n+CMGL: 1,0,,5\\r\\nZZZZ\\r\\n+CMGL: 2,1,,20\\r\\n") +
                                      kDeliverPDU + "\\r\\n\\r\\nOK\\r\\n\n");
    std::unique_ptr<TStringList> list = engine.gsm.GetSMSList(4);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ((*list)[0], "1=0");
    EXPECT_EQ(list->GetObject(0), nullptr);
    EXPECT_EQ((*list)[1], "2=1");
    auto* deliver = dynamic_cast<TSMSDeliver*>(list->GetObject(1));
    ASSERT_TRUE(deliver);
    EXPECT_EQ(deliver->UD(), "Hi");
}

TEST(StoreReplies, GarbageInAHeaderFailsAndTheEngineGoesOn)
{
    OpenedOnScript engine("TC35", kTC35Open, std::string("AT+CMGL=4 -> \\r\\n+CMGL: x,0,,20\\r\\n") + kDeliverPDU +
                                      "\\r\\n\\r\\nOK\\r\\n\nAT+CMGD=1 -> \\r\\nOK\\r\\n\n");
    EXPECT_THROW(engine.gsm.GetSMSList(4), EConvertError);
    EXPECT_NO_THROW(engine.gsm.DeleteSMS(1));
    EXPECT_TRUE(engine.responder.WaitDone(2000)) << engine.responder.Difference();
}

TEST(StoreReplies, TextModeRecordWithAnUnquotedEmptyAddressIsNone)
{
    OpenedOnScript engine("Nokia9110", kNokia9110Open, "AT+CMGR=1 -> \\r\\n+CMGR: \"REC UNREAD\",,\\r\\nbody\\r\\n\\r\\nOK\\r\\n\n"
                                       "AT+CMGR=2 -> \\r\\n+CMGR: \"REC READ\",\"+4917012345\",,\"22/10/12,12:34:00+08\","
                                       "145,4,0,0,\"+491710760000\",145,11\\r\\nHello\\r\\nWorld\\r\\n\\r\\nOK\\r\\n\n");
    int stat = -1;
    EXPECT_EQ(engine.gsm.ReadSMS(1, stat), nullptr);
    EXPECT_EQ(stat, 0);
    std::unique_ptr<TSMS2> message = engine.gsm.ReadSMS(2, stat);
    auto* deliver = dynamic_cast<TSMSDeliver*>(message.get());
    ASSERT_TRUE(deliver);
    EXPECT_EQ(stat, 1);
    EXPECT_EQ(deliver->OA(), "+4917012345");
    EXPECT_EQ(deliver->UD(), "Hello\nWorld");
}

// Stored texts read out in text mode. With +CSCS="GSM" a text is GSM default alphabet codes,
// one byte a character, so "@" is 0x00, "$" 0x02 and LF/CR are themselves; the body is the
// <length> characters after the header's CR LF, and the reply goes on with CR LF.
struct StoredText {
    const char* name;
    const char* body;  // as the device writes it, in the responder's escapes
    int length;
    std::string text;  // the message text
};

const StoredText kStoredTexts[] = {
    {"at and dollar", "Pay \\x025 \\x00 12", 11, std::string("Pay \x02" "5 \x00" " 12", 11)},
    {"every code below 32", "\\x01\\x03\\x04\\x05\\x06\\x07\\x08\\x0B\\x0C\\x0E\\x0F\\x10\\x11\\x12\\x13\\x14\\x15\\x16\\x17\\x18\\x19\\x1A\\x1C\\x1D\\x1E\\x1F",
     26, "\x01\x03\x04\x05\x06\x07\x08\x0B\x0C\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1C\x1D\x1E\x1F"},
    {"a text reading OK", "OK", 2, "OK"},
    {"a text reading ERROR", "ERROR", 5, "ERROR"},
    {"CR and LF alone", "a\\rb\\nc", 5, "a\rb\nc"},
    {"starts with LF", "\\nHi", 3, "\nHi"},
    {"CR LF counted in the length", "Hi\\r\\nyou", 7, "Hi\r\nyou"},
    {"a header line inside", "x\\r\\n+CMGR: 1", 11, "x\r\n+CMGR: 1"},
    {"the euro sign escaped", "5\\x1B\\x65", 3, "5\x1B\x65"},
    {"empty", "", 0, ""},
};

TEST(StoreReplies, TextModeTakesTheStoredTextWhole)
{
    std::string steps;
    for (size_t i = 0; i < std::size(kStoredTexts); ++i)
        steps += "AT+CMGR=" + std::to_string(i + 1) +
                 " -> \\r\\n+CMGR: \"REC READ\",\"+4917012345\",,\"22/10/12,12:34:00+08\",145,4,0,0,"
                 "\"+491710760000\",145," +
                 std::to_string(kStoredTexts[i].length) + "\\r\\n" + kStoredTexts[i].body + "\\r\\n\\r\\nOK\\r\\n\n";
    OpenedOnScript engine("Nokia9110", kNokia9110Open, steps);
    for (size_t i = 0; i < std::size(kStoredTexts); ++i) {
        SCOPED_TRACE(kStoredTexts[i].name);
        int stat = -1;
        std::unique_ptr<TSMS2> message = engine.gsm.ReadSMS(static_cast<int>(i) + 1, stat);
        ASSERT_TRUE(message);
        EXPECT_EQ(stat, 1);
        EXPECT_EQ(message->UD(), kStoredTexts[i].text);
    }
    EXPECT_TRUE(engine.responder.WaitDone(2000)) << engine.responder.Difference();
}

TEST(StoreReplies, TextModeListingKeepsEachEntryWhateverItsText)
{
    // A text reading "OK", one that looks like the next header, and one with "@" in it.
    const std::string header = "\\r\\n+CMGR: \"STO UNSENT\",\"+4917012345\",,145,17,0,0,167,\"+491710760000\",145,";
    OpenedOnScript engine(
        "Nokia9110", kNokia9110Open,
        "AT+CMGL=\"ALL\" -> \\r\\n+CMGL: 1,\"STO UNSENT\",\"+4917012345\",,,145,2\\r\\nOK\\r\\n"
        "+CMGL: 2,\"STO SENT\",\"+4917012345\",,,145,23\\r\\n+CMGL: 9,\"REC READ\",\"1\"\\r\\n"
        "+CMGL: 3,\"STO UNSENT\",\"+4917012345\",,,145,3\\r\\na\\x00b\\r\\n\\r\\nOK\\r\\n\n"
        "AT+CMGR=1 -> " + header + "2\\r\\nOK\\r\\n\\r\\nOK\\r\\n\n"
        "AT+CMGR=2 -> " + header + "23\\r\\n+CMGL: 9,\"REC READ\",\"1\"\\r\\n\\r\\nOK\\r\\n\n"
        "AT+CMGR=3 -> " + header + "3\\r\\na\\x00b\\r\\n\\r\\nOK\\r\\n\n");
    std::unique_ptr<TStringList> list = engine.gsm.GetSMSList(4);
    ASSERT_EQ(list->Count(), 3);
    const char* const names[] = {"1=2", "2=3", "3=2"};
    const std::string texts[] = {"OK", "+CMGL: 9,\"REC READ\",\"1\"", std::string("a\0b", 3)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((*list)[i], names[i]);
        auto* submit = dynamic_cast<TSMSSubmit*>(list->GetObject(i));
        ASSERT_TRUE(submit);
        EXPECT_EQ(submit->UD(), texts[i]);
        EXPECT_EQ(submit->DA(), "+4917012345");
    }
    EXPECT_TRUE(engine.responder.WaitDone(2000)) << engine.responder.Difference();
}

}  // namespace
