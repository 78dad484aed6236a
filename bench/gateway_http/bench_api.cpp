// Submissions per second through the HTTP API into a real SQLite store, and their latency as a
// client sees it (median, 99th percentile), with several keep-alive clients at once. No modem
// takes the messages, so the figure is the API and the store's acceptance alone.
// Usage: bench_api [--clients N] [--requests N per client]
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "gateway/http/http_service.h"
#include "gateway/journal_log.h"
#include "gateway/sqlite_store.h"
#include "gateway/store_factory.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv)
{
    int clients = 4;
    int requests = 5000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--clients"))
            clients = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--requests"))
            requests = std::atoi(argv[i + 1]);
    }
    // mkdtemp writes the unique name into the string's own buffer, which std::string::data()
    // allows writing since C++17. Afterwards dir names the created folder.
    std::string dir = (std::filesystem::temp_directory_path() / "bench_api.XXXXXX").string();
    if (!mkdtemp(dir.data()))
        return 1;
    const std::string storePath = dir + "/gw.db";
    // The server reads the bearer token from this file, and every client sends the same token.
    std::ofstream(dir + "/token") << "bench-token\n";

    TGatewayConfig config;
    config.storePath = storePath;
    TInterfaceConfig interfaces;
    // Port 0 lets the system pick a free port; the clients learn it from service.Port().
    interfaces.http.port = 0;
    interfaces.http.tokenFile = dir + "/token";
    interfaces.http.assets = dir;
    // Each keep-alive client can hold one server thread, and four threads are left over.
    interfaces.http.threads = clients + 4;
    TSystemClock clock;
    TQuietLog log;
    int status = 0;
    {
        // The inner scope destroys the store, the service and the gateway before remove_all
        // deletes their folder.
        TSqliteStore store(storePath);
        // The service gets the store and a factory that connects to the same path. The gateway
        // then uses the service's store.
        THttpService service(interfaces, store, [&config] { return ConnectStore(config); }, clock, log);
        TGateway gateway(config, service.Store(), clock, log);
        // The service is started before any client thread exists, so service.Port() is set when
        // they connect.
        service.Start(gateway);

        // Each client gets its own latency vector, so the threads never write to shared data. The
        // vectors are merged only after join.
        std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
        std::vector<std::thread> threads;
        const Clock::time_point start = Clock::now();
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", service.Port());
                client.set_bearer_token_auth("bench-token");
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true);
                auto& mine = latencies[static_cast<size_t>(c)];
                mine.reserve(static_cast<size_t>(requests));
                for (int i = 0; i < requests; ++i) {
                    // Each client's recipient ends in its own index, so client 3 sends to
                    // +49170123453.
                    const std::string body = nlohmann::json({{"to", "+4917012345" + std::to_string(c)},
                                                             {"text", "benchmark message " + std::to_string(i)}})
                                                 .dump();
                    const Clock::time_point t0 = Clock::now();
                    const httplib::Result r = client.Post("/api/v1/messages", body, "application/json");
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    // The first failure ends the whole process, so a run that prints a figure had
                    // every request answered with 201.
                    if (!r || r->status != 201) {
                        std::fprintf(stderr, "submission failed: %s\n", r ? r->body.c_str() : "no answer");
                        std::exit(1);
                    }
                }
            });
        for (std::thread& t : threads)
            t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::vector<double> all;
        for (const auto& l : latencies)
            all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        // With 4 clients × 5000 requests the total is 20000, and the p99 is element 19800 of the
        // sorted latencies.
        const double total = static_cast<double>(all.size());
        std::printf("api submissions: %.0f/s, median %.2f ms, p99 %.2f ms (%d clients x %d requests, %u cores)\n",
                    total / seconds, all[all.size() / 2], all[static_cast<size_t>(total * 0.99)], clients, requests,
                    std::thread::hardware_concurrency());
        service.Stop();
    }
    std::filesystem::remove_all(dir);
    return status;
}
