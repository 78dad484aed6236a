// A webhook receiver down for an hour while messages come in at ten a second, on a clock this
// program moves: the process's memory while the dispatcher waits, and how long the receiver
// takes to get every event once it is back (in order, none twice).
// Usage: bench_webhook_outage [--rate N messages per second] [--minutes N]
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "../../tests/support/loopback_port.h"
#include "../resident_memory.h"
#include "gateway/clock.h"
#include "gateway/gateway.h"
#include "gateway/http/webhook_dispatcher.h"
#include "gateway/journal_log.h"
#include "gateway/store_factory.h"

// Arguments are read in flag and value pairs; an unparsable value becomes 0, which the check below
// refuses.
int main(int argc, char** argv)
{
    int rate = 10;
    int minutes = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rate"))
            rate = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--minutes"))
            minutes = std::atoi(argv[i + 1]);
    }
    std::string dir = (std::filesystem::temp_directory_path() / "bench_webhook.XXXXXX").string();
    // Rate and minutes must each be at least 1, which keeps the sample interval and the clock step
    // from dividing by zero.
    if (rate < 1 || minutes < 1 || !mkdtemp(dir.data()))
        return 1;
    const std::string storePath = dir + "/gw.db";
    const int port = FreeLoopbackPort();
    // With the defaults this is 10 × 60 × 60 = 36000 messages.
    const int messages = rate * minutes * 60;
    int status = 0;
    {
        TGatewayConfig config;
        config.storePath = storePath;
        const std::unique_ptr<TStore> store = OpenStore(config);
        TEventLog events(ConnectStore(config));
        // The manual clock moves only through Advance, so an hour of outage passes without real
        // waiting.
        TManualClock clock;
        TQuietLog log;
        TWebhookConfig hook;
        hook.name = "receiver";
        hook.url = "http://127.0.0.1:" + std::to_string(port) + "/hook";
        hook.secret = "bench";
        hook.retryMaxMs = 2000;   // the pause is real time; the outage is on the clock
        events.Position(hook.name);
        TWebhookDispatcher dispatcher(hook, events, clock, log);
        // The dispatcher starts while nothing listens on the port, so every delivery fails and the
        // events pile up for it.
        dispatcher.Start();

        std::printf("outage: %d messages at %d a second for %d minutes of clock, the receiver refusing\n", messages,
                    rate, minutes);
        std::printf("memory during the outage (RSS, MiB):");
        TOutboundRequest request;
        request.to = "+491709999999";
        double low = 1e9, high = 0;
        for (int i = 0; i < messages; ++i) {
            // Each message moves the clock 1000 / rate ms, which is 100 ms at rate 10. This is
            // integer division, so a rate above 1000 gives a step of 0.
            clock.Advance(1000 / rate);
            request.text = "message " + std::to_string(i);
            // Each message is stored and then signalled to the dispatcher, which reads the events
            // through its own connection.
            store->Submit(PrepareMessage(request, config, clock.Now()), clock.Now());
            dispatcher.Notify();
            // Memory is sampled every rate × 600 messages, which is ten minutes of clock. At the
            // defaults that is every 6000 messages, six samples in all.
            if ((i + 1) % (rate * 600) == 0) {
                const double rss = ResidentMiB();
                low = std::min(low, rss);
                high = std::max(high, rss);
                std::printf(" %.1f", rss);
            }
        }
        std::printf(" (growth %.1f MiB)\n", high - low);

        // The mutex guards the counters the receiver's handler threads share with the waiting main
        // thread.
        std::mutex mutex;
        std::condition_variable done;
        int received = 0;         // guarded by mutex
        int64_t lastId = 0;       // guarded by mutex
        bool inOrder = true;      // guarded by mutex
        httplib::Server receiver;
        receiver.Post("/hook", [&](const httplib::Request& req, httplib::Response& res) {
            // The event id comes from the header the dispatcher sends; stoll throws if the header
            // is absent or not a number.
            const int64_t id = std::stoll(req.get_header_value("X-Gwd-Event-Id"));
            std::lock_guard lock(mutex);
            // Once false, inOrder stays false. Every id must exceed the one before it, so a
            // repeated or reversed delivery is caught.
            inOrder = inOrder && id > lastId;
            lastId = id;
            if (++received == messages)
                done.notify_all();
            res.status = 204;
        });
        // The clock starts before the bind, so catch-up includes the dispatcher's pause before its
        // next retry.
        const auto start = std::chrono::steady_clock::now();
        if (!receiver.bind_to_port("127.0.0.1", port))
            return 1;
        // Binding on the main thread first means the port is known to be taken before
        // listen_after_bind blocks on its own thread.
        std::thread serving([&] { receiver.listen_after_bind(); });
        {
            std::unique_lock lock(mutex);
            // The predicate covers a notify that fires before the wait begins, and spurious
            // wakeups too.
            done.wait(lock, [&] { return received >= messages; });
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The dispatcher stops before the receiver, so no delivery is still running against a
        // server being shut down.
        dispatcher.Stop();
        receiver.stop();
        serving.join();
        std::printf("catch-up: %d events in %.1f s (%.0f a second, up to the first retry pause of at most %.1f s), "
                    "%s\n",
                    received, seconds, received / seconds, hook.retryMaxMs / 1000.0,
                    inOrder && received == messages ? "in order, none twice" : "OUT OF ORDER OR REPEATED");
        std::printf("memory after the catch-up: %.1f MiB\n", ResidentMiB());
        // Any break in order or any shortfall in the count makes the exit status 1.
        status = inOrder && received == messages ? 0 : 1;
    }
    std::filesystem::remove_all(dir);
    return status;
}
