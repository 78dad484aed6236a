#pragma once
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "gateway/journal_log.h"
#include "gateway/sql_database.h"

// Hears, on a connection and a thread of its own, the news another host's commit tells on a
// channel (new events, new work), so this host acts at once. On a database that tells nothing
// it ends at once, and the readers' own periodic look is all there is. A lost connection is made
// again; heard is also called after each connect, for what came while there was none.
class TStoreListener {
public:
    TStoreListener(std::function<std::unique_ptr<TSqlDatabase>()> connect, std::string channel,
                   std::function<void()> heard, TLog& log);
    ~TStoreListener();   // stops

    void Start();
    void Stop();

private:
    void Run();
    // Waits for the descriptor (-1: none) or the stop; false on stop.
    bool Wait(int fd, int timeoutMs);

    const std::function<std::unique_ptr<TSqlDatabase>()> connect_;
    const std::string channel_;
    const std::function<void()> heard_;
    TLog& log_;
    int stopFd_ = -1;   // an eventfd, written once to stop
    std::thread thread_;
};
