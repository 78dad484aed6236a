/*
 * Fans each published event out to a queue per subscriber. The stream's mutex_ guards the list and
 * is always taken before a subscriber's own mutex_. A subscriber whose queue is full when an event
 * is published is closed and dropped. Close ends every subscription and marks the stream, so later
 * subscribers start already ended.
 */
#include "gateway/http/event_stream.h"

#include <algorithm>

std::string FormatServerSentEvent(const TStreamEvent& event)
{
    std::string frame;
    if (!event.id.empty())
        frame += "id: " + event.id + "\n";
    frame += "event: " + event.name + "\n";
    // JSON keeps line breaks escaped, but a data line must never be cut by one.
    std::string data = event.data;
    std::replace(data.begin(), data.end(), '\n', ' ');
    frame += "data: " + data + "\n\n";
    return frame;
}

std::optional<TStreamEvent> TEventStream::Subscriber::Next(std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups, and the wait ends on a queued event, on closing or at
    // the timeout.
    ready_.wait_for(lock, wait, [&] { return !queue_.empty() || !open_; });
    // A closed subscriber yields nothing more, even with events still queued.
    if (queue_.empty() || !open_)
        return std::nullopt;
    TStreamEvent event = std::move(queue_.front());
    queue_.pop_front();
    return event;
}

bool TEventStream::Subscriber::Open() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

std::shared_ptr<TEventStream::Subscriber> TEventStream::Subscribe()
{
    // Created outside the lock; a closed stream hands back one that is already ended and never
    // listed.
    auto subscriber = std::make_shared<Subscriber>();
    std::lock_guard lock(mutex_);
    if (closed_)
        End(*subscriber);
    else
        subscribers_.push_back(subscriber);
    return subscriber;
}

void TEventStream::Unsubscribe(const std::shared_ptr<Subscriber>& subscriber)
{
    std::lock_guard lock(mutex_);
    std::erase(subscribers_, subscriber);
}

void TEventStream::Publish(const TStreamEvent& event)
{
    std::lock_guard lock(mutex_);
    std::erase_if(subscribers_, [&](const std::shared_ptr<Subscriber>& s) {
        std::lock_guard inner(s->mutex_);
        // With the default limit of 1000, the event that would be the 1001st pending one ends the
        // subscription instead of being queued.
        if (s->queue_.size() >= queueLimit_) {
            s->open_ = false;
            s->ready_.notify_all();
            return true;
        }
        s->queue_.push_back(event);
        s->ready_.notify_all();
        return false;
    });
}

void TEventStream::Close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const auto& s : subscribers_)
        End(*s);
    subscribers_.clear();
}

size_t TEventStream::Subscribers() const
{
    std::lock_guard lock(mutex_);
    return subscribers_.size();
}

// Takes only the subscriber's lock; callers already hold the stream's mutex_, which keeps the lock
// order.
void TEventStream::End(Subscriber& s)
{
    std::lock_guard lock(s.mutex_);
    s.open_ = false;
    s.ready_.notify_all();
}
