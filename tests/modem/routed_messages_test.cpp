#include <gtest/gtest.h>

#include "codec/cell_broadcast.h"
#include "codec/sms_deliver.h"
#include "codec/sms_status_report.h"
#include "engine_fixture.h"
#include "platform/sys/exception.h"

namespace {

struct Routed {
    int index = 0;
    std::string kind;
    std::string oa;
    std::string ud;
    int status = -1;
};

// An engine without a device, fed bytes as the receive handler would be.
struct RoutedEngine {
    explicit RoutedEngine(uint8_t format, TGSMEquipment model = eqTC35)
    {
        gsm.SetEquipment(model);
        gsm.SetSMSFormat(format);
        gsm.OnUnsolicitedSMS = [this](TObject*, int index, TSMS* message) {
            Routed r;
            r.index = index;
            if (auto* d = dynamic_cast<TSMSDeliver*>(message)) {
                r.kind = "deliver";
                r.oa = d->OA();
                r.ud = d->UD();
            } else if (auto* s = dynamic_cast<TSMSStatusReport*>(message)) {
                r.kind = "report";
                r.oa = s->OA();
                r.status = s->Status();
            } else if (auto* cb = dynamic_cast<TCellBroadcast*>(message)) {
                r.kind = "page";
                r.ud = cb->UD();
            }
            seen.push_back(r);
        };
        gsm.OnUnsolicitedLine = [this](TObject*, const std::string& line) { lines.push_back(line); };
    }
    void Feed(const std::string& bytes)
    {
        gsm.ReceiveChunk(bytes);
        gsm.ProcessReceived();
    }

    TTestGSM gsm;
    std::vector<Routed> seen;
    std::vector<std::string> lines;
};

// A deliver from +4917012345 saying "Hi", behind the empty service centre field.
constexpr const char* kDeliverPDU = "00040A919471103254000022012121430080" "02C834";
// TS 23.040 SMS-DELIVER behind the service centre +12345678901, as TS 27.005 routes it: from
// +12345678901, 23 May 2004 14:05:09 +08:00, "Hi".
constexpr const char* kStandardDeliverPDU = "07912143658709F1040B912143658709F1000040503241509023" "02C834";
// SMS-STATUS-REPORT behind the same service centre: reference 42 to +4917012345, delivered.
constexpr const char* kStandardStatusReportPDU =
    "07912143658709F1" "062A" "0A919471103254" "22012121430080" "22012121530080" "00";

TEST(RoutedMessages, PDUModeDeliverFollowsItsHeader)
{
    RoutedEngine engine(smsfPDU);
    const std::string body = kDeliverPDU;
    engine.Feed("\r\n+CMT: ,20\r\n" + body.substr(0, 10));
    EXPECT_TRUE(engine.seen.empty());
    engine.Feed(body.substr(10) + "\r\n");
    ASSERT_EQ(engine.seen.size(), 1u);
    EXPECT_EQ(engine.seen[0].index, -1);
    EXPECT_EQ(engine.seen[0].kind, "deliver");
    EXPECT_EQ(engine.seen[0].oa, "+4917012345");
    EXPECT_EQ(engine.seen[0].ud, "Hi");
    EXPECT_TRUE(engine.lines.empty());
}

TEST(RoutedMessages, TextModeHeaderWithEveryParameter)
{
    RoutedEngine engine(smsfText);
    engine.Feed("+CMT: \"4917012345\",,\"22/10/12,12:34:00+08\",145,4,0,0,\"+491710760000\",145,11\r\n"
                "Hello there\r\n");
    ASSERT_EQ(engine.seen.size(), 1u);
    EXPECT_EQ(engine.seen[0].oa, "+4917012345");
    EXPECT_EQ(engine.seen[0].ud, "Hello there");
}

TEST(RoutedMessages, TextModeShortHeaderTakesTheNextLine)
{
    RoutedEngine engine(smsfText);
    engine.Feed("+CMT: \"123\",,\"22/10/12,12:34:00+08\"\r\nfirst, with \"quotes\"\r\nAFTER\r\n");
    ASSERT_EQ(engine.seen.size(), 1u);
    EXPECT_EQ(engine.seen[0].ud, "first, with \"quotes\"");
    EXPECT_EQ(engine.lines, (std::vector<std::string>{"AFTER"}));
}

// With the GSM character set a text body carries "@" as 0, "$" as 2, "ü" as 0x7E: only CR LF
// ends it, and a length in the header lets it span lines. Cut at every position.
TEST(RoutedMessages, TextBodiesComeThroughWhole)
{
    using namespace std::string_literals;
    const std::string gsmText = "a\0b \x02" "5 M\x7E" "ller"s;  // "a@b $5 Müller"
    const std::string fullHeader = "+CMT: \"+4917012345\",,\"22/10/12,12:34:00+08\",145,4,0,0,\"+491710760000\",145,";
    const std::string shortHeader = "+CMT: \"123\",,\"22/10/12,12:34:00+08\"\r\n";
    struct Case {
        const char* what;
        uint8_t format;
        std::string bytes;
        std::string sms;
    };
    const Case kCases[] = {
        {"GSM codes, with a length", smsfText, fullHeader + "13\r\n" + gsmText + "\r\nRING\r\n", "-1:" + gsmText},
        {"GSM codes, without a length", smsfText, shortHeader + gsmText + "\r\nRING\r\n", "-1:" + gsmText},
        {"two lines, with a length", smsfText, fullHeader + "10\r\ntwo\r\nlines\r\nRING\r\n", "-1:two\r\nlines"},
        {"a page with GSM codes", smsfText, "+CBM: 17,50,0,1,1\r\nx\0y\r\nRING\r\n"s, "-1:x\0y"s},
        {"a PDU after a blank line", smsfPDU, "+CMT: ,20\r\n\r\n"s + kDeliverPDU + "\r\nRING\r\n", "-1:Hi"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const TEngineRecorder seen = FeedSplitEverywhere(c.bytes, [&](TGSM& gsm) {
            gsm.SetEquipment(eqTC35);
            gsm.SetSMSFormat(c.format);
        });
        EXPECT_EQ(seen.sms, (std::vector<std::string>{c.sms}));
        EXPECT_EQ(seen.lines, (std::vector<std::string>{"RING"}));
    }
}

TEST(RoutedMessages, TextModeStatusReportHasNoBody)
{
    RoutedEngine engine(smsfText);
    engine.Feed("+CDS: 6,42,\"+4917012345\",145,\"22/10/12,12:34:00+08\",\"22/10/12,12:35:00+08\",0\r\nNEXT\r\n");
    ASSERT_EQ(engine.seen.size(), 1u);
    EXPECT_EQ(engine.seen[0].kind, "report");
    EXPECT_EQ(engine.seen[0].oa, "+4917012345");
    EXPECT_EQ(engine.seen[0].status, 0);
    EXPECT_EQ(engine.lines, (std::vector<std::string>{"NEXT"}));
}

TEST(RoutedMessages, CellBroadcastPageIsReportedWithoutAcknowledgement)
{
    RoutedEngine engine(smsfPDU);
    // Serial 0x0011, message id 50, default alphabet, page 1 of 1, "Hello" padded with CR.
    std::string page = "00110032001" "1C8329BFD06";
    while (page.size() < 176)
        page += "341A";
    page.resize(176);
    engine.Feed("+CBM: 88\r\n" + page + "\r\n");
    ASSERT_EQ(engine.seen.size(), 1u);
    EXPECT_EQ(engine.seen[0].kind, "page");
    EXPECT_EQ(engine.seen[0].index, -1);
}

// A header whose body never came: the line after it is the next indication, not a PDU.
TEST(RoutedMessages, AKnownLineWhileAPDUIsPendingIsNoBody)
{
    constexpr const char* kNext[] = {"+CMTI: \"SM\",3", "+CREG: 1", "+CDS: 24", "+CBM: 88", "+CMT: ,21"};
    for (const char* next : kNext) {
        RoutedEngine engine(smsfPDU);
        engine.Feed("+CMT: ,21\r\n");
        engine.Feed(std::string(next) + "\r\n");
        // The orphan header reaches the host; the next line is handled as itself.
        ASSERT_FALSE(engine.lines.empty()) << next;
        EXPECT_EQ(engine.lines[0], "+CMT: ,21") << next;
        EXPECT_TRUE(engine.seen.empty() || engine.seen[0].index == 3) << next;
    }
    RoutedEngine engine(smsfPDU);
    engine.Feed(std::string("+CMT: ,21\r\n+CMT: ,21\r\n") + kStandardDeliverPDU + "\r\n");
    ASSERT_EQ(engine.seen.size(), 1u);
    EXPECT_EQ(engine.seen[0].ud, "Hi");
    EXPECT_EQ(engine.lines, (std::vector<std::string>{"+CMT: ,21"}));
    RoutedEngine indication(smsfPDU);
    indication.Feed("+CMT: ,21\r\n+CMTI: \"SM\",3\r\n");
    EXPECT_EQ(indication.seen.size(), 1u);
    EXPECT_EQ(indication.seen[0].index, 3);
}

// In text mode the body is the sender's text, which may look like anything.
TEST(RoutedMessages, ATextModeBodyIsTakenWhateverItSays)
{
    RoutedEngine engine(smsfText);
    engine.Feed("+CMT: \"123\",,\"22/10/12,12:34:00+08\"\r\n+CREG: 5\r\n");
    ASSERT_EQ(engine.seen.size(), 1u);
    EXPECT_EQ(engine.seen[0].ud, "+CREG: 5");
}

// Nothing is dropped in silence: the header that does not parse reaches the host as a line.
TEST(RoutedMessages, AHeaderThatDoesNotParseReachesTheHostAndLeavesNothingPending)
{
    constexpr const char* kHeaders[] = {
        "+CMT: \"B",  // found by fuzzing: no time stamp
        "+CMT: \"123\",,\"22/10/12,12:34:00+08\",145,4,0,0,\"+491710760000\",145,x",
        "+CBM: 17,x,0,1,1",
        "+CDS: 6,42,\"+4917012345\",145,\"22/13/12,12:34:00+08\",\"22/10/12,12:35:00+08\",0",
    };
    for (const char* header : kHeaders) {
        RoutedEngine engine(smsfText);
        engine.Feed(std::string(header) + "\r\nRING\r\n");
        EXPECT_EQ(engine.lines, (std::vector<std::string>{header, "RING"})) << header;
        EXPECT_TRUE(engine.seen.empty()) << header;
    }
}

// TS 27.005 routes +CMT and +CDS PDUs with the service centre field first, on every model,
// including those whose stored PDUs lack it; a device that leaves it out is read too.
TEST(RoutedMessages, EveryModelReadsTheStandardFormAndTheFormWithoutServiceCentre)
{
    const std::string kWithoutSCA = std::string(kStandardDeliverPDU).substr(16);
    for (int model = eqA1; model <= eqZText; ++model) {
        TGSM probe;
        probe.SetEquipment(TGSMEquipment(model));
        if ((probe.SupportedSMSFormats() & 1) == 0)
            continue;  // text mode only: no PDU is ever routed
        for (const std::string& pdu : {std::string(kStandardDeliverPDU), kWithoutSCA}) {
            RoutedEngine engine(smsfPDU, TGSMEquipment(model));
            engine.Feed("+CMT: ,21\r\n" + pdu + "\r\n");
            ASSERT_EQ(engine.seen.size(), 1u) << model << " " << pdu;
            EXPECT_EQ(engine.seen[0].oa, "+12345678901") << model;
            EXPECT_EQ(engine.seen[0].ud, "Hi") << model;
            EXPECT_TRUE(engine.lines.empty()) << model;
        }
        if (model == eqT260)
            continue;  // its +CDS: lines are storage indications
        RoutedEngine report(smsfPDU, TGSMEquipment(model));
        report.Feed(std::string("+CDS: 24\r\n") + kStandardStatusReportPDU + "\r\n");
        ASSERT_EQ(report.seen.size(), 1u) << model;
        EXPECT_EQ(report.seen[0].kind, "report");
        EXPECT_EQ(report.seen[0].oa, "+4917012345");
        EXPECT_EQ(report.seen[0].status, 0);
    }
}

// A routed PDU that fits neither reading is handed to the host as its two lines.
TEST(RoutedMessages, APDUThatDoesNotDecodeReachesTheHostAsLines)
{
    constexpr const char* kBodies[] = {
        "ZZ",
        "07912143658709F1",  // a service centre and nothing more
        "07912143658709F1" "07" "0B912143658709F1000040503241509023" "02C834",  // MTI 0 -> 3
    };
    for (const char* body : kBodies) {
        RoutedEngine engine(smsfPDU, eqWaveCom);
        engine.Feed(std::string("+CMT: ,21\r\n") + body + "\r\nRING\r\n");
        EXPECT_TRUE(engine.seen.empty()) << body;
        EXPECT_EQ(engine.lines, (std::vector<std::string>{"+CMT: ,21", body, "RING"})) << body;
    }
}

}  // namespace
