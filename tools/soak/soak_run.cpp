/*
 * Drives the soak. Each cycle picks at most one fault, sets it up on a simulated device, sends one
 * message from one station to the other, serves events, undoes the fault and then checks the
 * affected station with a plain command. Quiesce waits until the shared ledger shows nothing
 * outstanding and the reports are in. Run alternates senders, takes process figures after warm-up
 * and at the end, and turns the ledger's counts and its own counters into a verdict and a summary.
 * The stations must be open and their simulators joined before the first cycle.
 */
#include "tools/soak/soak_run.h"

#include <chrono>
#include <cstdio>
#include <iterator>

#include "platform/sys/main_thread.h"

namespace {

using TFault = TSoak::TFault;
using TClock = std::chrono::steady_clock;

// The name is also what --only must match. The weight is a share of all picks; the table's weights
// add up to 60.
struct TFaultKind {
    TFault fault;
    const char* name;
    int weight;
};
// Silence and hang-ups cost a quiet line and several time-outs each: rarer.
constexpr TFaultKind kFaults[] = {
    {TFault::Delay, "delay", 6},
    {TFault::Split, "split", 6},
    {TFault::Garbage, "garbage", 6},
    {TFault::RetriedError, "send error, retried", 3},
    {TFault::FinalError, "send error, final", 2},
    {TFault::ReadError, "read error", 3},
    {TFault::DeleteError, "delete error", 3},
    {TFault::Silence, "silence", 1},
    {TFault::HangUp, "hang-up and SIM busy after it", 1},
    {TFault::IndicationInReply, "indication inside a reply", 4},
    {TFault::Chatter, "chattering line", 3},
    {TFault::LateSend, "late +CMGS", 3},
    {TFault::Xoff, "XOFF byte", 3},
    {TFault::BadRoutedPdu, "undecodable routed PDU", 2},
    {TFault::LongLinesInPieces, "long lines in pieces", 3},
    {TFault::AlphanumericSender, "alphanumeric sender", 3},
    {TFault::PendingReport, "pending report first", 3},
    {TFault::FailedReport, "failed report", 2},
    {TFault::HangUpInListing, "hang-up in a listing", 1},
    {TFault::GsmControls, "text mode with GSM codes below 0x20", 2},
};
// Random(1, 6) == 1 lets one cycle in six have a fault; delay, with weight 6 of 60, then hits
// about one message in 60.
constexpr int kFaultOneIn = 6;   // messages per fault, on average

// What a noisy line puts in front of an answer: no byte of it forms a result code.
const std::string kGarbage[] = {
    std::string("\x00\xFF\xFE", 3),
    "#~@%&\r\n",
    "\r\n\r\n\r\n",
    "\n",
    "\x1A\x1B",
    "noise without an end",
    "\xA7\xB6\xC3\xD4\r\n",
    "\r\n+ZZZZ: 1,2\r\n",
};

const char* const kSendErrors[] = {"+CMS ERROR: 330", "+CMS ERROR: 500", "ERROR"};

constexpr int kRecTimeoutMs = 2000;
// RetriedError makes kRepeatCount - 1 = 1 send fail, so the repeat passes. FinalError makes all 2
// sends fail, so the send itself fails.
constexpr int kRepeatCount = 2;
// 500 ms, well below the 2000 ms a reply may take.
constexpr int kMaxDelayMs = kRecTimeoutMs / 4;   // a slow answer, not a missing one
constexpr int kQuietDeadlineMs = 20000;
constexpr int kHoldMs = 1500;          // an indication waits this long for the next command
constexpr int kSimBusyMs = 1200;       // after a reconnect
// A routed header whose body is no PDU: the engine must drop it and keep going.
const char kBadRoutedPdu[] = "\r\n+CMT: ,24\r\n0791ZZ-not-a-pdu\r\n";
const char kAlphanumericSender[] = "SoakAlpha";
constexpr int kFinalDeadlineMs = 30000;
// The values Reformat passes to the control's SMSFormat.
constexpr int32_t kPduMode = 0;
constexpr int32_t kTextMode = 1;
// Resident memory may settle a little after warm-up; growth per message beyond this is a leak.
constexpr int64_t kRssBytesPerMessage = 512;
constexpr int64_t kRssFloorKiB = 1024;   // allocator and page granularity on short runs
// The sanitizers keep shadow memory and histories that grow with the run: under them the
// resident size says nothing about leaks (AddressSanitizer reports those itself).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kJudgeMemory = false;
#else
constexpr bool kJudgeMemory = true;
#endif

// Index 0 is the only station asked for status reports and the one that routes; index 1 stores,
// and Cycle uses it for listings and text mode.
const TStationSettings kStations[] = {
    // Routed deliveries and status reports to the host.
    {"A", "TC35", 11, "1234", "com31", "+491701110001",
     celvane::kIndicationSMSDeliver | celvane::kIndicationSMSStatusReport, kRecTimeoutMs, kRepeatCount, kSimBusyMs},
    // Stored messages, announced by their index.
    {"B", "Nokia6210", 4, "", "com32", "+491702220002",
     celvane::kIndicationSMSDeliver | celvane::kIndicationOnlyIndication, kRecTimeoutMs, kRepeatCount, kSimBusyMs},
};

// TFault::None has no table entry, so it gets "none".
const char* FaultName(TFault fault)
{
    for (const TFaultKind& kind : kFaults)
        if (kind.fault == fault)
            return kind.name;
    return "none";
}

}  // namespace

// A seed fixes the sequence of Random draws, and with it the faults and their parameters.
TSoak::TSoak(TSoakOptions options) : options_(options), random_(options.seed)
{
    for (int i = 0; i < 2; ++i)
        stations_[i] = std::make_unique<TStation>(kStations[i], i, ledger_);
}

TSoak::~TSoak() = default;

int TSoak::Random(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random_);
}

const char* TSoak::SendError()
{
    return kSendErrors[Random(0, static_cast<int>(std::size(kSendErrors)) - 1)];
}

// With --only, the one-in-six draw still comes first, so the chosen fault keeps its usual
// frequency. A name not in the table gives no faults at all.
TFault TSoak::PickFault()
{
    if (Random(1, kFaultOneIn) != 1)
        return TFault::None;
    if (!options_.only.empty()) {
        for (const TFaultKind& kind : kFaults)
            if (options_.only == kind.name)
                return kind.fault;
        return TFault::None;
    }
    int total = 0;
    for (const TFaultKind& kind : kFaults)
        total += kind.weight;
    // Weights are subtracted in table order: a pick of 13 leaves 7 after delay, 1 after split and
    // -5 after garbage, so Garbage is chosen. A pick never exceeds the total, so the loop always
    // returns.
    int pick = Random(1, total);
    for (const TFaultKind& kind : kFaults)
        if ((pick -= kind.weight) <= 0)
            return kind.fault;
    return TFault::None;
}

// Every problem is printed, but only the first is kept for the summary's FAIL line.
void TSoak::Note(const std::string& text)
{
    if (firstProblem_.empty())
        firstProblem_ = text;
    std::fprintf(stderr, "gwsoak: %s\n", text.c_str());
}

void TSoak::Serve()
{
    // Drains the queue until CheckSynchronize(0) returns false, then lets each station read what
    // was announced.
    while (CheckSynchronize(0)) {
    }
    for (auto& station : stations_)
        station->Collect();
}

bool TSoak::Quiesce(int deadlineMs)
{
    const auto deadline = TClock::now() + std::chrono::milliseconds(deadlineMs);
    // Polls with 20 ms waits. It needs every sent message received, at least the expected reports
    // on station 0 and nothing uncollected on either station.
    while (TClock::now() < deadline) {
        Serve();
        if (ledger_.Outstanding() == 0 && stations_[0]->StatusReports() >= reportsExpected_ &&
            !stations_[0]->HasUncollected() && !stations_[1]->HasUncollected())
            return true;
        CheckSynchronize(20);
    }
    // Indications may have been lost with a fault: what is stored is taken from the list.
    for (auto& station : stations_)
        station->Sweep();
    Serve();
    ++quiesceTimeouts_;
    // The timeout counts even when the sweep then finds everything; only lost messages make it
    // false.
    return ledger_.Outstanding() == 0;
}

void TSoak::Recovered(TStation& station, const char* fault)
{
    std::string error;
    // A station recovers when an AT command succeeds after the fault was undone.
    if (station.Probe(error)) {
        ++recoveries_;
        return;
    }
    ++recoveryFailures_;
    Note(std::string("after ") + fault + " on " + station.Settings().name + " the next command failed: " + error);
}

void TSoak::Cycle(int sender, TFault fault)
{
    TStation& from = *stations_[sender];
    TStation& to = *stations_[1 - sender];
    // Drawn every cycle, even when the fault does not use it, so each cycle spends the same number
    // of draws on it.
    TStation& target = *stations_[Random(0, 1)];   // for faults that may hit either side
    // The id comes before the fault, so the extra messages of AlphanumericSender and
    // HangUpInListing get the ids that follow.
    const int id = ledger_.Add(to.Index(), fault == TFault::GsmControls);
    // None is counted too, at index 0; PrintSummary sums only the table's faults.
    ++faults_[static_cast<int>(fault)];
    if (options_.verbose && fault != TFault::None)
        std::fprintf(stderr, "gwsoak: message %d: %s\n", id, FaultName(fault));

    // Only FinalError and HangUp may make the send fail without it counting as unexpected.
    bool mayFail = false;
    TStation* probed = &from;
    switch (fault) {
    case TFault::None:
        break;
    case TFault::Delay:
        target.Sim().SetDelay(Random(50, kMaxDelayMs));
        probed = &target;
        break;
    case TFault::Split:
        target.Sim().SetSplit(Random(1, 8), Random(0, 2));
        probed = &target;
        break;
    case TFault::Garbage:
        target.Sim().InjectGarbage(kGarbage[Random(0, static_cast<int>(std::size(kGarbage)) - 1)]);
        probed = &target;
        break;
    case TFault::RetriedError:
        from.Sim().FailCommand("+CMGS", SendError(), kRepeatCount - 1);
        break;
    case TFault::FinalError:
        from.Sim().FailCommand("+CMGS", SendError(), kRepeatCount);
        mayFail = true;
        break;
    case TFault::ReadError:
        to.Sim().FailCommand("+CMGR", "+CMS ERROR: 321", 1);
        probed = &to;
        break;
    case TFault::DeleteError:
        to.Sim().FailCommand("+CMGD", "+CMS ERROR: 321", 1);
        probed = &to;
        break;
    // After a quiet wait, with no message in flight, the silenced device must not answer. The
    // later probe checks that it answers once silence ends.
    case TFault::Silence: {
        Quiesce(kQuietDeadlineMs);
        from.Sim().SetSilent(true);
        std::string error;
        if (from.Probe(error))
            Note("a silent device answered a command");
        from.Sim().SetSilent(false);
        break;
    }
    case TFault::HangUp:
        Quiesce(kQuietDeadlineMs);
        // The reopen comes only after the send, in Reappear, and the send may fail.
        from.Sim().HangUpAfter(Random(0, 8));
        mayFail = true;
        break;
    case TFault::IndicationInReply:
        // An indication waits 1500 ms for the next command, so it arrives inside that command's
        // reply.
        to.Sim().ChangeSettings([](sim::TDeviceSettings& s) { s.indicationHoldMs = kHoldMs; });
        probed = &to;
        break;
    case TFault::Chatter:
        target.Sim().ChangeSettings([](sim::TDeviceSettings& s) { s.echoTwice = true; });
        target.Sim().SetChatter(true);
        probed = &target;
        break;
    case TFault::LateSend:
        // Half the reply timeout: 1000 ms before +CMGS answers.
        from.Sim().ChangeSettings([](sim::TDeviceSettings& s) { s.sendDelayMs = kRecTimeoutMs / 2; });
        break;
    case TFault::Xoff:
        target.Sim().InjectBytes("\x13");
        probed = &target;
        break;
    case TFault::BadRoutedPdu:
        // Always station 0, the one that routes deliveries to its host.
        stations_[0]->Sim().InjectBytes(kBadRoutedPdu);
        probed = stations_[0].get();
        break;
    case TFault::LongLinesInPieces:
        target.Sim().SetSplit(Random(9, 20), Random(5, 15));
        probed = &target;
        break;
    case TFault::AlphanumericSender: {
        // One more message, from a sender with a name instead of a number.
        const int alpha = ledger_.Add(to.Index());
        // Injected straight into the receiving device and marked Sent, so Quiesce waits for it
        // like any other message.
        to.Sim().InjectSms(kAlphanumericSender, ledger_.Text(alpha));
        ledger_.Sent(alpha);
        probed = &to;
        break;
    }
    case TFault::HangUpInListing: {
        // A stored message, a listing cut short by the hang-up, the same device plugged in again.
        Quiesce(kQuietDeadlineMs);
        // Station 1 stores messages, so only its listing can be cut short.
        TStation& lister = *stations_[1];
        const int listed = ledger_.Add(lister.Index());
        lister.Sim().InjectSms("+4930999000", ledger_.Text(listed));
        ledger_.Sent(listed);
        lister.Sim().StoredCount("SM");   // stored before the listing starts
        // The first sweep runs into the hang-up; the second, after replugging the same device,
        // takes the stored message.
        lister.Sim().HangUpAfter(Random(12, 60));
        lister.Sweep();
        lister.Replug();
        lister.Sweep();
        probed = &lister;
        break;
    }
    case TFault::PendingReport:
        // A pending status (0x20) comes first, then a final one, so station 0 counts one pending
        // and one final report.
        stations_[0]->Sim().ChangeSettings([](sim::TDeviceSettings& s) { s.reportStatuses = {0x20, 0x00}; });
        break;
    case TFault::FailedReport:
        // 0x41 lies outside 0x20-0x3F, so Take counts it as a final report.
        stations_[0]->Sim().ChangeSettings([](sim::TDeviceSettings& s) { s.reportStatuses = {0x41}; });
        break;
    case TFault::GsmControls:
        // The storing station in text mode: it sends the text as it is, or reads it from its
        // store, "@" as 0x00 and a CR as a CR.
        Quiesce(kQuietDeadlineMs);
        stations_[1]->Reformat(kTextMode);
        probed = stations_[1].get();
        break;
    }

    std::string error;
    // Only station 0's sends ask for a status report, and a report is expected only for a send
    // that succeeded.
    if (from.Send(id, to.Settings().number, sender == 0, error)) {
        ledger_.Sent(id);
        reportsExpected_ += sender == 0;
    } else {
        ledger_.Failed(id);
        if (!mayFail) {
            ++unexpectedFailures_;
            Note("message " + std::to_string(id) + " from " + from.Settings().name + " failed after " +
                 FaultName(fault) + ": " + error);
        }
    }

    // A failed reopen ends the whole run: the exception reaches main, which prints FAIL.
    if (fault == TFault::HangUp) {
        try {
            from.Reappear(to);
        } catch (const std::exception& e) {
            ++recoveryFailures_;
            Note(std::string("reopening after a hang-up failed: ") + e.what());
            throw;
        }
    }
    // Served before Restore, so what the send brings back still meets the fault.
    Serve();
    Restore(fault, target, from);
    // The probe runs on the restored device, so it tests recovery rather than the fault.
    if (fault != TFault::None)
        Recovered(*probed, FaultName(fault));
}

// One-shot faults such as garbage, injected errors or the XOFF byte need nothing put back.
void TSoak::Restore(TFault fault, TStation& target, TStation& from)
{
    switch (fault) {
    case TFault::Delay:
        target.Sim().SetDelay(0);
        break;
    case TFault::Split:
    case TFault::LongLinesInPieces:
        target.Sim().SetSplit(0, 0);
        break;
    case TFault::IndicationInReply:
        // The held indication lands inside the next command's reply: let one come first.
        for (auto& station : stations_)
            station->Sim().ChangeSettings([](sim::TDeviceSettings& s) { s.indicationHoldMs = 0; });
        break;
    case TFault::Chatter:
        target.Sim().SetChatter(false);
        target.Sim().ChangeSettings([](sim::TDeviceSettings& s) { s.echoTwice = false; });
        break;
    case TFault::LateSend:
        from.Sim().ChangeSettings([](sim::TDeviceSettings& s) { s.sendDelayMs = 0; });
        break;
    case TFault::GsmControls:
        // The message is read in text mode before the station goes back to PDU mode, where a
        // read that failed would be tried again and pass.
        if (!Quiesce(kQuietDeadlineMs) || stations_[1]->HasUncollected()) {
            ++recoveryFailures_;
            Note("a message with GSM codes below 0x20 was not taken in text mode");
        }
        stations_[1]->Reformat(kPduMode);
        break;
    case TFault::PendingReport:
    case TFault::FailedReport:
        // The reports of this send are on their way already.
        stations_[0]->Sim().ChangeSettings([](sim::TDeviceSettings& s) { s.reportStatuses = {0x00}; });
        break;
    default:
        break;
    }
}

bool TSoak::Run()
{
    const auto start = TClock::now();
    for (auto& station : stations_)
        station->Open();
    // Joined only after both stations are open.
    stations_[0]->Sim().Join(stations_[1]->Sim());

    // 2000 messages give 200 warm-up messages, and 100 messages give 20. A run shorter than that
    // keeps the first figures as its baseline.
    const int warmUp = std::max(20, options_.messages / 10);
    // 80 % of the limit: 3600 s stops new sends after 2880 s.
    const auto sendUntil = start + std::chrono::milliseconds(options_.seconds * 800);
    TProcessFigures warm = TProcessFigures::Now();
    int i = 0;
    for (; i < options_.messages && TClock::now() < sendUntil; ++i) {
        Cycle(i % 2, PickFault());
        if (i + 1 == warmUp) {
            // Settling first keeps in-flight work out of the baseline figures.
            Quiesce(kQuietDeadlineMs);
            warm = TProcessFigures::Now();
        }
        // Progress every tenth of the messages; below 10 messages the divisor would be 0, so there
        // is none.
        if (options_.messages >= 10 && (i + 1) % (options_.messages / 10) == 0)
            std::fprintf(stderr, "gwsoak: %d messages, %d outstanding, %.0f s\n", i + 1, ledger_.Outstanding(),
                         std::chrono::duration<double>(TClock::now() - start).count());
    }
    const bool stoppedEarly = i < options_.messages;
    Quiesce(kFinalDeadlineMs);
    const TProcessFigures end = TProcessFigures::Now();
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();

    std::string verdict;
    auto fail = [&](const std::string& why) { verdict += (verdict.empty() ? "" : "; ") + why; };
    if (ledger_.Outstanding() > 0)
        fail(std::to_string(ledger_.Outstanding()) + " lost");
    if (ledger_.Duplicates() > 0)
        fail(std::to_string(ledger_.Duplicates()) + " duplicates");
    if (ledger_.Foreign() > 0)
        fail(std::to_string(ledger_.Foreign()) + " garbled or misdelivered");
    if (recoveryFailures_ > 0)
        fail(std::to_string(recoveryFailures_) + " faults not recovered from");
    if (unexpectedFailures_ > 0)
        fail(std::to_string(unexpectedFailures_) + " sends failed without a fault asking for it");
    // At least 1, to avoid a division by zero. Example: 2000 messages, 200 of them warm-up and
    // 2048 KiB of growth give 2048*1024/1800 = 1165 bytes a message, over 512, so the run fails.
    // Growth of 1024 KiB or less never fails.
    const int afterWarmUp = std::max(1, i - warmUp);
    const int64_t grownKiB = end.residentKiB - warm.residentKiB;
    if (kJudgeMemory && grownKiB > kRssFloorKiB && grownKiB * 1024 / afterWarmUp > kRssBytesPerMessage)
        fail("resident memory grew by " + std::to_string(grownKiB * 1024 / afterWarmUp) + " bytes a message");
    const int reports = stations_[0]->StatusReports();
    if (reports < reportsExpected_)
        fail(std::to_string(reportsExpected_ - reports) + " status reports missing");
    if (reports > reportsExpected_)
        fail(std::to_string(reports - reportsExpected_) + " status reports too many");
    // Descriptors must match the warm-up count exactly.
    if (end.descriptors != warm.descriptors)
        fail("descriptors went from " + std::to_string(warm.descriptors) + " to " + std::to_string(end.descriptors));
    if (stoppedEarly)
        std::fprintf(stderr, "gwsoak: time limit reached after %d of %d messages\n", i, options_.messages);
    const bool passed = verdict.empty();
    PrintSummary(warm, end, seconds, passed, verdict);
    return passed;
}

void TSoak::PrintSummary(const TProcessFigures& warm, const TProcessFigures& end, double seconds, bool passed,
                         const std::string& verdict)
{
    int faults = 0;
    std::string kinds;
    for (const TFaultKind& kind : kFaults) {
        // faults_ is indexed by the enum's value, as Cycle counts it.
        const int n = faults_[static_cast<int>(kind.fault)];
        faults += n;
        kinds += (kinds.empty() ? "" : ", ") + std::string(kind.name) + " " + std::to_string(n);
    }
    const TStation& a = *stations_[0];
    const TStation& b = *stations_[1];
    std::printf("gwsoak summary (seed %u, %.0f s)\n", options_.seed, seconds);
    std::printf("  messages     %d: sent %d, failed with an error %d (of which the device had sent %d)\n",
                ledger_.Messages(), ledger_.Count(TMessageLedger::TOutcome::Sent),
                ledger_.Count(TMessageLedger::TOutcome::Failed), ledger_.FailedButDelivered());
    std::printf("  faults       %d: %s\n", faults, kinds.c_str());
    std::printf("  recovered    %d of %d faults: the next command worked\n", recoveries_, faults);
    std::printf("  lost         %d\n", ledger_.Outstanding());
    std::printf("  duplicates   %d\n", ledger_.Duplicates());
    std::printf("  garbled      %d\n", ledger_.Foreign());
    std::printf("  reports      %d final status reports for %d reported sends (and %d pending ones)\n",
                a.StatusReports(), reportsExpected_, a.PendingReports());
    std::printf("  reopened     %d open attempts refused by a busy SIM and tried again\n",
                a.OpenRetries() + b.OpenRetries());
    std::printf("  retries      %d reads, %d deletes failed and were tried again; %d quiet waits timed out\n",
                a.FailedReads() + b.FailedReads(), a.FailedDeletes() + b.FailedDeletes(), quiesceTimeouts_);
    std::printf("  peak RSS     %ld KiB (after warm-up %ld KiB, at the end %ld KiB)\n", end.peakKiB,
                warm.residentKiB, end.residentKiB);
    std::printf("  descriptors  %d (after warm-up %d)\n", end.descriptors, warm.descriptors);
    if (passed)
        std::printf("PASS\n");
    else if (firstProblem_.empty())
        std::printf("FAIL: %s\n", verdict.c_str());
    else
        std::printf("FAIL: %s (first: %s)\n", verdict.c_str(), firstProblem_.c_str());
}
