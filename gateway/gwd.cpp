// gwd: the gateway daemon. Drives the configured modems, keeps its queue in the store, and logs
// to standard error in the form journald reads.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "gateway/gateway.h"
#include "gateway/gateway_error.h"
#include "gateway/http/interface_config.h"
#include "gateway/store_factory.h"
#include "platform/sys/main_thread.h"

namespace {

constexpr char kUsage[] =
    "usage: gwd --config FILE [--verbose]\n"
    "       gwd --config FILE --check\n"
    "       gwd --config FILE submit --to NUMBER --text TEXT [--modem NAME] [--report] [--key KEY]\n"
    "  Runs the gateway on the modems of the configuration until SIGTERM or SIGINT; --check reads\n"
    "  the configuration and opens the store, then exits; submit queues one message in the store\n"
    "  (the running gwd picks it up) and prints its id. Exit status 0 on success, 1 on failure,\n"
    "  2 on bad usage.\n";

// request is filled only by the arguments that follow "submit".
struct Options {
    std::string config;
    bool check = false;
    bool verbose = false;
    bool submit = false;
    TOutboundRequest request;
};

// Options that belong to submit are accepted only after the word "submit"; before it they count as
// unknown arguments. value() consumes the next argument by advancing i. Options may otherwise come
// in any order.
Options ParseArguments(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw EGatewayError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--config")
            o.config = value();
        else if (arg == "--check")
            o.check = true;
        else if (arg == "--verbose")
            o.verbose = true;
        else if (arg == "submit")
            o.submit = true;
        else if (o.submit && arg == "--to")
            o.request.to = value();
        else if (o.submit && arg == "--text")
            o.request.text = value();
        else if (o.submit && arg == "--modem")
            o.request.modem = value();
        else if (o.submit && arg == "--report")
            o.request.report = true;
        else if (o.submit && arg == "--key")
            o.request.idempotencyKey = value();
        else
            throw EGatewayError("unknown argument " + arg);
    }
    if (o.config.empty())
        throw EGatewayError("--config is required");
    return o;
}

// Serves the main thread's queue and the store's timers until SIGTERM or SIGINT.
int RunUntilSignalled(TGateway& gateway, TLog& log)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // This depends on main having blocked both signals before any thread started; otherwise they
    // could be delivered the ordinary way instead of to this descriptor.
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0) {
        log.Write(TPriority::Error, std::string("signalfd: ") + std::strerror(errno));
        return 1;
    }
    // The gateway starts only after the descriptor exists, so the early return above has nothing
    // to stop.
    gateway.Start();
    // A delay of 0 makes the first housekeeping run at once.
    int64_t delay = 0;
    for (;;) {
        pollfd fds[] = {{signalFd, POLLIN, 0}, {SynchronizeWakeFd(), POLLIN, 0}};
        // Waiting ends on a signal, on the main thread's wake descriptor, or when the delay from
        // the last housekeeping runs out.
        poll(fds, 2, static_cast<int>(delay));
        // A signal ends the loop even if reading its details fails; the details are only for the
        // log line.
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(signalFd, &info, sizeof info) == sizeof info)
                log.Write(TPriority::Notice, std::string("stopping on ") + strsignal(static_cast<int>(info.ssi_signo)));
            break;
        }
        // Both steps run after every wake-up, not only on time-outs, so housekeeping can run more
        // often than the delay it asked for.
        try {
            CheckSynchronize(0);
            delay = gateway.Housekeeping();
        } catch (const std::exception& e) {
            log.Write(TPriority::Error, e.what());
            delay = 1000;
        }
    }
    // Stops the gateway before closing the descriptor and returning 0. The HTTP service, if any,
    // is stopped afterwards by main.
    gateway.Stop();
    close(signalFd);
    return 0;
}

}  // namespace

// Exits with 2 when the arguments are wrong and with 1 on any later exception. The --check and
// submit modes return before any modem is driven.
int main(int argc, char** argv)
{
    Options options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const EGatewayError& e) {
        // Prints the error and the usage text.
        std::fprintf(stderr, "gwd: %s\n%s", e.Message().c_str(), kUsage);
        return 2;
    }
    // Signals are taken through a descriptor; block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // The mask is inherited by threads created later, so only RunUntilSignalled's signalfd sees
    // these signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writes to a closed socket or pipe then fail with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    // --verbose lowers the log threshold to debug.
    TJournalLog log(options.verbose ? TPriority::Debug : TPriority::Info);
    try {
        TInterfaceConfig interfaces;
        bool httpEnabled = false;
        // The interface sections are parsed through the same file: InterfaceSections fills
        // interfaces and httpEnabled while LoadConfig reads.
        const TGatewayConfig config = LoadConfig(options.config, InterfaceSections(interfaces, httpEnabled));
        CheckInterfaceConfig(interfaces, httpEnabled, options.config);
        const std::unique_ptr<TSqlStore> opened = OpenStore(config);
        TSqlStore& store = *opened;
        TSystemClock clock;
        // This runs before the check for modem sections, so a configuration without modems still
        // passes --check.
        if (options.check) {
            log.Write(TPriority::Info, "configuration and store are fine: " + std::to_string(config.modems.size()) +
                                           " modem(s), store schema " + std::to_string(store.SchemaVersion()));
            return 0;
        }
        // Queues directly in the store without starting the gateway. The modem names come from
        // every host the store lists, and locally configured names are accepted by PrepareMessage
        // as well.
        if (options.submit) {
            const int64_t now = clock.Now();
            std::vector<std::string> modems;
            for (const TModemOwner& owner : store.ModemOwners(now))
                modems.push_back(owner.modem);
            const TSubmitted s = store.Submit(PrepareMessage(options.request, config, now, modems), now);
            std::printf("%lld\n", static_cast<long long>(s.id));
            return 0;
        }
        if (config.modems.empty())
            throw EGatewayError(options.config + ": no [modem NAME] section");
        // The interfaces watch the store the gateway writes through, so they see each change at once.
        std::unique_ptr<THttpService> service;
        // A service is created when HTTP is enabled or any webhook is configured.
        if (httpEnabled || !interfaces.webhooks.empty())
            service = std::make_unique<THttpService>(
                interfaces, store, [&config] { return ConnectStore(config); }, clock, log);
        // With a service, the gateway writes through the service's store, so the interfaces see
        // each change.
        TGateway gateway(config, service ? service->Store() : store, clock, log,
                         [&config] { return ConnectStore(config); });
        if (service)
            service->Start(gateway, httpEnabled);
        log.Write(TPriority::Notice, "started with " + std::to_string(config.modems.size()) + " modem(s), store " +
                                         StoreName(config));
        const int status = RunUntilSignalled(gateway, log);
        // The gateway has already stopped inside RunUntilSignalled, so the service stops last.
        if (service)
            service->Stop();
        return status;
    } catch (const std::exception& e) {
        log.Write(TPriority::Error, e.what());
        return 1;
    }
}
