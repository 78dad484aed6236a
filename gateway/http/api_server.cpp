/*
 * Serves the gateway's HTTP API with cpp-httplib. The constructor registers every route and hook,
 * Start binds and runs the server on one thread, and Stop closes the event streams before stopping
 * it. A request first passes the pre-routing token check unless its path is public. Its handler
 * then parses parameters with the helpers here, calls the gateway, store, query or event parts,
 * and renders JSON through Reply. Handlers refuse by throwing EHttpError or EGatewayError; the
 * exception handler turns either into a JSON error with an optional field, and the error handler
 * fills a body for httplib's own failures.
 */
#include "gateway/http/api_server.h"

#include <httplib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "gateway/gateway_error.h"
#include "gateway/http/event_payload.h"
#include "gateway/http/http_error.h"
#include "gateway/splitter.h"

namespace {

using json = nlohmann::json;

constexpr const char* kJson = "application/json";
// Most items a list route returns in one page; a limit above it is refused with 400, not clamped.
constexpr int kMaxPage = 500;
// How long an event stream waits for an event before it sends a keep-alive comment instead.
constexpr auto kKeepAlive = std::chrono::seconds(15);
constexpr int kMaxBacklog = 1000;   // events replayed to a client that resumes

// Fields of a request that the gateway's own errors start with ("to: ...").
constexpr const char* kRequestFields[] = {"to",   "text",  "class", "validity", "modem",
                                           "send_at", "code", "reply", "session"};

// Every JSON answer goes through here, serialized compactly and labelled application/json.
void Reply(httplib::Response& res, int status, const json& body)
{
    res.status = status;
    res.set_content(body.dump(), kJson);
}

// Error bodies are {"error": message}, with "field" added only when one is named, e.g. {"error":
// "limit: ...", "field": "limit"}.
void ReplyError(httplib::Response& res, int status, const std::string& field, const std::string& message)
{
    json body = {{"error", message}};
    if (!field.empty())
        body["field"] = field;
    Reply(res, status, body);
}

// The gateway's refusal as the API's: the field is the word before the first colon.
EHttpError FromGatewayError(const EGatewayError& e)
{
    // With no colon, find gives npos and the head is the whole message, which then matches a field
    // only if the message is a bare field name. For "to: not a number" the head is "to", so the
    // answer is 400 with field "to"; any other head gives 400 with no field.
    const std::string& text = e.Message();
    const std::string head = text.substr(0, text.find(':'));
    for (const char* field : kRequestFields)
        if (head == field)
            return EHttpError(400, field, text);
    return EHttpError(400, "", text);
}

// Reads an optional integer query parameter in [min, max]; when it is absent the fallback comes
// back without a range check. The whole text must parse: "12x" stops after 2 of 3 characters and
// is refused. Empty text, text stoll cannot read and values beyond int64 make stoll throw, land in
// used = 0, and are refused the same way.
int64_t IntParam(const httplib::Request& req, const char* name, int64_t fallback, int64_t min, int64_t max)
{
    if (!req.has_param(name))
        return fallback;
    const std::string text = req.get_param_value(name);
    size_t used = 0;
    int64_t value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value < min || value > max)
        throw EHttpError(400, name, std::string(name) + ": \"" + text + "\" is not a whole number from " +
                                        std::to_string(min) + " to " + std::to_string(max));
    return value;
}

// A time parameter: milliseconds since the epoch, or RFC 3339 in UTC ("2026-12-13T09:30:00Z").
int64_t TimeParam(const httplib::Request& req, const char* name)
{
    // An absent time reads as 0.
    if (!req.has_param(name))
        return 0;
    const std::string text = req.get_param_value(name);
    // Text of digits only is taken as milliseconds, capped at INT64_MAX / 2 through IntParam's
    // range check.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
        return IntParam(req, name, 0, 0, INT64_MAX / 2);
    // Zeroed first, since strptime only fills the fields its format names.
    tm utc{};
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &utc);
    // strptime returns the first unread character. The rest must be nothing or exactly "Z", so
    // offsets such as "+02:00" and fractional seconds are refused.
    if (!end || !(std::string(end) == "Z" || std::string(end).empty()))
        throw EHttpError(400, name, std::string(name) + ": \"" + text +
                                        "\" is neither milliseconds since 1970 nor a time like 2026-12-13T09:30:00Z");
    // timegm reads the fields as UTC, not local time; seconds become milliseconds to match the
    // numeric form.
    return static_cast<int64_t>(timegm(&utc)) * 1000;
}

// Returns the parameter when it equals one of allowed, or empty when it is absent; otherwise 400
// listing the choices, e.g. direction: "up" is not one of out, in.
std::string OneOf(const httplib::Request& req, const char* name, std::initializer_list<const char*> allowed)
{
    if (!req.has_param(name))
        return {};
    const std::string value = req.get_param_value(name);
    std::string list;
    for (const char* a : allowed) {
        if (value == a)
            return value;
        list += std::string(list.empty() ? "" : ", ") + a;
    }
    throw EHttpError(400, name, std::string(name) + ": \"" + value + "\" is not one of " + list);
}

// Renders a message for the list and single-message routes. The peer goes under "from" for inbound
// messages and under "to" for every other direction. class, missing and sent are left out while
// they hold their unset values (negative, empty, zero).
json MessageJson(const TMessageRecord& m)
{
    json j = {{"id", m.id},           {"direction", m.direction}, {"kind", m.kind},
              {"status", m.status},   {"modem", m.modem},         {"text", m.text},
              {"encoding", m.alphabet}, {"parts", m.partCount},   {"report", m.report},
              {"created", m.createdAt}, {"updated", m.updatedAt}};
    j[m.direction == "in" ? "from" : "to"] = m.peer;
    if (m.messageClass >= 0)
        j["class"] = m.messageClass;
    if (!m.missing.empty())
        j["missing"] = m.missing;
    if (m.sentTime)
        j["sent"] = m.sentTime;
    return j;
}

// The id from the path's first capture. stoll reads leading digits and ignores what follows; a
// capture that does not start with a number is answered as an unknown message (404), not as a bad
// request.
int64_t MessageId(const httplib::Request& req)
{
    try {
        return std::stoll(req.matches[1]);
    } catch (const std::exception&) {
        throw EHttpError(404, "", "no message " + std::string(req.matches[1]));
    }
}

// The modem named in the path, of any host.
TModemOwner NamedModem(const httplib::Request& req, TStore& store, int64_t now)
{
    // Scans every owner the store lists at now, so a modem whose host is not running is still
    // found; the live flag on the result tells which.
    const std::string name = req.matches[1];
    for (TModemOwner& m : store.ModemOwners(now))
        if (m.modem == name)
            return m;
    throw EHttpError(404, "", "no modem " + name);
}

// The modem named in the path, when this host drives it: only its host can talk to the device.
std::string DrivenModem(const httplib::Request& req, TStore& store, const TGateway& gateway, int64_t now)
{
    const TModemOwner m = NamedModem(req, store, now);
    // 421 tells the client to send the request to the named host instead; the message adds when
    // that host is not running.
    if (m.host != gateway.Host())
        throw EHttpError(421, "modem", "modem " + m.modem + " is driven by host " + m.host +
                                           (m.live ? "" : ", which is not running") + ": ask " + m.host +
                                           " for it");
    return m.modem;
}

// An absent field reads as empty; a present one of another JSON type is refused with 400 naming
// the field.
std::string StringField(const json& body, const char* name)
{
    if (!body.contains(name))
        return {};
    if (!body[name].is_string())
        throw EHttpError(400, name, std::string(name) + ": not a string");
    return body[name].get<std::string>();
}

// {"code"} starts a session, {"session", "reply"} continues one.
TUssdRequest ParseUssdRequest(const std::string& text)
{
    // Parsed without exceptions: bad JSON gives a discarded value, which is not an object and so
    // gets the same 400 as a JSON array or number.
    const json body = json::parse(text, nullptr, false);
    if (!body.is_object())
        throw EHttpError(400, "", "the body is not a JSON object");
    // Unknown keys are refused rather than ignored, with the key as the error's field.
    for (const auto& [key, value] : body.items())
        if (key != "code" && key != "session" && key != "reply")
            throw EHttpError(400, key, key + ": not a field of a USSD request (code, or session and reply)");
    TUssdRequest request;
    // A body with code starts a session, must carry neither of the other fields, and leaves
    // request.action at its default; {"session": "s", "reply": "1"} becomes a Reply.
    if (body.contains("code")) {
        if (body.contains("reply") || body.contains("session"))
            throw EHttpError(400, "code", "code: a new code starts a session; give it without session or reply");
        request.text = StringField(body, "code");
        return request;
    }
    // Without code, both reply and session are needed; reply is checked first, so an empty object
    // {} is told that code is missing.
    if (!body.contains("reply"))
        throw EHttpError(400, "code", "code: missing (or session and reply to continue a session)");
    if (!body.contains("session"))
        throw EHttpError(400, "session", "session: missing; a reply continues the session it names");
    request.action = TUssdAction::Reply;
    request.session = StringField(body, "session");
    request.text = StringField(body, "reply");
    return request;
}

// Maps each outcome to the HTTP status of its answer; the trailing 500 covers a value outside the
// listed enumerators.
int UssdStatus(TUssdOutcome outcome)
{
    switch (outcome) {
    case TUssdOutcome::Answered: return 200;
    case TUssdOutcome::TimedOut: return 504;
    case TUssdOutcome::NotSupported: return 501;
    case TUssdOutcome::Refused: return 502;
    case TUssdOutcome::SessionOpen: return 409;
    case TUssdOutcome::NoSession: return 404;
    case TUssdOutcome::ModemDown: return 503;
    }
    return 500;
}

void ReplyUssd(httplib::Response& res, const TUssdAnswer& answer)
{
    // A recorded exchange (nonzero id) is rendered whole, with reply_needed derived from its
    // state. Without one, only the session name is passed back, and only when there is one. device
    // is added when not empty, and the error text for every outcome but Answered.
    json body = answer.exchange.id ? UssdPayload(answer.exchange) : json::object();
    if (answer.exchange.id)
        body["reply_needed"] = answer.exchange.state == "reply_needed";
    else if (!answer.exchange.session.empty())
        body["session"] = answer.exchange.session;
    if (!answer.device.empty())
        body["device"] = answer.device;
    if (answer.outcome != TUssdOutcome::Answered)
        body["error"] = answer.error;
    Reply(res, UssdStatus(answer.outcome), body);
}

// Reads the whole file as bytes; a file that cannot be opened yields empty text, which the openapi
// route reports as 500.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The health checks, and the dashboard's files: they hold no data, and a browser cannot send a
// header when it opens a page; the page asks for the token and sends it with every call.
bool IsPublic(const std::string& path)
{
    return path == "/api/v1/health" || path == "/api/v1/ready" || !(path.starts_with("/api/") || path == "/metrics");
}

}  // namespace

// Finds the program's own path through /proc/self/exe. If that link cannot be read, or no assets
// folder lies beside the program, the fixed system folder is used.
std::string DefaultAssetDir()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path beside = self.parent_path() / "assets";
    if (!error && std::filesystem::is_directory(beside))
        return beside.string();
    return "/usr/share/gwd";
}

TApiServer::TApiServer(THttpConfig config, TBearerToken token, TApiParts parts)
    : config_(std::move(config)), token_(std::move(token)), parts_(parts), server_(std::make_unique<httplib::Server>())
{
    // Routes runs here, so every handler is in place before Start can bind.
    Routes();
}

TApiServer::~TApiServer()
{
    // The thread is joined only while joinable, so Stop may already have run.
    Stop();
}

void TApiServer::Start()
{
    // With port 0 the system chooses, and bind_to_any_port returns the chosen port, or a negative
    // value on failure. A fixed port is kept when bind_to_port succeeds, and -1 marks failure.
    if (config_.port == 0)
        port_ = server_->bind_to_any_port(config_.listen);
    else
        port_ = server_->bind_to_port(config_.listen, config_.port) ? config_.port : -1;
    // The message carries errno's text from the failed bind.
    if (port_ < 0)
        throw EGatewayError("cannot listen on " + config_.listen + ":" + std::to_string(config_.port) + ": " +
                            std::strerror(errno));
    // Binding happens on the caller's thread, so a failure raises from Start; only the accept loop
    // runs on thread_.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void TApiServer::Stop()
{
    // Ends the event streams first: their threads would hold the server's stop.
    parts_.stream.Close();
    // server_->stop ends listen_after_bind, after which the thread can be joined.
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void TApiServer::Routes()
{
    httplib::Server& s = *server_;
    const int threads = config_.threads;
    // Connections are handled by a pool of config_.threads threads. An open event stream keeps one
    // of them for as long as it is connected, which is why the events route caps its clients.
    s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    // httplib refuses bodies above this size with 413, which the error handler below puts into
    // words.
    s.set_payload_max_length(config_.limits.maxBodyBytes);
    s.set_tcp_nodelay(true);

    const std::string assets = config_.assets.empty() ? DefaultAssetDir() : config_.assets;
    // The dashboard's files are served from assets/dashboard under /.
    s.set_mount_point("/", assets + "/dashboard");

    // Runs before routing. Returning Unhandled lets the request go on to its route; Handled ends
    // it with the 401 written here.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (IsPublic(req.path))
            return httplib::Server::HandlerResponse::Unhandled;
        const std::string authorization = req.get_header_value("Authorization");
        if (token_.Admits(authorization))
            return httplib::Server::HandlerResponse::Unhandled;
        res.set_header("WWW-Authenticate", "Bearer");
        // The message tells a missing header apart from a wrong token.
        ReplyError(res, 401, "", authorization.empty() ? "this route needs the header Authorization: Bearer <token>"
                                                        : "the bearer token is not the gateway's");
        return httplib::Server::HandlerResponse::Handled;
    });
    // Every throw from a handler lands here. EHttpError keeps its status and field, EGatewayError
    // becomes 400 through FromGatewayError, and anything else becomes 500 with its text.
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const EHttpError& e) {
            ReplyError(res, e.Status(), e.Field(), e.what());
        } catch (const EGatewayError& e) {
            const EHttpError h = FromGatewayError(e);
            ReplyError(res, h.Status(), h.Field(), h.what());
        } catch (const std::exception& e) {
            ReplyError(res, 500, "", e.what());
        }
    });
    const size_t maxBody = config_.limits.maxBodyBytes;
    s.set_error_handler([maxBody](const httplib::Request& req, httplib::Response& res) {
        // A body already set, by a handler or the exception handler, is kept; only httplib's own
        // bare errors get one here.
        if (!res.body.empty())
            return;
        if (res.status == 413)
            ReplyError(res, 413, "", "the request body is larger than " + std::to_string(maxBody) + " bytes");
        else if (res.status == 404)
            ReplyError(res, 404, "", "no route " + req.method + " " + req.path);
        else
            ReplyError(res, res.status, "", "the request was refused (" + std::to_string(res.status) + ")");
    });

    s.Get("/api/v1/health", [](const httplib::Request&, httplib::Response& res) { Reply(res, 200, {{"status", "ok"}}); });
    // Ready while some modem is open and answering; a degraded one does not count.
    s.Get("/api/v1/ready", [this](const httplib::Request&, httplib::Response& res) {
        // Ready needs at least one modem in state "up", so with no modems at all the answer is
        // 503. Down and degraded modems are listed either way; a state other than these three
        // appears in neither list.
        json down = json::array();
        json degraded = json::array();
        bool ready = false;
        for (const auto& [name, status] : parts_.gateway.ModemStatuses()) {
            const std::string state = status.State();
            ready = ready || state == "up";
            if (state == "down")
                down.push_back(name);
            else if (state == "degraded")
                degraded.push_back(name);
        }
        Reply(res, ready ? 200 : 503,
              {{"status", ready ? "ready" : "no modem is up"}, {"down", down}, {"degraded", degraded}});
    });

    s.Post("/api/v1/messages", [this](const httplib::Request& req, httplib::Response& res) {
        TOutboundRequest r = ParseSubmitRequest(req.body, req.get_header_value("Idempotency-Key"), config_.limits);
        // For a key seen before, the new request is compared with the first one. A zero validity
        // is replaced by the configured default before comparing, so a request that left it out
        // matches a first one holding that default.
        if (!r.idempotencyKey.empty())
            if (const std::optional<TOutboundRequest> first = parts_.query.RequestByKey(r.idempotencyKey)) {
                TOutboundRequest same = r;
                if (same.validityMs == 0)
                    same.validityMs = parts_.gateway.Config().limits.validityMs;
                const std::string difference = RequestDifference(*first, same);
                // The differing field that RequestDifference names becomes the 409's field.
                if (!difference.empty())
                    throw EHttpError(409, difference, "idempotency key \"" + r.idempotencyKey +
                                                          "\" was first used with a different " + difference);
            }
        TSubmitted submitted;
        try {
            submitted = parts_.gateway.Submit(r);
        } catch (const EGatewayError& e) {
            if (e.Message().starts_with("idempotency key"))
                throw EHttpError(409, "idempotency_key", e.Message());
            throw;
        }
        // created is false when the key named an existing message; its id comes back, marked as
        // replayed.
        if (!submitted.created)
            res.set_header("Idempotent-Replayed", "true");
        res.set_header("Location", "/api/v1/messages/" + std::to_string(submitted.id));
        Reply(res, 201, {{"id", submitted.id}});
    });

    s.Get("/api/v1/messages", [this](const httplib::Request& req, httplib::Response& res) {
        TMessageFilter f;
        f.direction = OneOf(req, "direction", {"out", "in"});
        f.status = OneOf(req, "status", {"queued", "sending", "sent", "delivered", "failed", "expired", "unknown",
                                         "cancelled", "partially_failed", "received"});
        // modem is taken as given; an absent one reads as empty.
        f.modem = req.get_param_value("modem");
        f.since = TimeParam(req, "since");
        f.until = TimeParam(req, "until");
        // Paging: a page's next is the id of its last message, to be passed back as before.
        f.before = IntParam(req, "before", 0, 0, INT64_MAX);
        f.limit = static_cast<int>(IntParam(req, "limit", 50, 1, kMaxPage));
        json list = json::array();
        int64_t last = 0;
        for (const TMessageRecord& m : parts_.query.List(f)) {
            list.push_back(MessageJson(m));
            last = m.id;
        }
        json body = {{"messages", list}};
        // next is the last id only when the page came back full. With limit 50, 50 messages give
        // the 50th's id, and 37 give null. A full last page therefore leads to one more request
        // that returns an empty list.
        body["next"] = static_cast<int>(list.size()) == f.limit ? json(last) : json(nullptr);
        Reply(res, 200, body);
    });

    // The capture takes any text up to the next slash; MessageId turns a non-number into 404.
    s.Get(R"(/api/v1/messages/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const int64_t id = MessageId(req);
        const std::optional<TMessageRecord> m = parts_.store.Message(id);
        if (!m)
            throw EHttpError(404, "", "no message " + std::to_string(id));
        json j = MessageJson(*m);
        json parts = json::array();
        for (const TPartRecord& p : parts_.store.Parts(id)) {
            json part = {{"index", p.index}, {"state", p.state}, {"attempts", p.attempts}, {"modem", p.modem}};
            // Part fields holding negative or empty values are left out, as in MessageJson.
            if (p.reference >= 0)
                part["reference"] = p.reference;
            if (p.reportStatus >= 0)
                part["report_status"] = p.reportStatus;
            if (!p.error.empty())
                part["error"] = p.error;
            parts.push_back(part);
        }
        json timeline = json::array();
        for (const TEventRecord& e : parts_.store.Timeline(id))
            timeline.push_back({{"at", e.at}, {"part", e.part}, {"kind", e.kind}, {"detail", e.detail}});
        // Named part_list because MessageJson already uses parts for the count.
        j["part_list"] = parts;
        j["timeline"] = timeline;
        Reply(res, 200, j);
    });

    s.Post(R"(/api/v1/messages/([^/]+)/cancel)", [this](const httplib::Request& req, httplib::Response& res) {
        const int64_t id = MessageId(req);
        const TCancelResult r = parts_.query.Cancel(id, parts_.clock.Now());
        // Only Cancelled answers 200; each refusal has its own status.
        switch (r.outcome) {
        case TCancelOutcome::Cancelled:
            Reply(res, 200, {{"id", id}, {"status", r.status}});
            return;
        case TCancelOutcome::NotFound:
            throw EHttpError(404, "", "no message " + std::to_string(id));
        case TCancelOutcome::NotOutbound:
            throw EHttpError(409, "", "message " + std::to_string(id) + " was received; only outbound ones cancel");
        case TCancelOutcome::TooLate: {
            // What is known of each part: a part in sending may have left already.
            json parts = json::array();
            for (const TPartRecord& p : parts_.store.Parts(id))
                parts.push_back({{"index", p.index}, {"state", p.state}});
            Reply(res, 409, {{"error", "message " + std::to_string(id) + " is " + r.status + ": too late to cancel"},
                             {"id", id},
                             {"status", r.status},
                             {"parts", parts}});
            return;
        }
        }
    });

    s.Get("/api/v1/reports/unmatched", [this](const httplib::Request& req, httplib::Response& res) {
        // Paged like the message list, with next the last report's id when the page is full.
        const int64_t before = IntParam(req, "before", 0, 0, INT64_MAX);
        const int limit = static_cast<int>(IntParam(req, "limit", 50, 1, kMaxPage));
        json list = json::array();
        int64_t last = 0;
        for (const TReportRecord& r : parts_.store.UnmatchedReports(before, limit)) {
            list.push_back({{"id", r.id},
                            {"modem", r.modem},
                            {"reference", r.reference},
                            {"recipient", r.recipient},
                            {"status", r.status},
                            {"service_centre_time", r.serviceCentreTime},
                            {"discharge_time", r.dischargeTime},
                            {"received", r.receivedAt}});
            last = r.id;
        }
        json body = {{"reports", list}};
        body["next"] = static_cast<int>(list.size()) == limit ? json(last) : json(nullptr);
        Reply(res, 200, body);
    });

    s.Post("/api/v1/preview", [this](const httplib::Request& req, httplib::Response& res) {
        // Parsed without exceptions; anything but an object with a string text is the same 400.
        json j = json::parse(req.body, nullptr, false);
        if (!j.is_object() || !j.contains("text") || !j["text"].is_string())
            throw EHttpError(400, "text", "text: missing or not a string");
        const std::string text = j["text"].get<std::string>();
        TSplitText split;
        // SplitText's refusal is reported against the text field.
        try {
            split = SplitText(text);
        } catch (const EGatewayError& e) {
            throw EHttpError(400, "text", "text: " + e.Message());
        }
        // Units count what the parts hold: two bytes per unit in UCS-2 payloads, one byte per unit
        // in others. A UCS-2 text split into parts of 134 and 40 bytes gives 67 + 20 = 87 units.
        size_t units = 0;
        for (const std::string& p : split.payloads)
            units += split.alphabet == TAlphabet::Ucs2 ? p.size() / 2 : p.size();
        // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). "é" is the bytes C3
        // A9; only C3 counts, so it is one character.
        size_t characters = 0;
        for (const char c : text)
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // per_part is chosen by the alphabet and by whether the text took more than one part. An
        // empty text reports 0 parts whatever SplitText returned.
        const bool multi = split.payloads.size() > 1;
        const bool ucs2 = split.alphabet == TAlphabet::Ucs2;
        Reply(res, 200,
              {{"characters", characters},
               {"encoding", AlphabetName(split.alphabet)},
               {"units", units},
               {"parts", text.empty() ? 0 : split.payloads.size()},
               {"per_part", ucs2 ? (multi ? kUcs2UnitsPerPart : kUcs2UnitsSingle)
                                 : (multi ? kSeptetsPerPart : kSeptetsSingle)},
               {"max_parts", config_.limits.maxParts},
               {"max_characters", config_.limits.maxTextChars}});
    });

    // Every host's modems.
    s.Get("/api/v1/modems", [this](const httplib::Request&, httplib::Response& res) {
        // Queue depths are keyed by modem name, with the empty name for messages that any modem
        // may take; a modem absent from the map has nothing queued.
        const std::map<std::string, int64_t> depths = parts_.query.QueueDepths();
        json list = json::array();
        // Lists every host's modems as the store shows them at now, not only this host's.
        for (const TModemOwner& m : parts_.store.ModemOwners(parts_.clock.Now())) {
            const auto depth = depths.find(m.modem);
            json modem = ModemPayload(m);
            modem["queue"] = depth == depths.end() ? 0 : depth->second;
            list.push_back(modem);
        }
        const auto any = depths.find("");
        Reply(res, 200,
              {{"modems", list}, {"queued_for_any", any == depths.end() ? 0 : any->second},
               {"host", parts_.gateway.Host()}});
    });

    s.Post(R"(/api/v1/modems/([^/]+)/ussd)", [this](const httplib::Request& req, httplib::Response& res) {
        // Sending or cancelling USSD needs the device, so only the driving host accepts; other
        // hosts answer 421.
        const std::string modem = DrivenModem(req, parts_.store, parts_.gateway, parts_.clock.Now());
        ReplyUssd(res, parts_.gateway.Ussd(modem, ParseUssdRequest(req.body)));
    });

    s.Delete(R"(/api/v1/modems/([^/]+)/ussd)", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string modem = DrivenModem(req, parts_.store, parts_.gateway, parts_.clock.Now());
        TUssdRequest cancel;
        cancel.action = TUssdAction::Cancel;
        // The session comes from the query string; when it is absent, it is passed on empty.
        cancel.session = req.get_param_value("session");
        ReplyUssd(res, parts_.gateway.Ussd(modem, cancel));
    });

    s.Get(R"(/api/v1/modems/([^/]+)/ussd)", [this](const httplib::Request& req, httplib::Response& res) {
        // History is read from the store, so any host can answer for any modem.
        const std::string modem = NamedModem(req, parts_.store, parts_.clock.Now()).modem;
        const int limit = static_cast<int>(IntParam(req, "limit", 50, 1, kMaxPage));
        json list = json::array();
        int64_t last = 0;
        for (const TUssdExchange& u : parts_.store.UssdExchanges(modem, IntParam(req, "before", 0, 0, INT64_MAX), limit)) {
            list.push_back(UssdPayload(u));
            last = u.id;
        }
        json body = {{"exchanges", list}};
        body["next"] = static_cast<int>(list.size()) == limit ? json(last) : json(nullptr);
        Reply(res, 200, body);
    });

    s.Get("/api/v1/openapi.json", [assets](const httplib::Request&, httplib::Response& res) {
        // Read on each request, so a replaced file is served without a restart.
        const std::string text = ReadFile(assets + "/openapi.json");
        if (text.empty())
            throw EHttpError(500, "", "the API description is missing from " + assets);
        res.set_content(text, kJson);
    });

    s.Get("/api/v1/events", [this](const httplib::Request& req, httplib::Response& res) {
        // Each open stream keeps a pool thread, so past maxStreamClients a new client gets 503.
        if (parts_.stream.Subscribers() >= static_cast<size_t>(config_.maxStreamClients))
            throw EHttpError(503, "", "too many event stream clients (" + std::to_string(config_.maxStreamClients) + ")");
        // Subscribed before the backlog is read, so nothing falls between the two; what is in
        // both is sent once, from the backlog.
        auto subscriber = parts_.stream.Subscribe();
        auto backlog = std::make_shared<std::deque<TStreamEvent>>();
        int64_t backlogEnd = 0;
        // Only a client resuming with Last-Event-ID gets a backlog: at most 1000 events after that
        // id, with backlogEnd the last one read. A new client gets live events only.
        if (req.has_header("Last-Event-ID")) {
            int64_t last = 0;
            try {
                // stoll reads leading digits and ignores what follows; a header with no leading
                // number gets 400.
                last = std::stoll(req.get_header_value("Last-Event-ID"));
            } catch (const std::exception&) {
                throw EHttpError(400, "Last-Event-ID", "Last-Event-ID: not an event id");
            }
            for (const TLoggedEvent& e : parts_.events.After(last, kMaxBacklog)) {
                backlog->push_back(StreamEvent(e));
                backlogEnd = e.id;
            }
        }
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Accel-Buffering", "no");   // a proxy in front must not hold events back
        // httplib calls the provider again after each write until it returns false, and each call
        // sends one frame. The second callback unsubscribes when the response ends, for any
        // reason.
        res.set_chunked_content_provider(
            "text/event-stream",
            [subscriber, backlog, backlogEnd](size_t, httplib::DataSink& sink) {
                std::optional<TStreamEvent> event;
                // The backlog drains first, one event per call.
                if (!backlog->empty()) {
                    event = std::move(backlog->front());
                    backlog->pop_front();
                } else {
                    // Live events with a numeric id up to backlogEnd were already sent from the
                    // backlog and are skipped. With backlogEnd 40, events 39 and 40 are dropped
                    // and 41 is sent. Events with an empty id pass through, and Next returns
                    // nothing after waiting kKeepAlive.
                    do
                        event = subscriber->Next(kKeepAlive);
                    while (event && !event->id.empty() && std::stoll(event->id) <= backlogEnd);
                    // Once the subscriber is closed, the response ends.
                    if (!subscriber->Open())
                        return false;
                }
                // With no event within the wait, an SSE comment line is sent, which clients
                // ignore.
                const std::string frame = event ? FormatServerSentEvent(*event) : std::string(": keep-alive\n\n");
                // A failed write returns false, which ends the stream.
                return sink.write(frame.data(), frame.size());
            },
            [this, subscriber](bool) { parts_.stream.Unsubscribe(subscriber); });
    });

    s.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
        // Uses the same depth lookup as the modems route, rendered as gauges; the last gauge marks
        // modems whose host is not running.
        const std::map<std::string, int64_t> depths = parts_.query.QueueDepths();
        std::vector<TMetrics::ModemGauges> modems;
        for (const TModemOwner& m : parts_.store.ModemOwners(parts_.clock.Now())) {
            const auto depth = depths.find(m.modem);
            const TModemStatus st = SeenStatus(m);
            modems.push_back({m.modem, st.up, st.degraded, st.registration, st.signal, st.busy,
                              depth == depths.end() ? 0 : depth->second, !m.live});
        }
        const auto any = depths.find("");
        // The content type is the Prometheus text exposition format.
        res.set_content(parts_.metrics.Render(modems, any == depths.end() ? 0 : any->second, parts_.stream.Subscribers()),
                        "text/plain; version=0.0.4");
    });
}
