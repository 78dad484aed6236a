// What a large backlog costs: the same figures with 100 and with 300,000 queued messages, on
// SQLite and on PostgreSQL.
//   - the process's resident memory after queueing, after the claims and after the sends;
//   - the latency of a claim (median, 99th percentile) over claims and sends straight on the
//     store, the way a modem's worker makes them, and of the once-a-second look for expired parts;
//   - the claim of an idle modem, which finds nothing: the backlog is tied to the other modem;
//   - parts sent per second by the gateway on one simulated modem, taking from that backlog.
// PostgreSQL runs on a server the program starts (its own cluster in a temporary folder, with the
// server's durable settings), or on the database that --connection names (a keyword=value
// string); the figures are taken in a schema of their own, gwd_bench_backlog, dropped before
// each run. "postgresql-async" is the same server with synchronous_commit off: a commit does not
// wait for the disk, as SQLite's synchronous = normal.
// Usage: bench_backlog [--store sqlite|postgresql|postgresql-async]... [--connection CONNINFO]
//                      [--backlog N]... [--claims N] [--sends N]

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../tests/support/pg_server.h"
#include "../resident_memory.h"
#include "gateway/gateway.h"
#include "gateway/journal_log.h"
#include "gateway/pg_database.h"
#include "gateway/splitter.h"
#include "gateway/store_factory.h"
#include "serve_until.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBusyModem = "m0";   // the backlog is tied to it
constexpr const char* kIdleModem = "m1";
constexpr const char* kSchema = "gwd_bench_backlog";
constexpr int kIdleClaims = 200;
constexpr int kExpiryPasses = 21;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A kind of store the figures are taken on: where it lives and how to empty it.
struct TBenchStore {
    std::string name;
    TGatewayConfig config;
    std::function<void()> empty;
};

TBenchStore SqliteStore(const std::string& folder)
{
    TBenchStore kind{"sqlite", {}, {}};
    kind.config.storePath = folder + "/backlog.db";
    kind.empty = [path = kind.config.storePath] {
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path + suffix);
    };
    return kind;
}

TBenchStore PostgresStore(const std::string& name, const std::string& connection, bool waitForDisk)
{
    TBenchStore kind{name, {}, {}};
    kind.config.storeKind = TDatabaseKind::Postgres;
    kind.config.storeConnection = connection + " options='-c search_path=" + kSchema +
                                  (waitForDisk ? "" : " -c synchronous_commit=off") + "'";
    kind.empty = [connection] {
        TPgDatabase(connection).Exec(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE; CREATE SCHEMA " +
                                     kSchema);
    };
    return kind;
}

// One message through the store, then copies of it in one statement each for messages and parts,
// in one transaction: a backlog of 300,000 fills in seconds.
void Queue(const TBenchStore& kind, TStore& store, int backlog)
{
    TNewMessage m;
    m.request.to = "+4930999999";   // outside the simulation: no inbound traffic
    m.request.modem = kBusyModem;
    m.request.text = "backlog message with a text of some ordinary length";
    const TSplitText split = SplitText(m.request.text);
    m.alphabet = split.alphabet;
    m.payloads = split.payloads;
    const int64_t now = NowMs();
    m.validUntil = now + 86400000;
    const int64_t first = store.Submit(m, now).id;
    const std::unique_ptr<TSqlDatabase> db = ConnectStore(kind.config);
    TSqlTransaction tx(*db);
    db->Run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO message (direction, status, modem, peer, peer_norm, text, alphabet, dcs, report, part_count, "
            "valid_until, created_at, updated_at) "
            "SELECT direction, status, modem, peer, peer_norm, text, alphabet, dcs, report, part_count, valid_until, "
            "created_at, updated_at FROM message, n WHERE id = ?",
            backlog - 1, first);
    db->Run("INSERT INTO part (message_id, idx, state, payload, due_at, valid_until, route, updated_at) "
            "SELECT m.id, t.idx, t.state, t.payload, t.due_at, t.valid_until, t.route, t.updated_at "
            "FROM message m JOIN part t ON t.message_id = ? WHERE m.id > ?",
            first, first);
    tx.Commit();
    if (kind.config.storeKind == TDatabaseKind::Postgres)
        db->Exec("ANALYZE");
}

struct TFigures {
    double queueSeconds = 0;
    double rssQueued = 0, rssClaimed = 0, rssSent = 0;
    double claimMedianMs = 0, claimP99Ms = 0;
    double idleMedianMs = 0, idleP99Ms = 0;   // a modem's claim that finds nothing
    double expiryPassMs = 0;   // the gateway's look for expired parts, once a second (median)
    double sendsPerSecond = 0;
};

// Median and 99th percentile.
std::pair<double, double> Percentiles(std::vector<double> latencies)
{
    std::sort(latencies.begin(), latencies.end());
    return {latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100]};
}

void ClaimAndMark(TStore& store, int claims, TFigures& f)
{
    std::vector<double> latencies;
    for (int i = 0; i < claims; ++i) {
        const int64_t now = NowMs();
        const auto t0 = Clock::now();
        const std::optional<TClaim> claim = store.Claim(kBusyModem, now, now + 600000);
        latencies.push_back(Ms(Clock::now() - t0));
        if (!claim)
            break;
        store.MarkSent(*claim, i % 256, now);
    }
    std::tie(f.claimMedianMs, f.claimP99Ms) = Percentiles(latencies);
}

void ClaimIdle(TStore& store, TFigures& f)
{
    std::vector<double> latencies;
    for (int i = 0; i < kIdleClaims; ++i) {
        const int64_t now = NowMs();
        const auto t0 = Clock::now();
        if (store.Claim(kIdleModem, now, now + 600000))
            throw std::runtime_error("the idle modem took a part tied to the other");
        latencies.push_back(Ms(Clock::now() - t0));
    }
    std::tie(f.idleMedianMs, f.idleP99Ms) = Percentiles(latencies);
}

void SendFromBacklog(TStore& store, int sends, TFigures& f)
{
    sim::TSimulatorOptions options;
    options.model = "A1";
    options.device.pin = "";
    sim::TSimulator modem(options);
    TGatewayConfig config;
    TModemConfig m;
    m.name = kBusyModem;
    m.port = modem.Path();
    m.model = "A1";
    config.modems.push_back(m);
    config.limits.idlePollMs = 50;
    TSystemClock clock;
    TQuietLog log;
    TGateway gateway(config, store, clock, log);
    gateway.Start();
    auto sent = [&] { return gateway.ModemStatuses()[0].second.sent; };
    // Timed from the first send on: the open sequence is not the backlog's cost.
    ServeUntil(gateway, [&] { return sent() > 0; }, "first send");
    const auto start = Clock::now();
    ServeUntil(gateway, [&] { return sent() >= sends + 1; }, "end of the sends");
    f.sendsPerSecond = sends / (Ms(Clock::now() - start) / 1000);
    gateway.Stop();
}

// In a child process, so that what filling takes is not counted as the gateway's memory.
void QueueApart(const TBenchStore& kind, int backlog)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        int status = 0;
        try {
            const std::unique_ptr<TStore> store = OpenStore(kind.config);
            Queue(kind, *store, backlog);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_backlog: queueing: %s\n", e.what());
            status = 1;
        }
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("queueing the backlog failed");
}

TFigures Run(const TBenchStore& kind, int backlog, int claims, int sends)
{
    TFigures f;
    kind.empty();
    const auto start = Clock::now();
    QueueApart(kind, backlog);
    f.queueSeconds = Ms(Clock::now() - start) / 1000;
    const std::unique_ptr<TStore> store = OpenStore(kind.config);
    f.rssQueued = ResidentMiB();
    std::vector<double> passes;
    for (int i = 0; i < kExpiryPasses; ++i) {
        const auto t0 = Clock::now();
        store->ExpireDue(NowMs());
        passes.push_back(Ms(Clock::now() - t0));
    }
    f.expiryPassMs = Percentiles(passes).first;
    ClaimIdle(*store, f);
    ClaimAndMark(*store, std::min(claims, backlog / 2), f);
    f.rssClaimed = ResidentMiB();
    SendFromBacklog(*store, std::min(sends, backlog / 4), f);
    f.rssSent = ResidentMiB();
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> kinds;
    std::string connection;
    std::vector<int> backlogs;
    int claims = 2000;
    int sends = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--store") == 0)
            kinds.push_back(argv[i + 1]);
        else if (std::strcmp(argv[i], "--connection") == 0)
            connection = argv[i + 1];
        else if (std::strcmp(argv[i], "--backlog") == 0)
            backlogs.push_back(std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--claims") == 0)
            claims = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--sends") == 0)
            sends = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (backlogs.empty())
        backlogs = {100, 300000};
    const bool havePostgres = !connection.empty() || !TPgServer::BinDir().empty();
    if (kinds.empty()) {
        kinds = {"sqlite"};
        if (havePostgres)
            kinds.insert(kinds.end(), {"postgresql", "postgresql-async"});
    }
    char pattern[] = "/tmp/bench_backlog.XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string folder = pattern;
    std::unique_ptr<TPgServer> server;
    try {
        for (const std::string& name : kinds) {
            TBenchStore kind;
            if (name == "sqlite") {
                kind = SqliteStore(folder);
            } else if (name == "postgresql" || name == "postgresql-async") {
                if (connection.empty()) {
                    server = std::make_unique<TPgServer>(BENCH_PG_TEMPLATE, true);
                    connection = server->NewDatabase();
                }
                kind = PostgresStore(name, connection, name == "postgresql");
            } else {
                std::fprintf(stderr, "unknown store %s (sqlite, postgresql or postgresql-async)\n", name.c_str());
                return 2;
            }
            for (const int backlog : backlogs) {
                const TFigures f = Run(kind, backlog, claims, sends);
                std::printf("%s, %d queued (in %.1f s): resident %.1f MiB queued, %.1f after claims, %.1f after "
                            "sends; claim median %.3f ms, p99 %.3f ms; idle modem's claim median %.3f ms, p99 %.3f "
                            "ms; expiry pass %.3f ms; %.1f sends/s on one modem\n",
                            kind.name.c_str(), backlog, f.queueSeconds, f.rssQueued, f.rssClaimed, f.rssSent,
                            f.claimMedianMs, f.claimP99Ms, f.idleMedianMs, f.idleP99Ms, f.expiryPassMs,
                            f.sendsPerSecond);
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_backlog: %s\n", e.what());
        std::filesystem::remove_all(folder);
        return 1;
    }
    std::filesystem::remove_all(folder);
    return 0;
}
