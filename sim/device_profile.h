#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// How the device asks for the SIM PIN on its AT interface.
enum class TPinFlow {
    Query,    // +CPIN? tells the SIM state; +CPIN= enters the PIN
    Handset,  // the phone asks on its own keypad: the AT side always sees READY
};

enum TFormatBits : uint8_t {
    kFormatPdu = 0x01,
    kFormatText = 0x02,
};

// The ways a model departs from TS 27.005/27.007, each of which a device setting can switch off.
enum TQuirk : uint32_t {
    kQuirkPinReplyWithoutOk = 1 << 0,    // +CPIN? gets its +CPIN: line and no final result
    kQuirkEmptyListError = 1 << 1,       // +CMGL with nothing to list answers ERROR
    kQuirkBusyAfterPin = 1 << 2,         // the SIM is busy for busyAfterPinMs after the PIN
    kQuirkSlowTextSend = 1 << 3,         // a text-mode +CMGS answers after slowTextSendMs
    kQuirkSendOkWithheld = 1 << 4,       // +CMGS: comes, its OK only after sendOkDelayMs, or never
    kQuirkStoredStatusReports = 1 << 5,  // +CNMI ds 1 stores a report and says "+CDS: <mem>,<index>"
    kQuirkCombinedStorage = 1 << 6,      // new messages are announced in the combined "MT" storage
    kQuirkUssdPacked = 1 << 7,           // +CUSD text in the default alphabet travels as packed septets in hex
};

// One device model as the simulator plays it: identity, quirks and value lists.
struct TDeviceProfile {
    const char* shortName;       // the model's short name, as the model table has it
    const char* manufacturer;    // +CGMI
    const char* model;           // +CGMM
    const char* revision;        // +CGMR; "\n" separates the lines of a multi-line answer
    TPinFlow pin = TPinFlow::Query;
    bool wind = false;           // answers +WIND= and reports +WIND: 3 and 4 once the SIM is ready
    bool pduHasSca = true;       // stored and sent PDUs carry the service centre field
    uint8_t formats = kFormatPdu | kFormatText;   // TFormatBits
    bool ussd = false;           // +CUSD reaches the network's USSD service; without it, ERROR
    bool fixedSubmitLength = false;   // ignores the length of +CMGS=<length> (164/165 are sent)
    // Status reports are kept in a storage of their own, "SR", rather than among the messages.
    bool reportStorage = false;
    int defaultRate = 19200;     // bit/s the device listens at after power-on
    const char* cnmiTest = "(0-2),(0-3),(0,2),(0-2),(0,1)";   // +CNMI=? after "+CNMI: "
    const char* switchOff = nullptr;   // vendor switch-off command ("^SMSO")
    uint32_t quirks = 0;         // TQuirk
    int busyCmeCode = 14;        // what a busy SIM answers to a general command (+CME ERROR)
    int busyAfterPinMs = 0;      // kQuirkBusyAfterPin
    int slowTextSendMs = 0;      // kQuirkSlowTextSend
    int sendOkDelayMs = -1;      // kQuirkSendOkWithheld; -1: never
};

// The profile of a short name (letter case ignored), or nullptr.
const TDeviceProfile* FindProfile(std::string_view shortName);
// All profiles in the order of the model table.
const TDeviceProfile* Profiles(size_t& count);

// A quirk by its name in settings and on the command line ("pin-without-ok"), 0 when unknown.
uint32_t QuirkByName(std::string_view name);
// The names of every quirk, comma-separated.
std::string QuirkNames();

}  // namespace sim
