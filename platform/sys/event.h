#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

constexpr uint32_t INFINITE = 0xFFFFFFFF;

enum class TWaitResult { wrSignaled, wrTimeout };

// A manual-reset event: once set it stays set, releasing every waiter, until reset.
class TEvent {
public:
    explicit TEvent(bool initiallySignaled = false) : signaled_(initiallySignaled) {}
    ~TEvent();
    void SetEvent();
    void ResetEvent();
    bool IsSet() const;
    // Plain wait: it does not serve the main thread's queue (see Synchronize).
    TWaitResult WaitFor(uint32_t timeoutMs);
    // A descriptor that is readable exactly while the event is set, for a host loop that waits
    // on descriptors; made on first use, -1 when the system refuses one.
    int WaitFd();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool signaled_;  // guarded by mutex_
    int fd_ = -1;    // guarded by mutex_; its counter is non-zero exactly while signaled_
};
