/*
 * Wires the interfaces together. The observed store and the store listener both call the
 * follower's Changed. The follower feeds the counters, the event stream and each webhook
 * dispatcher, and after every pass it runs WatchModems. Start brings up the follower, the
 * listener, the hooks and then the API, and Stop stops them in the reverse order.
 */
#include "gateway/http/http_service.h"

#include "gateway/http/event_payload.h"

THttpService::THttpService(TInterfaceConfig config, TStore& store,
                           const std::function<std::unique_ptr<TSqlDatabase>()>& connect, const TClock& clock, TLog& log)
    : config_(std::move(config)),
      clock_(clock),
      log_(log),
      observed_(store, metrics_, [this] {
          // follower_ is null until the end of the constructor, so store changes made before then
          // do not wake anything.
          if (follower_)
              follower_->Changed();
      }),
      events_(connect()),
      query_(connect())
{
    for (const TWebhookConfig& hook : config_.webhooks)
        webhooks_.push_back(std::make_unique<TWebhookDispatcher>(hook, events_, clock_, log_));
    // The listeners run on the follower's thread in this order for each event: the counters, the
    // stream, then the webhooks.
    std::vector<TEventFollower::Listener> listeners = {
        [this](const TLoggedEvent& e) { metrics_.CountEvent(e.kind); },
        [this](const TLoggedEvent& e) {
            stream_.Publish(StreamEvent(e));
        },
    };
    for (const auto& hook : webhooks_)
        listeners.push_back([h = hook.get()](const TLoggedEvent&) { h->Notify(); });
    follower_ = std::make_unique<TEventFollower>(events_, std::move(listeners), [this] { WatchModems(); },
                                                 config_.pollMs, log_);
    // Events other hosts commit.
    listener_ = std::make_unique<TStoreListener>(connect, kEventChannel, [this] { follower_->Changed(); }, log_);
}

THttpService::~THttpService()
{
    Stop();
}

void THttpService::Start(TGateway& gateway, bool serveHttp)
{
    gateway_ = &gateway;
    // With serveHttp false no API server exists, Port() returns 0, and Start returns before
    // logging an address.
    if (serveHttp)
        api_ = std::make_unique<TApiServer>(config_.http, TBearerToken::FromFile(config_.http.tokenFile),
                                            TApiParts{gateway, observed_, query_, stream_, events_, metrics_, clock_});
    follower_->Start();
    listener_->Start();
    for (const auto& hook : webhooks_)
        hook->Start();
    if (!api_)
        return;
    api_->Start();
    log_.Write(TPriority::Notice, "API and dashboard on http://" + config_.http.listen + ":" + std::to_string(Port()) + "/");
}

void THttpService::Stop()
{
    if (api_)
        api_->Stop();
    for (const auto& hook : webhooks_)
        hook->Stop();
    listener_->Stop();
    follower_->Stop();
}

// Every host's modems, as the store has them: a change another host wrote is heard like its
// events, and a host whose lease runs out is seen at the next look.
void THttpService::WatchModems()
{
    // WatchModems runs after every pass of the follower, and does nothing until Start has set the
    // gateway.
    if (!gateway_)
        return;
    for (const TModemOwner& modem : observed_.ModemOwners(clock_.Now())) {
        std::string text = ModemPayload(modem).dump();
        // The rendered JSON is compared with the last one sent per modem, so only a change is
        // published. It is published with an empty id, which makes it not resumable.
        std::string& last = modemStates_[modem.modem];
        if (text != last) {
            last = text;
            stream_.Publish({"", "modem.state", std::move(text)});
        }
    }
}
