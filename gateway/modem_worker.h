#pragma once
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gateway/backoff.h"
#include "gateway/clock.h"
#include "gateway/config.h"
#include "gateway/journal_log.h"
#include "gateway/modem_status.h"
#include "gateway/send_failure.h"
#include "gateway/store.h"
#include "gateway/ussd.h"
#include "modem/gsm_error.h"

class TComm;
class TGSM;
class TSMS;

// One modem on a thread of its own: it opens the device, recovers what the last run left in
// flight, takes parts from the store and sends them one at a time, and stores what the device
// receives before acknowledging or deleting it there. The engine runs its receive processing
// and events on this thread too, so modems never wait for each other.
//
// The device is opened by its configured name at each open, so a stable name (a udev link)
// finds a USB modem again under whatever /dev/ttyUSBn it comes back as. A device that goes
// away, or stops answering, is closed and opened again after a pause that doubles while it
// keeps failing; a "busy" answer is waited out and the same command asked again.
class TModemWorker {
public:
    // statusChanged: called on the worker's thread after each change of Status().
    TModemWorker(TModemConfig config, const TGatewayLimits& limits, TStore& store, const TClock& clock, TLog& log,
                 std::function<void()> statusChanged);
    ~TModemWorker();   // stops the thread

    void Start();
    void Stop();
    // New work may be due: a message was queued for this modem or for any.
    void Notify();
    // Runs a USSD exchange on this modem's thread, between two sends, and waits for its end.
    TUssdAnswer Ussd(const TUssdRequest& request);

    const std::string& Name() const { return config_.name; }
    TModemStatus Status() const;

private:
    struct StoredIndex {
        std::string storage;
        int index;
    };
    struct PendingUssd {
        TUssdRequest request;
        std::promise<TUssdAnswer> answer;
    };

    void Run();
    void Open();
    void Close();
    void Serve();
    // Waits for work, a receive pass, a stored message or stop; false on stop.
    bool WaitForWork();
    void RequestPass();
    bool SendOne();
    // The storages holding what the device received while nobody read it, in reading order.
    std::vector<std::string> ReceivedStorages();
    // At the open: everything those storages hold.
    void ReadStoredMessages();
    void ReadStoredMessage(const StoredIndex& stored);
    void DeleteStored(int index);
    void Ingest(const TSMS& message);
    void SetError(const std::string& text);
    // Changes the status under the lock, then tells of it.
    template <typename F>
    void UpdateStatus(F change)
    {
        {
            std::lock_guard lock(mutex_);
            change(status_);
        }
        statusChanged_();
    }
    // Waits ms or until stop; false on stop.
    bool Pause(int64_t ms);
    // Runs an engine call again after a doubling pause while the device answers that it is busy.
    template <typename F>
    auto WhileBusy(F&& call) -> decltype(call());
    // The configured name no longer reaches the device that was opened.
    bool DeviceGone() const;
    void SetBusy(bool busy);
    void ReadIdentity();
    void QuerySignal();
    void ServeUssd();
    TUssdAnswer RunUssd(const TUssdRequest& request);
    TUssdAnswer AskNetwork(const std::string& session, const std::string& text);
    TUssdAnswer CancelSession(const std::string& session);
    void WaitForUssdAnswer();
    void NetworkUssd(const std::string& line);
    TUssdExchange KeepUssd(const std::string& session, const std::string& request, const std::string& state,
                           const std::string& answer);
    void SetUssdSession(const std::string& session);
    std::string NewSessionId();
    void EndUssdRequests(const std::string& why);
    void Log(TPriority priority, const std::string& text) { log_.Write(priority, "modem " + config_.name + ": " + text); }

    const TModemConfig config_;
    const TGatewayLimits limits_;
    TStore& store_;
    const TClock& clock_;
    TLog& log_;
    const std::function<void()> statusChanged_;

    // The worker thread's own.
    std::unique_ptr<TComm> comm_;
    std::unique_ptr<TGSM> gsm_;
    int64_t nextSignalAt_ = 0;
    int64_t nextSendAt_ = 0;   // the configured rate lets the next send start then
    std::string charset_;                  // the device's +CSCS, asked before the first USSD request
    std::string ussdSession_;              // the session whose network waits for a reply; empty: none
    bool ussdWaiting_ = false;             // a request waits for its +CUSD: line
    std::optional<std::string> cusdLine_;  // the +CUSD: line a receive pass saw for it
    std::mt19937_64 sessionIds_{std::random_device{}()};
    std::pair<dev_t, ino_t> opened_{};   // the device node the name reached at the open

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;                  // guarded by mutex_
    bool pass_ = false;                  // guarded by mutex_: received bytes wait for processing
    bool work_ = false;                  // guarded by mutex_: Notify was called
    std::vector<StoredIndex> stored_;    // guarded by mutex_: announced by the device, not yet read
    std::deque<std::shared_ptr<PendingUssd>> ussdQueue_;   // guarded by mutex_: taken only while up
    TModemStatus status_;                // guarded by mutex_
    std::thread thread_;
    std::atomic<bool> finished_{false};   // Run has returned: the thread can be joined at once
};

template <typename F>
auto TModemWorker::WhileBusy(F&& call) -> decltype(call())
{
    for (int tries = 1;; ++tries) {
        try {
            return call();
        } catch (const EGSMMaybeSent&) {
            throw;
        } catch (const EGSMError& e) {
            if (!IsBusyAnswer(e.Message()) || tries >= limits_.busyTries)
                throw;
            SetError(e.Message());
            if (!Pause(DoublingBackoff(limits_.busyBaseMs, limits_.busyMaxMs, tries - 1)))
                throw;
        }
    }
}
