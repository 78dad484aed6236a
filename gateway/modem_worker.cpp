#include "gateway/modem_worker.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <utility>

#include "codec/cell_broadcast.h"
#include "codec/data_coding_scheme.h"
#include "codec/septets.h"
#include "codec/sms_deliver.h"
#include "codec/sms_status_report.h"
#include "codec/sms_submit.h"
#include "gateway/backoff.h"
#include "gateway/concatenation.h"
#include "gateway/gateway_error.h"
#include "gateway/send_failure.h"
#include "link/comm.h"
#include "modem/at_response.h"
#include "modem/gsm.h"
#include "modem/gsm_error.h"
#include "platform/sys/main_thread.h"
#include "platform/sys/tick_count.h"

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr double kUnixEpochDays = 25569.0;   // 1 January 1970 as an automation date
constexpr int64_t kMsPerQuarterHour = 15 * 60 * 1000;
constexpr int kListAll = 4;
// AT+CPMS? answers mem1,used1,total1,mem2,used2,total2,mem3,...
constexpr int kReceivedStorageParam = 7;
constexpr uint8_t kVpfRelative = 2;
constexpr char kEscape = 0x1B;
constexpr uint32_t kEscapeSettleMs = 200;
constexpr uint8_t kBroadcastUcs2WithLanguage = 0x11;   // the first two octets name the language
constexpr int64_t kSignalPollMs = 30000;   // how often the signal quality is asked
constexpr int64_t kMsPerMinute = 60000;

// A time stamp in the sender's zone as milliseconds since the epoch in UTC.
int64_t EpochMs(TDateTime local, int zoneQuarterHours)
{
    return std::llround((local - kUnixEpochDays) * kMsPerDay) - zoneQuarterHours * kMsPerQuarterHour;
}

}  // namespace

TModemWorker::TModemWorker(TModemConfig config, const TGatewayLimits& limits, TStore& store, const TClock& clock,
                           TLog& log, std::function<void()> statusChanged)
    : config_(std::move(config)),
      limits_(limits),
      store_(store),
      clock_(clock),
      log_(log),
      statusChanged_(std::move(statusChanged))
{
}

TModemWorker::~TModemWorker()
{
    Stop();
}

void TModemWorker::Start()
{
    thread_ = std::thread([this] { Run(); });
}

void TModemWorker::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (!thread_.joinable())
        return;
    // Opening and closing a serial device may hand work to the main thread: serve it until the
    // worker is done, or a join there would wait for itself.
    if (IsMainThread())
        while (!finished_)
            CheckSynchronize(20);
    thread_.join();
}

void TModemWorker::Notify()
{
    {
        std::lock_guard lock(mutex_);
        work_ = true;
    }
    wake_.notify_all();
}

void TModemWorker::RequestPass()
{
    {
        std::lock_guard lock(mutex_);
        pass_ = true;
    }
    wake_.notify_all();
}

TModemStatus TModemWorker::Status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

void TModemWorker::SetError(const std::string& text)
{
    UpdateStatus([&](TModemStatus& s) { s.lastError = text; });
}

bool TModemWorker::Pause(int64_t ms)
{
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

void TModemWorker::Run()
{
    int failedOpens = 0;   // in a row
    for (;;) {
        bool opened = false;
        try {
            Open();
            opened = true;
            Serve();
        } catch (const std::exception& e) {
            // Silence, not absence: the device is there but stopped answering.
            const bool silent = IsSilence(e.what()) && !DeviceGone();
            UpdateStatus([&](TModemStatus& s) {
                s.lastError = e.what();
                s.degraded = silent;
            });
            Log(TPriority::Error, e.what());
        }
        Close();
        failedOpens = opened ? 0 : failedOpens + 1;
        if (!Pause(DoublingBackoff(limits_.reopenDelayMs, limits_.reopenMaxMs, failedOpens))) {
            UpdateStatus([](TModemStatus& s) {
                s.degraded = false;
                s.busy = false;
                s.lastError = "stopped";
            });
            finished_ = true;
            return;
        }
    }
}

bool TModemWorker::DeviceGone() const
{
    struct stat now{};
    return stat(config_.port.c_str(), &now) != 0 || std::pair(now.st_rdev, now.st_ino) != opened_;
}

void TModemWorker::Open()
{
    comm_ = std::make_unique<TComm>();
    comm_->SetDeviceName(config_.port);
    gsm_ = std::make_unique<TGSM>();
    gsm_->SetCOMDevice(comm_.get());
    gsm_->SetEquipment(Str2GMSEquipment(config_.model));
    gsm_->SetSMSFormat(smsfPDU);
    gsm_->SetPIN(config_.pin);
    if (!config_.sca.empty())
        gsm_->SetSCA(config_.sca);
    gsm_->SetRecTimeout(limits_.deviceTimeoutMs);
    gsm_->SetHomeThread(std::this_thread::get_id(), [this] { RequestPass(); });
    TGSMUnsolicitedIndications indications = Indication(uindSMSDeliver) | Indication(uindSMSStatusReport);
    // Broadcast pages only routed: a stored page would need reading from its own storage.
    if (config_.receive == TReceiveMode::Stored)
        indications |= Indication(uindOnlyIndication);
    else
        indications |= Indication(uindCellBroadcast);
    gsm_->SetUnsolicitedIndication(indications);
    // Events run on this thread, inside a receive pass.
    gsm_->OnUnsolicitedSMS = [this](TObject*, int index, TSMS* message) {
        if (index >= 0)
            stored_.push_back({gsm_->Mem1(), index});
        else if (message)
            Ingest(*message);   // a failure here leaves the message unacknowledged
    };
    gsm_->OnUnsolicitedLine = [this](TObject*, const std::string& line) {
        if (!line.starts_with("+CUSD:"))
            return;
        if (ussdWaiting_)
            cusdLine_ = line;
        else
            NetworkUssd(line);
    };
    gsm_->OnNetworkRegistration = [this](TObject*, int registration) {
        UpdateStatus([&](TModemStatus& s) { s.registration = registration; });
    };
    // A gateway killed between the prompt and the end of a PDU leaves the device waiting for
    // the rest of it, taking every command as text: an escape ends that wait, and the device's
    // answer to it is let go by before the engine starts.
    comm_->SetActive(true);
    // The name is read again at every open: a udev link follows the device to its new node.
    struct stat node{};
    if (stat(config_.port.c_str(), &node) != 0)
        throw EGatewayError(config_.port + " has gone");
    opened_ = {node.st_rdev, node.st_ino};
    char resolved[PATH_MAX];
    const std::string device = realpath(config_.port.c_str(), resolved) ? resolved : config_.port;
    comm_->WriteString(std::string(1, kEscape));
    Sleep(kEscapeSettleMs);
    // Closed again: the engine hooks its receive handler to the device only while it is closed.
    comm_->SetActive(false);
    gsm_->SetActive(true);
    const int recovered = store_.RecoverInFlight(config_.name, clock_.Now());
    if (recovered > 0)
        Log(TPriority::Warning, std::to_string(recovered) + " part(s) were being sent when the gateway stopped; "
                                                           "they are unknown and will not be sent again");
    UpdateStatus([](TModemStatus& s) {
        s.up = true;
        s.degraded = false;
        s.lastError.clear();
    });
    ReadIdentity();
    nextSignalAt_ = 0;
    charset_.clear();
    Log(TPriority::Notice, "opened " + config_.port + (device == config_.port ? "" : " (" + device + ")") + ", " +
                               config_.model);
    ReadStoredMessages();
}

void TModemWorker::Close()
{
    EndUssdRequests("modem " + config_.name + " is down");
    // The device's event thread must be gone before the engine it feeds.
    try {
        if (gsm_)
            gsm_->SetActive(false);
        if (comm_)
            comm_->SetActive(false);
    } catch (const std::exception& e) {
        Log(TPriority::Warning, std::string("closing: ") + e.what());
    }
    gsm_.reset();
    comm_.reset();
    stored_.clear();
    ussdWaiting_ = false;
    SetUssdSession("");
}

void TModemWorker::SetBusy(bool busy)
{
    UpdateStatus([&](TModemStatus& s) { s.busy = busy; });
}

void TModemWorker::ReadIdentity()
{
    std::string identity;
    try {
        identity = WhileBusy([this] {
            return gsm_->ManufacturerId() + " " + gsm_->ModelId() + ", serial " + gsm_->SerialNumberId();
        });
    } catch (const Exception& e) {
        // Some devices do not say; the modem works without.
        Log(TPriority::Info, "no identity: " + e.Message());
    }
    UpdateStatus([&](TModemStatus& s) { s.identity = identity; });
}

// Asked between sends, never during one; the answer is "+CSQ: <rssi>,<ber>".
void TModemWorker::QuerySignal()
{
    nextSignalAt_ = clock_.Now() + kSignalPollMs;
    int signal = -1;
    try {
        TStringList reply;
        WhileBusy([&] { return gsm_->SendATCommand("AT+CSQ", atrCode | atrParams | atrATResponse, 1, &reply); });
        if (reply.Count() > 0)
            signal = std::atoi(reply[0].c_str());
    } catch (const Exception& e) {
        if (IsSilence(e.Message()))
            throw;
        Log(TPriority::Info, "signal quality: " + e.Message());
    }
    UpdateStatus([&](TModemStatus& s) { s.signal = signal; });
}

void TModemWorker::Serve()
{
    for (;;) {
        bool pass = false;
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
            pass = std::exchange(pass_, false);
            work_ = false;
        }
        if (DeviceGone())
            throw EGatewayError(config_.port + " has gone");
        if (pass) {
            try {
                gsm_->ProcessReceived();
            } catch (const Exception& e) {
                // The engine has dropped what it could not handle; the rest waits for the next pass.
                Log(TPriority::Warning, "receiving: " + e.Message());
            }
        }
        while (!stored_.empty()) {
            const StoredIndex stored = stored_.front();
            stored_.erase(stored_.begin());
            ReadStoredMessage(stored);
        }
        if (clock_.Now() >= nextSignalAt_)
            QuerySignal();
        ServeUssd();
        if (SendOne())
            continue;
        if (!WaitForWork())
            return;
    }
}

bool TModemWorker::WaitForWork()
{
    const int64_t now = clock_.Now();
    const int64_t due = std::max(store_.NextDue(config_.name, now), nextSendAt_);
    const int64_t waitMs = std::clamp<int64_t>(due - now, 0, limits_.idlePollMs);
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(waitMs),
                   [this] { return stop_ || pass_ || work_ || !stored_.empty() || !ussdQueue_.empty(); });
    return !stop_;
}

bool TModemWorker::SendOne()
{
    const int64_t now = clock_.Now();
    if (now < nextSendAt_)
        return false;
    const std::optional<TClaim> claim = store_.Claim(config_.name, now, now + limits_.leaseMs);
    if (!claim)
        return false;
    if (config_.maxPerMinute > 0)
        nextSendAt_ = now + kMsPerMinute / config_.maxPerMinute;
    TSMSSubmit sms;
    sms.SetGSM(gsm_.get());
    sms.SetDA(claim->to);
    sms.SetDCS(claim->dcs);
    sms.SetSRR(claim->report);
    if (claim->count > 1) {
        sms.SetUDHI(true);
        sms.SetUD(ConcatenationHeader(static_cast<uint8_t>(claim->concatReference), claim->count, claim->index) +
                  claim->payload);
    } else {
        sms.SetUD(claim->payload);
    }
    sms.SetVPF(kVpfRelative);
    sms.SetVP(static_cast<double>(claim->validUntil - now) / kMsPerDay);
    const std::string what = "message " + std::to_string(claim->messageId) + " part " + std::to_string(claim->index) +
                             "/" + std::to_string(claim->count);
    // One engine attempt per send: retries are the queue's, counted and backed off. The engine
    // says when the PDU may have left.
    const int repeatCount = gsm_->RepeatCount();
    gsm_->SetRepeatCount(1);
    int reference = -1;
    std::string error;
    bool maybeSent = false;
    SetBusy(true);
    try {
        reference = WhileBusy([&] { return gsm_->SendSMS(sms); });
    } catch (const EGSMMaybeSent& e) {
        error = e.Message();
        maybeSent = true;
    } catch (const Exception& e) {
        error = e.Message();
    }
    SetBusy(false);
    gsm_->SetRepeatCount(repeatCount);
    const int64_t at = clock_.Now();
    if (error.empty()) {
        store_.MarkSent(*claim, reference, at);
        UpdateStatus([](TModemStatus& s) { ++s.sent; });
        return true;
    }
    SetError(error);
    switch (ClassifySendFailure(error, maybeSent)) {
    case TSendFailure::Transient:
        if (claim->attempts + 1 >= limits_.maxAttempts) {
            store_.MarkFailed(*claim, error + " (after " + std::to_string(claim->attempts + 1) + " tries)", at);
            Log(TPriority::Warning, what + " failed: " + error);
        } else {
            const int64_t backoff = DoublingBackoff(limits_.retryBaseMs, limits_.retryMaxMs, claim->attempts);
            store_.MarkRetry(*claim, error, at + backoff, at);
            Log(TPriority::Info, what + " will be tried again: " + error);
        }
        break;
    case TSendFailure::Permanent:
        store_.MarkFailed(*claim, error, at);
        Log(TPriority::Warning, what + " failed: " + error);
        break;
    case TSendFailure::MayHaveLeft:
        store_.MarkUnknown(*claim, error, at);
        Log(TPriority::Warning, what + " is unknown (it may have left): " + error);
        // The device did not answer as it should: open it again before anything else.
        throw EGatewayError(error);
    }
    if (IsSilence(error))
        throw EGatewayError(error);
    return true;
}

std::vector<std::string> TModemWorker::ReceivedStorages()
{
    std::vector<std::string> storages = {gsm_->Mem1()};
    auto ask = [&](const char* command) {
        TStringList reply;
        WhileBusy([&] {
            reply.Clear();
            gsm_->CheckResult(gsm_->SendATCommand(command, atrCode | atrParams | atrATResponse, 1, &reply));
        });
        return reply.Count() > 0 ? reply[0] : std::string();
    };
    try {
        // "SR" among the storages to read from: the device keeps status reports apart.
        const std::string offered = ask("AT+CPMS=?");
        int pos = 1;
        if (ExtractParam(offered, pos).find("\"SR\"") != std::string::npos)
            storages.push_back("\"SR\"");
        // The third storage is where received messages go; read last, so reading stays there.
        const std::string current = ask("AT+CPMS?");
        pos = 1;
        std::string received;
        for (int i = 0; i < kReceivedStorageParam; ++i)
            received = ExtractParam(current, pos);
        if (!received.empty()) {
            std::erase(storages, received);
            storages.push_back(received);
        }
    } catch (const Exception& e) {
        if (IsSilence(e.Message()))
            throw;
        Log(TPriority::Info, "storages: " + e.Message() + "; reading " + gsm_->Mem1() + " only");
    }
    return storages;
}

void TModemWorker::ReadStoredMessages()
{
    for (const std::string& storage : ReceivedStorages()) {
        if (gsm_->Mem1() != storage)
            WhileBusy([&] { gsm_->SetMem1(storage); });
        std::unique_ptr<TStringList> list = WhileBusy([this] { return gsm_->GetSMSList(kListAll); });
        for (int i = 0; i < list->Count(); ++i) {
            const std::string entry = (*list)[i];
            const int index = std::stoi(entry.substr(0, entry.find('=')));
            const auto* message = dynamic_cast<const TSMS*>(list->GetObject(i));
            if (!message) {
                Log(TPriority::Warning, "stored message " + storage + " " + std::to_string(index) +
                                            " does not decode; left on the device");
                continue;
            }
            Ingest(*message);
            DeleteStored(index);
        }
    }
}

// Only once it is stored: a crash before this reads it again, and the store knows it. A device
// that refuses keeps it, and the store knows it when it is listed again.
void TModemWorker::DeleteStored(int index)
{
    try {
        WhileBusy([&] { gsm_->DeleteSMS(index); });
    } catch (const Exception& e) {
        if (IsSilence(e.Message()))
            throw;
        Log(TPriority::Warning,
            "stored message " + gsm_->Mem1() + " " + std::to_string(index) + " stays on the device: " + e.Message());
    }
}

void TModemWorker::ReadStoredMessage(const StoredIndex& stored)
{
    try {
        if (gsm_->Mem1() != stored.storage)
            WhileBusy([&] { gsm_->SetMem1(stored.storage); });
        int stat = 0;
        const std::unique_ptr<TSMS2> message = WhileBusy([&] { return gsm_->ReadSMS(stored.index, stat); });
        if (!message)
            return;
        Ingest(*message);
        DeleteStored(stored.index);
    } catch (const Exception& e) {
        if (IsSilence(e.Message()))
            throw;
        Log(TPriority::Warning, "stored message " + stored.storage + " " + std::to_string(stored.index) +
                                    " stays on the device: " + e.Message());
    }
}

void TModemWorker::Ingest(const TSMS& message)
{
    const int64_t now = clock_.Now();
    if (const auto* deliver = dynamic_cast<const TSMSDeliver*>(&message)) {
        TInboundPart part;
        part.modem = config_.name;
        part.sender = deliver->OA();
        part.dcs = deliver->DCS();
        part.pid = deliver->PID();
        part.sentTime = EpochMs(deliver->SCTS(), deliver->SCTSTZ());
        part.sentZone = deliver->SCTSTZ();
        const std::string& ud = deliver->UD();
        if (deliver->UDHI() && !ud.empty()) {
            const size_t headerLength = std::min<size_t>(static_cast<uint8_t>(ud[0]), ud.size() - 1);
            part.concatenation = FindConcatenation(std::string_view(ud).substr(1, headerLength));
            part.payload = ud.substr(1 + headerLength);
        } else {
            part.payload = ud;
        }
        const TInboundResult result = store_.StoreInbound(part, now);
        if (result.outcome == TInboundOutcome::Stored) {
            Log(TPriority::Info, "received message " + std::to_string(result.messageId) + " from " + part.sender);
            UpdateStatus([](TModemStatus& s) { ++s.received; });
        }
    } else if (const auto* report = dynamic_cast<const TSMSStatusReport*>(&message)) {
        const TReport r{config_.name,
                        report->MR(),
                        report->OA(),
                        report->Status(),
                        EpochMs(report->SCTS(), report->SCTSTZ()),
                        EpochMs(report->DT(), report->DTSTZ())};
        const TReportResult result = store_.ApplyReport(r, limits_.reportWindowMs, now);
        if (!result.duplicate && result.messageId == 0)
            Log(TPriority::Notice, "status report for reference " + std::to_string(r.reference) + " to " +
                                       r.recipient + " matches no message; kept unmatched");
    } else if (const auto* page = dynamic_cast<const TCellBroadcast*>(&message)) {
        TInboundPart part;
        part.modem = config_.name;
        part.kind = "broadcast";
        part.sender = "broadcast " + std::to_string(page->MessageId());
        // The store reads the text by a short message's coding: give it the page's alphabet so.
        const TAlphabet alphabet = BroadcastAlphabetOf(page->DCS());
        part.dcs = DataCodingScheme(alphabet, -1);
        part.payload = page->UD();
        if (alphabet == TAlphabet::Gsm7 && !IsDefaultAlphabet(page->DCS()))
            part.payload = UnpackSeptets(std::string(1, static_cast<char>(part.payload.size() * 8 / 7)) + part.payload);
        else if (page->DCS() == kBroadcastUcs2WithLanguage && part.payload.size() >= 2)
            part.payload.erase(0, 2);
        // A page is padded with carriage returns to its full length.
        while (alphabet == TAlphabet::Gsm7 && !part.payload.empty() && part.payload.back() == '\r')
            part.payload.pop_back();
        if (page->TotalPageNumber() > 1)
            part.concatenation = TConcatenation{0, page->MessageCode(), page->TotalPageNumber(), page->CurrentPageNumber()};
        store_.StoreInbound(part, now);
    }
}
