/*
 * Simulates an AT-command modem at the byte level. Receive feeds each byte either to command-line
 * assembly or, while a send prompt is open, to the message body. A CR ends a command line, which
 * ExecuteLine splits and dispatches by name through kHandlers after checking the SIM state and
 * busy time. Every output goes through the host's Emit, preceded by any pending echo. Unsolicited
 * indications are deferred while a command runs, a prompt is open or an answer is pending, and can
 * be held for indicationHoldMs. FailCommand scripts failures that are used up before normal
 * dispatch.
 */
#include "sim/at_device.h"

#include <algorithm>

#include "sim/reply_text.h"

namespace sim {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr char kEscape = 0x1B;
constexpr char kBackspace = 0x08;
constexpr char kDelete = 0x7F;
constexpr size_t kMaxLine = 2048;
constexpr size_t kMaxBody = 1024;

// Puts CRLF between lines but not after the last one.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\r\n" : "") + lines[i];
    return text;
}

// OR-ing with 0x20 lower-cases ASCII letters, so "AT", "at" and "aT" all match.
bool StartsWithAt(const std::string& line)
{
    return line.size() >= 2 && (line[0] | 0x20) == 'a' && (line[1] | 0x20) == 't';
}

}  // namespace

// Execute scans the table by exact name, and the first match wins; several names share one
// handler.
const TAtDevice::THandlerEntry TAtDevice::kHandlers[] = {
    {"+CGMI", &TAtDevice::Identity, false, false},
    {"+GMI", &TAtDevice::Identity, false, false},
    {"+CGMM", &TAtDevice::Identity, false, false},
    {"+GMM", &TAtDevice::Identity, false, false},
    {"+CGMR", &TAtDevice::Identity, false, false},
    {"+GMR", &TAtDevice::Identity, false, false},
    {"+CGSN", &TAtDevice::SerialNumber, false, false},
    {"+GSN", &TAtDevice::SerialNumber, false, false},
    {"+CIMI", &TAtDevice::Imsi, true, false},
    {"+CPIN", &TAtDevice::Pin, false, false},
    {"+CREG", &TAtDevice::Registration, false, false},
    {"+CSQ", &TAtDevice::SignalQuality, false, false},
    {"+CPMS", &TAtDevice::PreferredStorage, true, true},
    {"+CSMS", &TAtDevice::MessageService, false, true},
    {"+CSCA", &TAtDevice::ServiceCentre, true, true},
    {"+CMGF", &TAtDevice::MessageFormat, false, true},
    {"+CSDH", &TAtDevice::ShowTextParameters, false, true},
    {"+CMEE", &TAtDevice::ErrorReporting, false, false},
    {"+CNMI", &TAtDevice::Indications, false, true},
    {"+CMGS", &TAtDevice::SendMessage, true, true},
    {"+CMGC", &TAtDevice::SendMessage, true, true},
    {"+CMGR", &TAtDevice::ReadMessage, true, true},
    {"+CMGL", &TAtDevice::ListMessages, true, true},
    {"+CMGD", &TAtDevice::DeleteMessage, true, true},
    {"+CSMP", &TAtDevice::TextParameters, false, true},
    {"+CNMA", &TAtDevice::Acknowledge, true, true},
    {"+CMGW", &TAtDevice::WriteMessage, true, true},
    {"+CMSS", &TAtDevice::SendFromStorage, true, true},
    {"+CLIP", &TAtDevice::CallerId, false, false},
    {"+WIND", &TAtDevice::Wind, false, false},
    {"^SMSO", &TAtDevice::SwitchOff, false, false},
    {"+CFUN", &TAtDevice::Functionality, false, false},
    {"+CSCS", &TAtDevice::CharacterSet, false, false},
    {"+CNUM", &TAtDevice::OwnNumber, true, false},
    {"+COPS", &TAtDevice::Operator, false, false},
    {"+CPAS", &TAtDevice::ActivityStatus, false, false},
    {"+CUSD", &TAtDevice::Ussd, true, false},
};

TAtDevice::TAtDevice(TDeviceSettings settings, TAtDeviceHost& host)
    : settings_(std::move(settings)), profile_(*settings_.profile), host_(host),
      quirks_((profile_.quirks | settings_.quirksOn) & ~settings_.quirksOff)
{
    // The combined "MT" storage numbers the SIM's ten slots first, then the phone's.
    if (Quirk(kQuirkCombinedStorage))
        settings_.simCapacity = 10;
    // Any SIM busy time starts at construction.
    MakeSimBusy(settings_.simBusyAtPowerOnMs);
    // The SIM is ready at once when no PIN is configured or the profile's PIN flow is Handset;
    // otherwise it awaits a PIN.
    simState_ = settings_.pin.empty() || profile_.pin == TPinFlow::Handset ? TSimState::Ready
                                                                           : TSimState::SimPin;
    // Starts in PDU mode (0) when the profile supports it, otherwise in text mode (1).
    format_ = profile_.formats & kFormatPdu ? 0 : 1;
    serviceCentre_ = TAddress::FromText(settings_.serviceCentre);
    stores_.emplace("SM", TMessageStore("SM", settings_.simCapacity));
    stores_.emplace("ME", TMessageStore("ME", settings_.phoneCapacity));
    stores_.emplace("BM", TMessageStore("BM", settings_.broadcastCapacity));
    if (profile_.reportStorage)
        stores_.emplace("SR", TMessageStore("SR", settings_.reportCapacity));
}

TMessageStore* TAtDevice::Store(const std::string& name)
{
    auto it = stores_.find(name);
    return it == stores_.end() ? nullptr : &it->second;
}

// which counts from 1; a name with no store gives nullptr.
TMessageStore* TAtDevice::Mem(int which)
{
    return Store(mem_[which - 1]);
}

void TAtDevice::Receive(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Once powered off, the rest of the bytes are dropped.
        if (poweredOff_)
            break;
        if (answering_) {
            // A device still working on a send reads nothing more until it has answered.
            heldInput_.append(bytes.substr(i));
            break;
        }
        if (prompt_)
            ReceivePromptByte(c);
        else
            ReceiveCommandByte(c);
    }
    // The echo of the chunk goes out even when nothing else was said.
    FlushEcho();
}

void TAtDevice::FlushEcho()
{
    if (echoPending_.empty())
        return;
    std::string echo;
    echo.swap(echoPending_);
    if (settings_.echoTwice)
        echo += echo;
    host_.Emit(TOutputKind::Echo, std::move(echo));
}

void TAtDevice::Output(TOutputKind kind, std::string bytes)
{
    // The echo of what was typed so far goes out before anything the device says.
    FlushEcho();
    host_.Emit(kind, std::move(bytes));
}

void TAtDevice::ReceiveCommandByte(char c)
{
    if (echo_)
        echoPending_ += c;
    // The CR itself is echoed before the line runs. Other control bytes are dropped. The line can
    // grow to kMaxLine+1 bytes, just enough for ExecuteLine's length check to answer ERROR.
    if (c == '\r') {
        std::string line;
        line.swap(line_);
        ExecuteLine(line);
    } else if (c == kBackspace || c == kDelete) {
        if (!line_.empty())
            line_.pop_back();
    } else if (static_cast<unsigned char>(c) >= 0x20 && line_.size() <= kMaxLine) {
        line_ += c;
    }
}

void TAtDevice::ReceivePromptByte(char c)
{
    if (echo_)
        echoPending_ += c;
    const unsigned char u = static_cast<unsigned char>(c);
    // GSM text is one code an octet: 0x00 is "@" and 0x08 a letter, so nothing edits it.
    const bool gsmText = format_ == 1 && charset_ == TTeCharset::Gsm;
    // Ctrl-Z and Escape are tested before the size limit, so a full body can still be sent or
    // cancelled.
    if (c == kCtrlZ) {
        FinishSend();
    } else if (c == kEscape) {
        prompt_ = false;
        // A default TFinal is Ok, as ExecuteLine relies on, so cancelling answers OK.
        EmitFinal({});
        FlushUnsolicited();
    } else if (pending_.body.size() >= kMaxBody) {
        return;
    } else if (c == '\r' && format_ == 1) {
        // A new line of the message, and the device prompts again; the CR is part of the text.
        pending_.body += c;
        Output(TOutputKind::Reply, "\r\n> ");
    } else if (gsmText) {
        pending_.body += c;
    } else if (c == kBackspace || c == kDelete) {
        if (!pending_.body.empty())
            pending_.body.pop_back();
    } else if (u >= 0x20 || (format_ == 1 && c == '\n')) {
        pending_.body += c;
    }
}

void TAtDevice::ExecuteLine(const std::string& rawLine)
{
    size_t start = rawLine.find_first_not_of(' ');
    const std::string line = start == std::string::npos ? "" : rawLine.substr(start);
    // A modem ignores whatever does not start with the attention prefix.
    if (!StartsWithAt(line))
        return;
    std::vector<TAtCommand> commands;
    TFinal final;
    // An indication already on its way lands between the echo and the answer.
    ReleaseHeldIndications();
    // What the commands themselves set off is said after their result.
    executing_ = true;
    // substr(2) skips the "AT". A bare "AT" has no commands and answers OK.
    if (line.size() > kMaxLine || !SplitCommandLine(std::string_view(line).substr(2), commands))
        final.kind = TFinal::Error;
    for (const TAtCommand& command : commands) {
        if (final.kind != TFinal::Ok)
            break;
        TLines lines;
        final = Execute(command, lines);
        EmitLines(lines);
        // A prompt stops the rest of the line; body bytes are collected only after the "> " has
        // gone out.
        if (poweredOff_ || final.kind == TFinal::Prompt)
            break;
    }
    executing_ = false;
    EmitFinal(final);
    if (final.kind == TFinal::Prompt)
        prompt_ = true;
    else
        FlushUnsolicited();
}

TAtDevice::TFinal TAtDevice::Execute(const TAtCommand& command, TLines& lines)
{
    // A scripted failure wins even over basic commands. With times 2, the next two uses fail and
    // the entry is then removed.
    if (auto failure = failures_.find(command.name); failure != failures_.end()) {
        TFinal final{TFinal::Text, 0, failure->second.first};
        if (--failure->second.second <= 0)
            failures_.erase(failure);
        return final;
    }
    // Short names without "+" or "^" go to the basic-command handler instead of the table.
    if (command.name.size() <= 3 && command.name[0] != '+' && command.name[0] != '^')
        return Basic(command, lines);
    for (const THandlerEntry& entry : kHandlers) {
        if (command.name != entry.name)
            continue;
        if (entry.needsSim && simState_ != TSimState::Ready) {
            // Any not-ready state other than SimPin is reported as needing the PUK.
            const bool puk = simState_ != TSimState::SimPin;
            if (entry.smsCommand)
                return {TFinal::Cms, puk ? kCmsSimPukRequired : kCmsSimPinRequired};
            return CmeError(puk ? kCmeSimPukRequired : kCmeSimPinRequired);
        }
        if (entry.needsSim && SimBusy())
            return entry.smsCommand ? TFinal{TFinal::Cms, kCmsSimBusy} : CmeError(profile_.busyCmeCode);
        return (this->*entry.handler)(command, lines);
    }
    // An unknown extended name answers plain ERROR.
    return {TFinal::Error};
}

void TAtDevice::FailCommand(const std::string& name, const std::string& result, int times)
{
    // Stored upper-cased, because Execute matches names exactly.
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (times <= 0)
        failures_.erase(upper);
    else
        failures_[upper] = {result, times};
}

void TAtDevice::EmitLines(const TLines& lines)
{
    if (lines.empty())
        return;
    // Verbose mode puts CRLF before and after the block; numeric mode only after it.
    if (verbose_)
        Output(TOutputKind::Reply, "\r\n" + Joined(lines) + "\r\n");
    else
        Output(TOutputKind::Reply, Joined(lines) + "\r\n");
}

void TAtDevice::EmitFinal(const TFinal& final)
{
    std::string text;
    switch (final.kind) {
    case TFinal::Ok:
        // Quiet suppresses only OK and ERROR; error codes and text results still go out.
        if (quiet_)
            return;
        // "0" and "4" are the numeric result codes for OK and ERROR.
        Output(TOutputKind::Reply, verbose_ ? "\r\nOK\r\n" : "0\r");
        return;
    case TFinal::Error:
        if (quiet_)
            return;
        Output(TOutputKind::Reply, verbose_ ? "\r\nERROR\r\n" : "4\r");
        return;
    case TFinal::Cme:
        text = "+CME ERROR: " + std::to_string(final.code);
        // With cmee_ 2 and a known code, the text replaces the number.
        if (const char* verbose = CmeText(final.code); verbose && cmee_ == 2)
            text = std::string("+CME ERROR: ") + verbose;
        break;
    case TFinal::Cms:
        text = "+CMS ERROR: " + std::to_string(final.code);
        break;
    case TFinal::Text:
        text = final.text;
        break;
    case TFinal::Prompt:
        Output(TOutputKind::Reply, "\r\n> ");
        return;
    case TFinal::Silent:
        return;
    }
    Output(TOutputKind::Reply, verbose_ ? "\r\n" + text + "\r\n" : text + "\r\n");
}

TAtDevice::TFinal TAtDevice::CmeError(int code) const
{
    // With error reporting off, every CME error becomes plain ERROR.
    if (cmee_ == 0)
        return {TFinal::Error};
    return {TFinal::Cme, code};
}

void TAtDevice::Unsolicited(std::string text)
{
    if (poweredOff_)
        return;
    if (prompt_ || executing_ || answering_) {
        deferred_.push_back(std::move(text));
        return;
    }
    // A hold of zero or less sends the indication at once.
    if (settings_.indicationHoldMs <= 0) {
        Output(TOutputKind::Unsolicited, "\r\n" + text + "\r\n");
        return;
    }
    heldIndications_.push_back(std::move(text));
    // Only the first held indication starts a timer; later ones go out with it.
    if (heldIndications_.size() > 1)
        return;
    // Any release in the meantime increments holdSequence_, so a stale timer finds a different
    // number and does nothing.
    const int sequence = holdSequence_;
    host_.After(settings_.indicationHoldMs, [this, sequence] {
        if (sequence == holdSequence_)
            ReleaseHeldIndications();
    });
}

void TAtDevice::ReleaseHeldIndications()
{
    ++holdSequence_;
    std::vector<std::string> held;
    held.swap(heldIndications_);
    for (const std::string& text : held)
        Output(TOutputKind::Unsolicited, "\r\n" + text + "\r\n");
}

bool TAtDevice::SimBusy() const
{
    return std::chrono::steady_clock::now() < busyUntil_;
}

void TAtDevice::MakeSimBusy(int ms)
{
    // Can only lengthen the busy time, never shorten it.
    if (ms > 0)
        busyUntil_ = std::max(busyUntil_, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

void TAtDevice::FlushUnsolicited()
{
    // Each deferred text goes back through Unsolicited, so the hold rules apply to it too.
    while (!deferred_.empty() && !prompt_ && !executing_ && !answering_) {
        std::string text = std::move(deferred_.front());
        deferred_.pop_front();
        Unsolicited(std::move(text));
    }
}

}  // namespace sim
