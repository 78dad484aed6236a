#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "gateway/http/event_log.h"
#include "gateway/journal_log.h"

// Follows the store's timeline from the moment it starts and hands each new event to the
// listeners, in order, on its own thread. Changed() wakes it; without a call it still looks every
// pollMs, for events that other processes (gwd submit) committed.
class TEventFollower {
public:
    using Listener = std::function<void(const TLoggedEvent&)>;

    // afterPass runs after every look, events or not (the modems' state is watched there).
    TEventFollower(TEventLog& log, std::vector<Listener> listeners, std::function<void()> afterPass, int64_t pollMs,
                   TLog& journal);
    ~TEventFollower();   // stops the thread

    void Start();
    void Stop();
    void Changed();

private:
    void Run();

    TEventLog& log_;
    const std::vector<Listener> listeners_;
    const std::function<void()> afterPass_;
    const int64_t pollMs_;
    TLog& journal_;
    int64_t position_ = 0;   // the thread's own after Start

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;      // guarded by mutex_
    bool changed_ = false;   // guarded by mutex_
    std::thread thread_;
};
