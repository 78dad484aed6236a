// USSD on a modem's own thread: one request at a time, between sends, each kept in the store.
#include <cstdio>

#include "gateway/modem_worker.h"
#include "gateway/ussd_text.h"
#include "modem/at_response.h"
#include "modem/gsm.h"
#include "platform/sys/string_list.h"

namespace {

// The character set taken for encoding and decoding when AT+CSCS? fails or answers nothing, and
// for network-initiated lines that arrive before any request has asked.
constexpr const char* kDefaultCharset = "GSM";

// Formats milliseconds with one decimal for error texts. For example, 15000 becomes "15.0 s".
std::string Seconds(int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

// Runs on the caller's thread. It queues the request under the mutex, wakes the worker and blocks
// on the future until ServeUssd or EndUssdRequests fulfils it. The shared_ptr keeps the promise
// alive for both threads.
TUssdAnswer TModemWorker::Ussd(const TUssdRequest& request)
{
    auto pending = std::make_shared<PendingUssd>();
    pending->request = request;
    std::future<TUssdAnswer> answer = pending->answer.get_future();
    {
        std::lock_guard lock(mutex_);
        // A down or stopping modem answers at once and queues nothing, so no caller waits on a
        // worker that will not serve.
        if (!status_.up || stop_) {
            TUssdAnswer down;
            down.outcome = TUssdOutcome::ModemDown;
            down.error = "modem " + config_.name + " is down";
            return down;
        }
        ussdQueue_.push_back(pending);
    }
    wake_.notify_all();
    // The worker answers every request it queued: it ends them all when the modem goes down.
    return answer.get();
}

// Marks the modem down and takes the whole queue under the lock, so no new request can slip in
// after it. The promises are then fulfilled, and observers told, outside the lock.
void TModemWorker::EndUssdRequests(const std::string& why)
{
    std::deque<std::shared_ptr<PendingUssd>> left;
    {
        std::lock_guard lock(mutex_);
        status_.up = false;
        left.swap(ussdQueue_);
    }
    statusChanged_();
    for (const auto& pending : left) {
        TUssdAnswer down;
        down.outcome = TUssdOutcome::ModemDown;
        down.error = why;
        pending->answer.set_value(down);
    }
}

// Formats sessionIds_() as 16 zero-padded hex digits; the 17th byte holds the terminator. For
// example, 255 gives "00000000000000ff".
std::string TModemWorker::NewSessionId()
{
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(sessionIds_()));
    return id;
}

// Keeps the worker's own session and the published status in step; every open, close and refusal
// path goes through here.
void TModemWorker::SetUssdSession(const std::string& session)
{
    ussdSession_ = session;
    UpdateStatus([&](TModemStatus& s) { s.ussdSession = session; });
}

// Drains the queue one request at a time. Each is popped under the lock but run outside it, so
// callers can queue more meanwhile. It stops when the queue is empty or a stop is asked.
void TModemWorker::ServeUssd()
{
    for (;;) {
        std::shared_ptr<PendingUssd> pending;
        {
            std::lock_guard lock(mutex_);
            if (ussdQueue_.empty() || stop_)
                return;
            pending = ussdQueue_.front();
            ussdQueue_.pop_front();
        }
        try {
            pending->answer.set_value(RunUssd(pending->request));
        } catch (...) {
            // The caller hears of it; the worker reopens the device as after any failure.
            pending->answer.set_exception(std::current_exception());
            // Rethrown so Run closes the device and reopens it.
            throw;
        }
    }
}

// The id is 0 until the store assigns one. An empty request marks a network-initiated exchange in
// the log line.
TUssdExchange TModemWorker::KeepUssd(const std::string& session, const std::string& request, const std::string& state,
                                     const std::string& answer)
{
    TUssdExchange exchange{0, config_.name, session, request, state, answer, clock_.Now()};
    exchange.id = store_.AddUssd(exchange);
    Log(TPriority::Info, "USSD " + (request.empty() ? std::string("from the network") : request) + ": " + state);
    return exchange;
}

// A new code is refused while a session is open. A reply must name the open session. A cancel may
// name it or leave the session empty to end whatever is open. For example, with session "a" open,
// a cancel with "" ends "a", but a reply with "" gets NoSession.
TUssdAnswer TModemWorker::RunUssd(const TUssdRequest& request)
{
    TUssdAnswer refused;
    switch (request.action) {
    case TUssdAction::Code:
        if (!ussdSession_.empty()) {
            refused.outcome = TUssdOutcome::SessionOpen;
            refused.error = "a USSD session is open on modem " + config_.name + " (session " + ussdSession_ +
                            "): reply to it or cancel it first";
            refused.exchange.session = ussdSession_;
            return refused;
        }
        return AskNetwork(NewSessionId(), request.text);
    case TUssdAction::Reply:
    case TUssdAction::Cancel:
        if (ussdSession_.empty() || (request.session != ussdSession_ &&
                                     !(request.action == TUssdAction::Cancel && request.session.empty()))) {
            refused.outcome = TUssdOutcome::NoSession;
            refused.error = ussdSession_.empty() ? "no USSD session is open on modem " + config_.name
                                                 : "session " + request.session + " is not the open session of modem " +
                                                       config_.name;
            return refused;
        }
        if (request.action == TUssdAction::Reply)
            return AskNetwork(ussdSession_, request.text);
        return CancelSession(ussdSession_);
    }
    return refused;
}

TUssdAnswer TModemWorker::AskNetwork(const std::string& session, const std::string& text)
{
    TUssdAnswer answer;
    // Asked once per open, since Open clears charset_. A failure or an empty answer leaves the
    // default in place.
    if (charset_.empty()) {
        charset_ = kDefaultCharset;
        try {
            TStringList reply;
            gsm_->SendATCommand("AT+CSCS?", atrCode | atrParams | atrATResponse, 1, &reply);
            if (reply.Count() > 0)
                charset_ = TrimQuotes(reply[0]);
        } catch (const Exception& e) {
            Log(TPriority::Info, "character set not known, taken as " + charset_ + ": " + e.Message());
        }
    }
    // Set before the command goes out, so a +CUSD line arriving during the send lands in cusdLine_
    // rather than in NetworkUssd.
    cusdLine_.reset();
    ussdWaiting_ = true;
    try {
        // A busy SIM has not passed the request on: asking again cannot send it twice.
        const std::string request = "AT+CUSD=1,\"" + EncodeUssdString(text, config_.ussdForm, charset_) + "\",15";
        WhileBusy([&] { gsm_->SendATCommand(request, atrCode, 1); });
    } catch (const EGSMError& e) {
        ussdWaiting_ = false;
        SetUssdSession("");
        const std::string said = gsm_->LastErrorMsg();
        answer.device = said;
        // A bare "ERROR" means no USSD support; any other error text is a refusal. The kept answer
        // is the device's text, or the exception's message when the device said nothing.
        answer.outcome = said == "ERROR" ? TUssdOutcome::NotSupported : TUssdOutcome::Refused;
        answer.error = said == "ERROR" ? "modem " + config_.name + " does not support USSD (it answered ERROR)"
                                       : "modem " + config_.name + " refused the request: " + e.Message();
        answer.exchange = KeepUssd(session, text, answer.outcome == TUssdOutcome::NotSupported ? "not_supported"
                                                                                                 : "refused",
                                   said.empty() ? e.Message() : said);
        return answer;
    }
    WaitForUssdAnswer();
    ussdWaiting_ = false;
    if (!cusdLine_) {
        // The network may still answer; the session is given up so a late answer cannot land in
        // the next one.
        SetUssdSession("");
        try {
            gsm_->SendATCommand("AT+CUSD=2", atrCode, 1);
        } catch (const Exception& e) {
            Log(TPriority::Info, "USSD cancel after the time-out: " + e.Message());
        }
        answer.outcome = TUssdOutcome::TimedOut;
        answer.device = "OK";
        answer.error = "no answer from the network within " + Seconds(limits_.ussdTimeoutMs) +
                       " (the device said OK, then nothing)";
        answer.exchange = KeepUssd(session, text, "timeout", "");
        return answer;
    }
    answer.device = *cusdLine_;
    const std::optional<TCusd> cusd = ParseCusd(*cusdLine_);
    const TUssdState* state = cusd ? UssdStateOf(cusd->m) : nullptr;
    const std::string decoded =
        cusd && cusd->str ? DecodeUssdText(*cusd->str, cusd->dcs, config_.ussdForm, charset_) : std::string();
    // The session stays open only when the parsed state says so. An unparseable answer or a final
    // state clears it.
    SetUssdSession(state && state->open ? session : "");
    if (!state) {
        answer.outcome = TUssdOutcome::Refused;
        answer.error = "modem " + config_.name + " answered what is not a USSD result: " + *cusdLine_;
        answer.exchange = KeepUssd(session, text, "unknown", *cusdLine_);
        return answer;
    }
    // This state is kept under its own name but reported to the caller as TimedOut, with the
    // device's line in the error.
    if (cusd->m == 5) {
        answer.outcome = TUssdOutcome::TimedOut;
        answer.error = "the network did not answer in time (the device said " + *cusdLine_ + ")";
    }
    answer.exchange = KeepUssd(session, text, state->name, decoded);
    return answer;
}

// Always clears the session and records a "cancelled" exchange, even when the device refuses the
// command.
TUssdAnswer TModemWorker::CancelSession(const std::string& session)
{
    TUssdAnswer answer;
    try {
        WhileBusy([this] { gsm_->SendATCommand("AT+CUSD=2", atrCode, 1); });
        answer.device = "OK";
    } catch (const EGSMError& e) {
        // The session is over for the gateway either way: the network forgets it after its time.
        answer.device = gsm_->LastErrorMsg();
        Log(TPriority::Info, "USSD cancel: " + e.Message());
    }
    SetUssdSession("");
    answer.exchange = KeepUssd(session, "", "cancelled", "");
    return answer;
}

// Receive passes run here while the network is asked: the answer is an unsolicited line.
void TModemWorker::WaitForUssdAnswer()
{
    // Each turn runs a receive pass, whose unsolicited-line handler may set cusdLine_. It then
    // sleeps until another pass is requested, a stop is asked or the deadline passes. It returns
    // with cusdLine_ still empty on timeout or stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.ussdTimeoutMs);
    for (;;) {
        try {
            gsm_->ProcessReceived();
        } catch (const Exception& e) {
            Log(TPriority::Warning, "receiving: " + e.Message());
        }
        if (cusdLine_)
            return;
        std::unique_lock lock(mutex_);
        if (!wake_.wait_until(lock, deadline, [this] { return stop_ || pass_; }) || stop_)
            return;
        // Cleared here so that Serve does not run the same pass again.
        pass_ = false;
    }
}

// An answer nobody waits for: the network's own request or notice, or a late answer.
void TModemWorker::NetworkUssd(const std::string& line)
{
    // Lines that do not parse to a known state are dropped. An open session's id is reused;
    // otherwise a new one is made. The charset falls back to the default when no request has asked
    // yet.
    const std::optional<TCusd> cusd = ParseCusd(line);
    const TUssdState* state = cusd ? UssdStateOf(cusd->m) : nullptr;
    if (!state)
        return;
    const std::string session = ussdSession_.empty() ? NewSessionId() : ussdSession_;
    SetUssdSession(state->open ? session : "");
    KeepUssd(session, "", state->name,
             cusd->str ? DecodeUssdText(*cusd->str, cusd->dcs, config_.ussdForm, charset_.empty() ? kDefaultCharset
                                                                                                    : charset_)
                       : std::string());
}
