#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway/clock.h"
#include "gateway/http/event_log.h"
#include "gateway/journal_log.h"

namespace httplib {
class Client;
}

struct TWebhookConfig {
    std::string name;
    std::string url;                   // http:// or https://
    std::string secret;                // the HMAC key the receiver shares
    std::vector<std::string> events;   // event names to send; empty: all
    int64_t retryBaseMs = 1000;        // first back-off, doubled per failure
    int64_t retryMaxMs = 600000;
    int64_t giveUpMs = 3 * 86400000LL; // an event refused this long is skipped (and logged)
};

// Delivers the timeline to one receiver, in order, one event at a time: a POST of the envelope
// {"id", "event", "created", "data"} with its id, timestamp and signature in headers. A 2xx
// answer moves the hook's position in the store past the event; anything else is tried again
// after a doubling pause, so a receiver that is down gets everything once it is back.
class TWebhookDispatcher {
public:
    TWebhookDispatcher(TWebhookConfig config, TEventLog& log, const TClock& clock, TLog& journal);
    ~TWebhookDispatcher();   // stops the thread

    void Start();
    void Stop();
    // New events are in the store.
    void Notify();

private:
    void Run(int64_t position);
    bool Wanted(const TLoggedEvent& event) const;
    // True once the receiver took it.
    bool Post(const TLoggedEvent& event, std::string& error);
    // Waits for a notification or the pause; false on stop.
    bool Wait(int64_t ms, bool forNotify);

    const TWebhookConfig config_;
    std::string origin_;   // scheme, host and port
    std::string path_;
    TEventLog& log_;
    const TClock& clock_;
    TLog& journal_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<httplib::Client> client_;   // the thread's own: one kept-alive connection
    bool stop_ = false;     // guarded by mutex_
    bool notified_ = false; // guarded by mutex_
    std::thread thread_;
};
