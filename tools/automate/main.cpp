// gwautomate: drives the Celvane control from the command line, the way a script host does:
// it creates the control by class id, calls it through ICelvane and receives its events
// through a sink. The control library must be registered first (gwregsvr libcelvane.so).
#include <signal.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/celvane_events.h"
#include "control/celvane_tlb.h"
#include "platform/com/co_create.h"
#include "platform/com/error_info.h"
#include "platform/com/ole_error.h"
#include "platform/com/strings_adapter.h"
#include "platform/sys/main_thread.h"
#include "platform/sys/string_list.h"
#include "platform/sys/tick_count.h"
#include "tools/automate/text_output.h"

namespace {

// Send keeps at most this many of the character codes ISOToSMS returns. A 170-character text goes
// out as its first 160 codes, and Send prints a note saying it was cut.
constexpr int kMaxTextLength = 160;
// Passed as the wait flags of SendATCommand in At. An ERROR final result then comes back as an
// answer and is told apart by the result value, not by waiting until the timeout.
constexpr uint8_t kWaitForFinalResult = 1 | 64;  // atrCode | atrErrorCode: ERROR is an answer too
// Bits 2 and 3 of the data coding scheme pick the alphabet. For example 0x18 & 0x0C gives 0x08, so
// the text is UCS2. 0x04 is 8-bit data, and 0x00 is the 7-bit default alphabet.
constexpr uint8_t kDcsAlphabetMask = 0x0C;
constexpr uint8_t kDcsUcs2 = 0x08;
constexpr uint8_t kDcs8Bit = 0x04;

// Maps the STATUS word of the list subcommand to the number GetSMSList takes. main admits only
// these five words, so the lookup in List finds each one.
const std::map<std::string, int32_t> kListStatus = {
    {"unread", 0}, {"read", 1}, {"unsent", 2}, {"sent", 3}, {"all", 4}};
// A listed message's status by its number.
const char* const kStatusNames[] = {"unread", "read", "unsent", "sent"};
// Indexed by the status number of the registration event. Monitor adds the name only for 0 to 5:
// status 5 prints "5 (registered, roaming)", and 7 prints just "7".
const char* const kRegistration[] = {"not registered", "registered, home network", "searching", "denied", "unknown",
                                     "registered, roaming"};

// The tool's own errors. main catches them with the other std::exception types and prints
// "gwautomate: " and the message, with exit status 1.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Prefers the description the failing call left in the thread's error object, if it is not empty.
// Otherwise it falls back to StatusText for the code.
std::string Description(HRESULT hr)
{
    ComPtr<IErrorInfo> info;
    Bstr description;
    if (GetErrorInfo(0, info.Out()) == S_OK && SUCCEEDED(info->GetDescription(description.Out())) &&
        description.Length())
        return ToUtf8(description.View());
    return StatusText(hr);
}

// Turns a failing HRESULT into a Failure reading "what: description". Success codes, S_FALSE
// included, pass through silently.
void Check(HRESULT hr, const std::string& what)
{
    if (FAILED(hr))
        throw Failure(what + ": " + Description(hr));
}

Bstr Text(std::string_view utf8)
{
    return Bstr(FromUtf8(utf8));
}

// Reads a string property of the control through a member-function pointer, such as
// &ICelvane::get_DeviceName, and gives it as UTF-8.
std::string Get(ICelvane* c, HRESULT (ICelvane::*getter)(BSTR*))
{
    Bstr value;
    (c->*getter)(value.Out());
    return ToUtf8(value.View());
}

// One struct for all subcommands, filled by CLI11. Each subcommand reads only its own fields, and
// the initial values stand when an option is not given.
struct Options {
    std::string port;
    std::string model;
    std::string pin;
    // Empty leaves the control's own format. "text" sets 1, and main allows only "pdu" besides,
    // which sets 0.
    std::string format;
    // -1 leaves the control's receive timeout as it is. main admits only non-negative values.
    int timeout = -1;
    // send
    std::string number;
    std::string text;
    bool report = false;
    // Seconds. Send multiplies this by 1000 for its tick-count limit.
    int reportTimeout = 60;
    // list
    std::string which = "all";
    bool json = false;
    // read, delete
    int index = 0;
    // at
    std::string command;
    // monitor
    bool log = false;
    // Seconds, passed to put_CheckInterval by Monitor.
    int poll = 10;
};

// Exit statuses beyond 0 (done) and 1 (failed, or bad usage).
constexpr int kNoReport = 3;

// Serialises Print, so a line from an event handler and one from the main flow never mix.
std::mutex outputLock;

// Flushes after every line, so a script reading a pipe gets each event as it is printed, not when
// the buffer fills.
void Print(const std::string& line)
{
    std::lock_guard lock(outputLock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// A plain copy of a message's fields. kind decides which fields Line and ToJson use. Empty strings
// and -1 mark fields the kind does not have.
struct MessageView {
    std::string kind;  // empty: no message
    std::string from, to, time, text, page, pdu;
    int reference = -1, status = -1, messageId = -1;
};

// TP-Status: below 32 the message was delivered, below 64 the centre still tries, else it gave up.
const char* Delivery(int status)
{
    // For example status 0 is "delivered", 48 is "still trying" and 70 is "failed".
    return status < 32 ? "delivered" : status < 64 ? "still trying" : "failed";
}

// A message as one line.
std::string Line(const MessageView& m)
{
    // A null message, which leaves kind empty, prints as a placeholder rather than failing.
    if (m.kind.empty())
        return "(no message)";
    if (m.kind == "SMS-DELIVER")
        return "from " + m.from + " at " + m.time + ": " + m.text;
    // Only status 0 reads "delivered" here. Another code, for example 48, reads "status 48", while
    // ToJson's delivery field classifies it.
    if (m.kind == "SMS-STATUS-REPORT")
        return "status report for message " + std::to_string(m.reference) + " to " + m.to + ": " +
               (m.status == 0 ? std::string("delivered") : "status " + std::to_string(m.status));
    if (m.kind == "SMS-SUBMIT")
        return "to " + m.to + ": " + m.text;
    if (m.kind == "CELL-BROADCAST")
        return "cell broadcast " + std::to_string(m.messageId) + " page " + m.page + ": " + m.text;
    // An object of no kind Read knows is shown by its raw PDU.
    return "PDU " + m.pdu;
}

using Json = nlohmann::ordered_json;

// A message as a JSON object with the fields its kind has.
Json ToJson(const MessageView& m)
{
    // ordered_json keeps insertion order, so kind always comes first and the fields follow in the
    // order listed.
    Json json;
    json["kind"] = m.kind;
    const std::pair<const char*, const std::string*> texts[] = {
        {"from", &m.from}, {"to", &m.to}, {"time", &m.time}, {"page", &m.page}, {"text", &m.text}, {"pdu", &m.pdu}};
    for (const auto& [key, value] : texts)
        if (!value->empty())
            json[key] = *value;
    if (m.messageId >= 0)
        json["messageId"] = m.messageId;
    // reference is set only for status reports, so reportStatus and delivery appear only with it.
    if (m.reference >= 0) {
        json["reference"] = m.reference;
        json["reportStatus"] = m.status;
        json["delivery"] = Delivery(m.status);
    }
    return json;
}

// One line of JSON; text that is not valid UTF-8 is replaced, not refused.
std::string JsonLine(const Json& json)
{
    // An indent of -1 gives a single line. ensure_ascii false passes UTF-8 through unescaped, and
    // replace turns bad bytes into U+FFFD instead of throwing.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Digits only, so +49 170 and +49170 name the same number.
std::string Digits(std::string_view number)
{
    // For example "+49 170-123" becomes "49170123".
    std::string digits;
    for (const char c : number)
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    return digits;
}

// The control, its helper object and the sink its events come to.
class Session {
public:
    // Creates the control and its helper, then applies only the options that were given: port,
    // model (its short name turned into a number by the helper), PIN, format and timeout. It does
    // not connect, so callers can set events and indications before Connect.
    explicit Session(const Options& options)
    {
        HRESULT hr = CoCreateInstance(celvane::CLSID_Celvane, nullptr, ICelvane::kIID,
                                      reinterpret_cast<void**>(control_.Out()));
        // Checked before Check, so an unregistered control gets a message naming the registration
        // step instead of a bare status text.
        if (hr == REGDB_E_CLASSNOTREG)
            throw Failure("the Celvane control is not registered: run gwregsvr on libcelvane.so first");
        Check(hr, "cannot create the Celvane control");
        Check(CoCreateInstance(celvane::CLSID_Global, nullptr, IGlobal::kIID, reinterpret_cast<void**>(global_.Out())),
              "cannot create the Celvane helper object");
        if (!options.port.empty())
            Check(control_->put_DeviceName(Text(options.port).Get()), "port " + options.port);
        if (!options.model.empty()) {
            int32_t model = 0;
            Check(global_->Str2GMSEquipment(Text(options.model).Get(), &model), "model " + options.model);
            Check(control_->put_Equipment(model), "model " + options.model);
        }
        if (!options.pin.empty())
            Check(control_->put_PIN(Text(options.pin).Get()), "PIN");
        if (!options.format.empty())
            Check(control_->put_SMSFormat(options.format == "text" ? 1 : 0), "format " + options.format);
        if (options.timeout >= 0)
            control_->put_RecTimeout(options.timeout);
    }
    // Deactivates the device first, then disconnects the sink only if Listen connected it. The
    // cookie stays 0 otherwise.
    ~Session()
    {
        if (control_)
            control_->put_Active(VARIANT_FALSE);
        if (cookie_)
            DisconnectEvents(control_.Get(), cookie_);
    }

    // Must come before Connect for events raised while connecting to reach the handler. The cookie
    // is kept for the destructor.
    void Listen(CelvaneEventSink::Handler handler)
    {
        sink_ = MakeComObject<CelvaneEventSink>(std::move(handler));
        Check(ConnectEvents(control_.Get(), sink_.Get(), &cookie_), "cannot receive the control's events");
    }

    // The error names the port as the control reports it, so a default port shows too.
    void Connect()
    {
        Check(control_->put_Active(VARIANT_TRUE), "cannot connect to " + Get(control_.Get(), &ICelvane::get_DeviceName));
    }

    ICelvane* Control() const { return control_.Get(); }
    IGlobal* Global() const { return global_.Get(); }

    // What a message object says, read once for both the line and the JSON form.
    MessageView Read(ISMS* sms) const
    {
        // Tries the message kinds in a fixed order: deliver, status report, submit, then cell
        // broadcast. The first interface the object answers decides the kind, and an object with
        // none of them is shown by its PDU.
        MessageView view;
        if (!sms)
            return view;
        if (auto deliver = ComPtr<ISMS>(sms).Query<ISMSDeliver>()) {
            Bstr oa;
            DATE scts = 0;
            deliver->get_OA(oa.Out());
            deliver->get_SCTS(&scts);
            view.kind = "SMS-DELIVER";
            view.from = ToUtf8(oa.View());
            view.time = FormatDate(scts);
            view.text = Body(deliver.Get());
        } else if (auto report = ComPtr<ISMS>(sms).Query<ISMSStatusReport>()) {
            Bstr oa;
            DATE dt = 0;
            uint8_t mr = 0, status = 0;
            report->get_OA(oa.Out());
            report->get_MR(&mr);
            report->get_Status(&status);
            report->get_DT(&dt);
            view.kind = "SMS-STATUS-REPORT";
            // The report's address names the recipient of the original message, so it is stored as
            // to. This is what Send compares with the number it sent to.
            view.to = ToUtf8(oa.View());
            view.time = FormatDate(dt);
            view.reference = mr;
            view.status = status;
        } else if (auto submit = ComPtr<ISMS>(sms).Query<ISMSSubmit>()) {
            Bstr da;
            submit->get_DA(da.Out());
            view.kind = "SMS-SUBMIT";
            view.to = ToUtf8(da.View());
            view.text = Body(submit.Get());
        } else if (auto page = ComPtr<ISMS>(sms).Query<ICellBroadcast>()) {
            uint16_t id = 0;
            uint8_t current = 0, total = 0;
            Bstr ud, text;
            page->get_MessageId(&id);
            page->get_CurrentPageNumber(&current);
            page->get_TotalPageNumber(&total);
            page->get_UD(ud.Out());
            // The page's user data goes through the same helper conversion as 7-bit text in Body.
            global_->SMSToISO(ud.Get(), text.Out());
            view.kind = "CELL-BROADCAST";
            view.messageId = id;
            view.page = std::to_string(current) + "/" + std::to_string(total);
            view.text = ToUtf8(text.View());
        } else {
            Bstr pdu;
            sms->get_PDU(pdu.Out());
            view.kind = "PDU";
            view.pdu = pdu.Narrow();
        }
        return view;
    }

private:
    // Chooses by the alphabet bits of the data coding scheme. UCS2 reads the wide user data. 8-bit
    // data is shown only by its octet count, since it is not text. Anything else is 7-bit codes
    // converted by the helper.
    std::string Body(ISMS2* sms) const
    {
        uint8_t dcs = 0;
        sms->get_DCS(&dcs);
        Bstr text;
        if ((dcs & kDcsAlphabetMask) == kDcsUcs2) {
            sms->get_WideUD(text.Out());
        } else {
            Bstr ud;
            sms->get_UD(ud.Out());
            if ((dcs & kDcsAlphabetMask) == kDcs8Bit)
                return "(8-bit data, " + std::to_string(ud.Length()) + " octets)";
            global_->SMSToISO(ud.Get(), text.Out());
        }
        return ToUtf8(text.View());
    }

    // cookie_ stays 0 until Listen, and the destructor disconnects the sink only when it is set.
    ComPtr<ICelvane> control_;
    ComPtr<IGlobal> global_;
    ComPtr<CelvaneEventSink> sink_;
    uint32_t cookie_ = 0;
};

// Listens and sets indications before connecting, sends a 7-bit message, then waits for its status
// report if one was asked for. Exit status is 0 once sent or reported, and kNoReport when no
// report comes in time.
int Send(const Options& o)
{
    Session session(o);
    // A report is matched to the message by the recipient it names: the control keeps the
    // message reference to itself.
    const std::string recipient = Digits(o.number);
    std::optional<MessageView> report;
    if (o.report) {
        // Only the first status report whose recipient digits match is kept. Once report is set,
        // later events return at once. a[1] carries the message object.
        session.Listen([&](DISPID id, const std::vector<Variant>& a) {
            if (id != celvane::kOnUnsolicitedSMS || report || a[1].vt != VT_DISPATCH || !a[1].pdispVal)
                return;
            ComPtr<ISMSStatusReport> sms;
            a[1].pdispVal->QueryInterface(IID_PPV_ARGS(sms.Out()));
            if (!sms)
                return;
            // The message is the engine's only while the event runs: it is read now.
            MessageView view = session.Read(sms.Get());
            if (Digits(view.to) == recipient)
                report = std::move(view);
        });
        // Set before Connect so the control asks the device for status report indications from the
        // start.
        Check(session.Control()->put_UnsolicitedIndication(celvane::kIndicationSMSStatusReport), "indications");
    }
    session.Connect();
    Bstr codes;
    Check(session.Global()->ISOToSMS(Text(o.text).Get(), codes.Out()), "text");
    // Cuts the code units, not the UTF-8 bytes. ISOToSMS yields one code per character, so the cut
    // matches the 160-character limit given in the help.
    std::u16string ud(codes.View().substr(0, kMaxTextLength));
    ComPtr<ISMSSubmit> sms;
    Check(CoCreateInstance(celvane::CLSID_SMSSubmit, nullptr, ISMSSubmit::kIID, reinterpret_cast<void**>(sms.Out())),
          "cannot create a message");
    Check(sms->put_DA(Text(o.number).Get()), "number");
    Check(sms->put_UD(Bstr(ud).Get()), "text");
    // 0 is the GSM 7-bit default alphabet, which the codes from ISOToSMS are in.
    Check(sms->put_DCS(0), "text");
    Check(sms->put_SRR(ToVariantBool(o.report)), "report");
    Check(session.Control()->SendSMS(sms.Get()), "send");
    Print("sent to " + o.number + (o.report ? ", delivery report requested" : ""));
    if (ud.size() < codes.Length())
        Print("(cut to " + std::to_string(kMaxTextLength) + " characters)");
    if (!o.report)
        return 0;
    const uint32_t start = GetTickCount();
    const uint32_t limit = static_cast<uint32_t>(o.reportTimeout) * 1000;
    // Runs CheckSynchronize in slices of at most 100 ms, so the event handler can set report. With
    // a 60 s limit and 59950 ms waited, the last slice is 50 ms. The unsigned difference from
    // start stays right even if the tick count wraps.
    for (uint32_t waited = 0; !report && waited < limit; waited = GetTickCount() - start)
        CheckSynchronize(std::min<uint32_t>(100, limit - waited));
    if (!report) {
        std::fprintf(stderr, "gwautomate: no status report for the message to %s within %d s\n", o.number.c_str(),
                     o.reportTimeout);
        return kNoReport;
    }
    Print(Line(*report));
    return 0;
}

// Each entry of the list is a string, with the decoded message, if any, as its object. The message
// is printed as a line or as one JSON object per entry.
int List(const Options& o)
{
    const int32_t status = kListStatus.at(o.which);
    Session session(o);
    session.Connect();
    ComPtr<IStrings2> list;
    Check(session.Control()->GetSMSList(status, list.Out()), "list");
    int32_t count = 0;
    list->Count(&count);
    for (int32_t i = 0; i < count; ++i) {
        Bstr entry;
        list->get_Item(i, entry.Out());
        Variant object;
        list->get_Objects(i, &object);
        ComPtr<ISMS> sms;
        if (object.vt == VT_DISPATCH && object.pdispVal)
            object.pdispVal->QueryInterface(IID_PPV_ARGS(sms.Out()));
        // Entries read "index=status".
        const std::string text = entry.Narrow();
        const auto equals = text.find('=');
        const std::string index = text.substr(0, equals);
        if (!o.json) {
            Print("[" + index + "] " + (sms ? Line(session.Read(sms.Get())) : "(not decoded)"));
            continue;
        }
        Json json;
        // atoi gives 0 for an index that is not a number.
        json["index"] = std::atoi(index.c_str());
        const int stat = equals == std::string::npos ? -1 : std::atoi(text.c_str() + equals + 1);
        json["status"] = stat >= 0 && stat < static_cast<int>(std::size(kStatusNames)) ? kStatusNames[stat] : "unknown";
        // update adds the message's fields after index and status, keeping that order.
        if (sms)
            json.update(ToJson(session.Read(sms.Get())));
        else
            json["error"] = "not decoded";
        Print(JsonLine(json));
    }
    // The count line comes only with text output, so JSON output stays one object per line.
    if (!o.json)
        Print(std::to_string(count) + " message" + (count == 1 ? "" : "s"));
    return 0;
}

int Read(const Options& o)
{
    const std::string index = std::to_string(o.index);
    Session session(o);
    session.Connect();
    int32_t stat = 0;
    ComPtr<ISMS> sms;
    // A successful call with no message object still counts as a failure, handled just below.
    Check(session.Control()->ReadSMS(o.index, &stat, sms.Out()), "read " + index);
    if (!sms)
        throw Failure("read " + index + ": no message there");
    Print("[" + index + "] " + Line(session.Read(sms.Get())));
    return 0;
}

int Delete(const Options& o)
{
    Session session(o);
    session.Connect();
    Check(session.Control()->DeleteSMS(o.index), "delete " + std::to_string(o.index));
    Print("deleted " + std::to_string(o.index));
    return 0;
}

// The device's answer goes to standard output whatever it was; a failure to standard error too.
int At(const Options& o)
{
    // Hands the control a string-list adapter for the reply lines. It prints the lines and then
    // OK, or prints the device's own final answer and exits with 1.
    Session session(o);
    session.Connect();
    TStringList lines;
    IStrings* reply = nullptr;
    Check(CreateStringsAdapter(lines, &reply), "cannot make a string list");
    int32_t result = 0;
    const HRESULT hr = session.Control()->SendATCommand(Text(o.command).Get(), kWaitForFinalResult, &reply, 0,
                                                        &result);
    // handedBack owns whatever reference reply holds after the call, so it is released on every
    // path, the throw below included.
    ComPtr<IStrings> handedBack = ComPtr<IStrings>::Attach(reply);
    if (FAILED(hr)) {
        // A refusal comes back as a failure; the device's own line is the engine's last error.
        const std::string failure = Description(hr);
        const std::string answer = Get(session.Control(), &ICelvane::get_LastErrorMsg);
        if (!answer.empty())
            Print(answer);
        throw Failure(o.command + ": " + failure);
    }
    int32_t count = 0;
    handedBack->Count(&count);
    for (int32_t i = 0; i < count; ++i) {
        Bstr line;
        handedBack->get_Item(i, line.Out());
        Print(ToUtf8(line.View()));
    }
    // A non-zero result is a final answer other than OK, such as ERROR. It is printed rather than
    // thrown, so the device's own words reach standard output, with exit status 1.
    if (result != 0) {
        // The final result line, like the OK below, is not among the reply lines.
        const std::string answer = Get(session.Control(), &ICelvane::get_LastErrorMsg);
        Print(answer);
        std::fprintf(stderr, "gwautomate: %s: the device answered %s\n", o.command.c_str(), answer.c_str());
        return 1;
    }
    Print("OK");
    return 0;
}

// The signal handler sets only this flag. Monitor's loop checks it between slices of at most 100
// ms, so Ctrl-C ends monitoring shortly after.
std::atomic<bool> interrupted{false};

void Interrupt(int)
{
    interrupted = true;
}

// Prints each event until SIGINT or SIGTERM. Indications, the poll interval and the signal
// handlers are set before Connect, so no early event or signal is missed.
int Monitor(const Options& o)
{
    Session session(o);
    const bool log = o.log;
    session.Listen([&session, log](DISPID id, const std::vector<Variant>& a) {
        switch (id) {
        case celvane::kOnUnsolicitedSMS: {
            ComPtr<ISMS> sms;
            if (a[1].vt == VT_DISPATCH && a[1].pdispVal)
                a[1].pdispVal->QueryInterface(IID_PPV_ARGS(sms.Out()));
            // a[0] is the store index, and a negative index means the message was not stored, so
            // no index is shown. Without a message object, only the index is printed.
            if (sms)
                Print(std::string(a[0].lVal < 0 ? "message " : "message [" + std::to_string(a[0].lVal) + "] ") +
                      Line(session.Read(sms.Get())));
            else
                Print("message stored at index " + std::to_string(a[0].lVal));
            break;
        }
        case celvane::kOnNetworkRegistration: {
            const int32_t status = a[0].lVal;
            const bool known = status >= 0 && status < static_cast<int32_t>(std::size(kRegistration));
            Print("registration: " + std::to_string(status) + (known ? std::string(" (") + kRegistration[status] + ")" : ""));
            break;
        }
        case celvane::kOnBusyChanged:
            Print(std::string("busy: ") + (a[0].boolVal != VARIANT_FALSE ? "on" : "off"));
            break;
        case celvane::kOnUnsolicitedLine:
            // The engine passes every line of its own transactions on too: traffic, not news.
            if (log)
                Print("line: " + ToUtf8(a[0].ToWide()));
            break;
        case celvane::kOnLog:
            if (log)
                Print(std::string(a[0].bVal == 1 ? "> " : "< ") + a[1].ToNarrow());
            break;
        default:
            break;  // received characters: the log shows them
        }
    });
    // Messages come to the host as they arrive, status reports too.
    Check(session.Control()->put_UnsolicitedIndication(celvane::kIndicationSMSDeliver |
                                                       celvane::kIndicationSMSStatusReport),
          "indications");
    // The number of seconds between polls of the store. The help says 0 turns polling off.
    Check(session.Control()->put_CheckInterval(o.poll), "--poll");
    signal(SIGINT, Interrupt);
    signal(SIGTERM, Interrupt);
    session.Connect();
    Print("monitoring " + Get(session.Control(), &ICelvane::get_DeviceName) + " (Ctrl-C ends)");
    while (!interrupted) {
        try {
            // Event handlers run from inside these calls, and each call waits at most 100 ms so
            // the interrupt flag is seen soon after.
            CheckSynchronize(100);
        } catch (const std::exception& e) {
            // A failed poll of the store: reported, and monitoring goes on.
            Print(std::string("error: ") + e.what());
        }
    }
    Print("stopped");
    return 0;
}

} // namespace

// Parses one subcommand and runs it. The exit status is 0 on success, 1 on bad usage or any
// failure, and 3 for a missing status report.
int main(int argc, char** argv)
{
    Options o;
    CLI::App app("Drives a GSM modem through the Celvane control. The control is found in the object registry "
                 "($GATEWAY_REGISTRY, else the user's); register it first with gwregsvr libcelvane.so.",
                 "gwautomate");
    // Exactly one subcommand must be given, so the dispatch below finds one parsed command.
    app.require_subcommand(1);
    // The connection options may come before or after the command.
    app.fallthrough();
    app.add_option("--port", o.port,
                   "serial port: a path, or ComN as published in the port directory (default: the control's Com2)");
    app.add_option("--model", o.model, "device model by its short name, e.g. TC35, M20, WaveCom (default M1)");
    app.add_option("--pin", o.pin, "the SIM's PIN, when it asks for one");
    app.add_option("--format", o.format, "message format, pdu or text (default pdu)")
        ->check(CLI::IsMember({"pdu", "text"}));
    app.add_option("--timeout", o.timeout, "how long to wait for each reply, in ms (default 6000)")
        ->check(CLI::NonNegativeNumber);

    CLI::App* send = app.add_subcommand("send", "Sends a text message (ISO 8859-1 characters, up to 160).");
    send->add_option("NUMBER", o.number, "the recipient")->required();
    send->add_option("TEXT", o.text, "the text")->required();
    send->add_flag("--report", o.report,
                   "ask for a status report, wait for it and print it (exit status 3 when none comes in time)");
    send->add_option("--report-timeout", o.reportTimeout, "how long to wait for the report, in seconds (default 60)")
        ->check(CLI::PositiveNumber);

    CLI::App* list = app.add_subcommand("list", "Lists the stored messages.");
    list->add_option("STATUS", o.which, "all, unread, read, unsent or sent (default all)")
        ->check(CLI::IsMember({"all", "unread", "read", "unsent", "sent"}));
    list->add_flag("--json", o.json, "one JSON object per line and message, with its index and status");

    CLI::App* read = app.add_subcommand("read", "Prints one stored message.");
    read->add_option("INDEX", o.index, "where it is stored")->required();
    CLI::App* remove = app.add_subcommand("delete", "Deletes a stored message.");
    remove->add_option("INDEX", o.index, "where it is stored")->required();

    CLI::App* at = app.add_subcommand(
        "at", "Runs a raw AT command and prints the device's answer; a failure also goes to standard error, with "
              "exit status 1.");
    at->add_option("COMMAND", o.command, "the command, e.g. AT+CGMI")->required();

    CLI::App* monitor = app.add_subcommand(
        "monitor", "Prints every event until interrupted (Ctrl-C): messages, registration, busy state.");
    monitor->add_flag("--log", o.log, "add the serial traffic and the lines the device sends");
    monitor->add_option("--poll", o.poll, "report and delete the stored messages every SECONDS (default 10, 0: never)")
        ->check(CLI::NonNegativeNumber);

    // Pairs each subcommand with its function. The first one parsed runs, and its return value
    // becomes the exit status.
    const std::pair<CLI::App*, int (*)(const Options&)> commands[] = {
        {send, &Send}, {list, &List}, {read, &Read}, {remove, &Delete}, {at, &At}, {monitor, &Monitor},
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Prints the help and returns its exit code, which is 0 for a help request.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Other parse errors print the message and the full help, with exit status 1.
        std::fprintf(stderr, "gwautomate: %s\n%s", e.what(), app.help().c_str());
        return 1;
    }
    try {
        for (const auto& [command, run] : commands)
            if (command->parsed())
                return run(o);
        // Reached only if none of the listed subcommands was parsed.
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gwautomate: %s\n", e.what());
        return 1;
    }
}
