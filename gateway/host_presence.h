#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gateway/clock.h"
#include "gateway/journal_log.h"
#include "gateway/modem_status.h"
#include "gateway/store.h"

// Keeps this host present on the database, on a thread of its own: renews its lease every
// second, and writes its modems' states when they change, so every host shows every modem, and a
// dead host's modems as down once its lease has run out. A modem that changes often (busy at
// each send) is written at most every few hundred milliseconds, as it is then.
class THostPresence {
public:
    using TStates = std::vector<std::pair<std::string, TModemStatus>>;

    // read: the modems' states now, in the configuration's order.
    THostPresence(std::string host, int64_t leaseMs, TStore& store, const TClock& clock, TLog& log,
                  std::function<TStates()> read);
    ~THostPresence();   // stops

    // Renews the lease and writes the states once, then keeps them on the thread. Raises
    // EGatewayError for a modem another running host drives.
    void Start();
    // Writes the states a last time.
    void Stop();
    // A modem's state changed.
    void Changed();

private:
    void Run();
    void Renew();
    // False when the store refused.
    bool Write();

    const std::string host_;
    const int64_t leaseMs_;
    TStore& store_;
    const TClock& clock_;
    TLog& log_;
    const std::function<TStates()> read_;
    std::vector<std::string> modems_;              // set by Start
    std::map<std::string, TModemStatus> written_;  // the thread's own after Start
    bool failing_ = false;                         // the thread's own: the last renewal failed

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;      // guarded by mutex_
    bool changed_ = false;   // guarded by mutex_
    std::thread thread_;
};
