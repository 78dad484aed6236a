// One AT command exchange: framing, writing, waiting for the reply the caller's flags ask for,
// repeating failed attempts, and turning every failure into an EGSMError.

#include <algorithm>
#include <string_view>

#include "link/comm.h"
#include "link/hex_text.h"
#include "modem/error_texts.h"
#include "modem/gsm_async_thread.h"
#include "modem/gsm.h"
#include "modem/gsm_scopes.h"
#include "modem/routed_body.h"
#include "platform/sys/exception.h"
#include "platform/sys/format.h"
#include "platform/sys/main_thread.h"
#include "platform/sys/main_thread_wait.h"
#include "platform/sys/str_to_int.h"

namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kCtrlZ = 26;
constexpr char kEsc = 27;

// Every attempt ends with this pause, success or not: the devices need it between commands.
constexpr uint32_t kAttemptPauseMs = 150;
// Longest silence while the device finishes a line it is in the middle of.
constexpr uint32_t kSettleMs = 500;
// However steadily a reply flows, an attempt ends after this many times RecTimeout; an AT+CMGL
// of a full store over a slow line stays well inside it.
constexpr int kAttemptBoundFactor = 20;

constexpr const char* kMaybeSent = " (the message may have been sent)";

bool IsBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && IsBlankOrControl(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlankOrControl(s.back()))
        s.remove_suffix(1);
    return s;
}

bool Contains(std::string_view s, std::string_view part)
{
    return s.find(part) != std::string_view::npos;
}

// The upper-cased command without "AT", cut before "=", "?" or ";": AT+CMGS=23>... gives
// +CMGS, ATE1 gives E1, AT gives the empty name.
std::string CommandNameOf(const std::string& cmd)
{
    const std::string upper(Trimmed(UpperCaseAscii(cmd)));
    if (!upper.starts_with("AT"))
        throw EGSMError("Bad AT command");
    const std::string rest = upper.substr(2);
    return rest.substr(0, rest.find_first_of("=?;"));
}

}  // namespace

int TGSM::SendATCommand(const std::string& Cmd, uint8_t WaitFor, int RepCount, TStrings* Response)
{
    BusyScope busy(*this);
    const std::string name = CommandNameOf(Cmd);
    // Set and cleared on this thread; a command in one of our events nests, and the outer one
    // still runs when it ends. Lines held back meanwhile get a pass once the outermost ends: a
    // pass woken before that (from another thread) has left them.
    struct TransactionScope {
        TGSM& gsm;
        const bool outer = gsm.inTransaction_.exchange(true);
        ~TransactionScope()
        {
            gsm.inTransaction_ = outer;
            if (!outer)
                gsm.asyncThread_->Wake();
        }
    } transaction{*this};
    if (!comDevice_)
        throw EGSMError("No assigned COM device");
    {
        std::lock_guard lock(replyLock_);
        commandName_ = name;
        responseList_ = Response;
        replyBody_ = {};
        storedBody_ = {};
    }
    command_ = Cmd;
    // A count of 0 (with RepeatCount 0 too) or below would never end the repetition while the
    // device keeps failing: it makes one attempt.
    int attempts = RepCount != 0 ? RepCount : repeatCount_;
    if (attempts < 1)
        attempts = 1;

    bool done = false;
    bool cancelled = false;
    bool textSent = false;
    try {
        do {
            done = RunAttempt(Cmd, WaitFor, cancelled, textSent);
            --attempts;
            if (!done)
                Await(nullptr, static_cast<uint32_t>(std::max(repeatTimeout_, 0)),
                      "the pause before repeating " + CommandLine());
            // Once the text after the prompt has left, the device may have sent the message:
            // writing it again could send it twice.
        } while (!done && attempts > 0 && !textSent);
    } catch (const EGSMCancelled& e) {
        EndTransaction();
        if (textSent)
            throw EGSMMaybeSent(e.Message() + kMaybeSent);
        // Nothing left for the device: the send's own cancel.
        if (WaitFor & atrPDU)
            throw EGSMCancelled("Cannot send SMS: canceled");
        throw;
    } catch (const Exception& e) {
        EndTransaction();
        if (textSent)
            throw EGSMMaybeSent(e.Message() + kMaybeSent);
        throw;
    } catch (...) {
        EndTransaction();
        throw;
    }
    EndTransaction();

    std::lock_guard lock(replyLock_);
    if (done)
        return lastError_;
    if (cancelled && lastErrorMsg_ == "OK")
        throw EGSMError("Cannot send SMS: canceled");
    if (!lastErrorMsg_.empty())
        throw EGSMError(ReturnedErrorText(lastErrorMsg_, Cmd));
    std::string noReply = "No reply on AT command: " + Cmd;
    if (textSent)
        throw EGSMMaybeSent(noReply + kMaybeSent);
    throw EGSMError(noReply);
}

// The lines received during the transaction stayed in the receive log; the bytes may all have
// been reported by its own waits already, so no later arrival would start the pass that cuts them.
void TGSM::EndTransaction()
{
    std::lock_guard lock(replyLock_);
    responseList_ = nullptr;
}

bool TGSM::RunAttempt(const std::string& cmd, uint8_t waitFor, bool& cancelled, bool& textSent)
{
    {
        std::lock_guard lock(replyLock_);
        lastErrorMsg_.clear();
        lastError_ = 0;
    }
    Settle();
    comDevice_->PurgeOut();
    {
        std::lock_guard lock(replyLock_);
        waitFlags_ = 0;
        settling_ = false;
        lineBuffer_.clear();
        receivedFlags_ = 0;
    }
    replyEvent_.ResetEvent();
    cancelled = false;
    bool done = false;

    auto endAttempt = [this] {
        std::lock_guard lock(replyLock_);
        waitFlags_ = 0;
    };
    // The reply is timed from the write that asks for it.
    auto write = [this](const std::string& bytes, uint8_t flags) {
        {
            std::lock_guard lock(replyLock_);
            waitFlags_ = flags;
            receivedFlags_ = 0;
            lastActivity_ = Clock::now();
        }
        comDevice_->WriteString(bytes);
    };
    try {
        if ((waitFor & atrPDU) == 0) {
            write(cmd + kCR, waitFor);
        } else {
            const size_t prompt = cmd.find('>');
            if (prompt == std::string::npos)
                throw EGSMError("Bad PDU format");
            write(cmd.substr(0, prompt) + kCR, atrPDU);
            bool prompted;
            try {
                prompted = WaitForPrompt();
            } catch (const EGSMCancelled&) {
                comDevice_->WriteString(std::string(1, kEsc));
                throw;
            }
            if (!prompted) {
                // No prompt: ESC takes the device out of its text entry.
                comDevice_->WriteString(std::string(1, kEsc));
                cancelled = true;
            } else {
                replyEvent_.ResetEvent();
                textSent = true;
                write(cmd.substr(prompt + 1) + kCtrlZ, waitFor & ~atrPDU);
            }
        }
        if (!cancelled) {
            const uint8_t flags = waitFlags_;
            done = flags == 0 || WaitForCompletion(flags);
            std::lock_guard lock(replyLock_);
            if (done && (flags & atrCode))
                done = FinalResultOK();
            if (!done && (flags & atrErrorCode))
                done = Contains(lastErrorMsg_, "ERROR");
        }
    } catch (const EGSMCancelled&) {
        // The user wants out now; whatever comes next is theirs to start.
        endAttempt();
        throw;
    } catch (...) {
        endAttempt();
        Await(nullptr, kAttemptPauseMs, "the pause after " + CommandLine());
        throw;
    }
    endAttempt();
    Await(nullptr, kAttemptPauseMs, "the pause after " + CommandLine());
    return done;
}

// The device is in the middle of a line: let it finish, or the command's echo would be glued to
// the tail of that line. A device that never finishes gets RecTimeout.
void TGSM::Settle()
{
    const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(std::max(recTimeout_, 0));
    while (lineIncomplete_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(bound - Clock::now()).count();
        if (left <= 0)
            break;
        {
            std::lock_guard lock(replyLock_);
            receivedFlags_ = 0;
            waitFlags_ = atrCRLF;
            settling_ = true;
        }
        replyEvent_.ResetEvent();
        if (!Await(&replyEvent_, std::min(kSettleMs, static_cast<uint32_t>(left)),
                   "the device to finish its line before " + CommandLine()))
            break;
    }
}

bool TGSM::Await(TEvent* event, uint32_t ms, const std::string& what)
{
    const TMainWaitResult result = WaitOnMainThread(event, ms, what);
    if (result == TMainWaitResult::Cancelled)
        throw EGSMCancelled("Canceled while waiting for " + what);
    return result == TMainWaitResult::Signaled;
}

std::string TGSM::CommandLine() const
{
    return command_.substr(0, command_.find('>'));
}

// One wait for the receive side, no longer than until the deadline.
void TGSM::AwaitReply(Clock::time_point deadline, const char* awaited)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    Await(&replyEvent_, static_cast<uint32_t>(std::clamp<decltype(left)>(left, 0, INFINITE - 1)),
          awaited + CommandLine());
    // Reset before looking: a reply that lands after the look sets it again.
    replyEvent_.ResetEvent();
}

// The prompt of a two-phase send: true once ">" has arrived, false when RecTimeout has passed
// since the command line was written.
bool TGSM::WaitForPrompt()
{
    Clock::time_point deadline;
    {
        std::lock_guard lock(replyLock_);
        deadline = lastActivity_ + std::chrono::milliseconds(recTimeout_);
    }
    for (;;) {
        AwaitReply(deadline, "the prompt of ");
        bool prompted;
        {
            std::lock_guard lock(replyLock_);
            prompted = (receivedFlags_ & atrPDU) != 0;
        }
        if (OnMainThread())
            ProcessReceived();
        if (prompted)
            return true;
        if (Clock::now() >= deadline)
            return false;
    }
}

// Waits until the reply satisfies the flags. Only lines of the reply move the idle limit
// forward; the device's chatter and echo do not, and nothing moves the attempt's bound.
bool TGSM::WaitForCompletion(uint8_t flags)
{
    const uint8_t needed = flags & ~(atrATResponse | atrErrorCode);
    const auto limit = std::chrono::milliseconds(recTimeout_);
    Clock::time_point idleEnd;
    Clock::time_point bound;
    {
        std::lock_guard lock(replyLock_);
        idleEnd = lastActivity_ + limit;
        bound = lastActivity_ + limit * kAttemptBoundFactor;
    }
    for (;;) {
        AwaitReply(std::min(idleEnd, bound), "the reply to ");
        bool done;
        {
            std::lock_guard lock(replyLock_);
            done = (receivedFlags_ & needed) == needed;
            idleEnd = lastActivity_ + limit;
        }
        if (OnMainThread())
            ProcessReceived();
        if (done)
            return true;
        if (Clock::now() >= std::min(idleEnd, bound))
            return false;
    }
}

// Called with replyLock_ held.
bool TGSM::FinalResultOK() const
{
    return Contains(errorCodes_.Values(Format("%s.Params", lastErrorMsg_.c_str())), "OK");
}

void TGSM::CheckResult(int code) const
{
    if (code != 0)
        throw EGSMError(Format("Error was returned: %s", LastErrorMsg().c_str()));
}

int TGSM::LastError() const
{
    std::lock_guard lock(replyLock_);
    return lastError_;
}

std::string TGSM::LastErrorMsg() const
{
    std::lock_guard lock(replyLock_);
    return lastErrorMsg_;
}

// Event thread, with replyLock_ held and a transaction waiting.
void TGSM::RecogniseReply(const std::string& chunk)
{
    for (const char c : chunk) {
        if ((waitFlags_ & atrCRLF) && (c == kCR || c == kLF))
            receivedFlags_ |= atrCRLF;
        else if ((waitFlags_ & atrPDU) && c == '>')
            receivedFlags_ |= atrPDU;
    }
    if (settling_)
        return;  // the tail of a line from before the command is nobody's reply
    lineBuffer_ += chunk;
    // A line starts after the control bytes in front of it, runs over printable bytes and CR,
    // and ends at the first other control byte; only LF makes it a line worth classifying.
    size_t pos = 0;
    for (;;) {
        if (replyBody_.kind != TBodyFraming::None) {
            // A message the device routed while the command waits: its body is the receive
            // path's, whatever it looks like.
            const TCut cut = CutBody(std::string_view(lineBuffer_).substr(pos), replyBody_);
            if (cut.kind == TCut::Incomplete)
                break;
            replyBody_ = {};
            pos += cut.next;
            continue;
        }
        if (storedBody_.kind != TBodyFraming::None) {
            // Message text is taken whole: GSM codes below 32, a CR or a line reading "OK" are
            // part of it.
            const TCut cut = CutBody(std::string_view(lineBuffer_).substr(pos), storedBody_);
            if (cut.kind == TCut::Incomplete)
                break;
            storedBody_ = {};
            if (responseList_)
                responseList_->Add(lineBuffer_.substr(pos + cut.begin, cut.end - cut.begin));
            lastActivity_ = Clock::now();
            receivedFlags_ |= atrParams;
            pos += cut.next;
            continue;
        }
        while (pos < lineBuffer_.size() && static_cast<unsigned char>(lineBuffer_[pos]) < 32)
            ++pos;
        size_t end = pos;
        while (end < lineBuffer_.size() &&
               (static_cast<unsigned char>(lineBuffer_[end]) >= 32 || lineBuffer_[end] == kCR))
            ++end;
        if (end == lineBuffer_.size())
            break;  // unfinished: wait for the next chunk
        if (lineBuffer_[end] == kLF) {
            std::string line = lineBuffer_.substr(pos, end - pos);
            if (!line.empty() && line.back() == kCR)
                line.pop_back();
            ClassifyLine(line);
            try {
                replyBody_ = BodyFramingOf(line, smsFormat_ == smsfText, equipment_);
                if (smsFormat_ == smsfText && line.starts_with(commandName_ + ":"))
                    storedBody_ = StoredBodyFramingOf(line);
            } catch (const Exception&) {
                // A header the dispatcher will refuse announces no body either.
            }
        }
        // A stored text is cut from the header's LF on, so that an LF it starts with stays.
        pos = storedBody_.kind != TBodyFraming::None ? end : end + 1;
    }
    lineBuffer_.erase(0, pos);
}

// Event thread, with replyLock_ held.
void TGSM::ClassifyLine(const std::string& line)
{
    const std::string upper = UpperCaseAscii(line);
    if (upper.starts_with("AT" + commandName_))
        return;  // the device's echo of the command

    std::string name = line;
    std::string value = errorCodes_.Values(name);
    if (value.empty() && Contains(line, "ERROR")) {
        name = "ERROR";
        value = errorCodes_.Values(name);
    }
    const std::string ownPrefix = commandName_ + ":";
    if (!value.empty()) {
        if (Contains(errorCodes_.Values(Format("%s.Params", name.c_str())), "RES")) {
            // The control refuses tables with values that are not integers; one that slipped
            // through still ends the transaction, as a plain error.
            int code = 4;
            TryStrToInt(value, code);
            lastError_ = code;
            lastErrorMsg_ = line;
            receivedFlags_ |= atrCode | atrParams;
        }
    } else if (waitFlags_ & atrATResponse) {
        if (upper.starts_with(ownPrefix)) {
            if (responseList_)
                responseList_->Add(std::string(Trimmed(std::string_view(line).substr(ownPrefix.size()))));
            lastActivity_ = Clock::now();
            receivedFlags_ |= atrParams;
        }
    } else if (!line.empty()) {
        const bool indication = line[0] == '+' || line[0] == '^';
        if (!indication || upper.starts_with(ownPrefix)) {
            if (responseList_)
                responseList_->Add(line);
            lastActivity_ = Clock::now();
            receivedFlags_ |= atrParams;
        }
    }
    if ((receivedFlags_ & atrCode) && (receivedFlags_ & atrParams))
        receivedFlags_ |= atrBothNecessary;
}

void TGSM::Busy()
{
    if (++busyCount_ == 1)
        DoBusyChanged(true);
}

void TGSM::Unbusy()
{
    if (busyCount_ <= 0)
        return;
    if (--busyCount_ == 0)
        DoBusyChanged(false);
}

void TGSM::DoBusyChanged(bool busy)
{
    if (OnBusyChanged)
        OnBusyChanged(this, busy);
}

bool TGSM::OnMainThread() const
{
    if (homeThread_ != std::thread::id())
        return std::this_thread::get_id() == homeThread_;
    return IsMainThread();
}

void TGSM::SetHomeThread(std::thread::id thread, std::function<void()> handOver)
{
    CheckInactive();
    homeThread_ = thread;
    handOver_ = std::move(handOver);
}
