/*
 * Runs a crash test against a gateway daemon: two simulated modems stand in for the hardware, a
 * batch of messages is committed to the store up front, and the daemon is then started and killed
 * with SIGKILL again and again. TSentRecord tallies every part the simulators see leave, and
 * TMoments lets the kill loop wait for a simulator event before killing. A final run goes on until
 * the work is settled or a deadline passes. Afterwards the store is compared part by part with
 * what left, and the first problem found decides FAIL.
 */
#include "tools/gwcrash/crash_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>

#include "gateway/splitter.h"
#include "gateway/sqlite_store.h"
#include "sim/simulator.h"
#include "tools/gwcrash/sent_record.h"

namespace {

using Clock = std::chrono::steady_clock;

// Message id goes to kNumbers[id % kModems], and each simulator takes the same index as its own
// number, so even ids go to modem m0 and odd ids to m1.
const char* const kNumbers[] = {"+491701000001", "+491701000002"};
constexpr int kModems = 2;

// A timed pause: the kills come at random moments, not at events.
void Pause(int ms)
{
    // poll with no descriptors only waits out the timeout, so it serves as a millisecond sleep.
    poll(nullptr, 0, ms);
}

// Owns one daemon process from fork to reap; Stop sets pid_ to -1, so a second Stop, or the
// destructor after a SIGKILL, does nothing, and a failed fork (pid -1) is never signalled.
class TGwd {
public:
    TGwd(const std::string& program, const std::string& config, const std::string& log)
    {
        pid_ = fork();
        if (pid_ == 0) {
            // O_APPEND keeps the stderr of every run in one log; the child exits with 127 when
            // execl fails.
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0)
                dup2(fd, STDERR_FILENO);
            execl(program.c_str(), program.c_str(), "--config", config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TGwd() { Stop(SIGTERM); }
    void Stop(int signal)
    {
        if (pid_ <= 0)
            return;
        kill(pid_, signal);
        int status = 0;
        // Reaping here means the next run starts only after this one has gone, and leaves no
        // zombie.
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The moments a kill is aimed at, as the simulators see them: the first part of a long message
// has left (its second is still to go, and its recipient is joining them), a status report is
// handed to gwd, a received message is announced to it.
enum class TMoment { LongMessageHalfSent, ReportHandedOver, MessageAnnounced, Count };
constexpr const char* kMomentNames[] = {"a long message half sent", "a status report handed over",
                                        "a received message announced"};

// Hands one flag per moment from the simulator threads to the kill loop.
class TMoments {
public:
    // On a simulator's thread.
    void Saw(TMoment moment)
    {
        {
            std::lock_guard lock(mutex_);
            seen_[static_cast<int>(moment)] = true;
        }
        changed_.notify_all();
    }
    // The next time the moment comes; false when it did not come within the time.
    bool Await(TMoment moment, std::chrono::milliseconds within)
    {
        std::unique_lock lock(mutex_);
        bool& seen = seen_[static_cast<int>(moment)];
        // Clearing the flag first means only a moment that comes after Await is called counts; the
        // predicate also guards against spurious wakeups.
        seen = false;
        return changed_.wait_for(lock, within, [&] { return seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool seen_[static_cast<int>(TMoment::Count)] = {};   // guarded by mutex_
};

// Counters for the summary; Problem keeps only the first text, which becomes the FAIL line.
struct TVerdict {
    int delivered = 0, unknown = 0, unknownLeft = 0, other = 0;
    int sentTwice = 0, deliveredNotLeft = 0;
    int inboundExpected = 0, inboundStored = 0, lost = 0, storedTwice = 0, garbled = 0;
    std::string firstProblem;
    void Problem(const std::string& text)
    {
        if (firstProblem.empty())
            firstProblem = text;
    }
};

}  // namespace

// Returns true only when no check recorded a problem.
bool RunCrashTest(const TCrashOptions& options)
{
    const auto started = Clock::now();
    // mkdtemp fills in the XXXXXX in place, so folderTemplate holds the real path afterwards.
    char folderTemplate[] = "/tmp/gwcrash.XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        std::perror("gwcrash: mkdtemp");
        return false;
    }
    const std::string folder = folderTemplate;
    const std::string storePath = folder + "/gw.db";

    // records and moments are declared before sims, so they outlive the simulators whose callbacks
    // hold references to them.
    TSentRecord records[kModems];
    TMoments moments;
    std::vector<std::unique_ptr<sim::TSimulator>> sims;
    for (int i = 0; i < kModems; ++i) {
        sim::TSimulatorOptions so;
        so.model = "A1";
        so.device.ownNumber = kNumbers[i];
        so.device.pin = "";
        so.device.reportDelayMs = 50;
        TSentRecord& record = records[i];
        sims.push_back(std::make_unique<sim::TSimulator>(so, [&record, &moments](sim::TLogDirection d,
                                                                                 std::string_view bytes) {
            if (d == sim::TLogDirection::FromClient) {
                record.FromClient(bytes);
            } else if (d == sim::TLogDirection::Event) {
                // A sequence of 1 on a long text means its first part has left while the second is
                // still to go.
                const auto [id, sequence] = record.Event(bytes);
                if (id >= 0 && sequence == 1 && CrashTextIsLong(id))
                    moments.Saw(TMoment::LongMessageHalfSent);
            } else if (bytes.find("+CDSI:") != std::string_view::npos) {
                moments.Saw(TMoment::ReportHandedOver);
            } else if (bytes.find("+CMTI:") != std::string_view::npos) {
                moments.Saw(TMoment::MessageAnnounced);
            }
        }));
    }
    sims[0]->Join(*sims[1]);
    // Times part (id, sequence) left either simulator; more than 1 means a duplicate send.
    auto leftCount = [&records](int id, int sequence) {
        int n = 0;
        for (const TSentRecord& r : records)
            n += r.Count(id, sequence);
        return n;
    };

    const std::string configPath = folder + "/gwd.conf";
    {
        // The ofstream closes at the end of this block, so the file is complete before any daemon
        // reads it.
        std::ofstream config(configPath);
        config << "[store]\npath = " << storePath << "\n"
               << "[limits]\nretry_base_ms = 50\nretry_max_ms = 500\nreassembly_timeout_s = 20\n"
               << "device_timeout_ms = 1500\nreopen_delay_ms = 200\nidle_poll_ms = 200\n";
        for (int i = 0; i < kModems; ++i)
            config << "[modem m" << i << "]\nport = " << sims[i]->Path() << "\nmodel = A1\nreceive = stored\n";
    }

    // Accepted: committed to the store before gwd ever runs.
    TSqliteStore store(storePath);
    std::map<int64_t, int> idOf;
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    for (int id = 0; id < options.messages; ++id) {
        TNewMessage m;
        m.request.to = kNumbers[id % kModems];
        m.request.text = CrashText(id);
        m.request.report = true;
        const TSplitText split = SplitText(m.request.text);
        m.alphabet = split.alphabet;
        m.payloads = split.payloads;
        m.validUntil = now + 86400000;
        // idOf maps the store's id back to the crash id, e.g. store id 17 to message 3.
        idOf[store.Submit(m, now).id] = id;
    }

    // Seeding makes the pauses repeatable; where a kill lands still depends on timing.
    std::mt19937 random(options.seed);
    const std::string gwdLog = folder + "/gwd.log";
    int kills = 0;
    int aimed[static_cast<int>(TMoment::Count)] = {};
    for (; kills < options.kills; ++kills) {
        TGwd gwd(options.gwd, configPath, gwdLog);
        // Every other kill is aimed at one of the moments, in turn, and lands a little after it;
        // the rest come at random.
        std::string when = "at random";
        // Odd kills are aimed: kill index 1 gets moment 0, 3 gets 1, 5 gets 2, 7 gets 0 again. If
        // the moment does not come within 8 s, the kill still happens, is reported "at random",
        // and is not counted in aimed.
        if (kills % 2 == 1) {
            const auto moment = static_cast<TMoment>((kills / 2) % static_cast<int>(TMoment::Count));
            if (moments.Await(moment, std::chrono::seconds(8))) {
                ++aimed[static_cast<int>(moment)];
                when = kMomentNames[static_cast<int>(moment)];
                Pause(std::uniform_int_distribution<int>(0, 40)(random));
            }
        } else {
            // Unaimed kills come 1 to 6 s after the start.
            Pause(std::uniform_int_distribution<int>(1000, 6000)(random));
        }
        // SIGKILL gives the daemon no chance to tidy up; the destructor's SIGTERM then does
        // nothing.
        gwd.Stop(SIGKILL);
        if (options.verbose)
            std::fprintf(stderr, "gwcrash: kill %d %s, %d parts have left\n", kills + 1, when.c_str(),
                         records[0].Total() + records[1].Total());
    }

    // The last run finishes the work: every message settled and every inbound message stored.
    TGwd gwd(options.gwd, configPath, gwdLog);
    // 120 s plus one second per message; the checks below run even if the deadline passes
    // unsettled.
    const auto deadline = Clock::now() + std::chrono::seconds(120 + options.messages);
    // Settled means no outbound message is still queued, sending or sent, and every message with a
    // part that left has been stored inbound.
    auto settled = [&] {
        for (const TMessageRecord& m : store.Messages("out", 0, options.messages + 1))
            if (m.status == "queued" || m.status == "sending" || m.status == "sent")
                return false;
        std::set<int> expected;
        for (int id = 0; id < options.messages; ++id)
            if (leftCount(id, 1) + leftCount(id, 2) > 0)
                expected.insert(id);
        std::set<int> stored;
        for (const TMessageRecord& m : store.Messages("in", 0, 1000000))
            stored.insert(CrashId(m.text));
        for (const int id : expected)
            if (!stored.count(id))
                return false;
        return true;
    };
    while (!settled() && Clock::now() < deadline)
        Pause(200);
    gwd.Stop(SIGTERM);

    // The verdict, part by part, against what the simulators saw leave.
    TVerdict v;
    for (const TMessageRecord& m : store.Messages("out", 0, options.messages + 1)) {
        const int id = idOf[m.id];
        const std::vector<TPartRecord> parts = store.Parts(m.id);
        // Only delivered and unknown are accepted end states.
        if (m.status == "delivered")
            ++v.delivered;
        else if (m.status == "unknown")
            ++v.unknown;
        else {
            ++v.other;
            v.Problem("message " + std::to_string(id) + " ended " + m.status);
        }
        for (const TPartRecord& p : parts) {
            const int left = leftCount(id, p.index);
            if (left > 1) {
                ++v.sentTwice;
                v.Problem("message " + std::to_string(id) + " part " + std::to_string(p.index) + " left " +
                          std::to_string(left) + " times");
            }
            // A delivered part must have left exactly once; 0 would mean a report for a send that
            // never happened.
            if (p.state == "delivered" && left != 1) {
                ++v.deliveredNotLeft;
                v.Problem("message " + std::to_string(id) + " part " + std::to_string(p.index) +
                          " is delivered but left " + std::to_string(left) + " times");
            }
            // Sums the real sends whose outcome the daemon lost track of; this bounds the
            // unmatched reports below.
            if (p.state == "unknown")
                v.unknownLeft += left;
        }
    }
    std::map<int, int> inbound;
    for (const TMessageRecord& m : store.Messages("in", 0, 1000000)) {
        const int id = CrashId(m.text);
        // Text that yields no id in range is counted as garbled.
        if (id < 0 || id >= options.messages) {
            ++v.garbled;
            v.Problem("inbound message " + std::to_string(m.id) + " is no crash message");
            continue;
        }
        ++inbound[id];
        ++v.inboundStored;
        // Text is compared only when no part is missing, so partly reassembled messages are not
        // judged on their text.
        if (m.missing.empty() && m.text != CrashText(id)) {
            ++v.garbled;
            v.Problem("inbound message " + std::to_string(m.id) + " differs from what was sent");
        }
    }
    for (int id = 0; id < options.messages; ++id) {
        const bool left = leftCount(id, 1) + leftCount(id, 2) > 0;
        // The bool adds 1 for each message that left.
        v.inboundExpected += left;
        if (left && inbound[id] == 0) {
            ++v.lost;
            v.Problem("message " + std::to_string(id) + " left but was not stored at its recipient");
        }
        if (inbound[id] > 1) {
            ++v.storedTwice;
            v.Problem("message " + std::to_string(id) + " was stored " + std::to_string(inbound[id]) + " times");
        }
        // A message stored without having left is a problem but has no counter.
        if (!left && inbound[id] > 0)
            v.Problem("message " + std::to_string(id) + " was stored without having left");
    }
    const int unknownParts = [&] {
        int n = 0;
        for (const TMessageRecord& m : store.Messages("out", 0, options.messages + 1))
            for (const TPartRecord& p : store.Parts(m.id))
                n += p.state == "unknown";
        return n;
    }();
    // At most one unknown part per modem per kill, e.g. 2 modems and 10 kills allow 20.
    const int unknownAllowed = kModems * kills;
    if (unknownParts > unknownAllowed)
        v.Problem(std::to_string(unknownParts) + " unknown parts, more than one per modem per kill");
    // A part that is unknown kept no reference, so its report matches nothing; any other
    // report must have found its part.
    const size_t unmatched = store.UnmatchedReports(0, 1000000).size();
    if (unmatched > static_cast<size_t>(v.unknownLeft))
        v.Problem(std::to_string(unmatched) + " status reports matched nothing, but only " +
                  std::to_string(v.unknownLeft) + " unknown parts left");

    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("gwcrash summary (seed %u, %.0f s)\n", options.seed, seconds);
    std::printf("  messages     %d accepted: delivered %d, unknown %d, other %d\n", options.messages, v.delivered,
                v.unknown, v.other);
    std::printf("  kills        %d SIGKILLs, then one run to the end; aimed at %s %d, %s %d, %s %d times\n", kills,
                kMomentNames[0], aimed[0], kMomentNames[1], aimed[1], kMomentNames[2], aimed[2]);
    std::printf("  reports      %zu matched nothing\n", unmatched);
    std::printf("  unknown      %d parts (at most %d allowed); %d of them had left\n", unknownParts, unknownAllowed,
                v.unknownLeft);
    std::printf("  sent twice   %d\n", v.sentTwice);
    std::printf("  inbound      %d stored for %d that left; lost %d, stored twice %d, garbled %d\n", v.inboundStored,
                v.inboundExpected, v.lost, v.storedTwice, v.garbled);
    std::printf("  store        %s (gwd log %s)\n", storePath.c_str(), gwdLog.c_str());
    const bool passed = v.firstProblem.empty();
    if (passed) {
        std::printf("PASS\n");
        // The folder is removed only on PASS; on FAIL the store and log printed above stay for
        // inspection.
        std::filesystem::remove_all(folder);
    } else {
        std::printf("FAIL: %s\n", v.firstProblem.c_str());
    }
    return passed;
}
