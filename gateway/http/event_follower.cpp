/*
 * Passes each event of the event log to every listener, in id order, on a thread of its own. Start
 * sets the position to the log's last id, so only events logged afterwards are passed on. The
 * thread then wakes every pollMs_ or at Changed and reads batches of 500 after the position until
 * a short batch. afterPass_ runs after each complete pass.
 */
#include "gateway/http/event_follower.h"

#include <chrono>

namespace {

constexpr int kBatch = 500;

}  // namespace

TEventFollower::TEventFollower(TEventLog& log, std::vector<Listener> listeners, std::function<void()> afterPass,
                               int64_t pollMs, TLog& journal)
    : log_(log), listeners_(std::move(listeners)), afterPass_(std::move(afterPass)), pollMs_(pollMs), journal_(journal)
{
}

TEventFollower::~TEventFollower()
{
    Stop();
}

void TEventFollower::Start()
{
    position_ = log_.LastId();
    std::lock_guard lock(mutex_);
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void TEventFollower::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void TEventFollower::Changed()
{
    {
        std::lock_guard lock(mutex_);
        changed_ = true;
    }
    wake_.notify_all();
}

void TEventFollower::Run()
{
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(pollMs_), [&] { return stop_ || changed_; });
            if (stop_)
                return;
            // Cleared before reading, so a Changed that arrives during the pass causes one more
            // pass.
            changed_ = false;
        }
        try {
            for (;;) {
                const std::vector<TLoggedEvent> events = log_.After(position_, kBatch);
                for (const TLoggedEvent& event : events) {
                    for (const Listener& listener : listeners_)
                        listener(event);
                    // Advanced only after every listener has had the event. A listener that throws
                    // leaves the event unread, and the next pass gives it to every listener again.
                    position_ = event.id;
                }
                if (events.size() < static_cast<size_t>(kBatch))
                    break;
            }
            afterPass_();
        } catch (const std::exception& e) {
            // The next look starts where this one stopped.
            journal_.Write(TPriority::Error, std::string("event stream: ") + e.what());
        }
    }
}
