#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The figures /metrics shows, every host's modems among them. Labels carry only configured modem
// names and fixed words, never a phone number, a text or a SIM's identity.
class TMetrics {
public:
    // Upper bounds of the store latency buckets, in seconds.
    static constexpr std::array<double, 10> kLatencyBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01,
                                                               0.025,  0.05,  0.1,    0.25,  1.0};

    void CountEvent(const std::string& kind);
    void ObserveStoreCall(double seconds);

    struct ModemGauges {
        std::string name;
        bool up = false;
        bool degraded = false;
        int registration = 0;
        int signal = -1;
        bool busy = false;
        int64_t queue = 0;
        bool stale = false;
    };
    // The Prometheus text exposition of the counters and of the gauges given.
    std::string Render(const std::vector<ModemGauges>& modems, int64_t queuedForAny, size_t streamClients) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, int64_t> events_;                       // guarded by mutex_
    std::array<int64_t, kLatencyBuckets.size()> buckets_{};       // guarded by mutex_: not cumulative
    int64_t calls_ = 0;                                           // guarded by mutex_
    double seconds_ = 0;                                          // guarded by mutex_
};
