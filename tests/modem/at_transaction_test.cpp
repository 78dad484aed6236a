/*
 * Drives SendATCommand against a scripted device. Each script line names what the engine writes
 * and what the device answers, and "!after" steps answer later. Table-driven tests check return
 * codes, failure messages, the collected response lines, the exact bytes written, busy
 * notifications and how long attempts last. Other tests check that lines the device sends of its
 * own accord stay on the receive path and never become a reply. The last group checks that a host
 * wait hook on the main thread is given each wait and can cancel one. Engines are built per case,
 * so no state carries over between cases.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>

#include "engine_fixture.h"
#include "platform/sys/main_thread_wait.h"
#include "sim/scripted_responder.h"

namespace {

// One engine attached to a scripted device.
struct ScriptedEngine {
    // The device is attached only after the recorder watches it; busy is then cleared so that each
    // test sees only the busy changes of its own command.
    explicit ScriptedEngine(const std::string& script) : responder(script)
    {
        comm.SetDeviceName(responder.Path());
        gsm.SetCOMDevice(&comm);
        UseTestTimeouts(gsm);
        recorder.Watch(gsm);
        gsm.Attach();
        recorder.busy.clear();
    }
    // The destructor body detaches the engine before any member is destroyed.
    ~ScriptedEngine() { gsm.Detach(true); }

    // Declared first, so the scripted device outlives the port and the engine that talk to it.
    sim::TScriptedResponder responder;
    TComm comm;
    TTestGSM gsm;
    TEngineRecorder recorder;
};

// Returns the EGSMError message, or "(no failure)" when fn returns normally.
std::string Failure(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const EGSMError& e) {
        return e.Message();
    }
    return "(no failure)";
}

struct TransactionCase {
    const char* what;
    const char* script;
    const char* command;
    uint8_t waitFor;
    int result;              // returned code, or -1 when the transaction must fail
    const char* failure;     // the failure text
    const char* response;    // collected lines joined by "|"
};

// Cases that end in failure give one script line per attempt, since each attempt writes the
// command again and the script must be used up.
const TransactionCase kTransactions[] = {
    {"lower case is written unchanged", "at+cgmi -> \\r\\nWAVECOM MODEM\\r\\n\\r\\nOK\\r\\n", "at+cgmi",
     atrCode | atrParams, 0, "", "WAVECOM MODEM"},
    {"echo is not collected; own-prefix lines lose their prefix",
     "AT+CPMS? -> AT+CPMS?\\r\\r\\n+CPMS: \"SM\",1,10,\"SM\",1,10\\r\\n\\r\\nOK\\r\\n", "AT+CPMS?",
     atrCode | atrParams | atrATResponse, 0, "", "\"SM\",1,10,\"SM\",1,10"},
    {"other indications are left to the receive path",
     "AT+CSQ -> \\r\\n+CREG: 1\\r\\n+CSQ: 17,99\\r\\n\\r\\nOK\\r\\n", "AT+CSQ", atrCode | atrParams, 0, "",
     "+CSQ: 17,99"},
    {"CME ERROR fails every attempt with its detail", "AT+CPIN? -> \\r\\n+CME ERROR: 10\\r\\n\nAT+CPIN? -> \\r\\n+CME ERROR: 10\\r\\n",
     "AT+CPIN?", atrCode, -1, "+CME ERROR: 10 \"SIM not inserted\" was returned on AT command: AT+CPIN?", ""},
    {"a vendor COMMAND ERROR is accepted as ERROR with flags 67", "AT+CMGL -> \\r\\nCOMMAND ERROR\\r\\n", "AT+CMGL",
     atrCode | atrParams | atrErrorCode, 4, "", ""},
    {"ERROR with flags 67 returns 4", "AT+CMGL=4 -> \\r\\nERROR\\r\\n", "AT+CMGL=4", 67, 4, "", ""},
    {"BUSY ends nothing without its params entry", "ATD123 -> \\r\\nBUSY\\r\\n\nATD123 -> \\r\\nBUSY\\r\\n", "ATD123",
     atrCode, -1, "No reply on AT command: ATD123", ""},
    {"two-phase send waits for the prompt, then the reference",
     "AT+CMGS=3 -> \\r\\n> \n0A0B0C\\x1A -> \\r\\n+CMGS: 7\\r\\n\\r\\nOK\\r\\n", "AT+CMGS=3>0A0B0C", 31, 0, "", "7"},
    {"ERROR instead of the prompt writes ESC",
     "AT+CMGS=3 -> \\r\\nERROR\\r\\n\n\\x1B -> \nAT+CMGS=3 -> \\r\\nERROR\\r\\n\n\\x1B -> ", "AT+CMGS=3>0A0B0C", 31, -1,
     "ERROR was returned on AT command: AT+CMGS=3>0A0B0C", ""},
    {"only a prompt and OK: the send was cancelled",
     "AT+CMGS=1 -> \\r\\nOK\\r\\n\n\\x1B -> \nAT+CMGS=1 -> \\r\\nOK\\r\\n\n\\x1B -> ", "AT+CMGS=1>00", 31, -1,
     "Cannot send SMS: canceled", ""},
    {"a silent device", "AT -> \nAT -> ", "AT", atrCode, -1, "No reply on AT command: AT", ""},
    {"flags 18 succeed at the first own line, whatever follows", "AT+CPIN? -> \\r\\n+CPIN: READY\\r\\n",
     "AT+CPIN?", atrParams | atrATResponse, 0, "", "READY"},
    {"WaitFor 0 waits for nothing", "ATZ -> ", "ATZ", 0, 0, "", ""},
};

// After each case the whole script must be consumed, and busy must go on and off exactly once.
TEST(SendATCommand, CompletesAsTheFlagsSay)
{
    for (const auto& c : kTransactions) {
        SCOPED_TRACE(c.what);
        ScriptedEngine engine(c.script);
        TStringList response;
        std::string failure;
        int result = -1;
        try {
            result = engine.gsm.SendATCommand(c.command, c.waitFor, 0, &response);
        } catch (const EGSMError& e) {
            failure = e.Message();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(failure, c.failure);
        std::string joined;
        // Lines are joined with "|", so an empty response gives an empty string.
        for (int i = 0; i < response.Count(); ++i)
            joined += (i ? "|" : "") + response[i];
        EXPECT_EQ(joined, c.response);
        EXPECT_TRUE(engine.responder.WaitDone(2000)) << engine.responder.Difference();
        EXPECT_EQ(engine.recorder.busy, (std::vector<bool>{true, false}));
    }
}

// Once the message has left after the prompt the device may send it: it is never written
// again, and a missing result says the message may have been sent.
TEST(SendATCommand, TheTextAfterThePromptIsNeverWrittenTwice)
{
    struct Case {
        const char* what;
        const char* script;
        const char* failure;
        bool maybeSent;
    };
    const Case kCases[] = {
        {"no result", "AT+CMGS=3 -> \\r\\n> \n0A0B0C\\x1A -> ",
         "No reply on AT command: AT+CMGS=3>0A0B0C (the message may have been sent)", true},
        {"a result later than RecTimeout", "AT+CMGS=3 -> \\r\\n> \n0A0B0C\\x1A -> \n!after 1500 ms -> \\r\\n+CMGS: 7\\r\\n\\r\\nOK\\r\\n",
         "No reply on AT command: AT+CMGS=3>0A0B0C (the message may have been sent)", true},
        {"a reference without OK", "AT+CMGS=3 -> \\r\\n> \n0A0B0C\\x1A -> \\r\\n+CMGS: 7\\r\\n",
         "No reply on AT command: AT+CMGS=3>0A0B0C (the message may have been sent)", true},
        {"the device refuses the message", "AT+CMGS=3 -> \\r\\n> \n0A0B0C\\x1A -> \\r\\n+CMS ERROR: 42\\r\\n",
         "+CMS ERROR: 42 \"Congestion\" was returned on AT command: AT+CMGS=3>0A0B0C", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ScriptedEngine engine(c.script);
        std::string failure;
        bool maybeSent = false;
        try {
            engine.gsm.SendATCommand("AT+CMGS=3>0A0B0C", 31);
        } catch (const EGSMMaybeSent& e) {
            failure = e.Message();
            maybeSent = true;
        } catch (const EGSMError& e) {
            failure = e.Message();
        }
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(maybeSent, c.maybeSent);
        EXPECT_TRUE(engine.responder.WaitDone(2000)) << engine.responder.Difference();
        // Even when the send fails, the text after the prompt appears exactly once in what was
        // written.
        EXPECT_EQ(engine.responder.Written(), "AT+CMGS=3\r0A0B0C\x1A");
    }
}

// A command not starting with AT is refused before anything is written, yet busy still goes on and
// off; a send flagged atrPDU without a PDU after a prompt is refused too.
TEST(SendATCommand, BadCommandWritesNothingButIsBusy)
{
    ScriptedEngine engine("");
    EXPECT_EQ(Failure([&] { engine.gsm.SendATCommand("XAT", atrCode); }), "Bad AT command");
    EXPECT_EQ(engine.responder.Written(), "");
    EXPECT_EQ(engine.recorder.busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(Failure([&] { engine.gsm.SendATCommand("AT+CMGS=1", atrPDU); }), "Bad PDU format");
}

// With the Params entry in ErrorCodes, BUSY becomes a failing result; a single attempt means one
// script line is enough.
TEST(SendATCommand, ParamsEntryMakesBusyAFailingResult)
{
    ScriptedEngine engine("ATD123 -> \\r\\nBUSY\\r\\n");
    engine.gsm.ErrorCodes().Add("BUSY.Params=RES,ERR");
    engine.gsm.SetRepeatCount(1);
    EXPECT_EQ(Failure([&] { engine.gsm.SendATCommand("ATD123", atrCode); }),
              "BUSY was returned on AT command: ATD123");
    EXPECT_EQ(engine.gsm.LastError(), 7);
    EXPECT_EQ(engine.gsm.LastErrorMsg(), "BUSY");
}

// A repeat count of 0, and an explicit -3, each lead to one attempt: two calls write "AT" twice in
// all.
TEST(SendATCommand, ANonPositiveCountMakesOneAttempt)
{
    ScriptedEngine engine("AT -> \\r\\nERROR\\r\\n\nAT -> \\r\\nERROR\\r\\n");
    engine.gsm.SetRepeatCount(0);
    EXPECT_EQ(Failure([&] { engine.gsm.SendATCommand("AT", atrCode); }), "ERROR was returned on AT command: AT");
    EXPECT_EQ(Failure([&] { engine.gsm.SendATCommand("AT", atrCode, -3); }), "ERROR was returned on AT command: AT");
    EXPECT_EQ(engine.responder.Written(), "AT\rAT\r");
}

// With these flags the ERROR reply is returned as a code rather than thrown; CheckResult then
// throws with the last result line, and does nothing for 0.
TEST(CheckResult, RaisesWithTheLastResultLine)
{
    ScriptedEngine engine("AT+CMGL -> \\r\\nERROR\\r\\n");
    const int code = engine.gsm.SendATCommand("AT+CMGL", 67);
    EXPECT_EQ(Failure([&] { engine.gsm.CheckResult(code); }), "Error was returned: ERROR");
    EXPECT_NO_THROW(engine.gsm.CheckResult(0));
}

// Busy calls nest: an Unbusy at depth zero changes nothing, two Busy calls report one true, and
// the matching Unbusy calls report one false.
TEST(Busy, FiresOnTheOutermostChangesOnly)
{
    TGSM gsm;
    std::vector<bool> changes;
    gsm.OnBusyChanged = [&](TObject*, bool on) { changes.push_back(on); };
    gsm.Unbusy();
    gsm.Busy();
    gsm.Busy();
    EXPECT_TRUE(gsm.IsBusy());
    gsm.Unbusy();
    gsm.Unbusy();
    gsm.Unbusy();
    EXPECT_FALSE(gsm.IsBusy());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

}  // namespace

namespace {

// The reply to AT+CPMS? while the command waits on the main thread: every byte reaches the
// host during the wait, the lines only once the command has completed.
TEST(SendATCommand, ReportsBytesDuringTheWaitAndLinesAfter)
{
    ScriptedEngine engine("AT+CPMS? -> AT+CPMS?\\r\\r\\n+CPMS: \"SM\",1,10\\r\\n\\r\\nOK\\r\\n");
    std::string bytesWhenDone;
    size_t linesWhenDone = 0;
    // When SendATCommand returns, all reply bytes have been seen but no lines yet; ServeUntil then
    // lets the three lines, echo included, be delivered.
    engine.gsm.SendATCommand("AT+CPMS?", atrCode | atrParams | atrATResponse);
    bytesWhenDone = engine.recorder.rxChars;
    linesWhenDone = engine.recorder.lines.size();
    EXPECT_EQ(bytesWhenDone, "AT+CPMS?\r\r\n+CPMS: \"SM\",1,10\r\n\r\nOK\r\n");
    EXPECT_EQ(linesWhenDone, 0u);
    ASSERT_TRUE(ServeUntil([&] { return engine.recorder.lines.size() == 3; }));
    EXPECT_EQ(engine.recorder.lines, (std::vector<std::string>{"AT+CPMS?", "+CPMS: \"SM\",1,10", "OK"}));
    EXPECT_TRUE(engine.recorder.allOnMainThread);
}

}  // namespace

namespace {

// count timed steps of a scripted device, each ms after the one before.
std::string Every(int ms, int count, const std::string& bytes)
{
    // Each step is "!after ms -> bytes" on its own line, repeated count times.
    std::string script;
    for (int i = 0; i < count; ++i)
        script += "!after " + std::to_string(ms) + " ms -> " + bytes + "\n";
    return script;
}

// Room above the expected duration for a loaded machine or a sanitizer build.
constexpr int kMarginMs = 500;
// The pause after every attempt, and the test's RepeatTimeout after a failed one.
constexpr int kPauseMs = 150;
// The RepeatTimeout this file expects after a failed attempt.
constexpr int kRepeatMs = 10;

// One attempt: how long it takes is set by RecTimeout and by the lines of the reply, never by
// what else the device says. Durations are those of the whole call.
TEST(SendATCommand, AnAttemptLastsAsLongAsItsReplyAndNoLonger)
{
    struct Case {
        const char* what;
        std::string script;
        const char* command;
        uint8_t waitFor;
        int recTimeout;
        const char* failure;
        int attemptMs;  // at least this long ...
        int latestMs;   // ... and at most this long (the pauses and the margin added), or -1
    };
    // The steady reply sends 8 lines and then OK, each 150 ms apart: 9 x 150 = 1350 ms, each gap
    // below the 400 ms RecTimeout. The endless reply would last 160 x 25 = 4000 ms but is cut at
    // 20 x 150 = 3000 ms.
    const Case kCases[] = {
        {"a silent device costs RecTimeout", "AT -> \n", "AT", atrCode, 1000, "No reply on AT command: AT", 1000,
         1000},
        {"a reply later than RecTimeout is not taken", "AT -> \n!after 1300 ms -> \\r\\nOK\\r\\n", "AT", atrCode, 1000,
         "No reply on AT command: AT", 1000, 1000},
        {"echo, registrations and rings extend nothing",
         "AT+CMGL -> AT+CMGL\\r\\r\\n\n" + Every(100, 30, "\\r\\n+CREG: 1\\r\\n\\r\\nRING\\r\\n"), "AT+CMGL",
         atrCode | atrParams, 1000, "No reply on AT command: AT+CMGL", 1000, 1000},
        {"chatter does not hold the wait for a prompt", "AT+CMGS=3 -> \\r\\n\n" + Every(100, 30, "\\r\\n+CREG: 1\\r\\n"),
         "AT+CMGS=3>0A0B0C", 31, 1000, "No reply on AT command: AT+CMGS=3>0A0B0C", 1000, 1000},
        {"a long but steady reply completes",
         "AT+CMGL -> \\r\\n\n" + Every(150, 8, "+CMGL: 1,1,,20\\r\\n") + "!after 150 ms -> \\r\\nOK\\r\\n", "AT+CMGL",
         atrCode | atrParams, 400, "", 1350, -1},
        {"a reply that never ends is cut at 20 x RecTimeout",
         "AT+CMGL -> \\r\\n\n" + Every(25, 160, "+CMGL: 1,1,,20\\r\\n"), "AT+CMGL", atrCode | atrParams, 150,
         "No reply on AT command: AT+CMGL", 3000, 3000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ScriptedEngine engine(c.script);
        engine.gsm.SetRecTimeout(c.recTimeout);
        TStringList response;
        const auto start = std::chrono::steady_clock::now();
        const std::string failure = Failure([&] { engine.gsm.SendATCommand(c.command, c.waitFor, 1, &response); });
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(failure, *c.failure ? c.failure : "(no failure)");
        // The pause always follows an attempt, and the repeat timeout only a failed one; e.g. a
        // silent device must take 1000 + 160 ms and at most 500 ms more.
        const int pauses = kPauseMs + (*c.failure ? kRepeatMs : 0);
        EXPECT_GE(ms, c.attemptMs + pauses);
        if (c.latestMs >= 0)
            EXPECT_LE(ms, c.latestMs + pauses + kMarginMs);
    }
}

// Lines the device sends of its own accord between a command and its answer belong to the
// receive path: the reply is what the command asked for, and the messages still arrive.
TEST(SendATCommand, RepliesNeverTakeTheDevicesOwnMessages)
{
    const std::string pdu = "00040A919471103254000022012121430080" "02C834";  // "Hi" from +4917012345
    const std::string textHeader = "+CMT: \"+4917012345\",,\"22/10/12,12:34:00+08\",145,4,0,0,\"+491710760000\",145,";
    const std::string answer = "\\r\\nMODEL X\\r\\n\\r\\nOK\\r\\n";
    struct Case {
        const char* what;
        uint8_t format;
        std::string before;  // what the device sends between the command and its answer
        std::vector<std::string> sms;
        std::vector<std::string> lines = {"MODEL X", "OK"};
    };
    // Each case lists the messages decoded into recorder.sms and the lines passed to the host;
    // lines defaults to the answer alone.
    const Case kCases[] = {
        {"a routed PDU", smsfPDU, "\\r\\n+CMT: ,20\\r\\n" + pdu + "\\r\\n", {"-1:Hi"}},
        {"a routed PDU that does not decode", smsfPDU, "\\r\\n+CMT: ,20\\r\\nZZ\\r\\n", {},
         {"+CMT: ,20", "ZZ", "MODEL X", "OK"}},
        {"indications", smsfPDU, "\\r\\nRING\\r\\n\\r\\n+CREG: 1\\r\\n\\r\\n+CMTI: \"SM\",3\\r\\n", {"3"}, {"RING", "MODEL X", "OK"}},
        {"a text body that reads OK", smsfText, "\\r\\n+CMT: \"123\",,\"22/10/12,12:34:00+08\"\\r\\nOK\\r\\n", {"-1:OK"}},
        {"a text body with GSM codes", smsfText, "\\r\\n" + textHeader + "5\\r\\na\\x00b\\x02" "5\\r\\n",
         {std::string("-1:a\0b\x02" "5", 8)}},
        {"a text body of two lines", smsfText, "\\r\\n" + textHeader + "10\\r\\ntwo\\r\\nlines\\r\\n", {"-1:two\r\nlines"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // The device's own lines come straight after the command; the real answer comes 50 ms
        // later.
        ScriptedEngine engine("AT+CGMM -> " + c.before + "\n!after 50 ms -> " + answer);
        engine.gsm.SetEquipment(eqTC35);
        engine.gsm.SetSMSFormat(c.format);
        TStringList response;
        // Only the answer to AT+CGMM is collected, never the lines the device sent before it.
        EXPECT_EQ(engine.gsm.SendATCommand("AT+CGMM", atrCode | atrParams, 1, &response), 0);
        EXPECT_EQ(response.Count(), 1);
        EXPECT_EQ(response.Count() > 0 ? response[0] : "", "MODEL X");
        EXPECT_TRUE(ServeUntil([&] { return engine.recorder.lines.size() >= c.lines.size(); }));
        EXPECT_EQ(engine.recorder.sms, c.sms);
        EXPECT_EQ(engine.recorder.lines, c.lines);
    }
}

// The device is in the middle of a routed message when the command starts: the rest of it,
// which arrives while the engine lets the line finish, is nobody's reply.
TEST(SendATCommand, TheTailOfALineBeforeTheCommandIsNotItsReply)
{
    const std::string pdu = "00040A919471103254000022012121430080" "02C834";
    // After OK to AT, the first 10 characters of the routed message come at once and the rest 300
    // ms later, while the next command is already waiting.
    ScriptedEngine engine("AT -> \\r\\nOK\\r\\n\n!after 0 ms -> \\r\\n+CMT: ,20\\r\\n" + pdu.substr(0, 10) +
                          "\n!after 300 ms -> " + pdu.substr(10) + "\\r\\n\nAT+CGMM -> \\r\\nMODEL X\\r\\n\\r\\nOK\\r\\n");
    engine.gsm.SetEquipment(eqTC35);
    engine.gsm.SendATCommand("AT", atrCode, 1);
    // Starts the next command only once the first part of the message has reached the host.
    ASSERT_TRUE(ServeUntil([&] { return engine.recorder.rxChars.ends_with(pdu.substr(0, 10)); }));
    TStringList response;
    engine.gsm.SendATCommand("AT+CGMM", atrCode | atrParams, 1, &response);
    EXPECT_EQ(response.Count(), 1);
    EXPECT_EQ(response.Count() > 0 ? response[0] : "", "MODEL X");
    EXPECT_TRUE(ServeUntil([&] { return engine.recorder.sms.size() == 1; }));
    EXPECT_EQ(engine.recorder.sms, (std::vector<std::string>{"-1:Hi"}));
}

// A host's wait hook on the main thread: it is given every wait of a transaction.
class WaitHookScope {
public:
    // Installs the hook and keeps the one it replaces; the destructor puts that one back.
    explicit WaitHookScope(TMainWaitHook hook) : previous_(SetMainWaitHook(std::move(hook))) {}
    ~WaitHookScope() { SetMainWaitHook(std::move(previous_)); }

private:
    TMainWaitHook previous_;
};

// Waits as a host loop would: on the descriptor, or only for the time.
TMainWaitResult PollWait(const TMainWait& wait)
{
    // With no descriptor, poll is given an empty set and only sleeps for the timeout.
    pollfd ready{wait.fd, POLLIN, 0};
    return poll(wait.fd >= 0 ? &ready : nullptr, wait.fd >= 0 ? 1 : 0, static_cast<int>(wait.timeoutMs)) > 0
               ? TMainWaitResult::Signaled
               : TMainWaitResult::Timeout;
}

TEST(SendATCommand, AHostWaitHookServesEveryWaitAndSeesTheReplyOnItsDescriptor)
{
    ScriptedEngine engine("AT+CSQ -> \\r\\n+CSQ: 17,99\\r\\n\\r\\nOK\\r\\n");
    std::vector<std::string> awaited;
    // Records each wait name once for a run of consecutive waits with that name.
    WaitHookScope hook([&](const TMainWait& wait) {
        if (awaited.empty() || awaited.back() != wait.what)
            awaited.push_back(wait.what);
        return PollWait(wait);
    });
    TStringList reply;
    EXPECT_EQ(engine.gsm.SendATCommand("AT+CSQ", atrCode | atrParams | atrATResponse, 1, &reply), 0);
    EXPECT_EQ(reply.Count() > 0 ? reply[0] : "", "17,99");
    // A successful transaction waits twice: for the reply, then for the pause.
    EXPECT_EQ(awaited, (std::vector<std::string>{"the reply to AT+CSQ", "the pause after AT+CSQ"}));
}

// Cancel ends the wait it comes in, at once and for good: no further attempt, no pause.
TEST(SendATCommand, AHostCancelEndsTheTransactionWithTheCancelError)
{
    struct Case {
        const char* what;
        const char* script;
        const char* command;
        uint8_t waitFor;
        const char* cancelIn;  // the wait the host cancels
        const char* failure;
        bool maybeSent;
        const char* written;
    };
    const Case kCases[] = {
        {"a silent device", "AT+CSQ -> ", "AT+CSQ", atrCode | atrParams, "the reply to AT+CSQ",
         "Canceled while waiting for the reply to AT+CSQ", false, "AT+CSQ\r"},
        {"a send without its prompt: ESC ends the text entry", "AT+CMGS=3 -> \n\\x1B -> ", "AT+CMGS=3>0A0B0C", 31,
         "the prompt of AT+CMGS=3", "Cannot send SMS: canceled", false, "AT+CMGS=3\r\x1B"},
        {"a send whose text has left", "AT+CMGS=3 -> \\r\\n> \n0A0B0C\\x1A -> ", "AT+CMGS=3>0A0B0C", 31,
         "the reply to AT+CMGS=3", "Canceled while waiting for the reply to AT+CMGS=3 (the message may have been sent)",
         true, "AT+CMGS=3\r0A0B0C\x1A"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ScriptedEngine engine(c.script);
        std::vector<std::string> awaited;
        WaitHookScope hook([&](const TMainWait& wait) {
            awaited.push_back(wait.what);
            // Cancels only the named wait; every other wait is served as a host loop would serve
            // it.
            return wait.what == c.cancelIn ? TMainWaitResult::Cancelled : PollWait(wait);
        });
        std::string failure;
        bool cancelled = false;
        bool maybeSent = false;
        try {
            engine.gsm.SendATCommand(c.command, c.waitFor, 3);
        } catch (const EGSMCancelled& e) {
            failure = e.Message();
            cancelled = true;
        } catch (const EGSMMaybeSent& e) {
            failure = e.Message();
            maybeSent = true;
        } catch (const EGSMError& e) {
            failure = e.Message();
        }
        EXPECT_EQ(failure, c.failure);
        // Exactly one of the two exception kinds is expected: MaybeSent once the text has left,
        // Cancelled before.
        EXPECT_EQ(cancelled, !c.maybeSent);
        EXPECT_EQ(maybeSent, c.maybeSent);
        EXPECT_EQ(awaited.back(), c.cancelIn) << "nothing waited after the cancel";
        EXPECT_TRUE(engine.responder.WaitDone(2000)) << engine.responder.Difference();
        // When the prompt wait is cancelled, ESC is still written to end the text entry, and no
        // further attempt follows.
        EXPECT_EQ(engine.responder.Written(), c.written);
    }
}

}  // namespace
