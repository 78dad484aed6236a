// The HTTP API over real HTTP on loopback, against a gateway on simulated modems.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "api_rig.h"

namespace {

using json = nlohmann::json;

std::string Repeat(char c, size_t n)
{
    return std::string(n, c);
}

// The ids of the "id:" lines of an event stream, in order.
std::vector<int64_t> EventIds(const std::string& stream)
{
    // Only occurrences at the start of the stream or right after a newline count, so "id: " inside
    // a data line is skipped. `stoll` reads the digits and stops at the line end. For example,
    // "event: x\nid: 7\ndata: {}\n\n" gives {7}.
    std::vector<int64_t> ids;
    for (size_t at = stream.find("id: "); at != std::string::npos; at = stream.find("id: ", at + 1))
        if (at == 0 || stream[at - 1] == '\n')
            ids.push_back(std::stoll(stream.substr(at + 4)));
    return ids;
}

class Api : public ::testing::Test {
protected:
    void SetUp() override { rig.Start(); }
    // One simulated modem named "a", plus the "absent" modem whose queue never drains.
    TApiRig rig{1, true};
};

TEST_F(Api, HealthNeedsNoTokenAndEveryOtherRouteDoes)
{
    // A client without the token, to check which routes demand one.
    httplib::Client bare("127.0.0.1", rig.service->Port());
    const auto health = bare.Get("/api/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(json::parse(health->body)["status"], "ok");

    const char* routes[] = {"/api/v1/modems", "/api/v1/messages", "/api/v1/messages/1", "/api/v1/openapi.json",
                            "/metrics"};
    for (const char* route : routes) {
        const auto none = bare.Get(route);
        ASSERT_TRUE(none) << route;
        EXPECT_EQ(none->status, 401) << route;
        EXPECT_NE(json::parse(none->body)["error"].get<std::string>().find("Authorization: Bearer"),
                  std::string::npos);
        // This token differs from `kToken` only in its last character.
        const auto wrong = bare.Get(route, {{"Authorization", "Bearer test-token-5f1d"}});
        ASSERT_TRUE(wrong) << route;
        EXPECT_EQ(wrong->status, 401) << route;
        EXPECT_EQ(json::parse(wrong->body)["error"], "the bearer token is not the gateway's");
    }
    // Not a bearer token at all, and the token with something after it.
    EXPECT_EQ(bare.Get("/api/v1/modems", {{"Authorization", std::string("Basic ") + TApiRig::kToken}})->status, 401);
    EXPECT_EQ(bare.Get("/api/v1/modems", {{"Authorization", std::string("Bearer ") + TApiRig::kToken + "x"}})->status,
              401);
    // The dashboard at "/" is served without a token.
    const auto dashboard = bare.Get("/");
    ASSERT_TRUE(dashboard);
    EXPECT_EQ(dashboard->status, 200);
}

TEST_F(Api, RefusesBadSubmissionsNamingTheField)
{
    struct Case {
        std::string body;
        int status;
        const char* field;    // "" when no field is at fault
        const char* message;  // a piece of the message
    };
    // Each body must be refused with the given status. The answer's "field" must equal the case's
    // field ("" when absent), and "error" must contain the message piece.
    const std::vector<Case> cases = {
        {"{}", 400, "to", "to: missing"},
        {R"({"to": 4917, "text": "x"})", 400, "to", "to: must be a string, not number"},
        {R"({"to": "+4917"})", 400, "text", "text: missing"},
        {R"({"to": "+4917", "text": ["x"]})", 400, "text", "text: must be a string, not array"},
        {R"({"to": "+4917", "text": ""})", 400, "text", "text: empty"},
        {R"({"to": "call me", "text": "x"})", 400, "to", "is not a phone number"},
        {R"({"to": "+4917", "text": "x", "modem": "zz"})", 400, "modem", "no modem is named \"zz\""},
        {R"({"to": "+4917", "text": "x", "class": 4})", 400, "class", "class: must be 0, 1, 2 or 3"},
        {R"({"to": "+4917", "text": "x", "class": "0"})", 400, "class", "not string"},
        {R"({"to": "+4917", "text": "x", "validity": "1h"})", 400, "validity", "a whole number of seconds"},
        {R"({"to": "+4917", "text": "x", "validity": 0})", 400, "validity", "must be from 1"},
        {R"({"to": "+4917", "text": "x", "validity": 18446744073709551615})", 400, "validity", "must be from 1"},
        {R"({"to": "+4917", "text": "x", "report": "yes"})", 400, "report", "true or false"},
        {R"({"to": "+4917", "text": "x", "colour": "red"})", 400, "colour", "unknown field"},
        {"not json", 400, "", "not JSON"},
        {"[1, 2]", 400, "", "must be a JSON object, not array"},
        {json({{"to", "+4917"}, {"text", Repeat('a', 1601)}}).dump(), 400, "text", "1601 characters, at most 1600"},
        // 11 parts of 153 septets: more than the 10 allowed.
        {json({{"to", "+4917"}, {"text", Repeat('a', 153 * 10 + 1)}}).dump(), 400, "text",
         "needs 11 parts, at most 10"},
        {std::string(1 << 20, ' '), 413, "", "larger than 65536 bytes"},
    };
    for (const Case& c : cases) {
        const auto r = rig.client->Post("/api/v1/messages", c.body, "application/json");
        ASSERT_TRUE(r) << c.body.substr(0, 80);
        EXPECT_EQ(r->status, c.status) << c.body.substr(0, 80) << " -> " << r->body;
        // Parsed without exceptions, so a non-JSON answer fails the `is_object` check instead of
        // throwing.
        const json answer = json::parse(r->body, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << r->body;
        EXPECT_EQ(answer.value("field", ""), c.field) << c.body.substr(0, 80);
        EXPECT_NE(answer.value("error", "").find(c.message), std::string::npos)
            << c.body.substr(0, 80) << " -> " << answer.value("error", "");
    }
    // All cases above were refused, so the outbox must still be empty.
    EXPECT_TRUE(rig.Get("/api/v1/messages")["messages"].empty()) << "a refused request was stored";
}

TEST_F(Api, ALongMessageIsDeliveredAndComesBackWhole)
{
    const std::string own = rig.Own(0);
    // 400 GSM 7-bit characters need 3 parts of at most 153 septets each: 153 + 153 + 94.
    const std::string text = Repeat('x', 200) + Repeat('y', 200);
    const int64_t id = rig.Submit(own, text);
    // Sent to modem "a"'s own number, so it goes out and comes back; "delivered" needs a report
    // for every part.
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "delivered"; })) << rig.log.Text();

    const json m = rig.Get("/api/v1/messages/" + std::to_string(id));
    EXPECT_EQ(m["direction"], "out");
    EXPECT_EQ(m["to"], own);
    EXPECT_EQ(m["text"], text);
    EXPECT_EQ(m["encoding"], "gsm7");
    ASSERT_EQ(m["part_list"].size(), 3u);
    for (const json& part : m["part_list"]) {
        EXPECT_EQ(part["state"], "delivered");
        EXPECT_TRUE(part.contains("reference"));
    }
    std::vector<std::string> kinds;
    // The test expects the timeline to begin with "queued" and to hold one "sent" and one "report"
    // event per part, 3 of each.
    for (const json& e : m["timeline"])
        kinds.push_back(e["kind"]);
    EXPECT_EQ(kinds.front(), "queued");
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "sent"), 3);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "report"), 3);

    // The incoming copy arrives on its own schedule, so it is awaited separately. It must come
    // back as one message holding the whole 400-character text.
    ASSERT_TRUE(rig.WaitUntil([&] { return !rig.Get("/api/v1/messages?direction=in")["messages"].empty(); }));
    const json inbox = rig.Get("/api/v1/messages?direction=in");
    ASSERT_EQ(inbox["messages"].size(), 1u);
    EXPECT_EQ(inbox["messages"][0]["text"], text);
    EXPECT_EQ(inbox["messages"][0]["from"], own);

    // The delivered filter's first entry is this message, because it is the only outgoing one.
    EXPECT_EQ(rig.Get("/api/v1/messages?status=delivered")["messages"][0]["id"], id);
    EXPECT_TRUE(rig.Get("/api/v1/messages?status=failed")["messages"].empty());
}

TEST_F(Api, ListsPageByPageNewestFirstAndFiltersByTime)
{
    std::vector<int64_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(rig.Submit("+4917000000" + std::to_string(i), "page " + std::to_string(i)));
    std::vector<int64_t> seen;
    // Pages of 2 over 5 messages: the loop follows "next" into `before=` until "next" is null.
    std::string next = "/api/v1/messages?direction=out&limit=2";
    for (;;) {
        const json page = rig.Get(next);
        for (const json& m : page["messages"])
            seen.push_back(m["id"]);
        if (page["next"].is_null())
            break;
        next = "/api/v1/messages?direction=out&limit=2&before=" + std::to_string(page["next"].get<int64_t>());
    }
    // Newest first means the ids come back in reverse submission order, each exactly once across
    // pages.
    EXPECT_EQ(seen, std::vector<int64_t>(ids.rbegin(), ids.rend()));
    // Every message is newer than the 2000 cutoff, so `since` keeps all 5 and `until` keeps none.
    EXPECT_EQ(rig.Get("/api/v1/messages?since=2000-01-01T00:00:00Z")["messages"].size(), 5u);
    EXPECT_TRUE(rig.Get("/api/v1/messages?until=2000-01-01T00:00:00Z")["messages"].empty());

    const struct {
        const char* query;
        const char* field;
    } bad[] = {{"direction=sideways", "direction"}, {"status=lost", "status"},  {"limit=0", "limit"},
               {"limit=ten", "limit"},              {"since=yesterday", "since"}, {"before=-1", "before"}};
    for (const auto& b : bad) {
        const auto r = rig.client->Get((std::string("/api/v1/messages?") + b.query).c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << b.query;
        EXPECT_EQ(json::parse(r->body)["field"], b.field) << b.query;
    }
    // An unknown id gives 404 with the id in the error text.
    const auto missing = rig.client->Get("/api/v1/messages/999999");
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(json::parse(missing->body)["error"], "no message 999999");
}

TEST_F(Api, AResubmissionWithTheSameKeyAnswersAsTheFirstTime)
{
    const json request = {{"to", "+491701234567"}, {"text", "once"}, {"idempotency_key", "order-17"}};
    const auto first = rig.Post("/api/v1/messages", request);
    const auto again = rig.Post("/api/v1/messages", request);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->status, 201);
    EXPECT_EQ(again->status, 201);
    // The replay must return a byte-identical body, and the Idempotent-Replayed header marks it as
    // a replay.
    EXPECT_EQ(again->body, first->body);
    EXPECT_EQ(again->get_header_value("Idempotent-Replayed"), "true");

    // The key in a header counts as the same key.
    const auto byHeader = rig.client->Post("/api/v1/messages", {{"Idempotency-Key", "order-17"}},
                                           json({{"to", "+491701234567"}, {"text", "once"}}).dump(),
                                           "application/json");
    // The same key sent as an Idempotency-Key header, with the same to and text, replays the first
    // answer.
    EXPECT_EQ(byHeader->body, first->body);

    // The same key with different text gives 409, naming the first differing field and quoting the
    // key.
    json changed = request;
    changed["text"] = "twice";
    const auto conflict = rig.Post("/api/v1/messages", changed);
    EXPECT_EQ(conflict->status, 409);
    EXPECT_EQ(json::parse(conflict->body)["field"], "text");
    EXPECT_NE(conflict->body.find("order-17"), std::string::npos);
    json later = request;
    // Adding `send_at` is also a difference, so this time the field named is "send_at".
    later["send_at"] = 4102444800000;
    EXPECT_EQ(json::parse(rig.Post("/api/v1/messages", later)->body)["field"], "send_at");
    // All the replays and conflicts together stored only the first message.
    EXPECT_EQ(rig.Get("/api/v1/messages")["messages"].size(), 1u);
}

TEST(ApiKeys, AKeyIsForgottenAfterItsTime)
{
    TApiRig rig;
    // Set before `Start`, so the gateway reads a key lifetime of 0 ms.
    rig.config.limits.idempotencyKeyMs = 0;
    rig.Start();
    const json request = {{"to", "+491701234567"}, {"text", "once a day"}, {"idempotency_key", "daily"}};
    const auto first = rig.Post("/api/v1/messages", request);
    ASSERT_EQ(first->status, 201);
    // The Location header of the 201 answer is a path this client can GET; its "created" time is
    // in the clock's units.
    const int64_t given = rig.Get(first->get_header_value("Location"))["created"];
    // Waits until the clock has moved past the creation time, so the key is older than its 0 ms
    // lifetime when `Housekeeping` runs.
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.clock.Now() > given; }));
    rig.gateway->Housekeeping();
    const auto next = rig.Post("/api/v1/messages", request);
    ASSERT_EQ(next->status, 201);
    // After housekeeping the same request is treated as new: it gets a new id and no replay
    // header.
    EXPECT_NE(json::parse(next->body)["id"], json::parse(first->body)["id"]);
    EXPECT_FALSE(next->has_header("Idempotent-Replayed"));
}

TEST_F(Api, CancelsAQueuedMessageOnlyWhileNothingHasLeft)
{
    // Routed to the absent modem, so the message stays queued and can be cancelled.
    const auto queued = rig.Post("/api/v1/messages", {{"to", "+491701234567"}, {"text", "hold"}, {"modem", "absent"}});
    ASSERT_EQ(queued->status, 201);
    const int64_t id = json::parse(queued->body)["id"];
    const auto cancel = rig.client->Post(("/api/v1/messages/" + std::to_string(id) + "/cancel").c_str());
    EXPECT_EQ(cancel->status, 200);
    EXPECT_EQ(rig.Status(id), "cancelled");
    // A second cancel of the now-cancelled message gives 409.
    EXPECT_EQ(rig.client->Post(("/api/v1/messages/" + std::to_string(id) + "/cancel").c_str())->status, 409);

    const int64_t sent = rig.Submit(rig.Own(0), "on its way");
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(sent) == "delivered"; }));
    const auto late = rig.client->Post(("/api/v1/messages/" + std::to_string(sent) + "/cancel").c_str());
    EXPECT_EQ(late->status, 409);
    EXPECT_EQ(json::parse(late->body)["error"], "message " + std::to_string(sent) + " is delivered: too late to cancel");
    // Cancelling an unknown id gives 404.
    EXPECT_EQ(rig.client->Post("/api/v1/messages/424242/cancel")->status, 404);

    // While its part is in sending, nobody knows yet whether it left: the answer says so.
    rig.sims[0]->ChangeSettings([](sim::TDeviceSettings& s) { s.sendDelayMs = 1500; });
    const int64_t sending = rig.Submit("+491709999999", "in the air");
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(sending) == "sending"; }));
    const auto inFlight = rig.client->Post(("/api/v1/messages/" + std::to_string(sending) + "/cancel").c_str());
    EXPECT_EQ(inFlight->status, 409);
    // The refusal lists each part's index and state, so the caller can see the part was already
    // being sent.
    EXPECT_EQ(json::parse(inFlight->body)["parts"], json::parse(R"([{"index": 1, "state": "sending"}])"));
    // The refused cancel left the message alone, and it still goes on to be delivered.
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(sending) == "delivered"; })) << "never cancelled";
}

TEST_F(Api, ModemsMetricsAndTheDescription)
{
    // Waits for modem "a" to come up before reading the list.
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Get("/api/v1/modems")["modems"][0]["up"] == true; }));
    const json modems = rig.Get("/api/v1/modems")["modems"];
    ASSERT_EQ(modems.size(), 2u);
    EXPECT_EQ(modems[0]["name"], "a");
    // Modems are listed in config order: "a" first, then "absent".
    EXPECT_EQ(modems[1]["name"], "absent");
    EXPECT_EQ(modems[1]["up"], false);
    // The absent modem's port never opens, so it reports signal -1.
    EXPECT_EQ(modems[1]["signal"], -1);
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Get("/api/v1/modems")["modems"][0]["signal"] != -1; }));
    const json a = rig.Get("/api/v1/modems")["modems"][0];
    // Once read, the signal must be within 0–99.
    EXPECT_GE(a["signal"].get<int>(), 0);
    EXPECT_LE(a["signal"].get<int>(), 99);
    EXPECT_FALSE(a["identity"].get<std::string>().empty());
    EXPECT_EQ(a["host"], rig.gateway->Host());
    EXPECT_EQ(a["stale"], false);
    EXPECT_TRUE(a["updated"].is_number()) << a;
    EXPECT_EQ(rig.Get("/api/v1/modems")["host"], rig.gateway->Host());

    // This message stays queued on the absent modem, giving that modem a queue depth of 1.
    rig.Post("/api/v1/messages", {{"to", "+491709999999"}, {"text", "waits"}, {"modem", "absent"}});
    const int64_t id = rig.Submit(rig.Own(0), "counted");
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "delivered"; }));
    EXPECT_EQ(rig.Get("/api/v1/modems")["modems"][1]["queue"], 1);

    std::string metrics;
    // The report counter lags delivery, so the metrics are polled until it reads 1. The counts
    // assume the "counted" message, with its one part, is the only one sent.
    ASSERT_TRUE(rig.WaitUntil([&] {
        metrics = rig.client->Get("/metrics")->body;
        return metrics.find("gwd_events_total{kind=\"report\"} 1\n") != std::string::npos;
    })) << metrics;
    EXPECT_NE(metrics.find("gwd_events_total{kind=\"sent\"} 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("gwd_queue_depth{modem=\"absent\"} 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("gwd_modem_up{modem=\"a\"} 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("gwd_modem_stale{modem=\"a\"} 0\n"), std::string::npos) << metrics;
    // The gauge must agree with the signal value seen through the API earlier.
    EXPECT_NE(metrics.find("gwd_modem_signal{modem=\"a\"} " + std::to_string(a["signal"].get<int>()) + "\n"),
              std::string::npos)
        << metrics;
    EXPECT_NE(metrics.find("gwd_store_latency_seconds_count "), std::string::npos) << metrics;

    const json description = rig.Get("/api/v1/openapi.json");
    EXPECT_EQ(description["openapi"].get<std::string>().substr(0, 2), "3.");
    // Every route the API serves must be described in the document's paths.
    for (const char* path : {"/api/v1/messages", "/api/v1/messages/{id}", "/api/v1/messages/{id}/cancel",
                             "/api/v1/modems", "/api/v1/events", "/api/v1/health", "/api/v1/ready", "/metrics",
                             "/api/v1/reports/unmatched"})
        EXPECT_TRUE(description["paths"].contains(path)) << path;
}

TEST_F(Api, ReportsThatMatchNothingAreListed)
{
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Get("/api/v1/modems")["modems"][0]["up"] == true; }));
    // Injects a report for reference 77, which matches no message this gateway sent.
    rig.sims[0]->InjectBytes(RoutedReport(77, "+491708888888", 0x41));
    ASSERT_TRUE(rig.WaitUntil([&] { return !rig.Get("/api/v1/reports/unmatched")["reports"].empty(); }));
    // The report is kept with its reference, recipient and status as injected, and with the modem
    // that received it.
    const json kept = rig.Get("/api/v1/reports/unmatched")["reports"][0];
    EXPECT_EQ(kept["reference"], 77);
    EXPECT_EQ(kept["recipient"], "+491708888888");
    EXPECT_EQ(kept["status"], 0x41);
    EXPECT_EQ(kept["modem"], "a");
}

TEST_F(Api, TheEventStreamCarriesEachChange)
{
    std::mutex mutex;
    std::string received;   // guarded by mutex
    httplib::Client listener("127.0.0.1", rig.service->Port());
    listener.set_bearer_token_auth(TApiRig::kToken);
    std::thread reader([&] {
        // Stream data is read on its own thread. Returning false from the receiver ends the GET
        // once a message.status event with an id, or a delivered detail, has arrived.
        listener.Get("/api/v1/events", [&](const char* data, size_t length) {
            std::lock_guard lock(mutex);
            received.append(data, length);
            return received.find("event: message.status\nid") == std::string::npos &&
                   received.find("\"detail\":\"delivered\"") == std::string::npos;
        });
    });
    // Waits until the service counts this stream client, so no events of the submit below are
    // missed.
    ASSERT_TRUE(rig.WaitUntil([&] {
        return rig.client->Get("/metrics")->body.find("gwd_event_stream_clients 1") != std::string::npos;
    }));
    const int64_t id = rig.Submit(rig.Own(0), "watched");
    ASSERT_TRUE(rig.WaitUntil([&] {
        std::lock_guard lock(mutex);
        return received.find("\"detail\":\"delivered\"") != std::string::npos;
    })) << received;
    // Stops the listener in case the receiver has not ended the GET itself, so that `join`
    // returns.
    listener.stop();
    reader.join();
    const std::string prefix = "\"message\":" + std::to_string(id);
    EXPECT_NE(received.find("event: message.sent\n"), std::string::npos) << received;
    EXPECT_NE(received.find(prefix), std::string::npos) << received;
    // At least 4 ids are expected, one per event for queued, sent, report and the status change.
    const std::vector<int64_t> live = EventIds(received);
    ASSERT_GE(live.size(), 4u) << received;
    const size_t queued = received.find("event: message.queued\ndata: {");
    ASSERT_NE(queued, std::string::npos) << received;

    // A client that reconnects with the id of the first event it saw gets everything after it,
    // once each, from the store.
    std::string resumed;
    httplib::Client again("127.0.0.1", rig.service->Port());
    again.set_bearer_token_auth(TApiRig::kToken);
    // Resuming from the first live id must replay the rest, in order and without repeats. The
    // receiver stops once it has one id fewer than `live`; for example, live {5,6,7,8} from 5
    // gives {6,7,8}.
    again.Get("/api/v1/events", {{"Last-Event-ID", std::to_string(live.front())}},
              [&](const char* data, size_t length) {
                  resumed.append(data, length);
                  return EventIds(resumed).size() < live.size() - 1;
              });
    EXPECT_EQ(EventIds(resumed), std::vector<int64_t>(live.begin() + 1, live.end())) << resumed;
}

// Every label of /metrics, as name=value pairs.
std::vector<std::pair<std::string, std::string>> Labels(const std::string& metrics)
{
    // Matches name="value" pairs; a value cannot contain a quote.
    static const std::regex label(R"re(([a-z_]+)="([^"]*)")re");
    std::vector<std::pair<std::string, std::string>> labels;
    std::istringstream lines(metrics);
    for (std::string line; std::getline(lines, line);) {
        // Comment lines and unlabelled samples are skipped.
        if (line.starts_with("#") || line.find('{') == std::string::npos)
            continue;
        // From the '{' up to, but not including, the '}'.
        const std::string inside = line.substr(line.find('{'), line.find('}') - line.find('{'));
        for (auto it = std::sregex_iterator(inside.begin(), inside.end(), label); it != std::sregex_iterator(); ++it)
            labels.emplace_back((*it)[1], (*it)[2]);
    }
    return labels;
}

TEST(Metrics, NoPhoneNumberTextOrSimIdentityInAnyLabel)
{
    TApiRig rig(1, true);
    rig.Start();
    const std::string text = "Meet me at Ferncliff 7351";
    const int64_t out = rig.Submit("+491709876543", text);
    // Sending to the modem's own number makes that number a sender of an incoming message too, so
    // it could reach the metrics both as recipient and as sender.
    const int64_t back = rig.Submit(TApiRig::Own(0), text);   // comes back: a sender too
    ASSERT_TRUE(rig.WaitUntil([&] {
        return rig.Status(out) == "delivered" && rig.Status(back) == "delivered" &&
               rig.Get("/api/v1/messages?direction=in")["messages"].size() == 1;
    })) << rig.log.Text();
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Get("/api/v1/modems")["modems"][0]["signal"] != -1; }));
    const std::string metrics = rig.client->Get("/metrics")->body;
    // The incoming message must be counted, or the check below could pass just because it had not
    // arrived yet.
    ASSERT_NE(metrics.find("gwd_events_total{kind=\"received\"} 1\n"), std::string::npos) << metrics;

    // The only modem label values allowed are the two configured names and "any".
    const std::set<std::string> modems = {"a", "absent", "any"};
    for (const auto& [name, value] : Labels(metrics)) {
        if (name == "modem")
            EXPECT_TRUE(modems.contains(value)) << value;
        else if (name == "kind")
            EXPECT_TRUE(std::regex_match(value, std::regex("[a-z]+"))) << value;
        else if (name == "le")
            EXPECT_TRUE(value == "+Inf" || std::regex_match(value, std::regex(R"(\d+(\.\d+)?(e-?\d+)?)"))) << value;
        else
            ADD_FAILURE() << "a label nobody checked: " << name << "=" << value;
    }
    // Nor anywhere else in the text: the numbers in both forms, the words, the device's and the
    // SIM's numbers.
    const sim::TDeviceSettings device;
    const std::string identity = rig.Get("/api/v1/modems")["modems"][0]["identity"];
    // Checks that the identity really contains the IMEI, so its absence from the metrics below
    // means something.
    ASSERT_NE(identity.find(device.imei), std::string::npos) << identity;
    // Checks the recipient with its country code but no plus and in national form, the words of
    // the text, the modem's own number without the plus, and the device's IMEI and IMSI.
    for (const std::string& personal : {std::string("491709876543"), std::string("01709876543"),
                                       TApiRig::Own(0).substr(1), std::string("Ferncliff"), std::string("7351"),
                                       device.imei, device.imsi})
        EXPECT_EQ(metrics.find(personal), std::string::npos) << personal;
}

TEST(Readiness, NamesDegradedAndDownModemsAndFailsOnceNoModemAnswers)
{
    TApiRig rig(2, true);
    // Set before `Start`, so a silent modem is noticed after 300 ms rather than 2 s.
    rig.config.limits.deviceTimeoutMs = 300;   // silence shows sooner
    rig.Start();
    httplib::Client bare("127.0.0.1", rig.service->Port());   // no token
    const auto ready = [&] {
        const httplib::Result r = bare.Get("/api/v1/ready");
        return std::pair(r ? r->status : 0, r ? json::parse(r->body) : json());
    };
    const auto state = [&](int modem) { return rig.Get("/api/v1/modems")["modems"][modem]["state"]; };
    ASSERT_TRUE(rig.WaitUntil([&] { return state(0) == "up" && state(1) == "up"; })) << rig.log.Text();
    // With both simulated modems up, the absent modem counts as down from the start and readiness
    // stays 200.
    EXPECT_EQ(ready(), std::pair(200, json({{"status", "ready"}, {"down", {"absent"}}, {"degraded", json::array()}})));

    rig.sims[0]->SetSilent(true);
    // A message for "a" makes the gateway talk to the silent modem, so the timeout can turn it
    // degraded.
    rig.Post("/api/v1/messages", {{"to", "+491709999999"}, {"text", "for a"}, {"modem", "a"}});
    ASSERT_TRUE(rig.WaitUntil([&] { return state(0) == "degraded"; })) << rig.log.Text();
    EXPECT_EQ(ready(), std::pair(200, json({{"status", "ready"}, {"down", {"absent"}}, {"degraded", {"a"}}})));
    const json a = rig.Get("/api/v1/modems")["modems"][0];
    EXPECT_EQ(a["degraded"], true);
    EXPECT_NE(a["last_error"].get<std::string>().find("No reply"), std::string::npos) << a;
    EXPECT_NE(rig.client->Get("/metrics")->body.find("gwd_modem_degraded{modem=\"a\"} 1\n"), std::string::npos);

    rig.sims[1]->SetSilent(true);
    rig.Post("/api/v1/messages", {{"to", "+491709999999"}, {"text", "for b"}, {"modem", "b"}});
    ASSERT_TRUE(rig.WaitUntil([&] { return state(1) == "degraded"; })) << rig.log.Text();
    // Once every modem that was up is degraded, readiness turns to 503 and still lists down and
    // degraded modems.
    EXPECT_EQ(ready(),
              std::pair(503, json({{"status", "no modem is up"}, {"down", {"absent"}}, {"degraded", {"a", "b"}}})));
    // Health is unaffected: it only says the process answers, so it stays 200 with no token.
    const httplib::Result live = bare.Get("/api/v1/health");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->status, 200);
}

}  // namespace
