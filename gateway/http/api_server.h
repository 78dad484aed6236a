#pragma once
#include <memory>
#include <string>
#include <thread>

#include "gateway/clock.h"
#include "gateway/gateway.h"
#include "gateway/http/bearer_token.h"
#include "gateway/http/event_log.h"
#include "gateway/http/event_stream.h"
#include "gateway/http/message_query.h"
#include "gateway/http/metrics.h"
#include "gateway/http/submit_request.h"

namespace httplib {
class Server;
}

struct THttpConfig {
    std::string listen = "127.0.0.1";
    int port = 8080;           // 0: any free port (tests)
    std::string tokenFile;     // required
    std::string assets;        // the dashboard and the API description; empty: beside the program
    THttpLimits limits;
    int threads = 32;
    int maxStreamClients = 24; // each holds a thread while connected
};

// What the API reads and calls; owned by the caller, alive while the server runs.
struct TApiParts {
    TGateway& gateway;
    TStore& store;
    TMessageQuery& query;
    TEventStream& stream;
    TEventLog& events;
    TMetrics& metrics;
    const TClock& clock;
};

// The HTTP API under /api/v1, /metrics and the dashboard's files at /. Every route but the
// health checks and the dashboard's files asks for the bearer token. Handlers parse and check
// the request, call the gateway or the store once, and render JSON.
class TApiServer {
public:
    TApiServer(THttpConfig config, TBearerToken token, TApiParts parts);
    ~TApiServer();   // stops

    // Binds and serves on a thread of its own; raises EGatewayError when the address is taken.
    void Start();
    void Stop();
    int Port() const { return port_; }

private:
    void Routes();

    const THttpConfig config_;
    const TBearerToken token_;
    TApiParts parts_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
};

// The folder of the dashboard's files when none is configured: "assets" beside the program.
std::string DefaultAssetDir();
