// Everything the device sends: the receive handler on the serial event thread, the hand-over
// to the main thread, and there the byte reports, the cutting into lines and the dispatcher of
// unsolicited result codes.

#include "modem/gsm_async_thread.h"

#include <exception>
#include <utility>

#include "codec/sms.h"
#include "link/comm.h"
#include "modem/at_response.h"
#include "modem/gsm.h"
#include "modem/routed_body.h"
#include "platform/sys/main_thread.h"
#include "platform/sys/str_to_int.h"

namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;

template <typename Fn>
void Guarded(std::exception_ptr& failure, Fn fn)
{
    try {
        fn();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
}

}  // namespace

TGSMAsyncThread::TGSMAsyncThread(TGSM& gsm) : gsm_(gsm)
{
    SetPriority(TThreadPriority::tpLower);
    Start();
}

TGSMAsyncThread::~TGSMAsyncThread()
{
    Stop();
    WaitFor();
}

void TGSMAsyncThread::Stop()
{
    Terminate();
    wake_.SetEvent();
}

void TGSMAsyncThread::Execute()
{
    while (!Terminated()) {
        wake_.WaitFor(INFINITE);
        // Reset before the hand-over: bytes that arrive meanwhile cause one more pass.
        wake_.ResetEvent();
        if (Terminated())
            break;
        if (gsm_.handOver_) {
            gsm_.handOver_();
            continue;
        }
        try {
            Synchronize([this] {
                if (!Terminated())
                    gsm_.ProcessReceived();
            });
        } catch (...) {
            // A failing pass has already removed the line it was handling and left the later
            // ones for the next pass; nobody here could act on the failure.
        }
    }
}

// Serial event thread.
void TGSM::ReceiveHandler(int count)
{
    if (count <= 0)
        return;
    std::string chunk;
    comDevice_->ReadString(count, chunk);
    ReceiveChunk(chunk);
}

void TGSM::ReceiveChunk(const std::string& chunk)
{
    if (chunk.empty())
        return;
    rxLog_.Append(chunk);
    bool wake = false;
    {
        std::lock_guard lock(replyLock_);
        const char last = chunk.back();
        bool incomplete = true;
        if (last == kLF || last == kCR)
            incomplete = false;
        else if (waitFlags_ & atrPDU)
            incomplete = !(last == '>' || (chunk.size() >= 2 && chunk.find("> ") == chunk.size() - 2));
        lineIncomplete_ = incomplete;
        if (waitFlags_ != 0) {
            RecogniseReply(chunk);
            wake = true;
        }
    }
    if (wake)
        replyEvent_.SetEvent();
    asyncThread_->Wake();
}

// A failing host event or line ends neither the reports nor the lines behind it: the first
// failure is raised once the pass has done what it can.
void TGSM::ProcessReceived()
{
    std::exception_ptr failure;
    ReportReceived(failure);
    // A host that pumps its event loop inside one of our events brings a second pass in here;
    // it only reports bytes, the running pass goes on cutting the lines.
    if (!processing_) {
        processing_ = true;
        struct ProcessingScope {
            bool& flag;
            ~ProcessingScope() { flag = false; }
        } scope{processing_};
        CutLines(failure);
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TGSM::ReportReceived(std::exception_ptr& failure)
{
    if (!rxLog_.Take())
        body_ = {};  // opening or closing dropped what was received
    for (;;) {
        // One byte at a time: a host's event may run a pass that takes and reports the next ones.
        const std::string_view bytes = rxLog_.Unreported();
        if (bytes.empty())
            return;
        const char c = bytes.front();
        rxLog_.MarkReported(1);
        Guarded(failure, [&] { DoRxChar(c); });
    }
}

void TGSM::CutLines(std::exception_ptr& failure)
{
    for (;;) {
        // A running command (lines stay for the pass after it) or a closing engine (lines go with it).
        if (waitFlags_ != 0 || inTransaction_ || closing_)
            return;
        const std::string_view text = rxLog_.Unconsumed();
        const TCut cut = body_.kind != TBodyFraming::None ? CutBody(text, body_) : CutLine(text);
        const std::string line(text.substr(cut.begin, cut.end - cut.begin));
        // The line leaves the log before it is handled, so a line that fails is not handled again.
        rxLog_.Consume(cut.next);
        if (cut.kind == TCut::Incomplete)
            return;  // bytes that arrived meanwhile have woken the next pass
        if (cut.kind == TCut::Line) {
            body_ = {};  // a header rule sets it for the body that follows
            Guarded(failure, [&] { HandleUnsolicitedLine(line); });
            if (!pendingSMS_)
                body_ = {};
        }
        ReportReceived(failure);
    }
}

void TGSM::HandleUnsolicitedLine(const std::string& line)
{
    if (pendingSMS_) {
        // A PDU is hexadecimal text: a line the dispatcher knows is no body but the next
        // indication, and the header before it never got its message.
        if (smsFormat_ != smsfText && IsKnownIndication(line)) {
            pendingSMS_.reset();
            DoUnsolicitedLine(std::exchange(pendingHeader_, {}));
        } else {
            HandleRoutedBody(line);
            return;
        }
    }
    if (line.starts_with("+CREG: ")) {
        if (line.find('(') != std::string::npos)
            return;  // the reply to the test command
        int status;
        if (line.find(',') != std::string::npos) {
            // Both the reply "+CREG: n,stat" and the indication "+CREG: stat,lac,ci" give the state.
            int p = 7;
            status = StrToInt(ExtractParam(line, p));
            const std::string second = ExtractParam(line, p);
            if (!second.empty() && second[0] != '"')
                status = StrToInt(second);
        } else {
            status = StrToInt(line.substr(7));
        }
        if (status != networkRegistration_)
            DoNetworkRegistration(status);
        return;
    }
    if ((equipment_ == eqWaveCom || equipment_ == eqFasttrack) && line.starts_with("+WIND:")) {
        int p = 7;
        if (StrToInt(ExtractParam(line, p)) == 4) {
            wind4Seen_ = true;
            replyEvent_.SetEvent();
        }
        return;
    }
    if (equipment_ == eqT260 && line.starts_with("+CSQ: ") && line.find('(') == std::string::npos) {
        int p = 7;
        const int rssi = StrToInt(ExtractParam(line, p));
        const int status = rssi == 99 ? 0 : 1;
        if (status != networkRegistration_)
            DoNetworkRegistration(status);
        return;
    }
    if (line.starts_with("+CMTI:") || line.starts_with("+CBMI:") || line.starts_with("+CDSI:")) {
        int p = 7;
        std::string mem = ExtractParam(line, p);
        int index = StrToInt(ExtractParam(line, p));
        if (equipment_ == eqNokia6650 && mem == "\"MT\"") {
            // This phone names its combined storage MT: the first ten places are the SIM's.
            if (index <= 10) {
                mem = "\"SM\"";
            } else {
                mem = "\"ME\"";
                index -= 10;
            }
        }
        SetMem1(mem);
        DoUnsolicitedSMS(index, nullptr);
        return;
    }
    if (equipment_ == eqT260 && line.starts_with("+CDS:")) {
        int p = 6;
        SetMem1(ExtractParam(line, p));
        const int index = StrToInt(ExtractParam(line, p));
        DoUnsolicitedSMS(index, nullptr);
        return;
    }
    if (line.starts_with("+CMT:") || line.starts_with("+CDS:") || line.starts_with("+CBM:")) {
        HandleRoutedHeader(line);
        return;
    }
    DoUnsolicitedLine(line);
}

bool TGSM::IsKnownIndication(const std::string& line) const
{
    for (const char* start : {"+CREG: ", "+CMTI:", "+CBMI:", "+CDSI:", "+CMT:", "+CDS:", "+CBM:"})
        if (line.starts_with(start))
            return true;
    return ((equipment_ == eqWaveCom || equipment_ == eqFasttrack) && line.starts_with("+WIND:")) ||
           (equipment_ == eqT260 && line.starts_with("+CSQ: "));
}

void TGSM::DoRxChar(char aChar)
{
    if (OnRxChar)
        OnRxChar(this, aChar);
}

void TGSM::DoUnsolicitedLine(const std::string& line)
{
    if (OnUnsolicitedLine)
        OnUnsolicitedLine(this, line);
}

void TGSM::DoUnsolicitedSMS(int index, TSMS* message)
{
    if (OnUnsolicitedSMS)
        OnUnsolicitedSMS(this, index, message);
}

void TGSM::DoNetworkRegistration(int status)
{
    if (OnNetworkRegistration)
        OnNetworkRegistration(this, status);
    networkRegistration_ = status;
}
