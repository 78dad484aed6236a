// Webhooks against a receiver that is down at first: once it is up, every event arrives, in
// order, once, with a signature that verifies.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <unistd.h>

#include <atomic>
#include <set>

#include "../support/loopback_port.h"
#include "api_rig.h"
#include "gateway/clock.h"
#include "gateway/http/webhook_dispatcher.h"
#include "gateway/http/webhook_signature.h"

namespace {

using json = nlohmann::json;

constexpr char kSecret[] = "whsec-test-31";

// What a receiver computes: HMAC-SHA256 over "<timestamp>.<body>", as lower-case hex.
std::string ExpectedSignature(const std::string& timestamp, const std::string& body)
{
    const std::string message = timestamp + "." + body;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // sizeof kSecret - 1 leaves out the terminating NUL, so the key is only the 13 visible
    // characters.
    HMAC(EVP_sha256(), kSecret, sizeof kSecret - 1, reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), mac, &length);
    static const char digits[] = "0123456789abcdef";
    // The "v1=" prefix matches the header form WebhookSignature produces, as the last test pins
    // down.
    std::string hex = "v1=";
    for (unsigned int i = 0; i < length; ++i)
        hex += {digits[mac[i] >> 4], digits[mac[i] & 15]};
    return hex;
}

// The three headers and the body of one accepted POST.
struct Delivery {
    std::string id, timestamp, signature, body;
};

// A receiver on a loopback port that keeps what it is sent and answers 204, or 503 while it
// is told to refuse.
class TReceiver {
public:
    explicit TReceiver(int port)
    {
        // Refused requests are counted as well, so Requests() counts tries while Deliveries()
        // holds only accepted ones.
        server_.Post("/hooks/sms", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ++requests_;
            if (refusing_) {
                res.status = 503;
                return;
            }
            deliveries_.push_back({req.get_header_value("X-Gwd-Event-Id"), req.get_header_value("X-Gwd-Timestamp"),
                                   req.get_header_value("X-Gwd-Signature"), req.body});
            res.status = 204;
        });
        // The port is bound on this thread before serving starts, so a taken port throws here
        // rather than failing on the server thread. The constructor then waits up to 5 s for the
        // server to run.
        if (!server_.bind_to_port("127.0.0.1", port))
            throw std::runtime_error("the receiver's port is taken");
        serving_ = std::thread([this] { server_.listen_after_bind(); });
        ServeMainThreadUntil([this] { return server_.is_running(); }, 5000);
    }
    ~TReceiver()
    {
        // stop() makes listen_after_bind return, so the join that follows can finish.
        server_.stop();
        serving_.join();
    }
    void Refuse(bool refusing)
    {
        std::lock_guard lock(mutex_);
        refusing_ = refusing;
    }
    int Requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<Delivery> Deliveries()
    {
        std::lock_guard lock(mutex_);
        return deliveries_;
    }

private:
    httplib::Server server_;
    std::thread serving_;
    std::mutex mutex_;
    bool refusing_ = false;             // guarded by mutex_
    int requests_ = 0;                  // guarded by mutex_
    std::vector<Delivery> deliveries_;  // guarded by mutex_
};

// A store with a webhook dispatcher on a clock the test moves; the dispatcher's own pauses are
// short, so the hours pass on the clock only.
class WebhookOutage : public ::testing::Test {
protected:
    WebhookOutage()
    {
        hook.name = "receiver";
        hook.url = "http://127.0.0.1:" + std::to_string(port) + "/hooks/sms";
        hook.secret = kSecret;
        // Retry pauses of 2 to 20 ms keep the real waiting short; the manual clock carries the
        // long intervals.
        hook.retryBaseMs = 2;
        hook.retryMaxMs = 20;
    }
    void Start()
    {
        events.Position(hook.name);   // the hook starts here, before the first message
        dispatcher = std::make_unique<TWebhookDispatcher>(hook, events, clock, log);
        dispatcher->Start();
    }
    void Submit(const std::string& text)
    {
        TOutboundRequest request;
        request.to = "+491709999999";
        request.text = text;
        // The message and the store are both stamped with the manual clock's time. Notify tells
        // the dispatcher a new event is in the log.
        store->Submit(PrepareMessage(request, config, clock.Now()), clock.Now());
        dispatcher->Notify();
    }

    TGatewayConfig config;
    TSqliteHome home;
    std::unique_ptr<TStore> store = home.Open();
    TEventLog events{home.Connect()};
    TManualClock clock;
    TMemoryLog log;
    TWebhookConfig hook;
    TReservedPort reserved;   // refused until a receiver takes it
    // Initialised from reserved, which is declared just before it and so is constructed first.
    const int port = reserved.Port();
    std::unique_ptr<TWebhookDispatcher> dispatcher;
};

TEST_F(WebhookOutage, AReceiverDownForAnHourGetsEveryEventAfterwardsInOrderAndOnce)
{
    constexpr int kMessages = 3600;   // one a second for an hour (bench_webhook_outage: ten a second)
    Start();
    for (int i = 0; i < kMessages; ++i) {
        // 3600000 / 3600 = 1000 ms per message, so the loop moves the clock through one hour.
        clock.Advance(3600000 / kMessages);
        Submit("number " + std::to_string(i));
    }
    // A retry must have been logged while the port was still reserved; otherwise the outage was
    // never tested.
    ASSERT_TRUE(ServeMainThreadUntil([&] { return log.Text().find("trying again") != std::string::npos; }, 10000))
        << "no delivery was tried while the receiver was down";

    // The port is freed just before TReceiver binds it.
    reserved.Release();
    TReceiver receiver(port);
    ASSERT_TRUE(ServeMainThreadUntil([&] { return receiver.Deliveries().size() >= kMessages; }, 60000))
        << receiver.Deliveries().size() << " of " << kMessages << "\n" << log.Text();
    const std::vector<Delivery> deliveries = receiver.Deliveries();
    ASSERT_EQ(deliveries.size(), static_cast<size_t>(kMessages));
    int64_t last = 0;
    for (size_t i = 0; i < deliveries.size(); ++i) {
        const Delivery& d = deliveries[i];
        const json envelope = json::parse(d.body);
        // Strictly rising event ids rule out both reordering and a repeat.
        ASSERT_GT(std::stoll(d.id), last) << "out of order or twice";
        last = std::stoll(d.id);
        ASSERT_EQ(envelope["event"], "message.queued");
        // The store is fresh, so messages are numbered from 1 in submission order and the i-th
        // delivery belongs to message i + 1.
        ASSERT_EQ(envelope["data"]["message"], static_cast<int64_t>(i + 1));
        ASSERT_EQ(d.signature, ExpectedSignature(d.timestamp, d.body));
    }
    // No event was dropped across the hour.
    EXPECT_EQ(log.Text().find("gave up"), std::string::npos) << log.Text();
}

TEST_F(WebhookOutage, RetriesGoOnForDaysAndOnlyThenIsAnEventSkipped)
{
    reserved.Release();
    TReceiver receiver(port);
    receiver.Refuse(true);
    Start();
    Submit("first");
    Submit("second");
    // Refused on the clock for more than a day: every pause ends in another try.
    for (int hours = 0; hours < 25; ++hours) {
        const int before = receiver.Requests();
        clock.Advance(3600000);
        // Each clock hour must bring at least two new tries, so the retry pause never grows past
        // an hour.
        ASSERT_TRUE(ServeMainThreadUntil([&] { return receiver.Requests() > before + 1; }, 10000)) << hours;
    }
    EXPECT_EQ(log.Text().find("gave up"), std::string::npos) << log.Text();
    // Past the give-up time the first is skipped and logged; the second still arrives.
    clock.Advance(hook.giveUpMs);
    ASSERT_TRUE(ServeMainThreadUntil([&] { return log.Text().find("gave up") != std::string::npos; }, 10000));
    receiver.Refuse(false);
    // Only the second message's event arrives; the first was skipped.
    ASSERT_TRUE(ServeMainThreadUntil([&] { return receiver.Deliveries().size() == 1; }, 10000));
    EXPECT_EQ(json::parse(receiver.Deliveries()[0].body)["data"]["message"], 2);
}

TEST(Webhook, AReceiverThatWasDownGetsEveryEventOnceWithValidSignatures)
{
    TReservedPort reserved;
    const int port = reserved.Port();
    TApiRig rig;
    TWebhookConfig hook;
    hook.name = "receiver";
    hook.url = "http://127.0.0.1:" + std::to_string(port) + "/hooks/sms";
    hook.secret = kSecret;
    // Pauses of 20 to 200 ms, slower than the fixture's.
    hook.retryBaseMs = 20;
    hook.retryMaxMs = 200;
    rig.interfaces.webhooks.push_back(hook);
    rig.Start();

    std::vector<int64_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(rig.Submit(TApiRig::Own(0), "hook " + std::to_string(i)));
    // Each message is sent to the modem's own number, so three deliveries must also come back as
    // three received messages.
    ASSERT_TRUE(rig.WaitUntil([&] {
        for (const int64_t id : ids)
            if (rig.Status(id) != "delivered")
                return false;
        return rig.Get("/api/v1/messages?direction=in")["messages"].size() == ids.size();
    })) << rig.log.Text();
    // A log line for the hook named "receiver" shows a try was made while nothing listened on the
    // port.
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.log.Text().find("webhook receiver: ") != std::string::npos; }))
        << "no delivery was tried while the receiver was down";

    const json all = rig.Get("/api/v1/messages?limit=500")["messages"];
    ASSERT_EQ(all.size(), 6u) << all.dump();
    // One webhook event is expected per timeline entry, so the target is the sum of all six
    // timelines' lengths.
    size_t expected = 0;
    for (const json& m : all)
        expected += rig.Get("/api/v1/messages/" + std::to_string(m["id"].get<int64_t>()))["timeline"].size();

    std::mutex mutex;
    std::vector<Delivery> deliveries;   // guarded by mutex
    httplib::Server receiver;
    receiver.Post("/hooks/sms", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        deliveries.push_back({req.get_header_value("X-Gwd-Event-Id"), req.get_header_value("X-Gwd-Timestamp"),
                              req.get_header_value("X-Gwd-Signature"), req.body});
        res.status = 204;
    });
    reserved.Release();
    ASSERT_TRUE(receiver.bind_to_port("127.0.0.1", port));
    std::thread serving([&] { receiver.listen_after_bind(); });
    ASSERT_TRUE(rig.WaitUntil([&] { return receiver.is_running(); }));
    const bool arrived = rig.WaitUntil([&] {
        std::lock_guard lock(mutex);
        return deliveries.size() >= expected;
    });
    // Stopped and joined before the assert. An ASSERT returning while serving is still joinable
    // would make std::thread's destructor end the program.
    receiver.stop();
    serving.join();
    ASSERT_TRUE(arrived) << deliveries.size() << " of " << expected;

    std::set<std::string> seen;
    std::map<int64_t, int> perMessage;
    int64_t last = 0;
    for (const Delivery& d : deliveries) {
        EXPECT_EQ(d.signature, ExpectedSignature(d.timestamp, d.body)) << d.body;
        const json envelope = json::parse(d.body);
        EXPECT_EQ(envelope["id"], d.id);
        EXPECT_TRUE(seen.insert(d.id).second) << "delivered twice: " << d.id;
        const int64_t eventId = std::stoll(d.id);
        EXPECT_GT(eventId, last) << "out of order";
        last = eventId;
        // The event name is "message." followed by the data's kind.
        EXPECT_EQ(envelope["event"], "message." + envelope["data"]["kind"].get<std::string>());
        ++perMessage[envelope["data"]["message"].get<int64_t>()];
        if (envelope["event"] == "message.received") {
            EXPECT_EQ(envelope["data"]["text"].get<std::string>().substr(0, 5), "hook ");
        }
    }
    size_t total = 0;
    // Each message must get exactly as many events as its timeline has entries.
    for (const auto& [message, count] : perMessage) {
        EXPECT_EQ(static_cast<size_t>(count),
                  rig.Get("/api/v1/messages/" + std::to_string(message))["timeline"].size())
            << "message " << message;
        total += static_cast<size_t>(count);
    }
    EXPECT_EQ(total, expected);
    EXPECT_EQ(perMessage.size(), 6u);   // three sent, three received
}

// Pins the library function to an outside tool's result, where the tests above only compare it
// with ExpectedSignature.
TEST(Webhook, SignatureMatchesOpenSslsCommandLine)
{
    // printf '%s' '1700000000.{"id":"1"}' | openssl dgst -sha256 -hmac 'whsec-test-31'
    EXPECT_EQ(WebhookSignature(kSecret, "1700000000", R"({"id":"1"})"),
              "v1=943ea8c11ceabaf2e389cc566aaec01240821a6932c8990288554e9010076dae");
}

}  // namespace
