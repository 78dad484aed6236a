/*
 * Turns timeline entries and modem records into the event names and JSON that the event stream and
 * the webhooks send. An entry with a nonzero USSD id is named and shaped as a USSD exchange, and
 * any other entry as a message event. Times are in milliseconds and are rendered by Rfc3339.
 * Modems go through SeenStatus first, so a host whose lease ran out shows its modem as down.
 */
#include "gateway/http/event_payload.h"

#include <ctime>

std::string EventName(const TLoggedEvent& event)
{
    // Example: kind "sent" gives "message.sent".
    return event.ussd.id ? "ussd.exchange" : "message." + event.kind;
}

nlohmann::json UssdPayload(const TUssdExchange& u)
{
    return {{"id", u.id},           {"modem", u.modem}, {"session", u.session}, {"request", u.request},
            {"state", u.state},     {"text", u.answer}, {"at", Rfc3339(u.at)}};
}

nlohmann::json EventPayload(const TLoggedEvent& e)
{
    if (e.ussd.id)
        return UssdPayload(e.ussd);
    nlohmann::json j = {
        {"message", e.messageId}, {"part", e.part},       {"kind", e.kind},   {"detail", e.detail},
        {"at", Rfc3339(e.at)},    {"direction", e.direction}, {"status", e.status}, {"peer", e.peer},
        {"modem", e.modem},
    };
    // Only "received" carries the message text, matching After, which reads the text for that kind
    // only.
    if (e.kind == "received")
        j["text"] = e.text;
    return j;
}

TStreamEvent StreamEvent(const TLoggedEvent& event)
{
    return {std::to_string(event.id), EventName(event), EventPayload(event).dump()};
}

std::string Rfc3339(int64_t ms)
{
    // Example: ms 1500 gives "1970-01-01T00:00:01.500Z", with the whole seconds from gmtime_r and
    // the remainder appended as three digits.
    const time_t seconds = static_cast<time_t>(ms / 1000);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

TModemStatus SeenStatus(const TModemOwner& modem)
{
    TModemStatus st = modem.status;
    // A modem whose host is no longer live is reported down, idle and without a USSD session, with
    // the reason put in lastError.
    if (!modem.live) {
        st.up = false;
        st.degraded = false;
        st.busy = false;
        st.ussdSession.clear();
        st.lastError = "host " + modem.host + " is not running: its lease ran out";
    }
    return st;
}

nlohmann::json ModemPayload(const TModemOwner& modem)
{
    // "stale" tells the modem came from a lapsed host, and "updated" is null while updatedAt is 0.
    const TModemStatus st = SeenStatus(modem);
    return {{"name", modem.modem},  {"state", st.State()},     {"up", st.up},
            {"degraded", st.degraded}, {"registration", st.registration},
            {"signal", st.signal},  {"busy", st.busy},         {"identity", st.identity},
            {"sent", st.sent},      {"received", st.received}, {"last_error", st.lastError},
            {"ussd_session", st.ussdSession}, {"host", modem.host}, {"stale", !modem.live},
            {"updated", modem.updatedAt ? nlohmann::json(modem.updatedAt) : nlohmann::json(nullptr)}};
}
