#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

// Milliseconds since the Unix epoch. Back-off, expiry and time-outs read it through this
// interface, so tests can move time instead of waiting for it.
class TClock {
public:
    virtual ~TClock() = default;
    virtual int64_t Now() const = 0;
};

class TSystemClock : public TClock {
public:
    int64_t Now() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

// Time that moves only when its owner moves it: an hour of back-off in a test or a benchmark
// without waiting for it.
class TManualClock : public TClock {
public:
    int64_t Now() const override { return now_; }
    void Advance(int64_t ms) { now_ += ms; }

private:
    std::atomic<int64_t> now_{1765000000000};
};
