// The rules of one transaction and of the +CNMI negotiation, checked on the wire: pauses are
// measured from the device's last reply byte to the engine's next command byte, with exact
// lower bounds written from the rules themselves.

#include <gtest/gtest.h>

#include <map>

#include "engine_fixture.h"
#include "tests/support/wire_peer.h"

namespace {

using TChunks = std::vector<TWirePeer::TChunk>;
using TScript = std::map<std::string, TChunks>;

const std::string kOK = "\r\nOK\r\n";

// An engine attached to a device that answers each line from a fixed table (OK otherwise).
struct AttachedEngine {
    explicit AttachedEngine(TScript script)
        : peer([script = std::move(script)](const std::string& line) {
              const auto it = script.find(line);
              return it == script.end() ? TChunks{{0, kOK}} : it->second;
          })
    {
        comm.SetDeviceName(peer.Path());
        gsm.SetCOMDevice(&comm);
        UseTestTimeouts(gsm);
        gsm.Attach();
    }
    ~AttachedEngine() { gsm.Detach(true); }

    TWirePeer peer;
    TComm comm;
    TTestGSM gsm;
};

struct Command {
    const char* text;
    uint8_t waitFor;
};

struct TimingCase {
    const char* what;
    TScript script;
    std::vector<Command> commands;
    const char* measured;  // the line whose gap is measured
    double atLeastMs;
};

TEST(TransactionRules, PausesAndSettlingOnTheWire)
{
    const TimingCase kCases[] = {
        {"every attempt ends with 150 ms", {}, {{"AT", atrCode}, {"AT+CSQ", atrCode}}, "AT+CSQ", 150},
        {"a failed attempt adds RepeatTimeout (300 ms)",
         {{"AT+CPIN?", {{0, "\r\nERROR\r\n"}}}, {"AT+CSQ", {{0, kOK}}}},
         {{"AT+CPIN?", atrCode}},
         "AT+CPIN?",
         450},
        {"a line the device is in the middle of is awaited before the next command",
         {{"AT", {{0, "\r\nOK\r\n+CSQ: 1"}, {400, "5,99\r\n"}}}},
         {{"AT", atrCode}, {"AT+CSQ", atrCode}},
         "AT+CSQ",
         0},
        {"the settling gives up after 500 ms", {{"AT", {{0, "\r\nOK\r\n+CSQ: 1"}}}},
         {{"AT", atrCode}, {"AT+CSQ", atrCode}}, "AT+CSQ", 650},
        {"the text after the prompt waits for the prompt",
         {{"AT+CMGS=1", {{300, "\r\n> "}}}, {"00\x1A", {{0, "\r\n+CMGS: 1\r\n\r\nOK\r\n"}}}},
         {{"AT+CMGS=1>00", 31}},
         "00\x1A",
         0},
    };
    for (const TimingCase& c : kCases) {
        SCOPED_TRACE(c.what);
        AttachedEngine engine(c.script);
        engine.gsm.SetRepeatTimeout(300);
        engine.gsm.SetRecTimeout(1000);  // the settling's own limit shows below it
        for (const Command& command : c.commands) {
            try {
                engine.gsm.SendATCommand(command.text, command.waitFor);
            } catch (const EGSMError&) {
                // the failing attempts are what is measured
            }
        }
        const std::vector<std::string> lines = engine.peer.Texts();
        ASSERT_GE(lines.size(), 2u);
        // The first gap of the measured line after the first line.
        size_t i = 1;
        while (i < lines.size() && lines[i] != c.measured)
            ++i;
        ASSERT_LT(i, lines.size());
        const double gap = engine.peer.GapBefore(i);
        EXPECT_GE(gap, c.atLeastMs);
        EXPECT_LT(gap, c.atLeastMs + 2000);
    }
}

struct IndicationCase {
    const char* what;
    const char* test;     // the reply to AT+CNMI=? after "+CNMI: "
    const char* current;  // the reply to AT+CNMI?
    TGSMUnsolicitedIndications wanted;
    const char* command;
    TGSMUnsolicitedIndications notAvailable;
};

constexpr TGSMUnsolicitedIndications kDeliver = Indication(uindSMSDeliver);
constexpr TGSMUnsolicitedIndications kReport = Indication(uindSMSStatusReport);
constexpr TGSMUnsolicitedIndications kPages = Indication(uindCellBroadcast);
constexpr TGSMUnsolicitedIndications kOnly = Indication(uindOnlyIndication);
constexpr const char* kAll = "(0-3),(0-3),(0-3),(0-2),(0,1)";

// Each parameter's choice, in the order the negotiation gives it; "cur" rows keep the
// current value 3,3,3,3,3 and say the indication is not available.
const IndicationCase kIndications[] = {
    {"nothing wanted", kAll, "3,3,3,3,3", 0, "AT+CNMI=2,0,0,0,1", 0},
    {"deliveries routed", "(0-2),(0-3),(0-3),(0-2),(0,1)", "0,0,0,0,0", kDeliver, "AT+CNMI=2,2,0,0,1", 0},
    {"deliveries indicated", "(0-2),(0-3),(0-3),(0-2),(0,1)", "0,0,0,0,0", kDeliver | kOnly, "AT+CNMI=2,1,0,0,1", 0},
    {"mode 1 without 2", "(0,1),(0),(0),(0),(0)", "3,3,3,3,3", 0, "AT+CNMI=1,0,0,0,0", 0},
    {"mode 3 alone", "(3),(0),(0),(0),(1)", "0,3,3,3,3", 0, "AT+CNMI=3,0,0,0,1", 0},
    {"mode none allowed", "(),(0),(0),(0),()", "3,3,3,3,3", 0, "AT+CNMI=3,0,0,0,3", 0},
    {"routed deliveries as 3", "(2),(0,3),(0),(0),(0)", "3,3,3,3,3", kDeliver, "AT+CNMI=2,3,0,0,0", 0},
    {"routed deliveries not allowed", "(2),(0,1),(0),(0),(0)", "3,3,3,3,3", kDeliver, "AT+CNMI=2,3,0,0,0", kDeliver},
    {"indicated deliveries not allowed", "(2),(0,2,3),(0),(0),(0)", "3,3,3,3,3", kDeliver | kOnly,
     "AT+CNMI=2,3,0,0,0", kDeliver},
    {"pages indicated as 1", kAll, "3,3,3,3,3", kPages | kOnly, "AT+CNMI=2,0,1,0,1", 0},
    {"pages indicated as 2", "(2),(0),(0,2,3),(0),(0)", "3,3,3,3,3", kPages | kOnly, "AT+CNMI=2,0,2,0,0", 0},
    {"pages indicated not allowed", "(2),(0),(0,3),(0),(0)", "3,3,3,3,3", kPages | kOnly, "AT+CNMI=2,0,3,0,0", kPages},
    {"pages routed as 2", kAll, "3,3,3,3,3", kPages, "AT+CNMI=2,0,2,0,1", 0},
    {"pages routed as 3", "(2),(0),(0,1,3),(0),(0)", "3,3,3,3,3", kPages, "AT+CNMI=2,0,3,0,0", 0},
    {"pages routed not allowed", "(2),(0),(0,1),(0),(0)", "3,3,3,3,3", kPages, "AT+CNMI=2,0,3,0,0", kPages},
    {"reports routed as 1", kAll, "3,3,3,3,3", kReport, "AT+CNMI=2,0,0,1,1", 0},
    {"reports routed as 2", "(2),(0),(0),(0,2),(0)", "3,3,3,3,3", kReport, "AT+CNMI=2,0,0,2,0", 0},
    {"reports: only 0 allowed", "(2),(0),(0),(0),(0)", "3,3,3,3,3", kReport, "AT+CNMI=2,0,0,3,0", kReport},
    // With "only indication" the report takes ds 2, never 1.
    {"reports indicated as 2", kAll, "3,3,3,3,3", kReport | kOnly, "AT+CNMI=2,0,0,2,1", 0},
    {"reports indicated: 1 is not enough", "(2),(0),(0),(0,1),(0)", "3,3,3,3,3", kReport | kOnly,
     "AT+CNMI=2,0,0,3,0", kReport},
    {"buffer flush 0 without 1", "(2),(0),(0),(0),(0)", "3,3,3,3,3", 0, "AT+CNMI=2,0,0,0,0", 0},
};

TEST(TransactionRules, IndicationNegotiation)
{
    for (const IndicationCase& c : kIndications) {
        SCOPED_TRACE(c.what);
        AttachedEngine engine({{"AT+CNMI=?", {{0, std::string("\r\n+CNMI: ") + c.test + "\r\n" + kOK}}},
                               {"AT+CNMI?", {{0, std::string("\r\n+CNMI: ") + c.current + "\r\n" + kOK}}}});
        EXPECT_EQ(engine.gsm.SetupIndications(c.wanted), c.notAvailable);
        EXPECT_EQ(engine.peer.Texts(), (std::vector<std::string>{"AT+CNMI=?", "AT+CNMI?", c.command}));
    }
}

}  // namespace
