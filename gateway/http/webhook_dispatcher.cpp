/*
 * Runs one background thread per hook. The thread reads the event log from the hook's stored
 * position in batches of 100, POSTs each wanted event with its signature, and moves the stored
 * position past it. Start must be called to begin, Stop sets the stop flag and joins, and Notify
 * ends an idle wait early. A failed POST is retried after a growing pause until giveUpMs has
 * passed since that event's first failure. The event is then logged and skipped, so the position
 * moves on both after success and after giving up.
 */
#include "gateway/http/webhook_dispatcher.h"

#include <httplib.h>

#include <algorithm>

#include "gateway/backoff.h"
#include "gateway/gateway_error.h"
#include "gateway/http/event_payload.h"
#include "gateway/http/webhook_signature.h"

namespace {

constexpr int kBatch = 100;
constexpr int kConnectTimeoutS = 3;
constexpr int kReadTimeoutS = 10;

}  // namespace

TWebhookDispatcher::TWebhookDispatcher(TWebhookConfig config, TEventLog& log, const TClock& clock, TLog& journal)
    : config_(std::move(config)), log_(log), clock_(clock), journal_(journal)
{
    const size_t scheme = config_.url.find("://");
    if (scheme == std::string::npos || !(config_.url.starts_with("http://") || config_.url.starts_with("https://")))
        throw EGatewayError("webhook " + config_.name + ": url \"" + config_.url + "\" is not http:// or https://");
    const size_t slash = config_.url.find('/', scheme + 3);
    origin_ = config_.url.substr(0, slash);
    path_ = slash == std::string::npos ? "/" : config_.url.substr(slash);
}

TWebhookDispatcher::~TWebhookDispatcher()
{
    Stop();
}

void TWebhookDispatcher::Start()
{
    std::lock_guard lock(mutex_);
    // Reset before the joinable check, so Start after Stop runs again; Stop's join has left the
    // thread unjoinable, so a new one is made.
    stop_ = false;
    if (thread_.joinable())
        return;
    // Taken here, not on the thread: an event written between Start and the thread's first
    // step would otherwise count as history and never be sent.
    const int64_t position = log_.Position(config_.name);
    thread_ = std::thread([this, position] { Run(position); });
}

void TWebhookDispatcher::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The join waits out any POST in progress, which can take up to the connect and read timeouts.
    if (thread_.joinable())
        thread_.join();
}

void TWebhookDispatcher::Notify()
{
    {
        std::lock_guard lock(mutex_);
        notified_ = true;
    }
    wake_.notify_all();
}

bool TWebhookDispatcher::Wait(int64_t ms, bool forNotify)
{
    std::unique_lock lock(mutex_);
    // With forNotify false, only stop ends a back-off pause early. notified_ is then left set, so
    // the next idle wait returns at once.
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_ || (forNotify && notified_); });
    if (forNotify)
        notified_ = false;
    return !stop_;
}

bool TWebhookDispatcher::Wanted(const TLoggedEvent& event) const
{
    return config_.events.empty() ||
           std::find(config_.events.begin(), config_.events.end(), EventName(event)) != config_.events.end();
}

bool TWebhookDispatcher::Post(const TLoggedEvent& event, std::string& error)
{
    const std::string id = std::to_string(event.id);
    const nlohmann::json envelope = {
        {"id", id}, {"event", EventName(event)}, {"created", Rfc3339(event.at)}, {"data", EventPayload(event)}};
    const std::string body = envelope.dump();
    // The clock gives milliseconds; the header carries whole Unix seconds, and the signature
    // covers this value.
    const std::string timestamp = std::to_string(clock_.Now() / 1000);
    const httplib::Headers headers = {
        {"X-Gwd-Event-Id", id},
        {"X-Gwd-Timestamp", timestamp},
        {"X-Gwd-Signature", WebhookSignature(config_.secret, timestamp, body)},
    };
    const httplib::Result result = client_->Post(path_, headers, body, "application/json");
    if (!result) {
        error = httplib::to_string(result.error());
        return false;
    }
    if (result->status < 200 || result->status > 299) {
        error = "answered " + std::to_string(result->status);
        return false;
    }
    return true;
}

void TWebhookDispatcher::Run(int64_t position)
{
    // Created on the dispatcher thread and used only there, so the connection needs no lock.
    client_ = std::make_unique<httplib::Client>(origin_);
    client_->set_connection_timeout(kConnectTimeoutS);
    client_->set_read_timeout(kReadTimeoutS);
    client_->set_keep_alive(true);
    client_->set_tcp_nodelay(true);   // headers and body go in two writes: no wait for an ack between
    for (;;) {
        const std::vector<TLoggedEvent> events = log_.After(position, kBatch);
        if (events.empty()) {
            if (!Wait(1000, true))
                return;
            continue;
        }
        for (const TLoggedEvent& event : events) {
            int64_t failingSince = 0;
            // An unwanted event never enters this loop, yet its position is still advanced below.
            for (int failures = 0; Wanted(event); ++failures) {
                std::string error;
                if (Post(event, error))
                    break;
                const int64_t now = clock_.Now();
                // The give-up clock starts at the first failed try, not when the event was
                // written.
                if (failures == 0)
                    failingSince = now;
                if (now - failingSince >= config_.giveUpMs) {
                    journal_.Write(TPriority::Error, "webhook " + config_.name + ": gave up event " +
                                                         std::to_string(event.id) + " after " +
                                                         std::to_string(failures + 1) + " tries: " + error);
                    break;
                }
                const int64_t pause = DoublingBackoff(config_.retryBaseMs, config_.retryMaxMs, failures);
                if (failures == 0)
                    journal_.Write(TPriority::Warning, "webhook " + config_.name + ": " + error + "; trying again");
                if (!Wait(pause, false))
                    return;
            }
            position = event.id;
            log_.Advance(config_.name, position);
        }
    }
}
