#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "gateway/clock.h"
#include "gateway/config.h"
#include "gateway/host_presence.h"
#include "gateway/journal_log.h"
#include "gateway/modem_worker.h"
#include "gateway/store.h"
#include "gateway/store_listener.h"

// The gateway: accepts messages into the store, runs one worker per modem, and keeps the
// timers of the store (expiry, incomplete long messages).
class TGateway {
public:
    // connect: a new connection to the store's database, on which the idle modems hear at once of
    // work other hosts commit; without one they look every idle_poll_ms.
    TGateway(TGatewayConfig config, TStore& store, const TClock& clock, TLog& log,
             std::function<std::unique_ptr<TSqlDatabase>()> connect = {});
    ~TGateway();   // stops the workers

    void Start();
    void Stop();

    // Checks and splits the request and commits it; the message is accepted once this returns.
    // Bad requests raise EGatewayError naming the field.
    TSubmitted Submit(const TOutboundRequest& request);

    // A USSD exchange on the named modem, between its sends. A bad code or reply raises
    // EGatewayError naming the field; a modem that is not configured raises "modem: ...".
    TUssdAnswer Ussd(const std::string& modem, const TUssdRequest& request);

    // Expires due messages, makes parts whose lease ended unknown, forgets old idempotency keys
    // and stores incomplete long messages whose time is up; returns the milliseconds until it
    // wants to run again. (The host's lease is renewed on a thread of its own.)
    int64_t Housekeeping();

    const TGatewayConfig& Config() const { return config_; }
    // This host's name on the database.
    const std::string& Host() const { return host_; }
    std::vector<std::pair<std::string, TModemStatus>> ModemStatuses() const;

private:
    std::vector<std::string> OtherModems(const std::string& wanted);

    const TGatewayConfig config_;
    const std::string host_;
    TStore& store_;
    const TClock& clock_;
    TLog& log_;
    THostPresence presence_;
    std::vector<std::unique_ptr<TModemWorker>> workers_;
    std::unique_ptr<TStoreListener> work_;   // null without a connection
};

// Checks and splits a request into what the store commits. A request may name a modem of this
// host's configuration or one of `otherModems` (those other hosts on the database drive).
TNewMessage PrepareMessage(const TOutboundRequest& request, const TGatewayConfig& config, int64_t now,
                           const std::vector<std::string>& otherModems = {});
// This host's name on the database: the configured one, or the machine's.
std::string HostName(const TGatewayConfig& config);
