#pragma once
#include <nlohmann/json.hpp>

#include "gateway/http/event_log.h"
#include "gateway/http/event_stream.h"
#include "gateway/store.h"

// What the event stream and the webhooks say about an entry of the timeline: its name
// ("message." and the kind: queued, claimed, sent, retry, failed, unknown, expired, report,
// received, cancelled, status), or "ussd.exchange" for a USSD exchange, and its payload.
std::string EventName(const TLoggedEvent& event);
nlohmann::json EventPayload(const TLoggedEvent& event);
nlohmann::json UssdPayload(const TUssdExchange& exchange);
// The event as the event stream sends it.
TStreamEvent StreamEvent(const TLoggedEvent& event);
// A time as RFC 3339 in UTC with milliseconds.
std::string Rfc3339(int64_t msSinceEpoch);
// A modem as every host shows it: as its host last wrote it, or down once that host's lease has
// run out (it is stale then: its host stopped or died).
TModemStatus SeenStatus(const TModemOwner& modem);
// What the API and the event stream say about a modem.
nlohmann::json ModemPayload(const TModemOwner& modem);
