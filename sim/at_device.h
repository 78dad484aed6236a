#pragma once
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <chrono>

#include "sim/at_command_line.h"
#include "sim/device_profile.h"
#include "sim/message_store.h"
#include "sim/text_mode_data.h"
#include "sim/tpdu.h"

namespace sim {

enum class TOutputKind { Echo, Reply, Unsolicited };

// What the device needs from its surroundings; every call happens on the device's own thread.
class TAtDeviceHost {
public:
    virtual ~TAtDeviceHost() = default;
    virtual void Emit(TOutputKind kind, std::string bytes) = 0;
    // Runs fn after ms milliseconds, on the device's thread.
    virtual void After(int ms, std::function<void()> fn) = 0;
    // A message the device has sent; the network delivers it.
    virtual void Send(const TSubmit& submit, const TAddress& sender) = 0;
};

// What +CMGR answers for an index that holds no message.
enum class TEmptySlotReply {
    Error,         // +CMS ERROR: 321
    EmptyRecord,   // +CMGR: 0,,0 and OK
    BareOk,        // OK alone
};

struct TDeviceSettings {
    const TDeviceProfile* profile = nullptr;
    uint32_t quirksOn = 0;            // TQuirk: played beyond the model's own
    uint32_t quirksOff = 0;           // TQuirk: the model's own, not played
    std::string pin;                  // empty: the SIM asks for no PIN
    std::string puk = "12345678";
    std::string ownNumber = "+491701234567";
    std::string serviceCentre = "+491710760000";
    std::string imei = "490154203237518";
    std::string imsi = "262019876543210";
    bool listAllByDefault = false;    // +CMGL without a status lists every message
    int simCapacity = 20;
    int phoneCapacity = 50;
    int broadcastCapacity = 10;
    int reportCapacity = 20;          // "SR", on the models that have it
    int readyDelayMs = 200;           // from the PIN entry to +WIND: 4
    int reportDelayMs = 100;          // from the send to the status report, and between reports
    // The TP-ST of the reports a send that asked for one gets, in order: {0x20, 0x00} a pending
    // one, then the delivery; {0x40} a failure.
    std::vector<uint8_t> reportStatuses = {0x00};
    int ussdDelayMs = 150;            // from a USSD request to the network's answer
    int ussdTimeoutMs = 2000;         // a request the network leaves unanswered ends with +CUSD: 5
    int ackTimeoutMs = 15000;         // an unacknowledged routed message after this turns routing off
    int simBusyAtPowerOnMs = 0;       // the SIM is busy this long after power-on
    int simBusyAfterPinMs = 0;        // and this long after the PIN entry (the model may add its own)
    int sendDelayMs = 0;              // a +CMGS or +CMSS answers this much later than other commands
    bool sendReplyDetails = false;    // +CMGS: <mr>,<scts> in text mode, <mr>,<ackpdu> at level 1
    TEmptySlotReply emptySlot = TEmptySlotReply::Error;
    // An indication that arises while the line is idle waits up to this long for the host's
    // next command and then lands between that command's echo and its answer; 0: at once.
    int indicationHoldMs = 0;
    bool echoTwice = false;           // a chattering line: every echo comes twice
};

// A message arriving from the network for this device.
struct TIncomingSms {
    TAddress originator;
    uint8_t flags = 0;   // kUdhi, kReplyPath, kStatusReportFlag of the delivery
    uint8_t pid = 0;
    uint8_t dcs = 0;
    TUserData ud;
};

enum class TSimState { Ready, SimPin, SimPuk, Blocked };

// The AT side of a GSM device: takes the bytes a terminal writes and answers like the device
// of its profile would. It owns no thread and no descriptor; the host carries the bytes.
class TAtDevice {
public:
    TAtDevice(TDeviceSettings settings, TAtDeviceHost& host);

    void Receive(std::string_view bytes);

    // From the network and the radio side.
    void ReceiveSms(const TIncomingSms& sms);
    void ReceiveCellBroadcast(const std::string& octets);
    void SetRegistration(int status, const std::string& lac, const std::string& cellId);
    void SetSignal(int rssi, int ber);
    // The next `times` executions of the command answer with `result` ("ERROR",
    // "+CMS ERROR: 330") instead of running.
    void FailCommand(const std::string& name, const std::string& result, int times);

    // The network sends +CUSD: <m> with this text (none when empty); m 1 opens a session.
    void NetworkUssd(int m, const std::string& text);
    // A chattering device: RING (with +CLIP when asked for) and the registration once more.
    void Chatter();
    // An incoming call rings this many times, a second apart.
    void Ring(const std::string& caller, int times);

    const TDeviceSettings& Settings() const { return settings_; }
    TDeviceSettings& MutableSettings() { return settings_; }
    TSimState SimState() const { return simState_; }
    bool PoweredOff() const { return poweredOff_; }
    int UnacknowledgedCount() const { return static_cast<int>(unacknowledged_.size()); }
    TMessageStore* Store(const std::string& name);

private:
    struct TFinal {
        enum Kind { Ok, Error, Cme, Cms, Prompt, Text, Silent } kind = Ok;
        int code = 0;
        std::string text;   // Kind Text: a final result line chosen by a fault
        TFinal() = default;
        TFinal(Kind k, int c = 0, std::string t = {}) : kind(k), code(c), text(std::move(t)) {}
    };
    using TLines = std::vector<std::string>;
    using THandler = TFinal (TAtDevice::*)(const TAtCommand&, TLines&);
    struct THandlerEntry {
        const char* name;
        THandler handler;
        bool needsSim;       // refused until the SIM is unlocked
        bool smsCommand;     // reports failures as +CMS ERROR
    };
    static const THandlerEntry kHandlers[];

    struct TPendingSend {
        bool command = false;   // +CMGC
        bool write = false;     // +CMGW: stored, not sent
        int status = kStoUnsent;   // +CMGW
        int length = 0;
        TAddress destination;   // text mode
        int firstOctet = 0;     // text-mode +CMGC
        int commandType = 0;
        std::string body;
    };

    void ReceiveCommandByte(char c);
    void ReceivePromptByte(char c);
    void ExecuteLine(const std::string& line);
    TFinal Execute(const TAtCommand& command, TLines& lines);
    void FinishSend();
    // The prompt's text as a submit (or command) TPDU; false with the error to give.
    TFinal PendingTpdu(std::string& tpdu, std::string& centre);
    // Sends a submit or command TPDU: its reference, or the error.
    TFinal SendTpdu(const std::string& tpdu, const std::string& centre, int& reference);
    int Dispatch(const TSubmit& submit);   // hands the message to the network; its reference
    // The answer to a send, said now or, for a slow device, later while input waits.
    void AnswerSend(TLines lines, TFinal final, int delayMs, bool withholdOk);
    std::string SendReplyDetails() const;
    bool Quirk(uint32_t quirk) const { return (quirks_ & quirk) != 0; }
    bool SimBusy() const;
    void MakeSimBusy(int ms);
    void ReleaseHeldIndications();
    int TakeReference();
    void Output(TOutputKind kind, std::string bytes);
    void FlushEcho();
    void EmitLines(const TLines& lines);
    void EmitFinal(const TFinal& final);
    void Unsolicited(std::string text);
    void FlushUnsolicited();
    void ReportStatus(const TStatusReport& report);
    void StoreIncoming(TStoredMessage message, bool announce, const char* indication = nullptr);
    void RouteDeliver(const std::string& tpdu);
    void ExpectAcknowledgement(const std::string& tpdu);
    void SimBecameReady();
    TFinal CmeError(int code) const;

    std::string RegistrationIndication() const;
    std::string CellBroadcastText(const TCellBroadcastPage& page) const;
    std::string PduWithServiceCentre(const TStoredMessage& message, bool routed) const;
    std::string StorageIndication(const TMessageStore& store, int index) const;
    void ListEntry(TMessageStore& store, int index, TLines& lines, bool header);
    TMessageStore* Mem(int which);

    TFinal Basic(const TAtCommand&, TLines&);
    TFinal Identity(const TAtCommand&, TLines&);
    TFinal SerialNumber(const TAtCommand&, TLines&);
    TFinal Imsi(const TAtCommand&, TLines&);
    TFinal Pin(const TAtCommand&, TLines&);
    TFinal Registration(const TAtCommand&, TLines&);
    TFinal SignalQuality(const TAtCommand&, TLines&);
    TFinal PreferredStorage(const TAtCommand&, TLines&);
    TFinal MessageService(const TAtCommand&, TLines&);
    TFinal ServiceCentre(const TAtCommand&, TLines&);
    TFinal MessageFormat(const TAtCommand&, TLines&);
    TFinal ShowTextParameters(const TAtCommand&, TLines&);
    TFinal ErrorReporting(const TAtCommand&, TLines&);
    TFinal Indications(const TAtCommand&, TLines&);
    TFinal SendMessage(const TAtCommand&, TLines&);
    TFinal ReadMessage(const TAtCommand&, TLines&);
    TFinal ListMessages(const TAtCommand&, TLines&);
    TFinal DeleteMessage(const TAtCommand&, TLines&);
    TFinal TextParameters(const TAtCommand&, TLines&);
    TFinal Acknowledge(const TAtCommand&, TLines&);
    TFinal WriteMessage(const TAtCommand&, TLines&);
    TFinal SendFromStorage(const TAtCommand&, TLines&);
    TFinal CallerId(const TAtCommand&, TLines&);
    TFinal Wind(const TAtCommand&, TLines&);
    TFinal SwitchOff(const TAtCommand&, TLines&);
    TFinal Functionality(const TAtCommand&, TLines&);
    TFinal CharacterSet(const TAtCommand&, TLines&);
    TFinal OwnNumber(const TAtCommand&, TLines&);
    TFinal Operator(const TAtCommand&, TLines&);
    TFinal ActivityStatus(const TAtCommand&, TLines&);
    TFinal Ussd(const TAtCommand&, TLines&);

    // The network's USSD service, and the +CUSD: result code that carries its answer (m alone
    // when there is neither text nor encoded text).
    void UssdService(const std::string& request);
    void UssdAnswer(int m, const char* text, std::string encoded = {}, int dcs = 15);

    TDeviceSettings settings_;
    const TDeviceProfile& profile_;
    TAtDeviceHost& host_;

    uint32_t quirks_;   // TQuirk played

    // Command interpreter.
    std::string line_;
    bool answering_ = false;    // a slow answer is due: input waits for it
    std::string heldInput_;
    std::vector<std::string> heldIndications_;   // waiting for the next command line
    int holdSequence_ = 0;
    std::string echoPending_;   // echo of the bytes of the current Receive, sent in one piece
    bool prompt_ = false;
    bool executing_ = false;    // a command line runs: indications wait for its result
    TPendingSend pending_;
    bool echo_ = true;
    bool verbose_ = true;
    bool quiet_ = false;
    int cmee_ = 0;
    bool poweredOff_ = false;
    std::map<std::string, std::pair<std::string, int>> failures_;   // name -> result, times

    // SIM.
    TSimState simState_;
    std::chrono::steady_clock::time_point busyUntil_;
    int pinAttempts_ = 3;
    int pukAttempts_ = 10;

    // Network side.
    int cregMode_ = 0;
    int registration_ = 1;
    std::string lac_ = "1A2B";
    std::string cellId_ = "3C4D";
    int rssi_ = 21;
    int ber_ = 99;
    int windMask_ = 0;

    // Message service.
    int format_;
    bool showText_ = false;
    int service_ = 0;
    int cnmi_[5] = {0, 0, 0, 0, 0};
    std::vector<std::string> buffered_;   // indications held while +CNMI mode is 0
    std::deque<std::string> deferred_;    // indications held while a send prompt is open
    TAddress serviceCentre_;
    int smp_[4] = {17, 167, 0, 0};        // fo, vp, pid, dcs of text-mode sends
    TTeCharset charset_ = TTeCharset::Gsm;
    bool clip_ = false;
    int nextReference_ = 0;
    std::map<std::string, TMessageStore> stores_;
    std::string mem_[3] = {"SM", "SM", "SM"};
    std::deque<TStoredMessage> waiting_;  // deliveries the full storage could not take yet
    std::map<int, std::string> unacknowledged_;   // routed and not yet acknowledged, by sequence
    int ackSequence_ = 0;

    // USSD.
    enum class UssdMenu { None, Main, Data };
    int cusdPresentation_ = 0;     // +CUSD=<n>: 1 shows the network's answers
    UssdMenu ussdMenu_ = UssdMenu::None;   // the session waits for a reply at this menu
    bool ussdPending_ = false;     // a request is with the network
    int ussdSequence_ = 0;         // an answer due for an older request is dropped
};

}  // namespace sim
