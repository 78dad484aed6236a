// USSD through the API, on simulated modems: each exchange runs on the modem's own worker,
// between sends, and is kept in the store and put on the timeline.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "api_rig.h"
#include "gateway/http/event_log.h"
#include "gateway/http/event_payload.h"

namespace {

using json = nlohmann::json;

// The simulated network's answer to *100#, compared in several tests below.
const std::string kBalance = "Balance: 12.34 EUR, valid until 31.12.2026";

// Replaces modem i's simulator by one of the model, with a log of its dialogue.
void UseModel(TApiRig& rig, int i, const std::string& model, sim::TDeviceSettings settings = {},
              std::function<void(sim::TLogDirection, std::string_view)> log = nullptr)
{
    // The short ready and report delays keep tests fast. ussdTimeoutMs is the device's own USSD
    // timeout; a later test lengthens it on the device and shortens the gateway's limit instead.
    sim::TSimulatorOptions options;
    options.model = model;
    options.device = std::move(settings);
    options.device.ownNumber = TApiRig::Own(i);
    options.device.readyDelayMs = 20;
    options.device.reportDelayMs = 20;
    options.device.ussdTimeoutMs = 300;
    rig.sims[i] = std::make_unique<sim::TSimulator>(options, std::move(log));
    // This must run before Start(), since it points the config's modem i at the new simulator's
    // path and model.
    rig.config.modems[i].port = rig.sims[i]->Path();
    rig.config.modems[i].model = model;
}

struct TUssdCall {
    int status = 0;
    json body;
};

class Ussd : public ::testing::Test {
protected:
    void Start()
    {
        rig.Start();
        // Waits until modem 0 reports up, so the first request does not meet a modem that is still
        // starting.
        ASSERT_TRUE(rig.WaitUntil([&] { return rig.gateway->ModemStatuses()[0].second.up; }));
    }
    // The call runs on a thread of its own while this one serves the main thread's queue.
    TUssdCall Call(const std::string& method, const std::string& path, const json& body = nullptr)
    {
        // The future is polled inside rig.WaitUntil for up to 60 s, so the main thread's queue
        // keeps being served while the HTTP request is in flight.
        auto call = std::async(std::launch::async, [&] {
            httplib::Client client("127.0.0.1", rig.service->Port());
            client.set_bearer_token_auth(TApiRig::kToken);
            client.set_read_timeout(60);
            const httplib::Result r = method == "POST" ? client.Post(path.c_str(), body.dump(), "application/json")
                                      : method == "DELETE" ? client.Delete(path.c_str())
                                                           : client.Get(path.c_str());
            // A failed connection gives status 0 and a null body. Parsing with exceptions off
            // turns a malformed body into a discarded value rather than a throw.
            return r ? TUssdCall{r->status, json::parse(r->body, nullptr, false)} : TUssdCall{};
        });
        // WaitUntil's result is ignored; if the future is still not ready, call.get() blocks until
        // it is.
        rig.WaitUntil([&] { return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
        return call.get();
    }
    // Records the dialogue into `dialogue`: "> " what the client wrote, "< " what the device said.
    std::function<void(sim::TLogDirection, std::string_view)> Recorder()
    {
        return [this](sim::TLogDirection direction, std::string_view bytes) {
            std::lock_guard lock(mutex);
            // Event entries are dropped, so the dialogue holds only the bytes on the wire.
            if (direction != sim::TLogDirection::Event)
                dialogue.push_back((direction == sim::TLogDirection::FromClient ? "> " : "< ") + std::string(bytes));
        };
    }
    // Both helpers target modem "a". Code opens a session; Reply continues one by its session id.
    TUssdCall Code(const std::string& code) { return Call("POST", "/api/v1/modems/a/ussd", {{"code", code}}); }
    TUssdCall Reply(const std::string& session, const std::string& reply)
    {
        return Call("POST", "/api/v1/modems/a/ussd", {{"session", session}, {"reply", reply}});
    }

    // Before the rig: its simulators log here until they are gone.
    std::mutex mutex;
    std::vector<std::string> dialogue;   // guarded by mutex
    TApiRig rig{1};
};

TEST_F(Ussd, BalanceQueryTwoStepMenuAndCancel)
{
    UseModel(rig, 0, "TC35");
    Start();
    const TUssdCall balance = Code("*100#");
    ASSERT_EQ(balance.status, 200) << balance.body;
    EXPECT_EQ(balance.body["text"], kBalance);
    EXPECT_EQ(balance.body["state"], "done");
    EXPECT_EQ(balance.body["reply_needed"], false);
    EXPECT_EQ(balance.body["request"], "*100#");

    const TUssdCall menu = Code("*101#");
    ASSERT_EQ(menu.status, 200) << menu.body;
    EXPECT_EQ(menu.body["state"], "reply_needed");
    EXPECT_EQ(menu.body["text"], "Menu:\n1 Balance\n2 Data bundles");
    // The menu's session id is needed for Reply. Even the finished balance query got an id of its
    // own.
    const std::string session = menu.body["session"];
    EXPECT_NE(session, balance.body["session"]);
    EXPECT_EQ(Code("*100#").status, 409) << "one session per modem";
    // An id that is not the open session's gets 404 and goes no further.
    EXPECT_EQ(Reply("0123456789abcdef", "1").status, 404) << "not the open session";
    const TUssdCall data = Reply(session, "2");
    EXPECT_EQ(data.body["state"], "reply_needed") << data.body;
    EXPECT_EQ(data.body["text"], "Data: 1 Buy 1 GB for 5 EUR, 2 Buy 5 GB for 15 EUR");
    EXPECT_EQ(data.body["session"], session);
    const TUssdCall bought = Reply(session, "1");
    EXPECT_EQ(bought.body["state"], "done") << bought.body;
    EXPECT_EQ(bought.body["text"], "Thank you, your bundle is active.");
    EXPECT_EQ(Reply(session, "1").status, 404) << "the session is over";

    // Opens another menu session only to cancel it.
    const std::string second = Code("*101#").body["session"];
    const TUssdCall cancelled = Call("DELETE", "/api/v1/modems/a/ussd?session=" + second);
    ASSERT_EQ(cancelled.status, 200) << cancelled.body;
    EXPECT_EQ(cancelled.body["state"], "cancelled");
    // After the cancel there is no open session, so a DELETE with none named gets 404.
    EXPECT_EQ(Call("DELETE", "/api/v1/modems/a/ussd").status, 404);
    // Cancelled on the device too: a new code is a new session, not a reply to the old menu.
    EXPECT_EQ(Code("*100#").body["text"], kBalance);

    const TUssdCall kept = Call("GET", "/api/v1/modems/a/ussd");
    ASSERT_EQ(kept.status, 200);
    const json& exchanges = kept.body["exchanges"];
    // The refused 409 and 404 calls are not kept. The list runs newest first: index 1 is the
    // cancelled session and index 0 the last balance answer.
    ASSERT_EQ(exchanges.size(), 7u) << kept.body;
    EXPECT_EQ(exchanges[0]["text"], kBalance);
    EXPECT_EQ(exchanges[1]["state"], "cancelled");
    EXPECT_EQ(exchanges[6]["request"], "*100#");
    EXPECT_EQ(Call("GET", "/api/v1/modems/zz/ussd").status, 404);

    // Each exchange is on the timeline the event stream and the webhooks follow.
    TEventLog events(ConnectStore(rig.config));
    int seen = 0;
    // Reads from the start, at most 1000 entries, and skips every kind but "ussd".
    for (const TLoggedEvent& e : events.After(0, 1000)) {
        if (e.kind != "ussd")
            continue;
        EXPECT_EQ(EventName(e), "ussd.exchange");
        EXPECT_EQ(EventPayload(e)["modem"], "a");
        if (seen++ == 0) {
            EXPECT_EQ(EventPayload(e)["text"], kBalance);
        }
    }
    // One event for each kept exchange, matching the seven listed above.
    EXPECT_EQ(seen, 7);
}

TEST_F(Ussd, TimeOutAnswers504WithWhatTheDeviceSaidAndUcs2IsDecoded)
{
    UseModel(rig, 0, "Fasttrack");
    Start();
    // The device answers with a bare "+CUSD: 5" and no text. The gateway returns 504 and passes
    // that line back both as "device" and inside "error".
    const TUssdCall late = Code("*199#");
    EXPECT_EQ(late.status, 504) << late.body;
    EXPECT_EQ(late.body["state"], "timeout");
    EXPECT_EQ(late.body["device"], "+CUSD: 5");
    EXPECT_NE(late.body["error"].get<std::string>().find("+CUSD: 5"), std::string::npos);

    const TUssdCall ucs2 = Code("*102#");
    // The expected text is only reached if the gateway decodes the UCS2 form this model sends.
    EXPECT_EQ(ucs2.body["text"], "Баланс: 12,34 € — спасибо") << ucs2.body;
    EXPECT_EQ(Code("*555#").body["state"], "not_supported") << "the network does not know the code";
}

TEST_F(Ussd, NoAnswerInTimeIsA504TooAndTheSessionIsGivenUp)
{
    UseModel(rig, 0, "TC35");
    // The device would wait 10 s, but the gateway's limit is 300 ms, so the gateway gives up
    // first. The device's last line is then only its "OK" to the command.
    rig.sims[0]->ChangeSettings([](sim::TDeviceSettings& s) { s.ussdTimeoutMs = 10000; });
    rig.config.limits.ussdTimeoutMs = 300;
    Start();
    const TUssdCall late = Code("*199#");
    EXPECT_EQ(late.status, 504) << late.body;
    EXPECT_EQ(late.body["device"], "OK");
    // The device is still waiting on *199#, so a fresh *100# only gets the balance if the gateway
    // ended that session after its own timeout.
    EXPECT_EQ(Code("*100#").body["text"], kBalance) << "the device's session was cancelled";
}

TEST_F(Ussd, PackedTextOnDevicesThatPackIt)
{
    sim::TDeviceSettings settings;
    settings.quirksOn = sim::kQuirkUssdPacked;
    UseModel(rig, 0, "TC35", settings);
    // The simulator's packed quirk and the gateway's ussdForm must agree. The same text is
    // expected, so the gateway unpacks what the device packs.
    rig.config.modems[0].ussdForm = TUssdForm::Packed;
    Start();
    EXPECT_EQ(Code("*100#").body["text"], kBalance);
}

TEST_F(Ussd, AModelWithoutUssdAnswersNotSupported)
{
    // M20 has no USSD: the device answers ERROR, and the gateway maps that to 501 and
    // not_supported.
    UseModel(rig, 0, "M20");
    Start();
    const TUssdCall refused = Code("*100#");
    EXPECT_EQ(refused.status, 501) << refused.body;
    EXPECT_EQ(refused.body["state"], "not_supported");
    EXPECT_EQ(refused.body["device"], "ERROR");
}

TEST_F(Ussd, RefusedCodesNeverReachTheDevice)
{
    // The recorder lets the end of the test check that no +CUSD command was ever written.
    UseModel(rig, 0, "TC35", {}, Recorder());
    Start();
    struct TCase {
        json body;
        const char* field;
    };
    // Each body must get 400 naming the field at fault. The last cases mix forms: a reply without
    // a session, a code together with a reply, and an unsupported dcs.
    const TCase kCases[] = {
        {{{"code", "*100\"#"}}, "code"},          // a quote would end the string
        {{{"code", "*100#\r"}}, "code"},          // CR would end the command line
        {{{"code", "*100#\x1A"}}, "code"},        // Ctrl-Z
        {{{"code", "*1O0#"}}, "code"},            // a letter
        {{{"code", "*100#;+CMGD=1"}}, "code"},    // a second command
        {{{"code", std::string(41, '1')}}, "code"},   // too long
        {{{"code", ""}}, "code"},
        {{{"code", 100}}, "code"},
        {{{"session", "x"}, {"reply", "1\""}}, "reply"},
        {{{"reply", "1"}}, "session"},
        {{{"code", "*100#"}, {"reply", "1"}}, "code"},
        {{{"code", "*100#"}, {"dcs", 72}}, "dcs"},
    };
    for (const TCase& c : kCases) {
        const TUssdCall r = Call("POST", "/api/v1/modems/a/ussd", c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(r.body["field"], c.field) << c.body << r.body;
    }
    // No refused request leaves an exchange in the store.
    EXPECT_TRUE(Call("GET", "/api/v1/modems/a/ussd").body["exchanges"].empty());
    std::lock_guard lock(mutex);
    // The dialogue holds both directions, so "CUSD" appearing in neither shows no refused code
    // reached the serial line.
    for (const std::string& piece : dialogue)
        EXPECT_EQ(piece.find("CUSD"), std::string::npos) << piece;
}

TEST_F(Ussd, ARequestDuringALongSendWaitsItsTurn)
{
    sim::TDeviceSettings settings;
    // Each send takes 400 ms on the device, which leaves time for the USSD call to arrive in the
    // middle of one.
    settings.sendDelayMs = 400;
    UseModel(rig, 0, "TC35", settings, Recorder());
    Start();
    // 450 characters do not fit one SMS. The message goes out in parts, and the count of AT+CMGS=
    // commands must come to 3.
    const std::string text = std::string(150, 'x') + std::string(150, 'y') + std::string(150, 'z');
    // Sent to the modem's own number, so it comes back into the inbox and can be checked whole.
    const int64_t id = rig.Submit(rig.Own(0), text);
    // Waits until the worker is busy sending before asking, so the USSD call really overlaps a
    // send.
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.gateway->ModemStatuses()[0].second.busy; }));
    const TUssdCall balance = Code("*100#");
    EXPECT_EQ(balance.body["text"], kBalance) << balance.body;
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Status(id) == "delivered"; }));
    ASSERT_TRUE(rig.WaitUntil([&] {
        const json inbox = rig.Get("/api/v1/messages?direction=in");
        for (const json& m : inbox["messages"])
            if (m["text"] == text)
                return true;
        return false;
    })) << "the message comes back whole";
    // No +CUSD request between a send's command and its result.
    std::lock_guard lock(mutex);
    // The whole dialogue joined into one string, used only in failure messages.
    std::string all;
    for (const std::string& piece : dialogue)
        all += piece + "\n";
    // sending is true from a written AT+CMGS= until the device's +CMGS: result. An AT+CUSD=1
    // written inside that window fails the test.
    bool sending = false;
    int sends = 0;
    for (const std::string& piece : dialogue) {
        if (piece.starts_with("> ") && piece.find("AT+CMGS=") != std::string::npos) {
            sending = true;
            ++sends;
        }
        if (piece.starts_with("< ") && piece.find("+CMGS:") != std::string::npos)
            sending = false;
        if (piece.starts_with("> ") && piece.find("AT+CUSD=1") != std::string::npos) {
            EXPECT_FALSE(sending) << all;
        }
    }
    EXPECT_EQ(sends, 3) << all;
}

}  // namespace
