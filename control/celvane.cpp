/*
 * Implements the Celvane control: the dispatch table routes each ICelvane call to a TCelvane
 * member, which forwards it to a TGSM engine or to the TComm serial device the engine owns.
 * Members that can throw run inside Guard, which reports failures under ICelvane's IID. The
 * constructor wires the engine, device and logger callbacks to Fire, which turns them into events
 * for the host's sink. While the engine is active, a timer drives Poll: it lists stored messages,
 * offers each to the host as OnUnsolicitedSMS, and deletes only the ones a host took. With the
 * engine inactive, SendChar switches the device to a raw mode whose received bytes go to
 * RawReceive.
 */
#include "control/celvane.h"

#include <charconv>
#include <cstdlib>

#include "codec/sms.h"
#include "control/automation_values.h"
#include "control/celvane_type_library.h"
#include "control/engine_copy.h"
#include "control/gsm_logger.h"
#include "control/message_objects.h"
#include "control/ole_stream.h"
#include "control/property_stream.h"
#include "control/string_list_objects.h"
#include "link/comm.h"
#include "link/hex_text.h"
#include "modem/gsm.h"
#include "platform/com/ole_error.h"
#include "platform/sys/format.h"
#include "platform/sys/str_to_int.h"

namespace {

// Binds each dispatch name to its ICelvane member. A read-write property has a BindGet and a
// BindPut under the same name, while read-only ones such as LastError or IsBusy have only a
// BindGet. The three members that hand back a result through an out pointer, SendATCommand,
// ReadSMS and GetSMSList, use BindFunction.
constexpr DispatchBinding kICelvaneBindings[] = {
    BindMethod<&ICelvane::Busy>("Busy"),
    BindMethod<&ICelvane::Unbusy>("Unbusy"),
    BindMethod<&ICelvane::SetDefaults>("SetDefaults"),
    BindGet<&ICelvane::get_Active>("Active"),
    BindPut<&ICelvane::put_Active>("Active"),
    BindFunction<&ICelvane::SendATCommand>("SendATCommand"),
    BindMethod<&ICelvane::SendSMS>("SendSMS"),
    BindFunction<&ICelvane::ReadSMS>("ReadSMS"),
    BindMethod<&ICelvane::DeleteSMS>("DeleteSMS"),
    BindFunction<&ICelvane::GetSMSList>("GetSMSList"),
    BindMethod<&ICelvane::SwitchOff>("SwitchOff"),
    BindGet<&ICelvane::get_LastError>("LastError"),
    BindGet<&ICelvane::get_IsBusy>("IsBusy"),
    BindGet<&ICelvane::get_LastErrorMsg>("LastErrorMsg"),
    BindGet<&ICelvane::get_ErrorCodes>("ErrorCodes"),
    BindPut<&ICelvane::put_ErrorCodes>("ErrorCodes"),
    BindGet<&ICelvane::get_NetworkRegistration>("NetworkRegistration"),
    BindGet<&ICelvane::get_Mem1>("Mem1"),
    BindPut<&ICelvane::put_Mem1>("Mem1"),
    BindGet<&ICelvane::get_ManufacturerId>("ManufacturerId"),
    BindGet<&ICelvane::get_ModelId>("ModelId"),
    BindGet<&ICelvane::get_RevisionId>("RevisionId"),
    BindGet<&ICelvane::get_SerialNumberId>("SerialNumberId"),
    BindGet<&ICelvane::get_Equipment>("Equipment"),
    BindPut<&ICelvane::put_Equipment>("Equipment"),
    BindGet<&ICelvane::get_SMSFormat>("SMSFormat"),
    BindPut<&ICelvane::put_SMSFormat>("SMSFormat"),
    BindGet<&ICelvane::get_UnsolicitedIndication>("UnsolicitedIndication"),
    BindPut<&ICelvane::put_UnsolicitedIndication>("UnsolicitedIndication"),
    BindGet<&ICelvane::get_PIN>("PIN"),
    BindPut<&ICelvane::put_PIN>("PIN"),
    BindGet<&ICelvane::get_SCA>("SCA"),
    BindPut<&ICelvane::put_SCA>("SCA"),
    BindGet<&ICelvane::get_CommandEcho>("CommandEcho"),
    BindPut<&ICelvane::put_CommandEcho>("CommandEcho"),
    BindGet<&ICelvane::get_ExtendedErrorMsg>("ExtendedErrorMsg"),
    BindPut<&ICelvane::put_ExtendedErrorMsg>("ExtendedErrorMsg"),
    BindGet<&ICelvane::get_RepeatCount>("RepeatCount"),
    BindPut<&ICelvane::put_RepeatCount>("RepeatCount"),
    BindGet<&ICelvane::get_RecTimeout>("RecTimeout"),
    BindPut<&ICelvane::put_RecTimeout>("RecTimeout"),
    BindGet<&ICelvane::get_RepeatTimeout>("RepeatTimeout"),
    BindPut<&ICelvane::put_RepeatTimeout>("RepeatTimeout"),
    BindGet<&ICelvane::get_DeviceName>("DeviceName"),
    BindPut<&ICelvane::put_DeviceName>("DeviceName"),
    BindGet<&ICelvane::get_Parity>("Parity"),
    BindPut<&ICelvane::put_Parity>("Parity"),
    BindGet<&ICelvane::get_StopBits>("StopBits"),
    BindPut<&ICelvane::put_StopBits>("StopBits"),
    BindGet<&ICelvane::get_BaudRate>("BaudRate"),
    BindPut<&ICelvane::put_BaudRate>("BaudRate"),
    BindGet<&ICelvane::get_DataBits>("DataBits"),
    BindPut<&ICelvane::put_DataBits>("DataBits"),
    BindMethod<&ICelvane::SendChar>("SendChar"),
    BindGet<&ICelvane::get_SupportedSMSFormats>("SupportedSMSFormats"),
    BindGet<&ICelvane::get_CheckInterval>("CheckInterval"),
    BindPut<&ICelvane::put_CheckInterval>("CheckInterval"),
};

// Poll interval in milliseconds until a host sets CheckInterval; get_CheckInterval divides by
// kMsPerSecond, so it first reads 600 seconds.
constexpr uint32_t kInitialCheckIntervalMs = 600000;
constexpr uint32_t kMsPerSecond = 1000;

// Models whose unfiltered list misses messages: the poll asks for every status instead.
constexpr TGSMEquipment kListAllModels[] = {eqM20, eqNokia9110, eqWaveCom};
// Status passed to GetSMSList for the models in kListAllModels; every other model gets
// kStatDefault.
constexpr int kStatAll = 4;
constexpr int kStatDefault = -1;
// Index given with OnUnsolicitedSMS for a message found by Poll, whereas the engine's unsolicited
// messages arrive with the engine's own index.
constexpr int kPolledIndex = -1;

// A line setting from the interface: an ordinal of its enumeration, or a clear refusal.
template <class E>
E Ordinal(int32_t value, int32_t count, const char* type)
{
    // count is one past the last ordinal. For TParity the caller passes paSpace + 1, so 0 through
    // paSpace pass, while -1 or paSpace + 1 throw a message naming both the value and the type.
    if (value < 0 || value >= count)
        throw Exception(Format("%d is not a valid %s value", value, type));
    return static_cast<E>(value);
}

// Succeeds only when from_chars consumes the whole text as a base-10 int. "12" gives 12 and "-5"
// gives -5, but "12a", " 12", an empty string or a number beyond int's range return false.
bool ParseDecimal(const std::string& text, int& value)
{
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

} // namespace

// Built on first use and shared by every control, it pairs the type library's ICelvane description
// with the name bindings above.
const DispatchTable& CelvaneTable()
{
    static const DispatchTable table(kICelvaneDescription, {kICelvaneBindings});
    return table;
}

TCelvane::TCelvane()
{
    // The timer starts disabled; put_Active turns it on only once the engine is active.
    checkTimer_ = std::make_unique<TTimer>();
    checkTimer_->SetEnabled(false);
    checkTimer_->SetInterval(kInitialCheckIntervalMs);
    checkTimer_->OnTimer = [this] { Poll(); };

    engine_ = std::make_unique<TGSM>();
    // The device is created with the engine and then installed as the engine's device, so comm_ is
    // only a handle: nothing here deletes it.
    comm_ = new TComm(engine_.get());
    engine_->SetCOMDevice(comm_);
    // Each engine callback becomes a host event through Fire, so a sink that fails or throws never
    // unwinds into the engine.
    engine_->OnBusyChanged = [this](TObject*, bool busy) { Fire(celvane::kOnBusyChanged, {Variant::Bool(busy)}); };
    engine_->OnRxChar = [this](TObject*, char c) {
        Fire(celvane::kOnRxChar, {Variant::UI1(static_cast<uint8_t>(c))});
    };
    engine_->OnUnsolicitedLine = [this](TObject*, const std::string& line) {
        Fire(celvane::kOnUnsolicitedLine, {Variant::Narrow(line)});
    };
    // The host's answer is ignored here, unlike in Poll, where it decides whether the message is
    // deleted.
    engine_->OnUnsolicitedSMS = [this](TObject*, int index, TSMS* message) { FireSMS(index, message); };
    engine_->OnNetworkRegistration = [this](TObject*, int status) {
        Fire(celvane::kOnNetworkRegistration, {Variant::I4(status)});
    };

    // The logger gets the same engine and is attached to the device. Each entry reaches the host
    // as OnLog with its channel byte and text. Open is called last, once the handler is in place.
    logger_ = new TGSMLogger(engine_.get());
    comm_->SetLogger(logger_);
    logger_->OnLogEntry = [this](TObject*, uint8_t channel, const std::u16string& text) {
        Fire(celvane::kOnLog, {Variant::UI1(channel), Variant::Str(text)});
    };
    logger_->Open();
}

TCelvane::~TCelvane()
{
    // The timer goes first, so no tick can reach Poll while the engine is being torn down.
    checkTimer_.reset();
    // The engine goes before the serial device it restores; closing the device logs nothing
    // more to the host.
    comm_->SetLogger(nullptr);
    engine_.reset();
}

template <class Body>
HRESULT TCelvane::Guard(Body&& body)
{
    // Every throwing member of ICelvane runs its body here, reported under ICelvane's IID and the
    // control's ProgID.
    return SafeCall(ICelvane::kIID, kCelvaneProgId, std::forward<Body>(body));
}

template <class Apply>
HRESULT TCelvane::PortSetting(Apply&& apply)
{
    return Guard([&] {
        // Also ends raw terminal mode.
        if (!engine_->Active())
            comm_->Close();
        apply();
    });
}

bool TCelvane::Fire(DISPID id, std::initializer_list<Variant> arguments)
{
    // The host's failures are not the engine's: whatever a sink does ends here.
    try {
        // Events().Fire takes raw VARIANTs, so the Variants are converted into a vector first. Any
        // result other than S_OK counts as the event not being taken.
        std::vector<Variant> values(arguments);
        std::vector<VARIANT> raw(values.begin(), values.end());
        return Events().Fire(id, raw) == S_OK;
    } catch (...) {
        return false;
    }
}

bool TCelvane::FireSMS(int index, const TSMS* message)
{
    try {
        // Wrapping can throw; that is reported as not taken, which leaves a polled message on the
        // device.
        ComPtr<ISMS> object = GSM2::WrapSMS(message);
        return Fire(celvane::kOnUnsolicitedSMS, {Variant::I4(index), Variant::Dispatch(object.Get())});
    } catch (...) {
        return false;
    }
}

// Receive handler of the raw mode that SendChar sets up; count is the number of bytes waiting.
// Each byte read goes out as its own OnRxChar event, fired directly rather than through Fire.
void TCelvane::RawReceive(int count)
{
    if (count <= 0)
        return;
    // One guard for the batch: a failure drops the rest of it.
    try {
        std::string bytes;
        comm_->ReadString(count, bytes);
        for (char c : bytes) {
            Variant argument = Variant::UI1(static_cast<uint8_t>(c));
            // The Variant is passed in place, cast to VARIANT*, as a span of one element.
            Events().Fire(celvane::kOnRxChar, std::span<VARIANT>(static_cast<VARIANT*>(&argument), 1));
        }
    } catch (...) {
    }
}

void TCelvane::Poll()
{
    // A host that keeps its window alive while a command waits can get the tick then: one
    // command at a time, the next tick polls.
    if (!engine_->Active() || engine_->IsBusy())
        return;
    // Kept off while listing and deleting, so no tick starts a second poll. It is turned back on
    // both after a failed listing and at the normal end.
    checkTimer_->SetEnabled(false);
    std::unique_ptr<TStringList> list;
    try {
        const TGSMEquipment model = engine_->Equipment();
        // A model in kListAllModels lists with kStatAll (for example eqM20 lists with 4); any
        // other model lists with kStatDefault, -1.
        const bool listAll = std::find(std::begin(kListAllModels), std::end(kListAllModels), model) !=
                             std::end(kListAllModels);
        list = engine_->GetSMSList(listAll ? kStatAll : kStatDefault);
    } catch (...) {
        checkTimer_->SetEnabled(true);
        // A listing failure goes on to the timer's caller, after the timer has been re-enabled.
        throw;
    }
    for (int i = list->Count() - 1; i >= 0; --i) {
        // One entry's failure (a name that is no index, the device refusing) is discarded.
        try {
            int index = 0;
            // Entry names carry the device index: a name "3" gives index 3, which DeleteSMS later
            // receives. A name that is not a whole decimal number skips the entry.
            if (!ParseDecimal(list->Names(i), index))
                continue;
            // Deleted only once a host has taken it. One the engine could not decode, or that no
            // host took, stays on the device for the next poll; its lines reached the host as
            // OnLog traffic.
            const auto* message = dynamic_cast<TSMS*>(list->GetObject(i));
            if (message && FireSMS(kPolledIndex, message))
                engine_->DeleteSMS(index);
        } catch (...) {
        }
    }
    checkTimer_->SetEnabled(true);
}

HRESULT TCelvane::Busy()
{
    return Guard([&] { engine_->Busy(); });
}
HRESULT TCelvane::Unbusy()
{
    return Guard([&] { engine_->Unbusy(); });
}
HRESULT TCelvane::SetDefaults()
{
    return Guard([&] { engine_->SetDefaults(); });
}
HRESULT TCelvane::get_Active(VARIANT_BOOL* value)
{
    return GiveBool(engine_->Active(), value);
}
HRESULT TCelvane::put_Active(VARIANT_BOOL value)
{
    return Guard([&] {
        // The serial device opens before the engine goes active and closes only after the engine
        // goes inactive. If either step throws, the timer is still set to follow the engine's
        // actual state before the error passes on.
        const bool on = IsTrue(value);
        // The engine takes the device's receive handler when it opens and leaves its own there
        // when it closes: raw terminal mode must put the raw one back.
        if (on)
            rawHandlerSet_ = false;
        try {
            if (on)
                comm_->Open();
            engine_->SetActive(on);
            if (!on)
                comm_->Close();
        } catch (...) {
            checkTimer_->SetEnabled(engine_->Active());
            throw;
        }
        checkTimer_->SetEnabled(engine_->Active());
    });
}

HRESULT TCelvane::SendATCommand(BSTR Cmd, uint8_t WaitFor, IStrings** ResultS, int32_t RepCount, int32_t* result)
{
    // Checked outside Guard, so a null result pointer gives E_POINTER rather than a reported
    // exception.
    if (!result)
        return E_POINTER;
    return Guard([&] {
        if (!ResultS || !*ResultS)
            throw Exception("SendATCommand needs a string list in ResultS");
        // ResultS is in and out. Its lines are copied into a fresh list, the engine adds its reply
        // lines to that list, and a new IStrings that owns the list replaces the caller's.
        auto reply = std::make_unique<TStringList>();
        CopyStrings(*ResultS, *reply);
        TStringList& lines = *reply;
        *result = engine_->SendATCommand(NarrowBstr(Cmd), WaitFor, RepCount, &lines);
        ComPtr<IStrings> handedBack;
        // The caller's old list is released only after the new one exists, so a failure here
        // leaves ResultS untouched.
        OleCheck(CreateOwnedStrings(std::move(reply), handedBack.Out()));
        (*ResultS)->Release();
        *ResultS = handedBack.Detach();
    });
}

HRESULT TCelvane::SendSMS(ISMS2* SMS)
{
    return Guard([&] {
        if (!SMS)
            throw Exception("SendSMS needs a message object");
        Bstr pdu;
        OleCheck(SMS->get_PDU(pdu.Out()));
        // The object encoded its PDU for the control in its GSM, or with a service centre field
        // when it has none: read it back the same way, then hand it to this engine's device.
        ComPtr<ICelvane> encodedFor;
        OleCheck(SMS->get_GSM(encodedFor.Out()));
        std::unique_ptr<TGSM> encoder = MakeEngineCopy(encodedFor.Get());
        std::unique_ptr<TSMS2> message = TSMS2::CreateSMS(encoder.get(), pdu.Narrow(), false);
        // A PDU that decodes to nothing yields a null message and is refused before anything is
        // sent.
        if (!message)
            throw Exception("The message object holds no message to send");
        // The message is rebound to this control's engine, so this control's device sends it even
        // though another engine decoded it.
        message->SetGSM(engine_.get());
        engine_->SendSMS(*message);
    });
}

HRESULT TCelvane::ReadSMS(int32_t Index, int32_t* Stat, ISMS** result)
{
    // Refused before the read: a message read and then not handed out would be lost.
    if (!Stat || !result)
        return E_POINTER;
    return Guard([&] {
        int stat = 0;
        // The engine reports the message's status through stat. The wrapped ISMS reference passes
        // to the caller through Detach.
        std::unique_ptr<TSMS2> message = engine_->ReadSMS(Index, stat);
        *Stat = stat;
        *result = GSM2::WrapSMS(message.get()).Detach();
    });
}

HRESULT TCelvane::DeleteSMS(int32_t Index)
{
    return Guard([&] { engine_->DeleteSMS(Index); });
}

HRESULT TCelvane::GetSMSList(int32_t Stat, IStrings2** result)
{
    // Refused before the list: listing unread messages marks them read.
    if (!result)
        return E_POINTER;
    // The engine's list is handed to an adapter that exposes it as IStrings2, whose Objects
    // property gives each entry's object.
    return Guard([&] { OleCheck(CreateSMSListAdapter(engine_->GetSMSList(Stat), result)); });
}

HRESULT TCelvane::SwitchOff()
{
    return Guard([&] { engine_->SwitchOff(); });
}
HRESULT TCelvane::get_LastError(int32_t* value)
{
    return Give<int32_t>(engine_->LastError(), value);
}
HRESULT TCelvane::get_IsBusy(VARIANT_BOOL* value)
{
    return GiveBool(engine_->IsBusy(), value);
}
HRESULT TCelvane::get_LastErrorMsg(BSTR* value)
{
    return GiveString(engine_->LastErrorMsg(), value);
}

HRESULT TCelvane::get_ErrorCodes(IStrings** value)
{
    // A view over the engine's own table rather than a copy, which is why put_ErrorCodes reads its
    // argument in full before assigning.
    return Guard([&] { OleCheck(CreateStringsView(engine_->ErrorCodes(), Identity(), value)); });
}

HRESULT TCelvane::put_ErrorCodes(IStrings* value)
{
    return Guard([&] {
        if (!value)
            throw Exception("ErrorCodes needs a string list");
        // Read whole first: the list given may be a view of the engine's own.
        TStringList items;
        CopyStrings(value, items);
        // A result code that is no integer would turn every later reply into a failure:
        // refused here, with the engine's table left as it was.
        for (int i = 0; i < items.Count(); ++i) {
            const std::string name = items.Names(i);
            const std::string code = items.ValueFromIndex(i);
            int ignored = 0;
            // Entries are name=value. A value is checked only when it is non-empty and the name
            // does not end in .PARAMS, in any case: "ERROR=x" is refused, while "CMGS.Params=x"
            // and "OK=" pass.
            if (!code.empty() && !UpperCaseAscii(name).ends_with(".PARAMS") && !TryStrToInt(code, ignored))
                throw Exception(Format("ErrorCodes: '%s' is not a valid integer value for %s", code.c_str(),
                                       name.c_str()));
        }
        // The whole table is replaced only after every entry has passed.
        engine_->ErrorCodes().Assign(items);
    });
}

HRESULT TCelvane::get_NetworkRegistration(int32_t* value)
{
    return Give<int32_t>(engine_->NetworkRegistration(), value);
}
HRESULT TCelvane::get_Mem1(BSTR* value)
{
    return GiveString(engine_->Mem1(), value);
}
HRESULT TCelvane::put_Mem1(BSTR value)
{
    return Guard([&] { engine_->SetMem1(NarrowBstr(value)); });
}
HRESULT TCelvane::get_ManufacturerId(BSTR* value)
{
    if (!value)
        return E_POINTER;
    // The pointer is checked before the engine is queried; the narrow identity text is converted
    // to a BSTR that the caller owns.
    return Guard([&] { *value = Bstr::FromNarrow(engine_->ManufacturerId()).Detach(); });
}
HRESULT TCelvane::get_ModelId(BSTR* value)
{
    if (!value)
        return E_POINTER;
    return Guard([&] { *value = Bstr::FromNarrow(engine_->ModelId()).Detach(); });
}
HRESULT TCelvane::get_RevisionId(BSTR* value)
{
    if (!value)
        return E_POINTER;
    return Guard([&] { *value = Bstr::FromNarrow(engine_->RevisionId()).Detach(); });
}
HRESULT TCelvane::get_SerialNumberId(BSTR* value)
{
    if (!value)
        return E_POINTER;
    return Guard([&] { *value = Bstr::FromNarrow(engine_->SerialNumberId()).Detach(); });
}
HRESULT TCelvane::get_Equipment(int32_t* value)
{
    return Give<int32_t>(engine_->Equipment(), value);
}
HRESULT TCelvane::put_Equipment(int32_t value)
{
    return Guard([&] { engine_->SetEquipment(static_cast<TGSMEquipment>(value)); });
}
HRESULT TCelvane::get_SMSFormat(int32_t* value)
{
    return Give<int32_t>(engine_->SMSFormat(), value);
}
HRESULT TCelvane::put_SMSFormat(int32_t value)
{
    // Accepts only 0 through smsfText; anything else throws before the engine is touched.
    return Guard([&] { engine_->SetSMSFormat(Ordinal<uint8_t>(value, smsfText + 1, "TSMSFormat")); });
}
HRESULT TCelvane::get_UnsolicitedIndication(int32_t* value)
{
    return Give<int32_t>(engine_->UnsolicitedIndication(), value);
}
HRESULT TCelvane::put_UnsolicitedIndication(int32_t value)
{
    return Guard([&] {
        // Bits outside kIndicationMask are dropped rather than refused.
        engine_->SetUnsolicitedIndication(static_cast<TGSMUnsolicitedIndications>(value & celvane::kIndicationMask));
    });
}
HRESULT TCelvane::get_PIN(BSTR* value)
{
    return GiveString(engine_->PIN(), value);
}
HRESULT TCelvane::put_PIN(BSTR value)
{
    return Guard([&] { engine_->SetPIN(NarrowBstr(value)); });
}
HRESULT TCelvane::get_SCA(BSTR* value)
{
    return GiveString(engine_->SCA(), value);
}
HRESULT TCelvane::put_SCA(BSTR value)
{
    return Guard([&] { engine_->SetSCA(NarrowBstr(value)); });
}
HRESULT TCelvane::get_CommandEcho(VARIANT_BOOL* value)
{
    return GiveBool(engine_->CommandEcho(), value);
}
HRESULT TCelvane::put_CommandEcho(VARIANT_BOOL value)
{
    return Guard([&] { engine_->SetCommandEcho(IsTrue(value)); });
}
HRESULT TCelvane::get_ExtendedErrorMsg(VARIANT_BOOL* value)
{
    return GiveBool(engine_->ExtendedErrorMsg(), value);
}
HRESULT TCelvane::put_ExtendedErrorMsg(VARIANT_BOOL value)
{
    return Store([&] { engine_->SetExtendedErrorMsg(IsTrue(value)); });
}
HRESULT TCelvane::get_RepeatCount(int32_t* value)
{
    return Give<int32_t>(engine_->RepeatCount(), value);
}
HRESULT TCelvane::put_RepeatCount(int32_t value)
{
    return Store([&] { engine_->SetRepeatCount(value); });
}
HRESULT TCelvane::get_RecTimeout(int32_t* value)
{
    return Give<int32_t>(engine_->RecTimeout(), value);
}
HRESULT TCelvane::put_RecTimeout(int32_t value)
{
    return Store([&] { engine_->SetRecTimeout(value); });
}
HRESULT TCelvane::get_RepeatTimeout(int32_t* value)
{
    return Give<int32_t>(engine_->RepeatTimeout(), value);
}
HRESULT TCelvane::put_RepeatTimeout(int32_t value)
{
    return Store([&] { engine_->SetRepeatTimeout(value); });
}
HRESULT TCelvane::get_DeviceName(BSTR* value)
{
    return GiveString(comm_->DeviceName(), value);
}
HRESULT TCelvane::put_DeviceName(BSTR value)
{
    return PortSetting([&] { comm_->SetDeviceName(NarrowBstr(value)); });
}
HRESULT TCelvane::get_Parity(int32_t* value)
{
    return Give<int32_t>(comm_->Parity(), value);
}
HRESULT TCelvane::put_Parity(int32_t value)
{
    // The same ordinal check applies to stop bits, baud rate and data bits below: each accepts 0
    // through its last enumerator.
    return PortSetting([&] { comm_->SetParity(Ordinal<TParity>(value, paSpace + 1, "TParity")); });
}
HRESULT TCelvane::get_StopBits(int32_t* value)
{
    return Give<int32_t>(comm_->Stopbits(), value);
}
HRESULT TCelvane::put_StopBits(int32_t value)
{
    return PortSetting([&] { comm_->SetStopbits(Ordinal<TStopbits>(value, sb20 + 1, "TStopBits")); });
}
HRESULT TCelvane::get_BaudRate(int32_t* value)
{
    return Give<int32_t>(comm_->Baudrate(), value);
}
HRESULT TCelvane::put_BaudRate(int32_t value)
{
    // Takes the enumeration ordinal, not a rate: 6 selects br9600 in the type library's order,
    // while 9600 is refused.
    return PortSetting([&] { comm_->SetBaudrate(Ordinal<TBaudrate>(value, br256000 + 1, "TBaudRate")); });
}
HRESULT TCelvane::get_DataBits(int32_t* value)
{
    return Give<int32_t>(comm_->Databits(), value);
}
HRESULT TCelvane::put_DataBits(int32_t value)
{
    return PortSetting([&] { comm_->SetDatabits(Ordinal<TDatabits>(value, da8 + 1, "TDataBits")); });
}

HRESULT TCelvane::SendChar(BSTR S)
{
    return Guard([&] {
        // The control opens the port itself only when the engine is inactive; with the engine
        // active, the text goes out on the port the engine holds.
        if (!engine_->Active()) {
            if (!rawHandlerSet_) {
                // The event thread reads the handler without a lock: change it only while closed.
                comm_->Close();
                comm_->OnRxChar = [this](TObject*, int count) { RawReceive(count); };
                comm_->SetDontSynchronize(true);
                // Once set, later calls only reopen the port instead of installing the handler
                // again.
                rawHandlerSet_ = true;
            }
            comm_->Open();
        }
        comm_->WriteString(NarrowBstr(S));
    });
}

HRESULT TCelvane::get_SupportedSMSFormats(int32_t* value)
{
    return Give<int32_t>(engine_->SupportedSMSFormats(), value);
}
HRESULT TCelvane::get_CheckInterval(int32_t* value)
{
    return Give<int32_t>(checkTimer_->Interval() / kMsPerSecond, value);
}
HRESULT TCelvane::put_CheckInterval(int32_t value)
{
    return Guard([&] {
        // The bound keeps value * 1000 within INT32_MAX: 2147483 seconds is accepted and 2147484
        // is refused. Zero is accepted.
        if (value < 0 || value > INT32_MAX / static_cast<int32_t>(kMsPerSecond))
            throw Exception(Format("CheckInterval (%d) is out of range", value));
        checkTimer_->SetInterval(static_cast<uint32_t>(value) * kMsPerSecond);
    });
}

HRESULT TCelvane::GetClassID(CLSID* clsid)
{
    return Give(celvane::CLSID_Celvane, clsid);
}

HRESULT TCelvane::IsDirty()
{
    // Properties change through the engine and the device as well: always worth a save.
    return S_OK;
}

HRESULT TCelvane::Load(IStream* stream)
{
    return SafeCall(IPersistStreamInit::kIID, kCelvaneProgId, [&] {
        if (!stream)
            throw EOleSysError(E_POINTER, "No stream to load from");
        TOleStream in(stream);
        // The framework's block comes first and the control's properties after it, the same order
        // Save writes.
        frame_.ReadBlock(in);
        LoadProperties(*this, in);
    });
}

HRESULT TCelvane::Save(IStream* stream, int32_t)
{
    return SafeCall(IPersistStreamInit::kIID, kCelvaneProgId, [&] {
        if (!stream)
            throw EOleSysError(E_POINTER, "No stream to save to");
        TOleStream out(stream);
        frame_.WriteBlock(out);
        SaveProperties(*this, out);
    });
}

HRESULT TCelvane::GetSizeMax(uint64_t*)
{
    return E_NOTIMPL;
}

HRESULT TCelvane::InitNew()
{
    // Returns S_OK with nothing done, so a new control keeps the state the constructor left.
    return S_OK;
}

HRESULT TCelvane::GetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    // Cleared first, so a build without the page, or a failed allocation, hands back an empty
    // list.
    pages->cElems = 0;
    pages->pElems = nullptr;
#ifdef CELVANE_GUI
    // Built without windows the library registers no page, and names none.
    pages->pElems = static_cast<GUID*>(std::malloc(sizeof(GUID)));
    if (!pages->pElems)
        return E_UNEXPECTED;
    pages->cElems = 1;
    pages->pElems[0] = celvane::CLSID_UnsolicitedIndicationPage;
#endif
    return S_OK;
}

// Factory entry: creates a TCelvane and queries it for iid.
HRESULT CreateCelvane(const IID& iid, void** object)
{
    return CreateComObject<TCelvane>(iid, object);
}
