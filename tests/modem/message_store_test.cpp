/*
 * Checks storing, reading, listing, deleting and sending of short messages, and their arrival,
 * across the simulated models. StoreEngine records every OnUnsolicitedSMS event as an Arrival, and
 * Take serves the main thread until an arrival of the wanted kind shows up. The parameterised test
 * sends each model a message to its own number, first announced by storage index and then routed
 * with its content. The other tests pin down submit lengths, text-mode refusals and command
 * sequences, the closed-engine errors, list statuses and a device that goes silent in the middle
 * of a list.
 */
#include <gtest/gtest.h>

#include "codec/default_alphabet.h"
#include "codec/sms_deliver.h"
#include "codec/sms_status_report.h"
#include "codec/sms_submit.h"
#include "simulated_engine.h"

namespace {

// Destination of every Send and the originator expected back on the delivered copy.
constexpr const char* kOwnNumber = "+491701234567";

// Returns the Exception's message, or "(no failure)" when fn returns normally.
std::string Failure(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no failure)";
}

// What OnUnsolicitedSMS brought, copied during the event: the engine frees its message after.
struct Arrival {
    // Storage index from the event; a routed message comes with -1.
    int index;
    std::string kind;  // "deliver", "report", "other" or "" for an index only
    std::string ud;
};

class StoreEngine : public SimulatedEngine {
public:
    explicit StoreEngine(const std::string& model) : SimulatedEngine(model)
    {
        // Classifies the message with dynamic_cast; a null message leaves kind "", an announcement
        // by index only. The user data is copied right away because the message object does not
        // outlive the event.
        gsm.OnUnsolicitedSMS = [this](TObject*, int index, TSMS* message) {
            Arrival a{index, "", ""};
            if (auto* deliver = dynamic_cast<TSMSDeliver*>(message)) {
                a.kind = "deliver";
                a.ud = deliver->UD();
            } else if (dynamic_cast<TSMSStatusReport*>(message)) {
                a.kind = "report";
            } else if (message) {
                a.kind = "other";
            }
            arrivals.push_back(a);
        };
    }

    // Builds a submit to kOwnNumber, asking for a status report only when statusReport is set, and
    // returns SendSMS's result, which the test expects to be 0 or more.
    int Send(const std::string& text, bool statusReport)
    {
        TSMSSubmit submit;
        submit.SetGSM(&gsm);
        submit.SetDA(kOwnNumber);
        submit.SetUD(text);
        submit.SetSRR(statusReport);
        return gsm.SendSMS(submit);
    }

    // Waits for an arrival of the kind ("" for an index) and takes it out.
    std::optional<Arrival> Take(const std::string& kind)
    {
        std::optional<Arrival> found;
        // Waits for at most ServeUntil's default 5000 ms; the predicate returns as soon as it
        // erases, so the loop never uses the invalid iterator. An empty optional means a time-out.
        ServeUntil([&] {
            for (auto it = arrivals.begin(); it != arrivals.end(); ++it)
                if (it->kind == kind) {
                    found = *it;
                    arrivals.erase(it);
                    return true;
                }
            return false;
        });
        return found;
    }

    // In order of arrival; Take removes the first one of the wanted kind.
    std::vector<Arrival> arrivals;
};

class MessageStore : public testing::TestWithParam<const char*> {};

// Every model sends to its own number and gets the message back stored and routed, with the
// status report of a send that asks for one.
TEST_P(MessageStore, SendsAndReceivesBothWays)
{
    StoreEngine engine(GetParam());
    // With uindOnlyIndication, a delivered message is stored and announced only by its index,
    // which Take("") picks up.
    engine.gsm.SetUnsolicitedIndication(Indication(uindSMSDeliver) | Indication(uindOnlyIndication) |
                                        Indication(uindSMSStatusReport));
    engine.gsm.SetActive(true);

    // Stored: announced by index, read, listed and deleted.
    const int reference = engine.Send("Hello stored", false);
    EXPECT_GE(reference, 0);
    const std::optional<Arrival> stored = engine.Take("");
    ASSERT_TRUE(stored) << "no +CMTI";
    // Starts at -1 so the check shows that ReadSMS wrote a status; both 0 and 1 are accepted.
    int stat = -1;
    std::unique_ptr<TSMS2> read = engine.gsm.ReadSMS(stored->index, stat);
    ASSERT_TRUE(read);
    auto* deliver = dynamic_cast<TSMSDeliver*>(read.get());
    ASSERT_TRUE(deliver);
    EXPECT_EQ(deliver->UD(), "Hello stored");
    EXPECT_EQ(deliver->OA(), kOwnNumber);
    EXPECT_TRUE(stat == 0 || stat == 1) << stat;
    std::unique_ptr<TStringList> list = engine.gsm.GetSMSList(4);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Names(0), std::to_string(stored->index));
    // Only PDU mode is expected to attach a decoded message to the list entry; the name is always
    // the storage index.
    if (engine.gsm.SMSFormat() == smsfPDU)
        EXPECT_TRUE(dynamic_cast<TSMSDeliver*>(list->GetObject(0)));
    engine.gsm.DeleteSMS(stored->index);
    EXPECT_EQ(engine.gsm.GetSMSList(4)->Count(), 0);

    // Routed: the message comes with its header, and is acknowledged when the level asks.
    engine.gsm.SetUnsolicitedIndication(Indication(uindSMSDeliver) | Indication(uindSMSStatusReport));
    // The T260 announces status reports by storage index on +CDS: lines, never routed.
    const bool reports = (engine.gsm.UnsolicitedIndication() & Indication(uindSMSStatusReport)) != 0 &&
                         engine.gsm.Equipment() != eqT260;
    engine.Send("Hello routed", reports);
    const std::optional<Arrival> routed = engine.Take("deliver");
    ASSERT_TRUE(routed) << "no +CMT";
    EXPECT_EQ(routed->index, -1);
    EXPECT_EQ(routed->ud, "Hello routed");
    if (reports) {
        const std::optional<Arrival> report = engine.Take("report");
        EXPECT_TRUE(report) << "no status report";
    }
    // Waits up to 1000 ms for the simulator to see every routed message acknowledged.
    ServeUntil([&] { return engine.Sim().UnacknowledgedCount() == 0; }, 1000);
    EXPECT_EQ(engine.Sim().UnacknowledgedCount(), 0);
    EXPECT_TRUE(engine.recorder.allOnMainThread);
}

// Each model name is also used as the test name suffix.
INSTANTIATE_TEST_SUITE_P(EveryModel, MessageStore,
                         testing::Values("A1", "M1", "M20", "GM12", "Nokia6210", "Nokia6650", "Nokia9110", "M35",
                                         "S25", "T260", "WaveCom", "TC35", "Fasttrack", "ZText"),
                         [](const auto& info) { return std::string(info.param); });

// The T260 stores a status report and names its place on a +CDS: line: the engine selects that
// storage once and reports the index.
TEST(StatusReports, TheT260AnnouncesThemByStorageIndex)
{
    StoreEngine engine("T260");
    engine.gsm.SetUnsolicitedIndication(Indication(uindSMSDeliver) | Indication(uindSMSStatusReport));
    engine.gsm.SetActive(true);
    // The T260 must keep the status report indication, or the test below proves nothing.
    ASSERT_NE(engine.gsm.UnsolicitedIndication() & Indication(uindSMSStatusReport), 0);
    engine.ClearCommands();
    engine.Send("Hello report", true);
    ASSERT_TRUE(engine.Take("deliver"));
    // The report arrives as an index-only announcement, not as a routed message.
    const std::optional<Arrival> report = engine.Take("");
    ASSERT_TRUE(report) << "no +CDS: <mem>,<index>";
    EXPECT_GE(report->index, 0);
    int selections = 0;
    for (const std::string& command : engine.Commands())
        selections += command.starts_with("AT+CPMS=") ? 1 : 0;
    // Across the send and the report at most one storage selection may be sent.
    EXPECT_LE(selections, 1);
    int stat = -1;
    EXPECT_TRUE(dynamic_cast<TSMSStatusReport*>(engine.gsm.ReadSMS(report->index, stat).get()));
}

TEST(SendSMS, AnnouncesTheModelsLength)
{
    struct Case {
        const char* model;
        int length;
    };
    // The same TPDU: 24 octets without the service centre field, 25 with it.
    const Case kCases[] = {{"WaveCom", 24}, {"M35", 24}, {"A1", 165}, {"M1", 164}};
    for (const auto& c : kCases) {
        TGSM gsm;
        gsm.SetEquipment(Str2GMSEquipment(c.model));
        TSMSSubmit submit;
        submit.SetGSM(&gsm);
        submit.SetDA("+4917012345");
        submit.SetUD("Hello world!!");  // 13 septets in 12 octets
        // Exposes the protected GetSubmitLength through a subclass that adds no members.
        class LengthProbe : public TGSM {
        public:
            using TGSM::GetSubmitLength;
        };
        auto& probe = static_cast<LengthProbe&>(gsm);
        EXPECT_EQ(probe.GetSubmitLength(submit), c.length) << c.model;
    }
}

TEST(SendSMS, TextModeRefusesWhatWouldEscapeTheCommand)
{
    StoreEngine engine("TC35");
    engine.gsm.SetSMSFormat(smsfText);
    engine.gsm.SetActive(true);
    engine.ClearCommands();
    TSMSSubmit submit;
    // A quote in the address is refused before any command is sent.
    submit.SetDA("+49\"170");
    submit.SetUD("x");
    EXPECT_THROW(engine.gsm.SendSMS(submit), EGSMError);
    submit.SetDA("+49170");
    submit.SetUD("x\x1A" "AT+CMGD=1\r");
    EXPECT_EQ(Failure([&] { engine.gsm.SendSMS(submit); }),
              "Message text must not contain Ctrl-Z in text mode: PDU mode sends it");
    // The extension table's characters travel behind an escape: the refusal names the character.
    submit.SetUD(ISOToSMS("a[b"));
    EXPECT_EQ(Failure([&] { engine.gsm.SendSMS(submit); }),
              "Message text must not contain \"[\" in text mode: PDU mode sends it");
    submit.SetUD(std::string("x\x1B"));
    EXPECT_EQ(Failure([&] { engine.gsm.SendSMS(submit); }),
              "Message text must not contain ESC in text mode: PDU mode sends it");
    // None of the refusals above sent anything to the device.
    EXPECT_TRUE(engine.Commands().empty());
}

TEST(SendSMS, TextModeSendsTheAddressTypeAndForcedValidityFormat)
{
    StoreEngine engine("TC35");
    engine.gsm.SetSMSFormat(smsfText);
    engine.gsm.SetActive(true);
    engine.ClearCommands();
    TSMSSubmit submit;
    submit.SetDA("+12345");
    submit.SetUD("Hi");
    engine.gsm.SendSMS(submit);
    submit.SetDA("#123");
    engine.gsm.SendSMS(submit);
    // Each send sets the parameters, then sends the address with its type: "+12345" keeps its plus
    // with type 145, while "#123" goes out as "123" with type 161.
    EXPECT_EQ(engine.Commands(), (std::vector<std::string>{"AT+CSMP=17,,0,0", "AT+CMGS=\"+12345\",145", "Hi",
                                                           "AT+CSMP=17,,0,0", "AT+CMGS=\"123\",161", "Hi"}));
}

TEST(SendSMS, OnlySubmitsAndCommands)
{
    TGSM gsm;
    TSMSDeliver deliver;
    // The message type is checked first, so even a closed engine gives this error.
    EXPECT_EQ(Failure([&] { gsm.SendSMS(deliver); }), "SMS type not supported");
}

TEST(MessageStore, NeedsAnOpenEngine)
{
    TGSM gsm;
    int stat;
    // Reading, deleting and listing all need an open engine.
    EXPECT_EQ(Failure([&] { gsm.ReadSMS(1, stat); }), "Connection is inactive");
    EXPECT_EQ(Failure([&] { gsm.DeleteSMS(1); }), "Connection is inactive");
    EXPECT_EQ(Failure([&] { gsm.GetSMSList(4); }), "Connection is inactive");
}

TEST(GetSMSList, ListsUnreadForAModelThatNeedsAStatus)
{
    StoreEngine engine("GM12");
    engine.gsm.SetActive(true);
    engine.ClearCommands();
    // For the GM12, a status of -1 is sent as 0.
    engine.gsm.GetSMSList(-1);
    EXPECT_EQ(engine.Commands(), (std::vector<std::string>{"AT+CMGL=0"}));
}

TEST(GetSMSList, ADeviceThatHangsUpMidListFailsAndDeletesNothing)
{
    StoreEngine engine("TC35");
    engine.gsm.SetUnsolicitedIndication(Indication(uindSMSDeliver) | Indication(uindOnlyIndication));
    engine.gsm.SetActive(true);
    engine.Send("keep me", false);
    ASSERT_TRUE(engine.Take(""));
    engine.gsm.SetRepeatCount(1);
    // With a single attempt the silent device fails the list, yet the stored message is still on
    // the SIM and is listed once the device answers again.
    engine.Sim().SetSilent(true);
    EXPECT_EQ(Failure([&] { engine.gsm.GetSMSList(4); }), "No reply on AT command: AT+CMGL=4");
    engine.Sim().SetSilent(false);
    EXPECT_EQ(engine.gsm.GetSMSList(4)->Count(), 1);
    EXPECT_EQ(engine.Sim().StoredCount("SM"), 1);
}

}  // namespace

namespace {

TEST(ReadSMS, TextModeJoinsBodyLinesUpToTheAnnouncedLength)
{
    StoreEngine engine("TC35");
    engine.gsm.SetSMSFormat(smsfText);
    engine.gsm.SetUnsolicitedIndication(Indication(uindSMSDeliver) | Indication(uindOnlyIndication));
    engine.gsm.SetActive(true);
    // The body spans two lines; reading joins them back with the newline, up to the length the
    // device announced.
    engine.Sim().InjectSms("+4930123456", "Hello\nWorld");
    const std::optional<Arrival> stored = engine.Take("");
    ASSERT_TRUE(stored);
    int stat = -1;
    std::unique_ptr<TSMS2> message = engine.gsm.ReadSMS(stored->index, stat);
    auto* deliver = dynamic_cast<TSMSDeliver*>(message.get());
    ASSERT_TRUE(deliver);
    EXPECT_EQ(deliver->UD(), "Hello\nWorld");
    EXPECT_EQ(deliver->OA(), "+4930123456");
    // 0 on the first read; the list afterwards shows 1 after the index, because the message has
    // been read.
    EXPECT_EQ(stat, 0);
    std::unique_ptr<TStringList> list = engine.gsm.GetSMSList(4);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ((*list)[0], std::to_string(stored->index) + "=1");  // read by now
    auto* listed = dynamic_cast<TSMSDeliver*>(list->GetObject(0));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->UD(), "Hello\nWorld");
}

}  // namespace
