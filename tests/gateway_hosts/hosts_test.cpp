// Three gwd processes on one PostgreSQL database, two simulated modems each, acting as one
// gateway: messages submitted through every host, one host killed with SIGKILL midway and
// another restarted. Nothing may be lost or sent twice, and every message that reached a
// modem is stored once in the one inbox.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "../support/pg_server.h"
#include "gateway/store_factory.h"
#include "gateway_rig.h"
#include "sim/simulator.h"
#include "temp_dir.h"
#include "tools/gwcrash/sent_record.h"

namespace {

constexpr int kHosts = 3;
constexpr int kModemsPerHost = 2;
constexpr int kModems = kHosts * kModemsPerHost;
constexpr int kMessages = 3000;
constexpr int kKilled = 0;      // killed with SIGKILL midway, never back
constexpr int kRestarted = 1;   // stopped and started again
constexpr char kToken[] = "hosts-test-token";

// Message i's text: only texts of one part, so each message's parts are one modem's.
int TextId(int i)
{
    return i / 3 * 4 + i % 3;
}

int HostOf(int modem)
{
    return modem / kModemsPerHost;
}

std::string ModemName(int modem)
{
    return "h" + std::to_string(HostOf(modem)) + "-m" + std::to_string(modem % kModemsPerHost);
}

std::string Number(int modem)
{
    return "+4917020000" + std::to_string(modem);
}

// Every fifth message goes to a modem of a host that lives to the end, and comes in there; the
// others leave the simulated network.
constexpr int kInboundEvery = 5;
std::string Recipient(int i)
{
    if (i % kInboundEvery == 0)
        return Number(kModemsPerHost + i / kInboundEvery % (kModems - kModemsPerHost));
    return "+4917099" + std::to_string(100000 + i);
}

class TGwdProcess {
public:
    TGwdProcess(std::string config, std::string log) : config_(std::move(config)), log_(std::move(log)) { Start(); }
    ~TGwdProcess() { Stop(SIGKILL); }

    void Start()
    {
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(1);
            const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0)
                dup2(fd, STDERR_FILENO);
            execl(GWD_PROGRAM, GWD_PROGRAM, "--config", config_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    void Stop(int signal)
    {
        if (pid_ <= 0)
            return;
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool Running() const { return pid_ > 0; }

private:
    const std::string config_;
    const std::string log_;
    pid_t pid_ = -1;
};

struct THost {
    int port = 0;
    std::string config;
    std::string log;
    std::unique_ptr<TGwdProcess> process;
    std::unique_ptr<httplib::Client> client;
};

// Writes host h's configuration in the folder (the modems: name and port) and starts its gwd on a
// port no other of the hosts has.
void StartHost(std::vector<THost>& hosts, int h, const TTempDir& dir, const std::string& connection,
               const std::string& limits, const std::vector<std::pair<std::string, std::string>>& modems)
{
    THost& host = hosts[h];
    do
        host.port = FreeLoopbackPort();
    while (std::any_of(hosts.begin(), hosts.begin() + h, [&](const THost& o) { return o.port == host.port; }));
    host.config = dir.File("gwd" + std::to_string(h) + ".conf");
    host.log = dir.File("gwd" + std::to_string(h) + ".log");
    std::ofstream(dir.File("token")) << kToken << "\n";
    std::ofstream config(host.config);
    config << "[store]\nkind = postgresql\nconnection = " << connection << "\nhost = h" << h << "\nhost_lease_s = 3\n"
           << "[limits]\n" << limits << "[http]\nlisten = 127.0.0.1\nport = " << host.port
           << "\ntoken_file = " << dir.File("token") << "\n";
    for (const auto& [name, port] : modems)
        config << "[modem " << name << "]\nport = " << port << "\nmodel = A1\nreceive = stored\n";
    config.close();
    host.process = std::make_unique<TGwdProcess>(host.config, host.log);
    host.client = std::make_unique<httplib::Client>("127.0.0.1", host.port);
    host.client->set_bearer_token_auth(kToken);
    host.client->set_connection_timeout(2);
    host.client->set_read_timeout(30);
}

bool Answering(THost& host)
{
    const httplib::Result r = host.client->Get("/api/v1/health");
    return r && r->status == 200;
}

// What a host answers to a GET, or null when it does not answer 200.
nlohmann::json Get(THost& host, const std::string& path)
{
    const httplib::Result r = host.client->Get(path.c_str());
    return r && r->status == 200 ? nlohmann::json::parse(r->body) : nlohmann::json();
}

// The end of a log without the lines of each message received, for a failure's message.
std::string LogTail(const std::string& path)
{
    constexpr size_t kTail = 6000;
    std::ifstream in(path);
    std::string text;
    for (std::string line; std::getline(in, line);)
        if (line.find("received message") == std::string::npos)
            text += line + "\n";
    return text.size() > kTail ? text.substr(text.size() - kTail) : text;
}

TEST(Hosts, ThreeHostsOnOneDatabaseLoseNothingWhenOneIsKilledAndAnotherRestarted)
{
    TPgServer server(GWD_PG_TEMPLATE);
    TTempDir dir;
    TGatewayConfig storeConfig;
    storeConfig.storeKind = TDatabaseKind::Postgres;
    storeConfig.storeConnection = server.NewDatabase();

    // The modems, all on one network: a message to a modem's number reaches it.
    std::vector<std::unique_ptr<TSentRecord>> records;
    std::vector<std::unique_ptr<sim::TSimulator>> sims;
    for (int i = 0; i < kModems; ++i) {
        sim::TSimulatorOptions so;
        so.model = "A1";
        so.device.ownNumber = Number(i);
        so.device.readyDelayMs = 20;
        so.device.simCapacity = 1000;
        records.push_back(std::make_unique<TSentRecord>());
        TSentRecord& record = *records.back();
        sims.push_back(std::make_unique<sim::TSimulator>(so, [&record](sim::TLogDirection d, std::string_view bytes) {
            if (d == sim::TLogDirection::FromClient)
                record.FromClient(bytes);
            else if (d == sim::TLogDirection::Event)
                record.Event(bytes);
        }));
        if (i > 0)
            sims[0]->Join(*sims.back());
    }

    std::vector<THost> hosts(kHosts);
    for (int h = 0; h < kHosts; ++h) {
        std::vector<std::pair<std::string, std::string>> modems;
        for (int m = h * kModemsPerHost; m < (h + 1) * kModemsPerHost; ++m)
            modems.emplace_back(ModemName(m), sims[m]->Path());
        StartHost(hosts, h, dir, storeConfig.storeConnection,
                  "retry_base_ms = 50\nretry_max_ms = 500\ndevice_timeout_ms = 1500\nlease_s = 15\n"
                  "reopen_delay_ms = 200\nidle_poll_ms = 100\n",
                  modems);
    }
    auto logs = [&] {
        std::string text;
        for (int h = 0; h < kHosts; ++h)
            text += "---- host " + std::to_string(h) + "\n" + LogTail(hosts[h].log);
        return text + "---- PostgreSQL\n" + server.Log();
    };
    auto answering = [&](int h) { return Answering(hosts[h]); };
    for (int h = 0; h < kHosts; ++h)
        ASSERT_TRUE(ServeMainThreadUntil([&] { return answering(h); }, 30000)) << logs();

    // Through the host asked, or the next one that answers; the key makes a repeat harmless.
    std::map<int64_t, int> messageOf;
    std::string refused;   // the last host's answer to a submission that found none
    auto submit = [&](int i, int preferred) {
        for (int tries = 0; tries < kHosts; ++tries) {
            THost& host = hosts[(preferred + tries) % kHosts];
            if (!host.process->Running())
                continue;
            const nlohmann::json body = {{"to", Recipient(i)},
                                         {"text", CrashText(TextId(i))},
                                         {"idempotency_key", "m" + std::to_string(i)}};
            const httplib::Result r = host.client->Post("/api/v1/messages", body.dump(), "application/json");
            if (r && (r->status == 201 || r->status == 200)) {
                messageOf[nlohmann::json::parse(r->body)["id"].get<int64_t>()] = i;
                return true;
            }
            refused = r ? std::to_string(r->status) + " " + r->body : httplib::to_string(r.error());
        }
        return false;
    };
    auto leftFrom = [&](int modem) { return records[modem]->Total(); };

    for (int i = 0; i < kMessages / 2; ++i)
        ASSERT_TRUE(submit(i, i % kHosts)) << "message " << i << ": " << refused << "\n" << logs();
    // Midway: the first host dies while its modems are busy.
    ASSERT_TRUE(ServeMainThreadUntil([&] { return leftFrom(0) + leftFrom(1) >= 100; }, 120000)) << logs();
    hosts[kKilled].process->Stop(SIGKILL);
    for (int i = kMessages / 2; i < kMessages; ++i) {
        if (i == kMessages * 3 / 4) {
            hosts[kRestarted].process->Stop(SIGTERM);
            hosts[kRestarted].process->Start();
            ASSERT_TRUE(ServeMainThreadUntil([&] { return answering(kRestarted); }, 30000)) << logs();
        }
        ASSERT_TRUE(submit(i, i % kHosts)) << "message " << i << ": " << refused << "\n" << logs();
    }
    ASSERT_EQ(messageOf.size(), static_cast<size_t>(kMessages)) << "each submission made one message";

    // Settled: nothing queued or being sent, and every message that left stored at its recipient.
    const std::unique_ptr<TSqlStore> store = OpenStore(storeConfig);
    auto leftTimes = [&](int i) {
        int n = 0;
        for (const auto& r : records)
            n += r->Count(TextId(i), 1);
        return n;
    };
    auto settled = [&] {
        for (const TMessageRecord& m : store->Messages("out", 0, kMessages + 1))
            if (m.status == "queued" || m.status == "sending")
                return false;
        int left = 0;
        for (int i = 0; i < kMessages; i += kInboundEvery)
            left += leftTimes(i) > 0;
        return static_cast<int>(store->Messages("in", 0, kMessages * 2).size()) >= left;
    };
    auto summary = [&] {
        std::map<std::string, int> statuses;
        for (const TMessageRecord& m : store->Messages("out", 0, kMessages + 1))
            ++statuses[m.status];
        std::string text;
        for (const auto& [status, count] : statuses)
            text += status + " " + std::to_string(count) + ", ";
        int left = 0;
        for (int i = 0; i < kMessages; ++i)
            left += leftTimes(i) > 0;
        for (int m = 0; m < kModems; ++m)
            text += ModemName(m) + " sent " + std::to_string(leftFrom(m)) + ", ";
        return text + std::to_string(left) + " left, " +
               std::to_string(store->Messages("in", 0, kMessages * 2).size()) + " in the inbox\n";
    };
    ASSERT_TRUE(ServeMainThreadUntil(settled, 300000)) << summary() << logs();

    std::map<std::string, int> unknownOn;
    int sent = 0;
    for (const TMessageRecord& m : store->Messages("out", 0, kMessages + 1)) {
        const int i = messageOf.at(m.id);
        const int left = leftTimes(i);
        EXPECT_LE(left, 1) << "message " << i << " was sent " << left << " times";
        if (m.status == "unknown") {
            for (const TPartRecord& p : store->Parts(m.id))
                ++unknownOn[p.modem];
        } else {
            EXPECT_EQ(m.status, "sent") << "message " << i;
            EXPECT_EQ(left, 1) << "message " << i << " is sent but did not leave";
            ++sent;
        }
    }
    for (const auto& [modem, count] : unknownOn) {
        EXPECT_TRUE(modem == ModemName(0) || modem == ModemName(1)) << modem << " was not the killed host's";
        EXPECT_LE(count, 1) << "unknown parts on " << modem;
    }
    EXPECT_GE(sent, kMessages - kModemsPerHost);
    // Every modem that lived to the end carried a fair share.
    for (int m = kModemsPerHost; m < kModems; ++m)
        EXPECT_GE(leftFrom(m), kMessages / 10) << ModemName(m) << " sent little";

    std::map<int, int> stored;
    for (const TMessageRecord& m : store->Messages("in", 0, kMessages * 2))
        ++stored[CrashId(m.text)];
    for (int i = 0; i < kMessages; ++i)
        EXPECT_EQ(stored[TextId(i)], i % kInboundEvery == 0 ? leftTimes(i) : 0)
            << "message " << i << " is in the inbox that often";
    if (HasFailure())
        ADD_FAILURE() << logs();
}

// A modem's entry in what a host lists, or null.
nlohmann::json ModemEntry(THost& host, const std::string& name)
{
    const nlohmann::json list = Get(host, "/api/v1/modems");
    if (list.is_object())
        for (const nlohmann::json& m : list["modems"])
            if (m["name"] == name)
                return m;
    return nullptr;
}

// Two hosts on a PostgreSQL server of their own, host h driving modem "mh" on a simulator.
struct TTwoHosts {
    explicit TTwoHosts(const std::string& limits)
    {
        for (int h = 0; h < 2; ++h) {
            sim::TSimulatorOptions so;
            so.model = "A1";
            so.device.ownNumber = Number(h);
            so.device.readyDelayMs = 20;
            sims.push_back(std::make_unique<sim::TSimulator>(so));
            StartHost(hosts, h, dir, connection, limits, {{"m" + std::to_string(h), sims[h]->Path()}});
        }
    }
    std::string Logs() { return LogTail(hosts[0].log) + "----\n" + LogTail(hosts[1].log); }

    TPgServer server{GWD_PG_TEMPLATE};
    TTempDir dir;
    const std::string connection = server.NewDatabase();
    std::vector<std::unique_ptr<sim::TSimulator>> sims;
    std::vector<THost> hosts = std::vector<THost>(2);
};

// Two hosts that look for work on their own only once a minute: what one of them accepts for the
// other's modem leaves at once, because the database tells the other host.
TEST(Hosts, AnIdleModemOfAnotherHostSendsAtOnceWhatOneHostAccepted)
{
    TTwoHosts two("idle_poll_ms = 60000\n");
    std::vector<THost>& hosts = two.hosts;
    auto logs = [&] { return two.Logs(); };
    ASSERT_TRUE(ServeMainThreadUntil([&] { return ModemEntry(hosts[0], "m0")["up"] == true && Answering(hosts[1]); },
                                     30000))
        << logs();
    // One after another, so the modem is idle again before each: at least the later ones can only
    // leave on the news.
    for (int i = 0; i < 3; ++i) {
        const nlohmann::json body = {{"to", "+49170999000" + std::to_string(i)}, {"text", "wake up"}, {"modem", "m0"}};
        const httplib::Result r = hosts[1].client->Post("/api/v1/messages", body.dump(), "application/json");
        ASSERT_TRUE(r && r->status == 201) << (r ? r->body : httplib::to_string(r.error()));
        const std::string path = "/api/v1/messages/" + std::to_string(nlohmann::json::parse(r->body)["id"].get<int64_t>());
        ASSERT_TRUE(ServeMainThreadUntil([&] { return Get(hosts[1], path)["status"] == "sent"; }, 10000))
            << "message " << i << " waited for the minute's look\n" << Get(hosts[1], path) << "\n" << logs();
        EXPECT_EQ(Get(hosts[1], path)["part_list"][0]["modem"], "m0");
    }
}

// The modem.state events among what an event stream sent.
std::vector<nlohmann::json> ModemEvents(const std::string& stream)
{
    std::vector<nlohmann::json> events;
    const std::string head = "event: modem.state\ndata: ";
    for (size_t at = stream.find(head); at != std::string::npos; at = stream.find(head, at + 1)) {
        const size_t start = at + head.size();
        const size_t end = stream.find('\n', start);
        if (end != std::string::npos)
            events.push_back(nlohmann::json::parse(stream.substr(start, end - start), nullptr, false));
    }
    return events;
}

// Each host drives one modem. Every host lists both as their hosts wrote them, tells its event
// stream what changes on the other host, and shows a killed host's modem down once that host's
// lease has run out. Only the host that drives a modem talks to it.
TEST(Hosts, EveryHostShowsEveryModemAndAKilledHostsModemAsDown)
{
    TTwoHosts two("");
    std::vector<THost>& hosts = two.hosts;
    auto logs = [&] { return two.Logs(); };
    ASSERT_TRUE(ServeMainThreadUntil(
        [&] {
            for (THost& host : hosts)
                for (const char* modem : {"m0", "m1"})
                    if (nlohmann::json m = ModemEntry(host, modem); m["up"] != true || m["identity"] == "")
                        return false;
            return true;
        },
        30000))
        << logs();
    const nlohmann::json m0 = ModemEntry(hosts[1], "m0");
    EXPECT_EQ(m0["host"], "h0");
    EXPECT_EQ(m0["stale"], false);
    EXPECT_TRUE(m0["updated"].is_number());
    EXPECT_EQ(Get(hosts[1], "/api/v1/modems")["host"], "h1");
    EXPECT_NE(hosts[1].client->Get("/metrics")->body.find("gwd_modem_up{modem=\"m0\"} 1\n"), std::string::npos);

    std::mutex mutex;
    std::string received;   // guarded by mutex: h1's event stream
    const auto stale = [&] {
        std::lock_guard lock(mutex);
        for (const nlohmann::json& e : ModemEvents(received))
            if (e["name"] == "m0" && e["stale"] == true && e["state"] == "down")
                return true;
        return false;
    };
    httplib::Client listener("127.0.0.1", hosts[1].port);
    listener.set_bearer_token_auth(kToken);
    std::thread reader([&] {
        listener.Get("/api/v1/events", [&](const char* data, size_t length) {
            {
                std::lock_guard lock(mutex);
                received.append(data, length);
            }
            return !stale();
        });
    });
    struct TStopReader {
        httplib::Client& client;
        std::thread& thread;
        ~TStopReader()
        {
            client.stop();
            thread.join();
        }
    } stopReader{listener, reader};
    ASSERT_TRUE(ServeMainThreadUntil(
        [&] { return hosts[1].client->Get("/metrics")->body.find("gwd_event_stream_clients 1") != std::string::npos; },
        10000));

    // What m0 sends counts in the state h0 writes, and h1's stream tells of it.
    const nlohmann::json body = {{"to", "+491709990000"}, {"text", "counted"}, {"modem", "m0"}};
    const httplib::Result r = hosts[1].client->Post("/api/v1/messages", body.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 201);
    EXPECT_TRUE(ServeMainThreadUntil(
        [&] {
            std::lock_guard lock(mutex);
            for (const nlohmann::json& e : ModemEvents(received))
                if (e["name"] == "m0" && e["sent"] == 1)
                    return true;
            return false;
        },
        10000))
        << received;

    // USSD goes to the device through its own host only.
    const httplib::Result ussd = hosts[1].client->Post("/api/v1/modems/m0/ussd", R"({"code": "*100#"})", "application/json");
    ASSERT_TRUE(ussd);
    EXPECT_EQ(ussd->status, 421);
    EXPECT_NE(nlohmann::json::parse(ussd->body)["error"].get<std::string>().find("host h0"), std::string::npos)
        << ussd->body;
    EXPECT_TRUE(Get(hosts[1], "/api/v1/modems/m0/ussd")["exchanges"].is_array()) << "its history is readable anywhere";
    EXPECT_EQ(hosts[1].client->Post("/api/v1/modems/nope/ussd", R"({"code": "*100#"})", "application/json")->status,
              404);

    hosts[0].process->Stop(SIGKILL);
    EXPECT_TRUE(ServeMainThreadUntil([&] { return ModemEntry(hosts[1], "m0")["stale"] == true; }, 15000)) << logs();
    const nlohmann::json dead = ModemEntry(hosts[1], "m0");
    EXPECT_EQ(dead["state"], "down");
    EXPECT_EQ(dead["up"], false);
    EXPECT_NE(dead["last_error"].get<std::string>().find("h0"), std::string::npos) << dead;
    EXPECT_EQ(ModemEntry(hosts[1], "m1")["up"], true);
    const std::string metrics = hosts[1].client->Get("/metrics")->body;
    EXPECT_NE(metrics.find("gwd_modem_up{modem=\"m0\"} 0\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("gwd_modem_stale{modem=\"m0\"} 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("gwd_modem_stale{modem=\"m1\"} 0\n"), std::string::npos) << metrics;
    EXPECT_TRUE(ServeMainThreadUntil(stale, 10000)) << received;
}

}  // namespace
