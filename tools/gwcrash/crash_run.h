#pragma once
#include <string>

struct TCrashOptions {
    int messages = 1000;
    int kills = 20;
    unsigned seed = 1;
    std::string gwd = GWD_PROGRAM;
    bool verbose = false;
};

// Runs gwd on two joined simulated modems, kills it with SIGKILL at random moments and at aimed
// ones (a long message half sent, a report or a received message just handed over), restarts
// it, lets it finish, then checks the store against what the simulators saw and prints a
// summary. True when nothing was sent twice, lost or stored twice.
bool RunCrashTest(const TCrashOptions& options);
