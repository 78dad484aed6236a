// gsmsim: a simulated GSM device on a pseudo-terminal, for demonstrations and manual tests.
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/time.h>
#include <unistd.h>

#include "sim/control_command.h"
#include "sim/simulator.h"

namespace {

// --help prints this with printf, and the %s receives the list of quirk names.
const char kUsage[] =
    "usage: gsmsim [options]\n"
    "  --model <name>     device model by its short name (default TC35): A1 M1 M20 GM12 Nokia6210\n"
    "                     Nokia6650 Nokia9110 M35 S25 T260 WaveCom TC35 Fasttrack ZText\n"
    "  --pin <pin>        the SIM asks for this PIN (default: no PIN)\n"
    "  --puk <puk>        the SIM's PUK (default 12345678)\n"
    "  --number <number>  the device's own number (default +491701234567)\n"
    "  --sca <number>     the service centre (default +491710760000; \"\" for none)\n"
    "  --link <comN>      publish the port as comN in the port directory, so \"ComN\" reaches it\n"
    "  --list-all         +CMGL without a status lists every message, not only unread ones\n"
    "  --store-size <n>   message slots of the SIM (default 20)\n"
    "  --strict-rate      a client at another bit rate than the model's gets garbage\n"
    "  --quirk <name>     play this quirk too; --no-quirk <name> leaves one of the model's out\n"
    "                     (%s)\n"
    "  --sim-busy <ms>    the SIM is busy this long after power-on and after the PIN\n"
    "  --send-delay <ms>  +CMGS and +CMSS answer this much later\n"
    "  --reports <list>   the TP-ST of the status reports each send gets, in hexadecimal\n"
    "                     (default 00; 20,00 a pending one first; 40 a failure)\n"
    "  --report-delay <ms> from the send to its first report and between reports (default 100)\n"
    "  --reply-details    +CMGS: <mr>,<scts> in text mode, <mr>,<ackpdu> at service level 1\n"
    "  --empty-slot <how> +CMGR of an empty slot: error (+CMS ERROR: 321), record (+CMGR: 0,,0) or ok\n"
    "  --hold-indications <ms>\n"
    "                     an indication waits up to this long for the next command and lands\n"
    "                     between its echo and its answer\n"
    "  --exit-on-eof      end when standard input closes\n"
    "  --quiet            do not log the AT dialogue\n"
    "  --help             this text\n"
    "The port directory is $GATEWAY_PORT_DIR, else $XDG_RUNTIME_DIR/gateway-ports, else\n"
    "$HOME/.gateway/ports. The AT dialogue is logged on standard error.\n\n";

// Held while a log line is written, so that lines from concurrent calls do not interleave.
std::mutex logMutex;

// Reports an option error on standard error and ends the process with status 2.
[[noreturn]] void Fail(const std::string& text)
{
    std::fprintf(stderr, "gsmsim: %s\n", text.c_str());
    std::exit(2);
}

// Accepts only a whole decimal value from low to high. Trailing text such as "10ms", an empty text
// or a value too large for int fails. "250" for 0..600000 gives 250.
int Number(const std::string& option, const std::string& text, int low, int high)
{
    size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value < low || value > high)
        Fail(option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

void LogLine(sim::TLogDirection direction, std::string_view bytes)
{
    // The marks are indexed by TLogDirection. Events are printed as given, while data bytes go
    // through PrintableBytes.
    static const char* const kMarks[] = {"<-", "->", "--"};
    timeval now;
    gettimeofday(&now, nullptr);
    tm local;
    // The time stamp is local wall time, with milliseconds taken from tv_usec.
    localtime_r(&now.tv_sec, &local);
    std::lock_guard<std::mutex> lock(logMutex);
    std::fprintf(stderr, "%02d:%02d:%02d.%03d %s %s\n", local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<int>(now.tv_usec / 1000), kMarks[static_cast<int>(direction)],
                 direction == sim::TLogDirection::Event
                     ? std::string(bytes).c_str()
                     : sim::PrintableBytes(std::string(bytes)).c_str());
}

}  // namespace

// Parses the options into TSimulatorOptions and creates the simulator. It then waits on signals
// and standard input, running each input line as a control command, until a signal, a poll failure
// or end of input under --exit-on-eof.
int main(int argc, char** argv)
{
    sim::TSimulatorOptions options;
    bool quiet = false;
    bool exitOnEof = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value and advances i. It fails when the option
        // is the last argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--model")
            options.model = value();
        else if (arg == "--pin")
            options.device.pin = value();
        else if (arg == "--puk")
            options.device.puk = value();
        else if (arg == "--number")
            options.device.ownNumber = value();
        else if (arg == "--sca")
            options.device.serviceCentre = value();
        else if (arg == "--link")
            options.link = value();
        else if (arg == "--list-all")
            options.device.listAllByDefault = true;
        else if (arg == "--store-size")
            options.device.simCapacity = Number(arg, value(), 1, 255);
        else if (arg == "--strict-rate")
            options.strictRate = true;
        else if (arg == "--quirk" || arg == "--no-quirk") {
            const std::string name = value();
            const uint32_t quirk = sim::QuirkByName(name);
            // QuirkByName returns 0 for a name it does not know.
            if (!quirk)
                Fail("unknown quirk " + name + " (" + sim::QuirkNames() + ")");
            (arg == "--quirk" ? options.device.quirksOn : options.device.quirksOff) |= quirk;
        } else if (arg == "--sim-busy")
            options.device.simBusyAtPowerOnMs = options.device.simBusyAfterPinMs = Number(arg, value(), 0, 600000);
        else if (arg == "--send-delay")
            options.device.sendDelayMs = Number(arg, value(), 0, 600000);
        else if (arg == "--reports") {
            if (!sim::ParseReportStatuses(value(), options.device.reportStatuses))
                Fail("--reports takes hexadecimal TP-ST values separated by commas, such as 20,00");
        } else if (arg == "--report-delay")
            options.device.reportDelayMs = Number(arg, value(), 0, 600000);
        else if (arg == "--reply-details")
            options.device.sendReplyDetails = true;
        else if (arg == "--empty-slot") {
            const std::string how = value();
            if (how == "error")
                options.device.emptySlot = sim::TEmptySlotReply::Error;
            else if (how == "record")
                options.device.emptySlot = sim::TEmptySlotReply::EmptyRecord;
            else if (how == "ok")
                options.device.emptySlot = sim::TEmptySlotReply::BareOk;
            else
                Fail("--empty-slot is error, record or ok");
        } else if (arg == "--hold-indications")
            options.device.indicationHoldMs = Number(arg, value(), 0, 600000);
        else if (arg == "--exit-on-eof")
            exitOnEof = true;
        else if (arg == "--quiet")
            quiet = true;
        else if (arg == "--help") {
            // Help prints the options, then the control-command help, and exits with 0 without
            // creating a simulator.
            std::printf(kUsage, sim::QuirkNames().c_str());
            std::cout << sim::kControlHelp;
            return 0;
        } else {
            std::fprintf(stderr, "gsmsim: unknown option %s (try --help)\n", arg.c_str());
            return 2;
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // SIGINT and SIGTERM are blocked before signalfd, so they arrive as readable data on signalFd
    // instead of ending the process.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    try {
        // --quiet passes an empty handler, so nothing is logged.
        sim::TSimulator simulator(options, quiet ? sim::TSimulator::TLogHandler() : LogLine);
        // The port path goes to standard output and is flushed, so a script reading that output
        // can learn it at once.
        std::printf("gsmsim: %s on %s", options.model.c_str(), simulator.Path().c_str());
        if (!simulator.LinkPath().empty())
            std::printf(" (link %s)", simulator.LinkPath().c_str());
        std::printf("\n");
        std::fflush(stdout);

        bool inputOpen = true;
        std::string pending;
        for (;;) {
            // The descriptor set is rebuilt on each pass. After standard input closes, only the
            // signal descriptor is polled.
            pollfd fds[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
            // An interrupted poll just loops again. Any other poll error ends the loop.
            if (poll(fds, inputOpen ? 2 : 1, -1) < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN)
                break;
            // POLLHUP counts as readable, so the read below sees the end of input.
            if (!inputOpen || !(fds[1].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[1024];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            // A read returning 0 or an error is treated as end of input.
            if (n <= 0) {
                // Without a control input the device keeps running until it is stopped, unless
                // the script that started it wants it gone with its input.
                if (exitOnEof)
                    break;
                inputOpen = false;
                continue;
            }
            pending.append(buffer, n);
            // Only complete lines are run. "ab\ncd" runs "ab" and keeps "cd" in pending for the
            // next read.
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                const std::string answer = sim::ExecuteControl(simulator, line);
                // A command with an empty answer prints nothing.
                if (!answer.empty()) {
                    std::printf("%s\n", answer.c_str());
                    std::fflush(stdout);
                }
            }
        }
    } catch (const std::exception& e) {
        // Any exception from creating or running the simulator ends the process with status 1,
        // which differs from the 2 used for option errors.
        std::fprintf(stderr, "gsmsim: %s\n", e.what());
        return 1;
    }
    return 0;
}
