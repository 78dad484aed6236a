// What a large backlog costs: the same figures with 100 and with 300,000 queued messages.
//   - the process's resident memory after queueing, after the claims and after the sends;
//   - the latency of a claim (median, 99th percentile) over claims and sends straight on the
//     store, the way a modem's worker makes them, and of the once-a-second look for expired parts;
//   - parts sent per second by the gateway on one simulated modem, taking from that backlog.
// Usage: bench_backlog [--backlog N]... [--claims N] [--sends N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gateway/gateway.h"
#include "gateway/journal_log.h"
#include "gateway/splitter.h"
#include "gateway/sqlite_store.h"
#include "platform/sys/main_thread.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// VmRSS of this process, in MiB.
double ResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

// A kind of store the figures are taken on: where its data lives and how to open it.
struct TBenchStore {
    const char* name;
    // Opens the store for one run; the first open of a run starts it empty.
    std::function<std::unique_ptr<TStore>(bool fresh)> open;
};

std::vector<TBenchStore> BenchStores(const std::string& folder)
{
    return {
        {"sqlite", [folder](bool fresh) -> std::unique_ptr<TStore> {
             if (fresh)
                 std::filesystem::remove(folder + "/backlog.db");
             return std::make_unique<TSqliteStore>(folder + "/backlog.db");
         }},
    };
}

void Queue(TStore& store, int backlog)
{
    TNewMessage m;
    m.request.to = "+4930999999";   // outside the simulation: no inbound traffic
    m.request.report = false;
    const int64_t now = NowMs();
    for (int i = 0; i < backlog; ++i) {
        m.request.text = "backlog message " + std::to_string(i) + " with a text of some ordinary length";
        const TSplitText split = SplitText(m.request.text);
        m.alphabet = split.alphabet;
        m.payloads = split.payloads;
        m.validUntil = now + 86400000;
        store.Submit(m, now);
    }
}

struct TFigures {
    double queueSeconds = 0;
    double rssQueued = 0, rssClaimed = 0, rssSent = 0;
    double claimMedianMs = 0, claimP99Ms = 0;
    double expiryPassMs = 0;   // the gateway's look for expired parts, once a second
    double sendsPerSecond = 0;
};

void ClaimAndMark(TStore& store, int claims, TFigures& f)
{
    std::vector<double> latencies;
    for (int i = 0; i < claims; ++i) {
        const int64_t now = NowMs();
        const auto t0 = Clock::now();
        const std::optional<TClaim> claim = store.Claim("bench", now, now + 600000);
        latencies.push_back(Ms(Clock::now() - t0));
        if (!claim)
            break;
        store.MarkSent(*claim, i % 256, now);
    }
    std::sort(latencies.begin(), latencies.end());
    f.claimMedianMs = latencies[latencies.size() / 2];
    f.claimP99Ms = latencies[latencies.size() * 99 / 100];
}

void SendFromBacklog(TStore& store, int sends, TFigures& f)
{
    sim::TSimulatorOptions options;
    options.model = "A1";
    options.device.pin = "";
    sim::TSimulator modem(options);
    TGatewayConfig config;
    TModemConfig m;
    m.name = "m0";
    m.port = modem.Path();
    m.model = "A1";
    config.modems.push_back(m);
    config.limits.idlePollMs = 50;
    TSystemClock clock;
    TQuietLog log;
    TGateway gateway(config, store, clock, log);
    gateway.Start();
    auto sent = [&] { return gateway.ModemStatuses()[0].second.sent; };
    // Timed from the first send on: the open sequence is not the backlog's cost. The device
    // hands work to the main thread while it opens: this thread serves it meanwhile.
    while (sent() == 0)
        CheckSynchronize(5);
    const auto start = Clock::now();
    while (sent() < sends + 1)
        CheckSynchronize(5);
    f.sendsPerSecond = sends / (Ms(Clock::now() - start) / 1000);
    gateway.Stop();
}

TFigures Run(const TBenchStore& kind, int backlog, int claims, int sends)
{
    TFigures f;
    {
        const std::unique_ptr<TStore> store = kind.open(true);
        const auto start = Clock::now();
        Queue(*store, backlog);
        f.queueSeconds = Ms(Clock::now() - start) / 1000;
    }
    const std::unique_ptr<TStore> store = kind.open(false);
    f.rssQueued = ResidentMiB();
    const auto t0 = Clock::now();
    store->ExpireDue(NowMs());
    f.expiryPassMs = Ms(Clock::now() - t0);
    ClaimAndMark(*store, std::min(claims, backlog / 2), f);
    f.rssClaimed = ResidentMiB();
    SendFromBacklog(*store, std::min(sends, backlog / 4), f);
    f.rssSent = ResidentMiB();
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> backlogs;
    int claims = 2000;
    int sends = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--backlog") == 0)
            backlogs.push_back(std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--claims") == 0)
            claims = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--sends") == 0)
            sends = std::atoi(argv[i + 1]);
    }
    if (backlogs.empty())
        backlogs = {100, 300000};
    char pattern[] = "/tmp/bench_backlog.XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string folder = pattern;
    for (const TBenchStore& kind : BenchStores(folder)) {
        for (const int backlog : backlogs) {
            const TFigures f = Run(kind, backlog, claims, sends);
            std::printf("%s, %d queued (in %.1f s): resident %.1f MiB queued, %.1f after claims, %.1f after sends; "
                        "claim median %.3f ms, p99 %.3f ms; expiry pass %.3f ms; %.1f sends/s on one modem\n",
                        kind.name, backlog, f.queueSeconds, f.rssQueued, f.rssClaimed, f.rssSent, f.claimMedianMs,
                        f.claimP99Ms, f.expiryPassMs, f.sendsPerSecond);
            std::fflush(stdout);
        }
    }
    std::filesystem::remove_all(folder);
    return 0;
}
