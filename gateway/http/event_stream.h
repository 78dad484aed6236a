#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One event as a Server-Sent Events frame carries it.
struct TStreamEvent {
    std::string id;     // empty: none (modem changes are not in the store, so not resumable)
    std::string name;   // "message.sent", "modem.state", ...
    std::string data;   // one line of JSON
};

// The frame: "id:", "event:" and "data:" lines and a blank line.
std::string FormatServerSentEvent(const TStreamEvent& event);

// Fans events out to the connected clients. Each client has a bounded queue: a client too slow
// to keep up is dropped (it reconnects and resumes from its Last-Event-ID) rather than holding
// memory or slowing the others.
class TEventStream {
public:
    class Subscriber {
    public:
        // The next event; nullopt when the wait ended without one (time for a keep-alive) or
        // the subscription is over (Open() tells which).
        std::optional<TStreamEvent> Next(std::chrono::milliseconds wait);
        bool Open() const;

    private:
        friend class TEventStream;
        mutable std::mutex mutex_;
        std::condition_variable ready_;
        std::deque<TStreamEvent> queue_;   // guarded by mutex_
        bool open_ = true;                 // guarded by mutex_
    };

    explicit TEventStream(size_t queueLimit = 1000) : queueLimit_(queueLimit) {}

    std::shared_ptr<Subscriber> Subscribe();
    void Unsubscribe(const std::shared_ptr<Subscriber>& subscriber);
    void Publish(const TStreamEvent& event);
    // Ends every subscription, so the server's threads that serve them return.
    void Close();
    size_t Subscribers() const;

private:
    static void End(Subscriber& s);
    const size_t queueLimit_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;   // guarded by mutex_
    bool closed_ = false;                                    // guarded by mutex_
};
