#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/http/api_server.h"
#include "gateway/http/event_follower.h"
#include "gateway/http/event_log.h"
#include "gateway/http/event_stream.h"
#include "gateway/http/message_query.h"
#include "gateway/http/metrics.h"
#include "gateway/http/observed_store.h"
#include "gateway/store_listener.h"
#include "gateway/http/webhook_dispatcher.h"

struct TInterfaceConfig {
    THttpConfig http;
    std::vector<TWebhookConfig> webhooks;
    int64_t pollMs = 1000;   // the longest an event of another process waits to be seen (where the
                             // database does not tell at once)
};

// gwd's faces to other programs and people: the HTTP API and dashboard, the event stream, the
// webhooks and the metrics, all fed by the store's timeline.
class THttpService {
public:
    // connect: a new connection to the store's database, for the interfaces' own reads.
    THttpService(TInterfaceConfig config, TStore& store, const std::function<std::unique_ptr<TSqlDatabase>()>& connect,
                 const TClock& clock, TLog& log);
    ~THttpService();   // stops

    // The store the gateway must use, so its changes wake the stream and the webhooks at once.
    TStore& Store() { return observed_; }
    // serveHttp false: webhooks (and the counters) only, no listening socket.
    void Start(TGateway& gateway, bool serveHttp = true);
    void Stop();
    int Port() const { return api_ ? api_->Port() : 0; }

private:
    void WatchModems();

    const TInterfaceConfig config_;
    const TClock& clock_;
    TLog& log_;
    TMetrics metrics_;
    std::unique_ptr<TEventFollower> follower_;
    TObservedStore observed_;
    TEventLog events_;
    TMessageQuery query_;
    TEventStream stream_;
    std::unique_ptr<TStoreListener> listener_;
    std::vector<std::unique_ptr<TWebhookDispatcher>> webhooks_;
    std::unique_ptr<TApiServer> api_;
    TGateway* gateway_ = nullptr;
    std::map<std::string, std::string> modemStates_;   // the follower thread's own
};
