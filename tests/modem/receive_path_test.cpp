/*
 * Tests that the engine cuts received bytes into whole lines and sends each one to the right
 * handler. Bytes go in through ReceiveChunk, sometimes from a second thread, and are cut and
 * dispatched only when ProcessReceived or ServeUntil runs a pass. Registration changes, storage
 * indications, WIND lines, USSD strings and any other unsolicited lines each reach their own list
 * in TEngineRecorder. FeedSplitEverywhere takes a lambda that sets the model on the engine and
 * returns the recorder that watched it.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "engine_fixture.h"
#include "platform/sys/exception.h"

namespace {

// Leaves the equipment as TTestGSM sets it, so the T260 signal rule and the WaveCom WIND rule
// below stay off.
const auto kAnyModel = [](TGSM&) {};

TEST(ReceivePath, CutsLinesAtCRWhateverTheChunks)
{
    const TEngineRecorder seen = FeedSplitEverywhere("\r\nRING\r\n\r\n+CUSD: 0\r\nOK\r\n", kAnyModel);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"RING", "+CUSD: 0", "OK"}));
}

// Lines of every length the device may send, whole, whatever the timing between the event
// thread that appends and the main thread that cuts: a second thread writes pieces of random
// size, each one as soon as the host has seen the first byte of the one before, so every piece
// lands while a pass is reporting or cutting.
TEST(ReceivePath, CutsNoLineWhileAnotherThreadWrites)
{
    std::vector<std::string> expected;
    std::string stream;
    const auto addLines = [&](int count, size_t length) {
        for (int i = 0; i < count; ++i) {
            std::string line = std::to_string(i) + ":";
            line += std::string(length - line.size(), static_cast<char>('A' + i % 26));
            expected.push_back(line);
            stream += line + "\r\n";
        }
    };
    addLines(50, 8000);
    addLines(300, 300);
    // A single line of 262144 bytes, far longer than any piece the thread writes, so it is built
    // up over hundreds of passes.
    addLines(1, 262144);

    TTestGSM gsm;
    TEngineRecorder recorder;
    recorder.Watch(gsm);
    std::mutex mutex;
    std::condition_variable reported;
    size_t reportedCount = 0;  // guarded by mutex
    // Calls the recorder's handler first, then counts the byte under the mutex, so the writing
    // thread can tell how far reporting has got.
    gsm.OnRxChar = [&, report = gsm.OnRxChar](TObject* sender, char c) {
        report(sender, c);
        std::lock_guard lock(mutex);
        ++reportedCount;
        reported.notify_one();
    };
    std::thread eventThread([&] {
        // A fixed seed, so the piece sizes (1 to 700 bytes) are the same on every run.
        std::mt19937 random(14);
        for (size_t at = 0; at < stream.size();) {
            const size_t size = std::uniform_int_distribution<size_t>(1, 700)(random);
            gsm.ReceiveChunk(stream.substr(at, size));
            std::unique_lock lock(mutex);
            // reportedCount > at holds once the first byte of the piece just written has been
            // reported. If ten seconds pass with no progress, the thread stops writing, and the
            // main loop then runs out of time with complete false.
            if (!reported.wait_for(lock, std::chrono::seconds(10), [&] { return reportedCount > at; }))
                return;
            at += size;
        }
    });
    const bool complete = ServeUntil(
        [&] {
            gsm.ProcessReceived();
            return recorder.lines.size() >= expected.size();
        },
        60000);
    eventThread.join();
    EXPECT_TRUE(complete);
    EXPECT_EQ(recorder.lines.size(), expected.size());
    // Comparing only up to the shorter length keeps the index in range when lines are missing;
    // ASSERT stops at the first wrong line.
    for (size_t i = 0; i < std::min(recorder.lines.size(), expected.size()); ++i)
        ASSERT_EQ(recorder.lines[i], expected[i]) << "line " << i;
    // Every byte is reported exactly once and in order, including the CR and LF bytes between
    // lines.
    EXPECT_EQ(recorder.rxChars, stream);
}

TEST(ReceivePath, KeepsTheFirstByteOfALineAfterALoneCR)
{
    // The R after a lone CR starts the next line and is not dropped as if it were part of a CR LF
    // pair.
    const TEngineRecorder seen = FeedSplitEverywhere("OK\rRING\r", kAnyModel);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"OK", "RING"}));
}

TEST(ReceivePath, NeverDispatchesTextEndedByAnotherControlByte)
{
    // LF alone, the prompt and an echoed PDU ended by Ctrl-Z: reported byte by byte, never as lines.
    const TEngineRecorder seen = FeedSplitEverywhere("only lf\n> 0011\x1A\r\nOK\r\n", kAnyModel);
    // Only the CR LF-ended "OK" becomes a line; the text ended by LF, by the prompt or by Ctrl-Z
    // does not.
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"OK"}));
}

// A USSD string keeps what its quotes hold: a menu's line breaks, and "@" (0) and "$" (2) of the
// GSM character set. One that never closes is cut as any line once the bound has passed.
TEST(ReceivePath, KeepsAUssdStringWholeAcrossItsControlBytes)
{
    const std::string menu = "+CUSD: 1,\"Menu:\r\n1 Balance\n2 Data\",15";
    const std::string gsm = std::string("+CUSD: 0,\"") + '\0' + "home " + '\x02' + "1\",15";
    EXPECT_EQ(FeedSplitEverywhere(menu + "\r\nRING\r\n", kAnyModel).lines,
              (std::vector<std::string>{menu, "RING"}));
    EXPECT_EQ(FeedSplitEverywhere("\r\n" + gsm + "\r\n+CUSD: 2\r\n", kAnyModel).lines,
              (std::vector<std::string>{gsm, "+CUSD: 2"}));

    // The quote below stays open, so "OK" is held back until 1100 more bytes have come. After that
    // the CR bytes cut it into three ordinary lines.
    const std::string filler(1100, 'x');
    TTestGSM engine;
    TEngineRecorder seen;
    seen.Watch(engine);
    engine.ReceiveChunk("+CUSD: 1,\"open\r\nOK\r\n");
    ProcessAll(engine);
    EXPECT_EQ(seen.lines, std::vector<std::string>{}) << "the string may still close";
    engine.ReceiveChunk(filler + "\r\n");
    ProcessAll(engine);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"+CUSD: 1,\"open", "OK", filler}));
}

TEST(ReceivePath, FollowsRegistrationInEveryForm)
{
    struct Case {
        const char* bytes;
        std::vector<int> registrations;
    };
    // Only changes are reported: "+CREG: 0,1" then "+CREG: 1" gives one 1. The query form
    // (n,stat), the unsolicited form (stat) and both forms with location fields all give the
    // status, a range reply gives nothing, and none of them reaches the host as a line.
    const Case kCases[] = {
        {"+CREG: 0,1\r\n", {1}},
        {"+CREG: 0,1\r\n+CREG: 1\r\n", {1}},
        {"+CREG: 5\r\n", {5}},
        {"+CREG: 1,\"1A2B\",\"3C4D\"\r\n", {1}},
        {"+CREG: 2,1,\"1A2B\",\"3C4D\"\r\n", {1}},
        {"+CREG: (0-2)\r\n", {}},
        {"+CREG: 1\r\n+CREG: 0\r\n", {1, 0}},
    };
    for (const auto& c : kCases) {
        const TEngineRecorder seen = FeedSplitEverywhere(c.bytes, kAnyModel);
        EXPECT_EQ(seen.registrations, c.registrations) << c.bytes;
        EXPECT_TRUE(seen.lines.empty()) << c.bytes;
    }
}

TEST(ReceivePath, TakesRegistrationFromTheSignalOnT260Only)
{
    const auto t260 = [](TGSM& gsm) { gsm.SetEquipment(eqT260); };
    // On T260 a signal of 15 counts as registered (1) and 99 as not registered (0). On other
    // models the +CSQ reply goes to the host as an ordinary line.
    EXPECT_EQ(FeedSplitEverywhere("+CSQ: 15,99\r\n+CSQ: 99,99\r\n", t260).registrations, (std::vector<int>{1, 0}));
    EXPECT_EQ(FeedSplitEverywhere("+CSQ: 15,99\r\n", kAnyModel).lines, (std::vector<std::string>{"+CSQ: 15,99"}));
}

TEST(ReceivePath, ReportsStoredMessagesByIndex)
{
    struct Case {
        TGSMEquipment model;
        const char* bytes;
        const char* mem1;
        std::vector<std::string> sms;
    };
    // Mem1 starts as "XX", so each case shows the indication setting it. On Nokia6650, "MT" index
    // 12 becomes "ME" index 2, while index 10 stays "SM" index 10.
    const Case kCases[] = {
        {eqM1, "+CMTI: \"SM\",3\r\n", "\"SM\"", {"3"}},
        {eqM1, "+CDSI: \"ME\",4\r\n", "\"ME\"", {"4"}},
        {eqM1, "+CBMI: \"BM\",1\r\n", "\"BM\"", {"1"}},
        {eqNokia6650, "+CMTI: \"MT\",12\r\n", "\"ME\"", {"2"}},
        {eqNokia6650, "+CMTI: \"MT\",10\r\n", "\"SM\"", {"10"}},
        {eqT260, "+CDS: \"SM\",7\r\n", "\"SM\"", {"7"}},
    };
    for (const auto& c : kCases) {
        TTestGSM gsm;
        gsm.SetEquipment(c.model);
        gsm.SetMem1("\"XX\"");
        TEngineRecorder recorder;
        recorder.Watch(gsm);
        gsm.ReceiveChunk(c.bytes);
        gsm.ProcessReceived();
        EXPECT_EQ(recorder.sms, c.sms) << c.bytes;
        EXPECT_EQ(gsm.Mem1(), c.mem1) << c.bytes;
    }
}

TEST(ReceivePath, ConsumesWindIndicationsOnWavecomOnly)
{
    const auto wavecom = [](TGSM& gsm) { gsm.SetEquipment(eqWaveCom); };
    EXPECT_TRUE(FeedSplitEverywhere("+WIND: 4\r\n+WIND: 7\r\n", wavecom).lines.empty());
    EXPECT_EQ(FeedSplitEverywhere("+WIND: 4\r\n", kAnyModel).lines, (std::vector<std::string>{"+WIND: 4"}));
}

// A line whose handling fails is dropped, and the pass still handles the lines behind it
// before it raises: nothing waits for the device's next byte.
TEST(ReceivePath, AFailingLineHoldsBackNoLaterLine)
{
    struct Case {
        const char* what;
        uint8_t format;
        const char* bytes;
        std::vector<std::string> sms;
        std::vector<std::string> lines;
        std::vector<int> registrations;
        bool raises = true;
    };
    // The first two cases raise, but only after the lines behind the bad one are handled. PDUs and
    // text headers that cannot be read do not raise; their lines reach the host unchanged.
    const Case kCases[] = {
        {"an index that is no number", smsfPDU, "+CMTI: \"SM\",x\r\n+CMTI: \"SM\",2\r\n", {"2"}, {}, {}},
        {"a registration that is no number", smsfPDU, "+CREG: 1,x\r\n+CREG: 5\r\nRING\r\n", {}, {"RING"}, {5}},
        // A routed message nobody can read reaches the host as its lines.
        {"a PDU that does not decode", smsfPDU, "+CMT: ,20\r\nZZ\r\n+CMTI: \"SM\",4\r\n", {"4"},
         {"+CMT: ,20", "ZZ"}, {}, false},
        {"a text header that does not parse", smsfText, "+CBM: 1,x,0,1,1\r\n+CMTI: \"SM\",5\r\n", {"5"},
         {"+CBM: 1,x,0,1,1"}, {}, false},
    };
    for (const auto& c : kCases) {
        TTestGSM gsm;
        gsm.SetEquipment(eqTC35);
        gsm.SetSMSFormat(c.format);
        TEngineRecorder recorder;
        recorder.Watch(gsm);
        gsm.ReceiveChunk(c.bytes);
        if (c.raises)
            EXPECT_THROW(gsm.ProcessReceived(), Exception) << c.what;
        else
            EXPECT_NO_THROW(gsm.ProcessReceived()) << c.what;
        EXPECT_EQ(recorder.sms, c.sms) << c.what;
        EXPECT_EQ(recorder.lines, c.lines) << c.what;
        EXPECT_EQ(recorder.registrations, c.registrations) << c.what;
        // The failing pass consumed everything it received, so a second pass finds nothing left
        // and does not raise.
        EXPECT_NO_THROW(gsm.ProcessReceived()) << c.what;
    }
}

TEST(ReceivePath, AHostFailureHoldsBackNoLaterLine)
{
    TTestGSM gsm;
    std::vector<std::string> lines;
    // The host's handler throws on the first line, yet the same pass still delivers the other two
    // lines before the exception comes out.
    gsm.OnUnsolicitedLine = [&](TObject*, const std::string& line) {
        lines.push_back(line);
        if (line == "FIRST")
            throw Exception("host failure");
    };
    gsm.ReceiveChunk("FIRST\r\nSECOND\r\nTHIRD\r\n");
    EXPECT_THROW(gsm.ProcessReceived(), Exception);
    EXPECT_EQ(lines, (std::vector<std::string>{"FIRST", "SECOND", "THIRD"}));
}

TEST(ReceivePath, TheBackgroundThreadHandsEveryEventToTheMainThread)
{
    TTestGSM gsm;
    TEngineRecorder recorder;
    recorder.Watch(gsm);
    // The chunk arrives on another thread that is joined before any pass runs. Dispatch therefore
    // happens only inside ServeUntil on this thread, as allOnMainThread confirms.
    std::thread eventThread([&] { gsm.ReceiveChunk("+CREG: 1\r\n+CMTI: \"SM\",1\r\nHELLO\r\n"); });
    eventThread.join();
    ASSERT_TRUE(ServeUntil([&] { return !recorder.lines.empty(); }));
    EXPECT_TRUE(recorder.allOnMainThread);
    EXPECT_EQ(recorder.registrations, (std::vector<int>{1}));
    EXPECT_EQ(recorder.sms, (std::vector<std::string>{"1"}));
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"HELLO"}));
}

}  // namespace
