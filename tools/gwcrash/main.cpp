// gwcrash: gwd on two simulated modems, killed with SIGKILL at random moments and restarted;
// nothing may be sent twice, lost, or stored twice.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/gwcrash/crash_run.h"

namespace {

// The text names three checks: every message delivered or unknown, no part sent twice, and every
// message that left stored exactly once. It also allows at most one unknown part per modem per
// kill.
constexpr char kUsage[] =
    "usage: gwcrash [--messages N] [--kills K] [--seed N] [--gwd PATH] [--verbose]\n"
    "  Queues N messages (default 1000) for two joined simulated modems, runs gwd and kills it\n"
    "  with SIGKILL K times (default 20), half at random moments and half just after a long\n"
    "  message's first part left, a status report or a received message was handed to gwd;\n"
    "  lets a last run finish, and checks\n"
    "  the store against what the simulators saw: every message delivered or unknown, no part\n"
    "  sent twice, at most one unknown part per modem per kill, every message that left stored\n"
    "  once at its recipient. Exit status 0 on a pass, 1 on a failure, 2 on bad usage.\n";

}  // namespace

int main(int argc, char** argv)
{
    TCrashOptions options;
    // A value option counts only when another argument follows it. For example, a trailing
    // "--kills" falls through to the usage branch and exits with 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // atoi gives 0 for text that is not a number, so "--messages x" is rejected below as fewer
        // than one message.
        if (arg == "--messages" && hasValue)
            options.messages = std::atoi(argv[++i]);
        else if (arg == "--kills" && hasValue)
            options.kills = std::atoi(argv[++i]);
        else if (arg == "--seed" && hasValue)
            options.seed = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (arg == "--gwd" && hasValue)
            options.gwd = argv[++i];
        else if (arg == "--verbose")
            options.verbose = true;
        else {
            // Both "--help" and any unknown argument land here; only "--help" goes to stdout and
            // exits with 0.
            std::fputs(kUsage, arg == "--help" ? stdout : stderr);
            return arg == "--help" ? 0 : 2;
        }
    }
    // Zero kills is accepted; zero messages or a negative kill count is bad usage.
    if (options.messages < 1 || options.kills < 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return RunCrashTest(options) ? 0 : 1;
}
