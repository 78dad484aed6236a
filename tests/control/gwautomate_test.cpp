// gwautomate tried as a new user would: against a simulated modem, through the registry.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>

#include "tests/control/control_fixture.h"

// Passed to posix_spawn, so the program inherits this process's environment.
extern char** environ;

namespace {

// A run of the program with its output read through pipes.
class ProgramRun {
public:
    // Spawns GW_AUTOMATE with its standard output and error going to two pipes. O_CLOEXEC keeps
    // the original pipe ends out of the child, so only the dup2 copies reach it. The parent then
    // closes the write ends, so reading sees end of file once the child exits. Failures are
    // EXPECTs, so the run goes on with whatever was set up.
    explicit ProgramRun(std::vector<std::string> arguments)
    {
        int out[2], err[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // The program path also becomes argv[0].
        arguments.insert(arguments.begin(), GW_AUTOMATE);
        std::vector<char*> argv;
        // argv points into the strings held by arguments, which outlive the spawn call.
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, GW_AUTOMATE, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    // A run that was never finished is killed and reaped, so no child outlives its test.
    ~ProgramRun()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // Reads standard output until it holds the text or the deadline passes.
    bool WaitForOutput(const std::string& text, int deadlineMs = 10000)
    {
        const uint32_t start = GetTickCount();
        while (stdout_.find(text) == std::string::npos) {
            // The time left is recomputed on each pass; the final find catches text that came in
            // on the last read.
            const int left = deadlineMs - static_cast<int>(GetTickCount() - start);
            if (left <= 0 || !ReadSome(left))
                return stdout_.find(text) != std::string::npos;
        }
        return true;
    }
    void Signal(int number) { kill(pid_, number); }
    // Waits for the end; the exit code.
    int Finish()
    {
        // Reads until a pass returns false, either from a hang-up or ten seconds without data,
        // then reaps the child.
        while (ReadSome(10000)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // Gives -1 when the child ended by a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Out() const { return stdout_; }
    const std::string& Err() const { return stderr_; }

private:
    // False once both pipes are closed or nothing came in time.
    bool ReadSome(int timeoutMs)
    {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) <= 0)
            return false;
        bool open = false;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too, so a pipe that has closed is still read to its end.
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? stdout_ : stderr_).append(buffer, n);
                open = true;
            }
        }
        // True when this pass read data, or when neither pipe reported a hang-up.
        return open || !((fds[0].revents | fds[1].revents) & POLLHUP);
    }

    // Reset to -1 once the child is reaped, so the destructor neither kills nor waits again.
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string stdout_;
    std::string stderr_;
};

class Automate : public ControlOnSimulator {
protected:
    // Puts the connection options for the fixture's simulator, with its TC35 model and PIN, before
    // the subcommand.
    std::vector<std::string> With(std::vector<std::string> command)
    {
        std::vector<std::string> arguments = {"--port", Sim().Path(), "--model", "TC35", "--pin", "1234"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        return arguments;
    }
};

TEST_F(Automate, SendsToItsOwnNumberAndMonitorShowsItArriving)
{
    // The report comes back from the network and is printed before the program ends.
    ProgramRun send(With({"send", "+491701234567", "Hello from gwautomate", "--report", "--report-timeout", "20"}));
    ASSERT_EQ(send.Finish(), 0) << send.Err();
    // The message reference in the report varies, so it is matched with a digit pattern.
    EXPECT_TRUE(std::regex_match(send.Out(), std::regex("sent to \\+491701234567, delivery report requested\n"
                                                        "status report for message [0-9]+ to \\+491701234567: "
                                                        "delivered\n")))
        << send.Out();

    // With a poll every second, the monitor finds the message that was sent to the simulator's own
    // number.
    ProgramRun monitor(With({"monitor", "--poll", "1"}));
    ASSERT_TRUE(monitor.WaitForOutput("Hello from gwautomate")) << monitor.Out() << monitor.Err();
    EXPECT_NE(monitor.Out().find("message from +491701234567"), std::string::npos) << monitor.Out();
    EXPECT_NE(monitor.Out().find("registration: 1 (registered, home network)"), std::string::npos);
    // A message arriving while it watches comes at once, routed.
    Sim().InjectSms("+4930123456", "Live");
    ASSERT_TRUE(monitor.WaitForOutput("from +4930123456")) << monitor.Out();
    // SIGINT ends the monitor with exit code 0 and a stopped notice.
    monitor.Signal(SIGINT);
    EXPECT_EQ(monitor.Finish(), 0) << monitor.Err();
    EXPECT_NE(monitor.Out().find("stopped"), std::string::npos);
}

TEST_F(Automate, ListsReadsAndDeletes)
{
    Sim().InjectSms("+4930123456", "Stored");
    // The injected message must be counted in the simulator's store before the program runs.
    ASSERT_TRUE(ServeUntil([&] { return Sim().StoredCount("SM") == 1; }));
    // One JSON object a line, with the message's place and status: unread until listed.
    ProgramRun json(With({"list", "--json"}));
    ASSERT_EQ(json.Finish(), 0) << json.Err();
    // --json prints one line per message; here there is exactly one.
    ASSERT_EQ(std::count(json.Out().begin(), json.Out().end(), '\n'), 1) << json.Out();
    const auto object = nlohmann::json::parse(json.Out());
    EXPECT_EQ(object["index"], 1);
    EXPECT_EQ(object["status"], "unread");
    EXPECT_EQ(object["kind"], "SMS-DELIVER");
    EXPECT_EQ(object["from"], "+4930123456");
    EXPECT_EQ(object["text"], "Stored");
    EXPECT_TRUE(object.contains("time")) << json.Out();

    ProgramRun list(With({"list"}));
    ASSERT_EQ(list.Finish(), 0) << list.Err();
    EXPECT_NE(list.Out().find("[1] from +4930123456"), std::string::npos) << list.Out();
    EXPECT_NE(list.Out().find(": Stored\n1 message\n"), std::string::npos) << list.Out();

    ProgramRun read(With({"read", "1"}));
    ASSERT_EQ(read.Finish(), 0) << read.Err();
    EXPECT_NE(read.Out().find("Stored"), std::string::npos);

    ProgramRun remove(With({"delete", "1"}));
    ASSERT_EQ(remove.Finish(), 0) << remove.Err();
    EXPECT_EQ(Sim().StoredCount("SM"), 0);
}

TEST_F(Automate, RunsARawCommand)
{
    ProgramRun at(With({"at", "AT+CGMI"}));
    ASSERT_EQ(at.Finish(), 0) << at.Err();
    // The device's answer lines go to standard output one per line, and nothing goes to standard
    // error.
    EXPECT_EQ(at.Out(), "SIEMENS\nOK\n");
    EXPECT_EQ(at.Err(), "");

    // A command the device refuses: its answer on standard output, the failure on standard error.
    ProgramRun refused(With({"at", "AT+FOO"}));
    EXPECT_EQ(refused.Finish(), 1);
    EXPECT_EQ(refused.Out(), "ERROR\n") << refused.Err();
    EXPECT_EQ(refused.Err(), "gwautomate: AT+FOO: the device answered ERROR\n");
}

TEST_F(Automate, EveryCommandExplainsItself)
{
    for (const char* command : {"send", "list", "read", "delete", "at", "monitor"}) {
        // Help needs no device options, so With is not used.
        ProgramRun help({command, "--help"});
        EXPECT_EQ(help.Finish(), 0) << command;
        EXPECT_NE(help.Out().find(std::string("Usage: gwautomate ") + command), std::string::npos) << help.Out();
    }
    ProgramRun help({"--help"});
    EXPECT_EQ(help.Finish(), 0);
    EXPECT_NE(help.Out().find("Subcommands:"), std::string::npos) << help.Out();
}

TEST_F(Automate, FailsClearlyWithTheControlsDescription)
{
    ProgramRun model({"--port", Sim().Path(), "--model", "Nokia", "list"});
    EXPECT_EQ(model.Finish(), 1);
    EXPECT_EQ(model.Err(), "gwautomate: model Nokia: Bad equipment name\n");

    ProgramRun missing({"--port", "/nonexistent/port", "list"});
    EXPECT_EQ(missing.Finish(), 1);
    EXPECT_NE(missing.Err().find("cannot connect to /nonexistent/port: "), std::string::npos) << missing.Err();

    ProgramRun usage(With({"send", "+49"}));
    EXPECT_EQ(usage.Finish(), 1);
    EXPECT_TRUE(usage.Err().starts_with("gwautomate: TEXT is required\n")) << usage.Err();
    EXPECT_NE(usage.Err().find("Usage: gwautomate send"), std::string::npos) << usage.Err();

    // Each malformed command line must fail with exit code 1, the program's prefix on standard
    // error, and nothing on standard output.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"list", "bogus"},
                                                {"--timeout", "abc", "list"},
                                                {"read", "abc"},
                                                {"frob"}}) {
        ProgramRun run(bad);
        EXPECT_EQ(run.Finish(), 1) << bad[0];
        EXPECT_TRUE(run.Err().starts_with("gwautomate: ")) << run.Err();
        EXPECT_EQ(run.Out(), "");
    }

    // Unregistering the control's server makes the next run fail to create the control.
    ASSERT_EQ(CallCelvane("DllUnregisterServer"), S_OK);
    ProgramRun unregistered(With({"list"}));
    EXPECT_EQ(unregistered.Finish(), 1);
    EXPECT_NE(unregistered.Err().find("not registered"), std::string::npos);
}

} // namespace
