/*
 * Connects the console to the Celvane control. It creates the control, registering it on a first
 * start, and routes its events to the console windows and the two log files. It loads and saves
 * the modem settings, and takes received messages off the device only once they are written to the
 * SMS log. Messages arrive by two routes, the drain in SetActive and GSMUnsolicitedSMS; both log
 * first and delete only on success. On failure the index goes into kept_ and the user is told once
 * per run of failures. lock_ guards the log file names, the terminals and ModemLine, which the
 * control's character events fill.
 */
#include "console/dm_gsm.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "console/append_to_file.h"
#include "console/control_registration.h"
#include "console/date_time_text.h"
#include "console/dispatch_call.h"
#include "console/error_box.h"
#include "console/program_dir.h"
#include "console/render_ud.h"
#include "console/settings_file.h"
#include "console/terminal.h"
#include "console/window_messages.h"
#include "platform/com/ole_error.h"
#include "platform/sys/exception.h"
#include "platform/sys/format.h"
#include "platform/sys/str_to_int.h"
#include "platform/sys/string_list.h"

namespace {

constexpr const char* kModem = "Modem";
constexpr const char* kModemFiles = "Modem.Files";

// Message list statuses the drain asks for: the models below number the "all messages" status
// 4; every other model takes -1.
constexpr int32_t kListAllByNumber = 4;
constexpr int32_t kListAllOtherModels = -1;
// The equipment models whose "all messages" listing status is numbered 4.
constexpr TGSMEquipment kModelsListingByNumber[] = {eqM20, eqNokia9110, eqWaveCom, eqFasttrack};

// A stored message's status: received and not read yet.
constexpr int32_t kStatusReceivedUnread = 0;
constexpr int32_t kNoIndex = -1;
// Only the low eight bits of the indication setting are saved.
constexpr int32_t kSavedIndicationMask = 0xFF;
// Without a setting: messages and status reports are caught, routed to the console.
constexpr int32_t kFirstStartIndications = IndicationBit(uindSMSDeliver) | IndicationBit(uindSMSStatusReport);
constexpr char kLineFeed = 10;

std::string UpperCase(std::string text)
{
    // Each character is passed as unsigned char, since toupper must not be given a negative value.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

int32_t DrainStatus(int32_t equipment)
{
    // eqM20 gives 4, and any model not in the list gives -1.
    const bool byNumber = std::find(std::begin(kModelsListingByNumber), std::end(kModelsListingByNumber),
                                    equipment) != std::end(kModelsListingByNumber);
    return byNumber ? kListAllByNumber : kListAllOtherModels;
}

std::string ShortName(IGlobal* global, int32_t equipment)
{
    // Asks the control's global object, by dispatch, for the model's short name.
    return DispatchCall(global, celvane::kGSMEquipmentShortName, {Variant::I4(equipment)}).ToNarrow();
}

template <class I>
ComPtr<I> As(ISMS* sms)
{
    ComPtr<I> kind;
    // A failed QueryInterface leaves kind empty. Callers test for that and go on to the next kind.
    sms->QueryInterface(IID_PPV_ARGS(kind.Out()));
    return kind;
}

// The SMS log line of a message, or empty for a kind that is not logged.
std::string SMSLogLine(ISMS* sms)
{
    // Kinds are tried in the order deliver, submit, status report. A deliver is stamped with its
    // service centre time; the other two with the current time.
    if (ComPtr<ISMSDeliver> deliver = As<ISMSDeliver>(sms)) {
        return Format(">%s, OA: %s, PID: %.2X, UD: %s%s",
                      DateTimeToStr(DispatchGet(deliver.Get(), celvane::kDeliverSCTS).ToDate()).c_str(),
                      DispatchGet(deliver.Get(), celvane::kDeliverOA).ToNarrow().c_str(),
                      DispatchGet(deliver.Get(), celvane::kDeliverPID).ToInt(), "",
                      RenderUD(DispatchGet(deliver.Get(), celvane::kUD).ToNarrow()).c_str());
    }
    if (ComPtr<ISMSSubmit> submit = As<ISMSSubmit>(sms)) {
        return Format("<%s, DA: %s, PID: %.2X, UD: %s%s", DateTimeToStr(Now()).c_str(),
                      DispatchGet(submit.Get(), celvane::kSubmitDA).ToNarrow().c_str(),
                      DispatchGet(submit.Get(), celvane::kSubmitPID).ToInt(), "",
                      RenderUD(DispatchGet(submit.Get(), celvane::kUD).ToNarrow()).c_str());
    }
    if (ComPtr<ISMSStatusReport> report = As<ISMSStatusReport>(sms)) {
        return Format("!%s, OA: %s, Status: %d, DT: %s", DateTimeToStr(Now()).c_str(),
                      DispatchGet(report.Get(), celvane::kReportOA).ToNarrow().c_str(),
                      DispatchGet(report.Get(), celvane::kReportStatus).ToInt(),
                      DateTimeToStr(DispatchGet(report.Get(), celvane::kReportDT).ToDate()).c_str());
    }
    // No line means LogSMS writes nothing for the message.
    return {};
}

}  // namespace

TGSMDataModule::TGSMDataModule()
{
    RunGuarded([this] { DataModule1Create(); });
}

TGSMDataModule::~TGSMDataModule()
{
    RunGuarded([this] { GSMDataModuleDestroy(); });
}

void TGSMDataModule::DataModule1Create()
{
    try {
        GSMControl_ = std::make_unique<TCelvane>();
    } catch (const EOleSysError& e) {
        // Only "class not registered" and "library not found" lead to registering the control;
        // every other error propagates.
        if (e.ErrorCode() != REGDB_E_CLASSNOTREG && e.ErrorCode() != CO_E_DLLNOTFOUND)
            throw;
        // A first start: the console registers the control it came with.
        RegisterOwnControl(OwnControlLibraries(), e.what());
        // If creating the control fails again after registering, the error propagates.
        GSMControl_ = std::make_unique<TCelvane>();
    }
    // The handlers capture this. The control is held by GSMControl_, so it goes when the module
    // does.
    GSMControl_->OnRxChar = [this](TCelvane&, uint8_t ch) { GSMRxChar(ch); };
    GSMControl_->OnNetworkRegistration = [this](TCelvane&, int32_t status) { GSMNetworkRegistration(status); };
    GSMControl_->OnBusyChanged = [this](TCelvane&, bool busy) { GSMBusyChanged(busy); };
    GSMControl_->OnUnsolicitedSMS = [this](TCelvane&, int32_t idx, ISMS* sms) { GSMUnsolicitedSMS(idx, sms); };
    {
        // Cleared under lock_, since character events add to ModemLine.
        std::lock_guard guard(lock_);
        ModemLine.clear();
    }
    // Settings are loaded only after the handlers are attached.
    LoadSettings();
}

void TGSMDataModule::GSMDataModuleDestroy()
{
    // Without a control there is nothing to save, and the file keeps what it had.
    if (GSMControl_)
        SaveSettings();
}

TCelvane& TGSMDataModule::GSMControl()
{
    // Every member that needs the control comes through here, so a missing control raises an
    // exception instead of being dereferenced.
    if (!GSMControl_)
        throw Exception("The Celvane control is not available");
    return *GSMControl_;
}

std::vector<TGSMDataModule::TSavedKey> TGSMDataModule::SavedKeys()
{
    TCelvane& control = GSMControl();
    const ComPtr<IGlobal> global = CoGlobal::Create();
    // Each entry gives section, key and the value the control or module holds now. Loading records
    // these values; saving compares against them.
    return {
        {kModem, "DeviceName", control.DeviceName()},
        {kModem, "Device", ShortName(global.Get(), control.Equipment())},
        {kModem, "PIN", control.PIN()},
        {kModem, "SCA", control.SCA()},
        {kModem, "SMSFormat", std::to_string(control.SMSFormat())},
        {kModem, "UnsolicitedIndication", std::to_string(control.UnsolicitedIndication() & kSavedIndicationMask)},
        {kModemFiles, "GSMLog", GSMLogFileName()},
        {kModemFiles, "SMSLog", SMSLogFileName()},
    };
}

void TGSMDataModule::LoadSettings()
{
    TCelvane& control = GSMControl();
    TBufferedIniFile& settings = SettingsFile();
    const ComPtr<IGlobal> global = CoGlobal::Create();
    // Each key is struck off once loaded; a failure leaves the rest with the values they have now.
    unloaded_.clear();
    for (const TSavedKey& saved : SavedKeys())
        unloaded_[saved.key] = saved.value;
    const auto loaded = [this](const char* key) { unloaded_.erase(key); };

    control.SetDeviceName(settings.ReadString(kModem, "DeviceName", control.DeviceName()));
    loaded("DeviceName");
    // The model is stored as its short name, upper-cased, and turned back into an equipment number
    // through kStr2GMSEquipment.
    const std::string model = settings.ReadString(kModem, "Device", ShortName(global.Get(), control.Equipment()));
    control.SetEquipment(
        DispatchCall(global.Get(), celvane::kStr2GMSEquipment, {Variant::Narrow(UpperCase(model))}).ToInt());
    loaded("Device");
    control.SetPIN(settings.ReadString(kModem, "PIN", control.PIN()));
    loaded("PIN");
    control.SetSCA(settings.ReadString(kModem, "SCA", control.SCA()));
    loaded("SCA");
    // With no setting, deliver and status report indications are switched on.
    control.SetUnsolicitedIndication(settings.ReadInteger(kModem, "UnsolicitedIndication", kFirstStartIndications));
    loaded("UnsolicitedIndication");
    control.SetSMSFormat(settings.ReadInteger(kModem, "SMSFormat", 0));
    loaded("SMSFormat");
    // Defaults follow the model and the SMS format. The receive timeout and baud rate come after
    // them, so they override the defaults.
    control.SetDefaults();
    // Only a positive timeout is applied; 0 or a missing key keeps the default.
    if (const int recTimeout = settings.ReadInteger(kModem, "RecTimeout", 0); recTimeout > 0)
        control.SetRecTimeout(recTimeout);
    // After SetDefaults, so that a valid rate overrides the model's own.
    Variant rate = Variant::I4(0);
    const int baud = settings.ReadInteger(kModem, "Baud", 0);
    // When kInt2BaudRate does not accept the number, the call is false and the model's rate stays.
    // This includes the default of 0.
    if (DispatchCall(global.Get(), celvane::kInt2BaudRate, {Variant::I4(baud), OutArgument(rate)}).ToBool())
        control.SetBaudRate(rate.ToInt());
    SetGSMLogFileName(settings.ReadString(kModemFiles, "GSMLog", ProgramDir() + "gsm.log"));
    loaded("GSMLog");
    SetSMSLogFileName(settings.ReadString(kModemFiles, "SMSLog", ProgramDir() + "sms.log"));
    loaded("SMSLog");
}

void TGSMDataModule::SaveSettings()
{
    TBufferedIniFile& settings = SettingsFile();
    for (const TSavedKey& saved : SavedKeys()) {
        // A key that was never loaded keeps the file's value, unless it has been set since.
        const auto unloaded = unloaded_.find(saved.key);
        if (unloaded != unloaded_.end()) {
            if (unloaded->second == saved.value)
                continue;
            unloaded_.erase(unloaded);
        }
        settings.WriteString(saved.section, saved.key, saved.value);
    }
}

bool TGSMDataModule::IsActive()
{
    return GSMControl().Active();
}

void TGSMDataModule::SetActive(bool value)
{
    TCelvane& control = GSMControl();
    if (!value) {
        control.SetActive(false);
        NotifyForms(WM_DEVICE_STATE, kDeviceDisconnected, 0);
        return;
    }
    // Settings are written before connecting, so they survive a connection that fails.
    SaveSettings();
    // Busy is announced before SetActive(true); every way out of this method announces another
    // state afterwards.
    NotifyForms(WM_DEVICE_STATE, kDeviceBusy, 0);
    try {
        control.SetActive(true);
    } catch (...) {
        // Not connected, and no longer busy connecting: the windows must not show either.
        if (!control.Active())
            NotifyForms(WM_DEVICE_STATE, kDeviceDisconnected, 0);
        throw;
    }

    // Drain the store: unread messages reach the SMS log and go once they are in it; messages
    // read before are deleted without a line.
    const ComPtr<IStrings2> list = control.GetSMSList(DrainStatus(control.Equipment()));
    // A null list means there is nothing to drain.
    if (list) {
        // Item texts are copied into a string list first, so that each line can be split as
        // index=status.
        TStringList lines;
        int32_t count = 0;
        OleCheck(list->Count(&count));
        for (int32_t i = 0; i < count; ++i) {
            Bstr line;
            OleCheck(list->get_Item(i, line.Out()));
            lines.Add(line.Narrow());
        }
        for (int i = 0; i < lines.Count(); ++i) {
            // Each line names the storage index as the key and the status as the value.
            const int32_t index = StrToInt(lines.Names(i));
            const int32_t status = StrToInt(lines.ValueFromIndex(i));
            // A message kept here before was marked read by the listing or the read that found it.
            if (status == kStatusReceivedUnread || kept_.contains(index)) {
                // Reached for unread messages, and for ones kept before whatever their status is
                // now; all others go straight to Delete.
                Variant object;
                OleCheck(list->get_Objects(i, &object));
                ComPtr<ISMS> sms;
                if (object.vt == VT_DISPATCH && object.pdispVal)
                    object.pdispVal->QueryInterface(IID_PPV_ARGS(sms.Out()));
                // A message that did not decode stays on the device. Keep shows its reason only if
                // no warning is already standing.
                if (!sms) {
                    Keep(index, Format("Message %d stays on the device: it could not be decoded", index));
                    continue;
                }
                // LogReceived has already warned the user; the index is only recorded here.
                if (!LogReceived(sms.Get())) {
                    kept_.insert(index);
                    continue;
                }
            }
            // Reached by read messages that were not kept, and by messages that were just logged.
            Delete(index);
        }
    }
    NotifyForms(WM_DEVICE_STATE, kDeviceConnected, 0);
}

void TGSMDataModule::SendSMS(ISMSSubmit* sms)
{
    ComPtr<ISMS2> message;
    // A submit without ISMS2 makes OleCheck raise before anything reaches the control.
    OleCheck(sms->QueryInterface(IID_PPV_ARGS(message.Out())));
    GSMControl().SendSMS(message.Get());
}

void TGSMDataModule::LogSMS(ISMS* sms)
{
    const std::string line = SMSLogLine(sms);
    if (line.empty())
        return;
    // The terminal pointer and the file name are read under lock_, which is held across the file
    // write.
    std::lock_guard guard(lock_);
    if (smsLogTerminal_)
        smsLogTerminal_->AddLine(line);
    // On the disk before the message may leave the device.
    AppendToFile(smsLogFileName_, line + "\r\n", true);
}

void TGSMDataModule::HandleReceivedSMS(ISMS* sms)
{
    LogSMS(sms);
    // The windows are told only after LogSMS returns; a logging failure throws before this, and
    // LogReceived reports it.
    NotifyForms(WM_SMS_LOGGED, 0, reinterpret_cast<intptr_t>(sms));
}

void TGSMDataModule::GSMRxChar(uint8_t ch)
{
    {
        // The block releases lock_ before LogModemChar, which takes it again.
        std::lock_guard guard(lock_);
        if (modemLogTerminal_)
            modemLogTerminal_->AddText(std::string(1, static_cast<char>(ch)));
    }
    LogModemChar(static_cast<char>(ch));
}

void TGSMDataModule::LogModemChar(char ch)
{
    std::lock_guard guard(lock_);
    ModemLine += ch;
    // Characters collect until a line feed (10), which ends the record.
    if (ch != kLineFeed)
        return;
    // Cleared first: a line that cannot be written is lost, not glued to the next one.
    const std::string record = Format("%s: %s", DateTimeToStr(Now()).c_str(), ModemLine.c_str());
    ModemLine.clear();
    // A write failure propagates out of the character event after ModemLine has been cleared.
    AppendToFile(gsmLogFileName_, record);
}

void TGSMDataModule::GSMNetworkRegistration(int32_t status)
{
    NotifyForms(WM_NETWORK_REGISTRATION, status, 0);
}

void TGSMDataModule::GSMBusyChanged(bool busy)
{
    // Every busy change is mapped to busy or idle; connecting and disconnecting are announced by
    // SetActive.
    NotifyForms(WM_DEVICE_STATE, busy ? kDeviceBusy : kDeviceIdle, 0);
}

void TGSMDataModule::GSMUnsolicitedSMS(int32_t idx, ISMS* sms)
{
    TCelvane& control = GSMControl();
    // Given a message, it is logged and then deleted. An index of kNoIndex has no stored copy, so
    // there is nothing to keep or delete.
    if (sms) {
        // A message the control's poll offers goes from the device only when this returns.
        if (!LogReceived(sms)) {
            if (idx != kNoIndex)
                kept_.insert(idx);
            // Throwing instead of returning tells the control's poll that the message was not
            // handled.
            throw Exception("The received message could not be logged");
        }
        if (idx != kNoIndex)
            Delete(idx);
        return;
    }
    // Only the index was announced: the message is deleted once it has been read and, when
    // unread, logged; otherwise it stays where it is for the next check.
    int32_t status = 0;
    ComPtr<ISMS> message;
    try {
        // A read that fails leaves the message stored, and its index is kept.
        message = control.ReadSMS(idx, status);
    } catch (const std::exception& e) {
        Keep(idx, Format("Message %d stays on the device: %s", idx, e.what()));
        return;
    }
    if (!message) {
        Keep(idx, Format("Message %d stays on the device: the device's reply held no message", idx));
        return;
    }
    // Only unread messages are logged; read ones are deleted without a line.
    if (status == kStatusReceivedUnread && !LogReceived(message.Get())) {
        kept_.insert(idx);
        return;
    }
    Delete(idx);
}

void TGSMDataModule::Keep(int32_t index, const std::string& why)
{
    // The index is recorded even when the warning is not shown again.
    kept_.insert(index);
    TellKeptOnDevice(why);
}

void TGSMDataModule::Delete(int32_t index)
{
    GSMControl().DeleteSMS(index);
    // The index is struck off only after DeleteSMS returns; if DeleteSMS throws, it stays in
    // kept_.
    kept_.erase(index);
}

bool TGSMDataModule::LogReceived(ISMS* sms)
{
    try {
        HandleReceivedSMS(sms);
    } catch (const std::exception& e) {
        TellKeptOnDevice(Format("%s. Received messages stay on the device until they can be logged.", e.what()));
        return false;
    }
    // A successful log re-arms the warning, so the next failure shows a box again.
    keptOnDeviceTold_ = false;
    return true;
}

void TGSMDataModule::TellKeptOnDevice(const std::string& why)
{
    // One box per run of failures: later failures stay silent until a log succeeds.
    if (keptOnDeviceTold_)
        return;
    keptOnDeviceTold_ = true;
    PostErrorBox(why);
}

void TGSMDataModule::SetGSMLogFileName(const std::string& name)
{
    std::lock_guard guard(lock_);
    gsmLogFileName_ = name;
}

void TGSMDataModule::SetSMSLogFileName(const std::string& name)
{
    std::lock_guard guard(lock_);
    smsLogFileName_ = name;
}

std::string TGSMDataModule::GSMLogFileName() const
{
    std::lock_guard guard(lock_);
    return gsmLogFileName_;
}

std::string TGSMDataModule::SMSLogFileName() const
{
    std::lock_guard guard(lock_);
    return smsLogFileName_;
}

void TGSMDataModule::SetModemLogTerminal(TTerminal* terminal)
{
    std::lock_guard guard(lock_);
    modemLogTerminal_ = terminal;
}

void TGSMDataModule::SetSMSLogTerminal(TTerminal* terminal)
{
    std::lock_guard guard(lock_);
    smsLogTerminal_ = terminal;
}
