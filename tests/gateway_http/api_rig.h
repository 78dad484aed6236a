/*
 * Sets up a gateway on simulated modems, serves its HTTP API on loopback, and gives tests a client
 * that already carries the bearer token. The constructor only fills in `config` and `interfaces`
 * and writes the token file, so a test may still change `config` between construction and `Start`.
 * `Start` opens the store, builds the HTTP service over it and builds the gateway on the service's
 * store. It then starts the gateway, then the service with that gateway, and only then connects
 * the client to the port the service reports. The destructor stops the service before the gateway,
 * and only those that `Start` created.
 */
#pragma once
#include <httplib.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gateway/http/http_service.h"
#include "gateway/store_factory.h"
#include "gateway_rig.h"

// A gateway on simulated modems with its HTTP service on a free loopback port, and a client
// that carries the token.
class TApiRig {
public:
    // Written to the token file and sent as the client's bearer token. Tests build wrong tokens by
    // changing its last character or appending to it.
    static constexpr const char* kToken = "test-token-5f1c";

    // modems: simulated ones named a, b, ...; absent: one more modem whose port does not exist,
    // so what is queued for it stays queued.
    explicit TApiRig(int modems = 1, bool absent = false)
    {
        // Modem `i` gets own number `Own(i)`, so a message submitted to that number comes back to
        // the same simulator as an incoming message.
        for (int i = 0; i < modems; ++i) {
            sim::TSimulatorOptions options;
            options.model = "TC35";
            options.device.ownNumber = Own(i);
            options.device.readyDelayMs = 20;
            options.device.reportDelayMs = 20;
            sims.push_back(std::make_unique<sim::TSimulator>(options));
            TModemConfig modem;
            // Index 0 becomes "a" and 1 becomes "b"; tests look modems up by these names and by
            // their order in `config.modems`.
            modem.name = std::string(1, static_cast<char>('a' + i));
            modem.port = sims.back()->Path();
            config.modems.push_back(modem);
        }
        // The absent modem is added after the simulated ones, so in any list kept in config order
        // it follows "a", "b", and so on.
        if (absent) {
            TModemConfig modem;
            modem.name = "absent";
            modem.port = dir.File("no-such-port");
            config.modems.push_back(modem);
        }
        UseTestStore(config, dir);
        // Retry, reopen, timeout and poll intervals are set to hundreds of milliseconds, so state
        // changes show up well inside `WaitUntil`'s default 20 s deadline.
        config.limits.retryBaseMs = 20;
        config.limits.retryMaxMs = 100;
        config.limits.reopenDelayMs = 100;
        config.limits.deviceTimeoutMs = 2000;
        config.limits.idlePollMs = 200;
        // Port 0 lets the service bind any free port; `Start` reads the chosen one back through
        // `service->Port()`.
        interfaces.http.port = 0;
        interfaces.http.tokenFile = dir.File("token");
        interfaces.http.assets = GWD_ASSETS;
        interfaces.pollMs = 200;
        // One line holding the token and a newline.
        std::ofstream(interfaces.http.tokenFile) << kToken << "\n";
    }
    ~TApiRig()
    {
        // Stopped in reverse start order: the service, which was handed the gateway in `Start`,
        // stops first.
        if (service)
            service->Stop();
        if (gateway)
            gateway->Stop();
    }

    void Start()
    {
        // The order matters: the gateway needs `service->Store()`, and `service->Start` needs a
        // gateway that already exists.
        store = OpenStore(config);
        service = std::make_unique<THttpService>(
            interfaces, *store, [this] { return ConnectStore(config); }, clock, log);
        gateway = std::make_unique<TGateway>(config, service->Store(), clock, log, [this] { return ConnectStore(config); });
        gateway->Start();
        service->Start(*gateway);
        client = std::make_unique<httplib::Client>("127.0.0.1", service->Port());
        client->set_bearer_token_auth(kToken);
    }

    httplib::Result Post(const std::string& path, const nlohmann::json& body)
    {
        return client->Post(path.c_str(), body.dump(), "application/json");
    }
    nlohmann::json Get(const std::string& path)
    {
        // Throws on transport failure or any status but 200, so tests can index the result
        // directly. The message carries the response body or the httplib error name.
        const httplib::Result r = client->Get(path.c_str());
        if (!r || r->status != 200)
            throw std::runtime_error("GET " + path + " failed: " + (r ? r->body : httplib::to_string(r.error())));
        return nlohmann::json::parse(r->body);
    }
    int64_t Submit(const std::string& to, const std::string& text)
    {
        // Always asks for a delivery report and accepts only 201; the new message's id comes from
        // the "id" field of the answer.
        const httplib::Result r = Post("/api/v1/messages", {{"to", to}, {"text", text}, {"report", true}});
        if (!r || r->status != 201)
            throw std::runtime_error("submit failed: " + (r ? r->body : httplib::to_string(r.error())));
        return nlohmann::json::parse(r->body)["id"].get<int64_t>();
    }
    // `Own(0)` is "+491701000000" and `Own(1)` is "+491701000001".
    static std::string Own(int modem) { return "+49170100000" + std::to_string(modem); }
    std::string Status(int64_t id) { return Get("/api/v1/messages/" + std::to_string(id))["status"]; }

    bool WaitUntil(const std::function<bool()>& pred, uint32_t deadlineMs = 20000)
    {
        return ServeMainThreadUntil(pred, deadlineMs);
    }

    // Declared first, so it is destroyed last, after the store, simulators and other members that
    // use files in it.
    TTempDir dir;
    std::vector<std::unique_ptr<sim::TSimulator>> sims;
    TGatewayConfig config;
    TInterfaceConfig interfaces;
    TSystemClock clock;
    TMemoryLog log;
    std::unique_ptr<TSqlStore> store;
    std::unique_ptr<THttpService> service;
    std::unique_ptr<TGateway> gateway;
    std::unique_ptr<httplib::Client> client;
};
