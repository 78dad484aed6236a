#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts gsmsim with its standard input on a pipe; the write end is returned in `input`.
pid_t StartGsmsim(std::vector<const char*> arguments, int& input)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        close(fds[1]);
        arguments.insert(arguments.begin(), GSMSIM_PROGRAM);
        arguments.push_back(nullptr);
        execv(GSMSIM_PROGRAM, const_cast<char* const*>(arguments.data()));
        _exit(127);
    }
    close(fds[0]);
    input = fds[1];
    return pid;
}

// The exit status of `pid` once it ends within `ms` milliseconds; -1 when it does not.
int ExitWithin(pid_t pid, int ms)
{
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd pfd{pidFd, POLLIN, 0};
    const bool ended = poll(&pfd, 1, ms) == 1;
    close(pidFd);
    if (!ended)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(GsmsimProgram, EndsWhenItsInputClosesIfAsked)
{
    int input = -1;
    const pid_t pid = StartGsmsim({"--quiet", "--exit-on-eof"}, input);
    ASSERT_GT(pid, 0);
    close(input);
    EXPECT_EQ(ExitWithin(pid, 5000), 0);

    const pid_t stays = StartGsmsim({"--quiet"}, input);
    close(input);
    EXPECT_EQ(ExitWithin(stays, 300), -1);   // runs on until it is stopped
    kill(stays, SIGTERM);
    EXPECT_EQ(ExitWithin(stays, 5000), 0);
}

TEST(GsmsimProgram, RefusesBadOptions)
{
    for (std::vector<const char*> bad : {std::vector<const char*>{"--quirk", "no-such-quirk"},
                                         {"--store-size", "0"}, {"--reports", "2G"}, {"--empty-slot", "maybe"}}) {
        int input = -1;
        const pid_t pid = StartGsmsim(bad, input);
        EXPECT_EQ(ExitWithin(pid, 5000), 2) << bad[0];
        close(input);
    }
}
