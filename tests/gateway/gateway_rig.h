#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/sms_deliver.h"
#include "codec/sms_status_report.h"
#include "gateway/gateway.h"
#include "platform/sys/main_thread.h"
#include "platform/sys/tick_count.h"
#include "sim/simulator.h"
#include "store_kinds.h"

// Keeps what the gateway logs, for the failure message of a test.
class TMemoryLog : public TLog {
public:
    void Write(TPriority priority, const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        text_ += "<" + std::to_string(static_cast<int>(priority)) + ">" + text + "\n";
    }
    std::string Text()
    {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::string text_;   // guarded by mutex_
};

// The bytes of a routed delivery as a device in PDU mode writes them.
inline std::string RoutedDeliver(const std::string& from, const std::string& ud, bool udhi, uint8_t dcs = 0,
                                 double sentTime = 45000.5)
{
    TSMSDeliver deliver;
    deliver.SetOA(from);
    deliver.SetSCTS(sentTime);
    deliver.SetUDHI(udhi);
    deliver.SetDCS(dcs);
    deliver.SetUD(ud);
    const std::string pdu = deliver.PDU();
    return "\r\n+CMT: ," + std::to_string(pdu.size() / 2 - 1) + "\r\n" + pdu + "\r\n";
}

// The bytes of a routed status report as a device in PDU mode writes them.
inline std::string RoutedReport(int reference, const std::string& recipient, uint8_t status)
{
    TSMSStatusReport report;
    report.SetMR(static_cast<uint8_t>(reference));
    report.SetOA(recipient);
    report.SetSCTS(45000.5);
    report.SetDT(45000.6);
    report.SetStatus(status);
    const std::string pdu = report.PDU();
    return "\r\n+CDS: " + std::to_string(pdu.size() / 2 - 1) + "\r\n" + pdu + "\r\n";
}

// Serves the main thread's queue until pred holds; false after the deadline.
inline bool ServeMainThreadUntil(const std::function<bool()>& pred, uint32_t deadlineMs)
{
    const uint32_t start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start > deadlineMs)
            return false;
        CheckSynchronize(20);
    }
    return true;
}

// A gateway on simulated modems with a real store: the tests' kind of store (a SQLite file or a
// PostgreSQL database) unless the test gives another home before Start.
class TGatewayRig {
public:
    explicit TGatewayRig(int modems = 1, TReceiveMode receive = TReceiveMode::Routed,
                         const std::function<void(sim::TSimulatorOptions&)>& device = {})
    {
        for (int i = 0; i < modems; ++i) {
            sim::TSimulatorOptions options;
            options.model = "TC35";
            options.device.ownNumber = "+49170100000" + std::to_string(i);
            options.device.readyDelayMs = 20;
            options.device.reportDelayMs = 20;
            if (device)
                device(options);
            sims.push_back(std::make_unique<sim::TSimulator>(options, [this](sim::TLogDirection d, std::string_view text) {
                if (d == sim::TLogDirection::Event && text.starts_with("sent to "))
                    ++sends;
            }));
            TModemConfig modem;
            modem.name = std::string(1, static_cast<char>('a' + i));
            modem.port = sims.back()->Path();
            modem.receive = receive;
            config.modems.push_back(modem);
        }
        config.limits.retryBaseMs = 20;
        config.limits.retryMaxMs = 100;
        config.limits.reopenDelayMs = 100;
        config.limits.reopenMaxMs = 400;
        config.limits.busyBaseMs = 20;
        config.limits.busyMaxMs = 100;
        config.limits.deviceTimeoutMs = 600;
        config.limits.idlePollMs = 200;
    }
    ~TGatewayRig()
    {
        if (gateway)
            gateway->Stop();
    }

    void Start()
    {
        if (!home)
            home = TestStoreHome();
        store = home->Open();
        gateway = std::make_unique<TGateway>(config, *store, clock, log, [this] { return home->Connect(); });
        gateway->Start();
    }

    int64_t Submit(const std::string& to, const std::string& text, bool report = true, const std::string& modem = "")
    {
        TOutboundRequest request;
        request.to = to;
        request.text = text;
        request.report = report;
        request.modem = modem;
        return gateway->Submit(request).id;
    }

    bool WaitUntil(const std::function<bool()>& pred, uint32_t deadlineMs = 20000)
    {
        return ServeMainThreadUntil(pred, deadlineMs);
    }
    std::string Status(int64_t id) { return store->Message(id)->status; }
    TModemStatus Modem(size_t index) { return gateway->ModemStatuses().at(index).second; }
    std::vector<TMessageRecord> Inbox() { return store->Messages("in", 0, 1000); }

    std::atomic<int> sends{0};   // PDUs the simulators sent on, counted by them
    std::vector<std::unique_ptr<sim::TSimulator>> sims;
    TGatewayConfig config;
    TSystemClock clock;
    TMemoryLog log;
    std::unique_ptr<TStoreHome> home;   // null: the tests' kind
    std::unique_ptr<TStore> store;
    std::unique_ptr<TGateway> gateway;
};
