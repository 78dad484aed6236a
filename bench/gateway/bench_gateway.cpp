// Figures of the gateway:
//   - messages accepted into the SQLite store per second, and the latency of one acceptance
//     (median, 99th percentile), with the store synchronised at every commit and without;
//   - parts sent per second with 1, 2 and 4 simulated modems.
// Usage: bench_gateway [--accept N] [--sends-per-modem N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gateway/gateway.h"
#include "gateway/journal_log.h"
#include "gateway/sqlite_store.h"
#include "serve_until.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// mkdtemp creates the directory and writes its unique name over the XXXXXX, so the pattern must be
// a writable array and not a string literal. A failure throws, and main reports the exception.
std::string TempFolder()
{
    char pattern[] = "/tmp/bench_gateway.XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Converts any clock duration to fractional milliseconds, so 1500 microseconds give 1.5.
double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Times each Submit into a fresh store opened with the given synchronous setting. No modem is
// configured and the gateway is never started, so only acceptance into the store is measured.
// messages must be at least 1, because the median and the p99 are read from latencies.
void Accept(int messages, const char* synchronous)
{
    const std::string folder = TempFolder();
    TSqliteStore store(folder + "/gw.db", synchronous);
    TGatewayConfig config;
    TSystemClock clock;
    TQuietLog log;
    TGateway gateway(config, store, clock, log);
    TOutboundRequest request;
    request.to = "+491701234567";
    request.report = true;
    std::vector<double> latencies;
    const auto start = Clock::now();
    for (int i = 0; i < messages; ++i) {
        // The text changes with i, so each stored message is distinct.
        request.text = "benchmark message " + std::to_string(i) + " with a text of some ordinary length";
        // Only the Submit call is inside the timed span; building the text is not.
        const auto t0 = Clock::now();
        gateway.Submit(request);
        latencies.push_back(Ms(Clock::now() - t0));
    }
    // The rate uses the whole loop's time, which includes the text building left out of each
    // latency.
    const double seconds = Ms(Clock::now() - start) / 1000;
    // Sorting lets the percentiles be read by index; with 5000 samples the median is element 2500
    // and the 99th percentile is element 4950.
    std::sort(latencies.begin(), latencies.end());
    std::printf("accept (synchronous %s): %d messages in %.2f s: %.0f/s, median %.2f ms, p99 %.2f ms\n",
                synchronous, messages, seconds, messages / seconds, latencies[latencies.size() / 2],
                latencies[latencies.size() * 99 / 100]);
    std::filesystem::remove_all(folder);
}

// Creates one simulator per modem and points each modem's port at that simulator's path. It starts
// the gateway, waits until every modem is up, then submits modems * perModem messages. It stops
// timing once the modems' sent counters add up to that total.
void Sends(int modems, int perModem)
{
    const std::string folder = TempFolder();
    std::vector<std::unique_ptr<sim::TSimulator>> sims;
    TGatewayConfig config;
    for (int i = 0; i < modems; ++i) {
        sim::TSimulatorOptions options;
        options.model = "A1";
        options.device.pin = "";
        sims.push_back(std::make_unique<sim::TSimulator>(options));
        TModemConfig modem;
        modem.name = "m" + std::to_string(i);
        modem.port = sims.back()->Path();
        modem.model = "A1";
        config.modems.push_back(modem);
    }
    config.limits.idlePollMs = 50;
    TSqliteStore store(folder + "/gw.db");
    TSystemClock clock;
    TQuietLog log;
    TGateway gateway(config, store, clock, log);
    // Start must come before ServeUntil, because the modems open only after Start and hand their
    // work to the main thread's queue that ServeUntil serves.
    gateway.Start();
    // Let every modem finish its open sequence first: only sending is timed.
    auto all = [&](auto pred) {
        for (const auto& [name, status] : gateway.ModemStatuses())
            if (!pred(status))
                return false;
        return true;
    };
    // If a modem stays down, ServeUntil throws after its deadline with each modem's last error,
    // and main reports the message.
    ServeUntil(gateway, [&] { return all([](const TModemStatus& s) { return s.up; }); }, "open of every modem");
    TOutboundRequest request;
    request.to = "+4930999999";   // outside the simulation: no inbound traffic
    // With 4 modems and the default 30 per modem, the total is 120.
    const int total = modems * perModem;
    const auto start = Clock::now();
    for (int i = 0; i < total; ++i) {
        request.text = "send benchmark " + std::to_string(i);
        gateway.Submit(request);
    }
    ServeUntil(gateway, [&] {
        int sent = 0;
        // The sum runs over all modems, so it does not matter which modem took which message.
        for (const auto& [name, status] : gateway.ModemStatuses())
            sent += status.sent;
        return sent >= total;
    }, "end of the sends");
    const double seconds = Ms(Clock::now() - start) / 1000;
    // Stop comes after the clock is read, so shutdown is not counted in the rate.
    gateway.Stop();
    std::printf("sends: %d modem(s): %d parts in %.2f s: %.1f/s\n", modems, total, seconds, total / seconds);
    std::filesystem::remove_all(folder);
}

}  // namespace

// Arguments are read in flag and value pairs. A trailing flag without a value is ignored, unknown
// flags are skipped, and a value atoi cannot parse becomes 0.
int main(int argc, char** argv)
{
    int accept = 5000;
    int perModem = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--accept") == 0)
            accept = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--sends-per-modem") == 0)
            perModem = std::atoi(argv[i + 1]);
    }
    try {
        Accept(accept, "NORMAL");
        // The fully synchronised run takes a fifth of the messages: 1000 with the default 5000.
        Accept(accept / 5, "FULL");
        // Each modem count gets its own folder, store, simulators and gateway.
        for (const int modems : {1, 2, 4})
            Sends(modems, perModem);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_gateway: %s\n", e.what());
        return 1;
    }
    return 0;
}
