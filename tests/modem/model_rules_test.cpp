// The per-model rules of opening, the message operations and routed messages, checked on the
// wire against a device on a pseudo-terminal. Every expected command and pause is written here
// from the model tables, never from the engine's or the simulator's own tables; pauses are
// measured from the device's last reply byte to the engine's next command byte.

#include <gtest/gtest.h>

#include <algorithm>

#include "codec/sms_deliver.h"
#include "codec/sms_submit.h"
#include "engine_fixture.h"
#include "tests/support/wire_peer.h"

namespace {

using TChunks = std::vector<TWirePeer::TChunk>;

enum class Pin { None, Query, WindThenQuery };
enum class Reg { None, Creg, Csq };

// One row per model: the columns of the lifecycle table, then those of the message table.
struct ModelRow {
    TGSMEquipment model;
    const char* name;
    Pin pin;
    bool longPinTimeout;  // 15000 ms for the PIN entry instead of RecTimeout
    bool pauseAfterPin;   // 2500 ms
    bool windAfterPin;    // waits for +WIND: 4
    Reg registration;
    int forcedService;    // -1: as reported
    const char* alsoAtOpen;
    bool pdu;
    bool text;
    bool pduHasSCA;
    int sendLength;       // of the test submit: 11 octets with the service centre octet
    bool sendNeedsOK;     // flags 31; false: 26, done at the reference line
    bool pauseAfterSend;  // 100 ms
    bool pauseAfterRead;  // 500 ms
    bool listOneAttempt;  // flags 67, one attempt, ERROR lists nothing
    bool listAllAsUnread;
    bool textForceVPF;
    bool textSendTimeout5000;
};

constexpr const char* kCmee = "AT+CMEE=1";
constexpr const char* kME = "AT+CPMS=\"ME\"";

// clang-format off
const ModelRow kRows[] = {
//   model        name          pin                 15s    2500   wind   reg        svc  also  pdu    text   SCA    len  OK     send   read   list1  all0   VPF    5000
    {eqA1,        "A1",         Pin::Query,         false, false, false, Reg::Creg, -1,  "",   true,  false, true,  165, true,  false, false, false, false, false, false},
    {eqM1,        "M1",         Pin::Query,         false, true,  false, Reg::Creg, -1,  "",   true,  false, false, 164, true,  false, false, false, false, false, false},
    {eqM20,       "M20",        Pin::Query,         false, true,  false, Reg::Creg, 0,   "",   true,  true,  true,  10,  true,  true,  true,  false, false, true,  false},
    {eqGM12,      "GM12",       Pin::Query,         false, false, false, Reg::Creg, -1,  kME,  true,  false, true,  10,  true,  true,  true,  false, true,  false, false},
    {eqNokia6210, "Nokia6210",  Pin::None,          false, false, false, Reg::Creg, -1,  "",   true,  true,  true,  10,  true,  false, false, false, false, false, true},
    {eqNokia6650, "Nokia6650",  Pin::None,          false, false, false, Reg::Creg, -1,  "",   true,  true,  true,  10,  true,  false, false, false, false, false, false},
    {eqNokia9110, "Nokia9110",  Pin::None,          false, false, false, Reg::None, -1,  "",   false, true,  false, 164, true,  false, false, false, false, false, false},
    {eqM35,       "M35",        Pin::Query,         true,  false, false, Reg::Creg, 1,   kCmee, true, true,  true,  10,  true,  true,  true,  false, false, false, false},
    {eqS25,       "S25",        Pin::Query,         true,  false, false, Reg::Creg, -1,  kCmee, true, true,  true,  10,  true,  true,  true,  false, false, false, false},
    {eqT260,      "T260",       Pin::None,          false, false, false, Reg::Csq,  -1,  kCmee, true, false, true,  10,  true,  true,  true,  false, false, false, false},
    {eqWaveCom,   "WaveCom",    Pin::WindThenQuery, true,  false, true,  Reg::Creg, -1,  "",   true,  false, false, 10,  true,  true,  false, true,  false, false, false},
    {eqTC35,      "TC35",       Pin::Query,         true,  false, false, Reg::Creg, -1,  "",   true,  true,  true,  10,  true,  true,  true,  false, false, true,  false},
    {eqFasttrack, "Fasttrack",  Pin::WindThenQuery, true,  false, true,  Reg::Creg, -1,  "",   true,  true,  true,  10,  true,  true,  false, true,  true,  false, false},
    {eqZText,     "ZText",      Pin::Query,         false, false, false, Reg::Creg, -1,  "",   true,  true,  true,  10,  false, true,  true,  false, false, false, false},
};
// clang-format on

std::string Name(const testing::TestParamInfo<ModelRow>& info)
{
    return info.param.name;
}

const std::string kOK = "\r\nOK\r\n";

TChunks Reply(const std::string& bytes)
{
    return {{0, bytes}};
}

// TS 23.040 SMS-DELIVER from +12345678901 saying "Hi", behind the service centre +12345678901
// as TS 27.005 routes it.
const std::string kRoutedDeliver = "07912143658709F1040B912143658709F1000040503241509023" "02C834";

// A device that asks for the PIN and answers the open sequence as TS 27.005/27.007 describe it.
struct OpenDevice {
    bool wavecom = false;  // announces with +WIND: 4 when it is ready after the PIN
    int reportedService = 1;
    int pinReplyAfterMs = 0;
    const char* cregReply = "\r\n+CREG: 0,1\r\n\r\nOK\r\n";

    TChunks operator()(const std::string& line) const
    {
        if (line == "AT+CPIN?")
            return Reply("\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
        if (line == "AT+CPIN=\"1234\"") {
            if (wavecom)
                return {{pinReplyAfterMs, kOK}, {300, "\r\n+WIND: 4\r\n"}};
            return {{pinReplyAfterMs, kOK}};
        }
        if (line == "AT+CREG?")
            return Reply(cregReply);
        if (line == "AT+CSQ")
            return Reply("\r\n+CSQ: 15,99\r\n\r\nOK\r\n");
        if (line == "AT+CPMS?")
            return Reply("\r\n+CPMS: \"SM\",0,10,\"SM\",0,10,\"SM\",0,10\r\n\r\nOK\r\n");
        if (line == "AT+CSMS?")
            return Reply("\r\n+CSMS: " + std::to_string(reportedService) + ",1,1,1\r\n\r\nOK\r\n");
        if (line == "AT+CNMI=?")
            return Reply("\r\n+CNMI: (0-2),(0-3),(0,2),(0,1),(0,1)\r\n\r\nOK\r\n");
        if (line == "AT+CNMI?")
            return Reply("\r\n+CNMI: 0,0,0,0,0\r\n\r\nOK\r\n");
        return Reply(kOK);
    }
};

struct WireEngine {
    explicit WireEngine(TWirePeer::TAnswer answer, const ModelRow& row) : peer(std::move(answer))
    {
        comm.SetDeviceName(peer.Path());
        gsm.SetCOMDevice(&comm);
        gsm.SetEquipment(row.model);
        UseTestTimeouts(gsm);
        recorder.Watch(gsm);
    }
    ~WireEngine()
    {
        try {
            gsm.SetActive(false);
        } catch (...) {
        }
    }

    TWirePeer peer;
    TComm comm;
    TTestGSM gsm;
    TEngineRecorder recorder;
};

std::string Failure(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// The open sequence as the lifecycle table gives it for a SIM that asks for its PIN, with a
// service centre, extended error messages and routed deliveries asked for.
std::vector<std::string> ExpectedOpen(const ModelRow& row, bool text)
{
    std::vector<std::string> commands = {"ATE1"};
    if (row.pin == Pin::WindThenQuery)
        commands.push_back("AT+WIND=12");
    if (row.pin != Pin::None) {
        commands.push_back("AT+CPIN?");
        commands.push_back("AT+CPIN=\"1234\"");
    }
    if (row.registration == Reg::Creg) {
        commands.push_back("AT+CREG?");
        commands.push_back("AT+CREG=1");
    } else if (row.registration == Reg::Csq) {
        commands.push_back("AT+CSQ");
    }
    commands.push_back("AT+CPMS?");
    commands.push_back("AT+CSMS?");
    commands.push_back("AT+CSCA=\"+4917\"");
    commands.push_back(text ? "AT+CMGF=1" : "AT+CMGF=0");
    if (row.forcedService >= 0)
        commands.push_back("AT+CSMS=" + std::to_string(row.forcedService));
    if (row.alsoAtOpen == kME)
        commands.push_back(kME);
    if (text)
        commands.push_back("AT+CSDH=1");
    if (row.alsoAtOpen == kCmee)
        commands.push_back(kCmee);
    commands.push_back("AT+CNMI=?");
    commands.push_back("AT+CNMI?");
    commands.push_back("AT+CNMI=2,2,0,0,1");
    return commands;
}

class ModelRules : public testing::TestWithParam<ModelRow> {};

TEST_P(ModelRules, OpenSequencePausesAndRoutedMessages)
{
    const ModelRow& row = GetParam();
    const bool text = !row.pdu;
    OpenDevice device;
    device.wavecom = row.windAfterPin;
    // A forced level shows against the other one reported.
    device.reportedService = row.forcedService == 1 ? 0 : 1;
    WireEngine engine(device, row);
    engine.gsm.SetPIN("1234");
    engine.gsm.SetSCA("+4917");
    engine.gsm.SetExtendedErrorMsg(true);
    engine.gsm.SetSMSFormat(text ? smsfText : smsfPDU);
    engine.gsm.SetUnsolicitedIndication(Indication(uindSMSDeliver));
    engine.gsm.SetActive(true);

    const std::vector<std::string> expected = ExpectedOpen(row, text);
    ASSERT_EQ(engine.peer.Texts(), expected);
    EXPECT_EQ(engine.gsm.Mem1(), row.alsoAtOpen == kME ? "\"ME\"" : "\"SM\"");
    // Every attempt ends with 150 ms; the open pauses 100 ms before the indications.
    for (size_t i = 1; i < expected.size(); ++i) {
        if (row.windAfterPin && expected[i - 1] == "AT+CPIN=\"1234\"")
            continue;
        EXPECT_GE(engine.peer.GapBefore(i), 150.0) << expected[i];
    }
    EXPECT_GE(engine.peer.GapBefore("AT+CNMI=?"), 250.0);
    if (row.pin != Pin::None) {
        const std::string afterPin = expected[std::find(expected.begin(), expected.end(), "AT+CPIN=\"1234\"") -
                                              expected.begin() + 1];
        const double gap = engine.peer.GapBefore(afterPin);
        if (row.pauseAfterPin)
            EXPECT_GE(gap, 2650.0);
        else if (row.windAfterPin)
            EXPECT_GE(gap, 0.0);  // measured from +WIND: 4, which comes 300 ms after OK
        else
            EXPECT_LT(gap, 2500.0);
        EXPECT_LT(gap, 5000.0);
    }

    // A routed delivery is acknowledged when the service level is above 0.
    const bool acknowledged = row.forcedService != 0;
    const size_t before = engine.peer.Texts().size();
    if (text)
        engine.peer.Send("\r\n+CMT: \"+4917\",,\"04/05/23,14:05:09+08\"\r\nHi\r\n");
    else
        engine.peer.Send("\r\n+CMT: ,21\r\n" + kRoutedDeliver + "\r\n");
    ASSERT_TRUE(ServeUntil([&] { return !engine.recorder.sms.empty(); }));
    EXPECT_EQ(engine.recorder.sms, (std::vector<std::string>{"-1:Hi"}));
    std::vector<std::string> after = engine.peer.Texts();
    after.erase(after.begin(), after.begin() + long(before));
    EXPECT_EQ(after, acknowledged ? std::vector<std::string>{"AT+CNMA"} : std::vector<std::string>{});

    if (row.model == eqT260) {
        // Every +CDS: line of this model is a storage indication.
        engine.recorder.sms.clear();
        engine.peer.Send("\r\n+CDS: \"ME\",3\r\n");
        ASSERT_TRUE(ServeUntil([&] { return !engine.recorder.sms.empty(); }));
        EXPECT_EQ(engine.recorder.sms, (std::vector<std::string>{"3"}));
        EXPECT_EQ(engine.peer.Texts().back(), kME);
        EXPECT_EQ(engine.gsm.Mem1(), "\"ME\"");
    }
}

// The PIN entry is answered after 1200 ms, past the idle limit of RecTimeout (400 ms): only the
// models with a 15000 ms PIN time-out get through to the registration, which the device then
// refuses.
TEST_P(ModelRules, PinEntryTimeOut)
{
    const ModelRow& row = GetParam();
    if (row.pin == Pin::None)
        GTEST_SKIP() << "no PIN step";
    OpenDevice device;
    device.wavecom = row.windAfterPin;
    device.pinReplyAfterMs = 1200;
    device.cregReply = "\r\nERROR\r\n";
    WireEngine engine(device, row);
    engine.gsm.SetRepeatCount(1);
    engine.gsm.SetPIN("1234");
    const std::string failure = Failure([&] { engine.gsm.SetActive(true); });
    EXPECT_EQ(failure, row.longPinTimeout ? "ERROR was returned on AT command: AT+CREG?"
                                          : "No reply on AT command: AT+CPIN=\"1234\"");
    EXPECT_EQ(engine.gsm.RecTimeout(), 400);
}

// The test submit to 12345 with empty text (TS 23.040), with and without the empty service
// centre octet in front.
std::unique_ptr<TSMSSubmit> TestSubmit()
{
    auto submit = std::make_unique<TSMSSubmit>();
    submit->SetDA("12345");
    return submit;
}

// A device with one stored message, an empty list that it refuses, and message sends whose
// results come as the test says.
struct StoreDevice {
    bool pduHasSCA = true;
    int sends = 0;

    TChunks operator()(const std::string& line)
    {
        if (line.starts_with("AT+CMGS="))
            return Reply("\r\n> ");
        if (line.ends_with("\x1A")) {
            ++sends;
            if (line == "Hi\x1A")  // text mode: a reference with the time stamp, late
                return {{1200, "\r\n+CMGS: 9,\"04/05/23,14:05:09+08\"\r\n\r\nOK\r\n"}};
            // The second send gets its reference but no final result.
            return Reply(sends == 1 ? "\r\n+CMGS: 7\r\n\r\nOK\r\n" : "\r\n+CMGS: 8\r\n");
        }
        if (line == "AT+CMGR=1")
            return Reply("\r\n+CMGR: 1,,21\r\n" + (pduHasSCA ? kRoutedDeliver : kRoutedDeliver.substr(16)) +
                         "\r\n\r\nOK\r\n");
        if (line.starts_with("AT+CMGL"))
            return Reply("\r\nERROR\r\n");
        return Reply(kOK);
    }
};

TEST_P(ModelRules, MessageOperations)
{
    const ModelRow& row = GetParam();
    StoreDevice device;
    device.pduHasSCA = row.pduHasSCA;
    WireEngine engine(std::ref(device), row);
    engine.gsm.attachOnly = true;
    std::vector<std::string> expected;
    if (row.pdu) {
        engine.gsm.SetActive(true);
        const std::unique_ptr<TSMSSubmit> submit = TestSubmit();
        submit->SetGSM(&engine.gsm);  // as the control builds it
        EXPECT_EQ(engine.gsm.SendSMS(*submit), 7);
        expected.push_back("AT+CMGS=" + std::to_string(row.sendLength));
        expected.push_back(std::string(row.pduHasSCA ? "00" : "") + "010005812143F5000000\x1A");

        int stat = -1;
        const std::unique_ptr<TSMS2> read = engine.gsm.ReadSMS(1, stat);
        expected.push_back("AT+CMGR=1");
        const auto* deliver = dynamic_cast<const TSMSDeliver*>(read.get());
        ASSERT_NE(deliver, nullptr);
        EXPECT_EQ(deliver->UD(), "Hi");
        EXPECT_EQ(stat, 1);

        const std::string list = row.listAllAsUnread ? "AT+CMGL=0" : "AT+CMGL";
        const std::string failure = Failure([&] { EXPECT_EQ(engine.gsm.GetSMSList(-1)->Count(), 0); });
        expected.push_back(list);
        if (row.listOneAttempt) {
            EXPECT_EQ(failure, "");
        } else {
            EXPECT_EQ(failure, "ERROR was returned on AT command: " + list);
            expected.push_back(list);  // RepeatCount 2
        }
        ASSERT_EQ(engine.peer.Texts(), expected);
        EXPECT_GE(engine.peer.GapBefore("AT+CMGR=1"), row.pauseAfterSend ? 250.0 : 150.0);
        EXPECT_GE(engine.peer.GapBefore(list), row.pauseAfterRead ? 650.0 : 150.0);
        EXPECT_LT(engine.peer.GapBefore(list), 3000.0);

        // A reference without final result: done for flags 26, and for 31 the message may
        // have been sent; either way it is written once.
        std::string reference;
        try {
            reference = std::to_string(engine.gsm.SendSMS(*submit));
        } catch (const EGSMMaybeSent& e) {
            reference = e.Message();
        }
        EXPECT_EQ(reference, row.sendNeedsOK
                                 ? "No reply on AT command: AT+CMGS=" + std::to_string(row.sendLength) + ">" +
                                       (row.pduHasSCA ? "00" : "") + "010005812143F5000000 (the message may have been sent)"
                                 : "8");
        expected.push_back(expected[0]);
        expected.push_back(expected[1]);
        EXPECT_EQ(engine.peer.Texts(), expected);
        engine.gsm.SetActive(false);
    }
    if (!row.text)
        return;

    // Text mode: the first octet of a submit without validity period, and the send's
    // time-out, whose late reference carries the time stamp after it.
    engine.gsm.SetSMSFormat(smsfText);
    engine.gsm.SetActive(true);
    const size_t before = engine.peer.Texts().size();
    auto submit = std::make_unique<TSMSSubmit>();
    submit->SetDA("+12345");
    submit->SetUD("Hi");
    std::string result;
    try {
        result = std::to_string(engine.gsm.SendSMS(*submit));
    } catch (const EGSMMaybeSent&) {
        result = "may have been sent";
    }
    EXPECT_EQ(result, row.textSendTimeout5000 ? "9" : "may have been sent");
    std::vector<std::string> texts = engine.peer.Texts();
    texts.erase(texts.begin(), texts.begin() + long(before));
    EXPECT_EQ(texts, (std::vector<std::string>{row.textForceVPF ? "AT+CSMP=17,,0,0" : "AT+CSMP=1,,0,0",
                                               "AT+CMGS=\"+12345\",145", "Hi\x1A"}));
    EXPECT_EQ(engine.gsm.RecTimeout(), 400);
}

INSTANTIATE_TEST_SUITE_P(EveryModel, ModelRules, testing::ValuesIn(kRows), Name);

}  // namespace
