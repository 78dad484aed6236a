#pragma once
#include <functional>
#include <memory>
#include <thread>

#include "gateway/journal_log.h"
#include "gateway/sql_database.h"

// Hears, on a connection and a thread of its own, when another host commits events, so this
// host's event stream and webhooks show them at once. On a database that tells nothing it ends
// at once, and the readers' own periodic look is all there is. A lost connection is made again.
class TStoreListener {
public:
    TStoreListener(std::function<std::unique_ptr<TSqlDatabase>()> connect, std::function<void()> heard, TLog& log);
    ~TStoreListener();   // stops

    void Start();
    void Stop();

private:
    void Run();
    // Waits for the descriptor (-1: none) or the stop; false on stop.
    bool Wait(int fd, int timeoutMs);

    const std::function<std::unique_ptr<TSqlDatabase>()> connect_;
    const std::function<void()> heard_;
    TLog& log_;
    int stopFd_ = -1;   // an eventfd, written once to stop
    std::thread thread_;
};
