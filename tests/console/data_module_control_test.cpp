// The data module through the real control, registered in a registry of the test's own and
// driving the simulated modem published as "Com2".
#include <QTest>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "console/celvane_tlb.h"
#include "console/control_registration.h"
#include "console/date_time_text.h"
#include "console/dispatch_call.h"
#include "console/dm_gsm.h"
#include "console/error_box.h"
#include "console/form.h"
#include "console/program_dir.h"
#include "console/qt_text.h"
#include "console/settings_file.h"
#include "console/terminal.h"
#include "console/window_messages.h"
#include "platform/com/strings_interface.h"
#include "platform/sys/format.h"
#include "sim/simulator.h"
#include "tests/console/registered_control.h"
#include "tests/sim/pty_client.h"

namespace {

// Each WaitFor gives up after five seconds.
constexpr int kDeadlineMs = 5000;

// QTest::qWaitFor processes Qt events while it polls, so the module's event-driven handlers run
// during the wait. It returns false on timeout, which makes the surrounding ASSERT_TRUE fail.
bool WaitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, kDeadlineMs);
}

// The file is read whole in binary mode, keeping every "\r". A file that cannot be opened reads as
// an empty string.
std::string Read(const std::filesystem::path& path)
{
    std::stringstream content;
    content << std::ifstream(path, std::ios::binary).rdbuf();
    return content.str();
}

// Lines split on "\n" only, so CR LF records keep their "\r", which is why the log checks look for
// "\r" at the end.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Records every message the data module sends the windows.
class RecordingForm : public TForm {
public:
    void WndProc(TMessage& message) override
    {
        // Each message's Msg and WParam are recorded in arrival order.
        messages.push_back({message.Msg, message.WParam});
        if (message.Msg == WM_SMS_LOGGED)
            loggedUD.push_back(DispatchGet(reinterpret_cast<ISMS*>(message.LParam), celvane::kUD).ToNarrow());
    }
    // Returns the WParam of each recorded message of one kind, in the order the messages arrived.
    std::vector<intptr_t> Of(uint32_t msg) const
    {
        std::vector<intptr_t> values;
        for (const auto& [m, w] : messages)
            if (m == msg)
                values.push_back(w);
        return values;
    }

    std::vector<std::pair<uint32_t, intptr_t>> messages;
    std::vector<std::string> loggedUD;
};

// This fixture gives each test a temporary registry and directory. It collects error boxes in
// errors_ instead of showing them, and records what the module writes to the simulated modem.
class DataModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterControlInTemporaryRegistry("/tmp/console-dm-XXXXXX", dir_);
        // After a fatal failure in registration, SetUp returns without installing the error
        // handler.
        if (HasFatalFailure())
            return;
        previousHandler_ = SetErrorBoxHandler([this](const std::string& text) { errors_.push_back(text); });
    }
    // The settings file is closed before the directory is removed. The two variables are unset so
    // the next test starts without them.
    void TearDown() override
    {
        CloseSettingsFile();
        SetErrorBoxHandler(previousHandler_);
        unsetenv("GATEWAY_REGISTRY");
        unsetenv("GATEWAY_PORT_DIR");
        std::filesystem::remove_all(dir_);
    }

    // The text is written verbatim to pelorin.ini, then opened as the settings file. Only modules
    // created afterwards read it.
    void Settings(const std::string& text)
    {
        settingsPath_ = dir_ / "pelorin.ini";
        std::ofstream(settingsPath_, std::ios::binary) << text;
        OpenSettingsFile(settingsPath_.string());
    }
    // A device on Com2 with its logs in the test's directory.
    void DeviceSettings(const std::string& more = "", const std::string& model = "TC35")
    {
        // Extra entries are placed inside [Modem], so each must end with "\n".
        Settings("[Modem]\nDeviceName=Com2\nDevice=" + model + "\n" + more + "[Modem.Files]\nGSMLog=" +
                 (dir_ / "gsm.log").string() + "\nSMSLog=" + (dir_ / "sms.log").string() + "\n");
    }
    sim::TSimulator& Simulator(const std::string& model = "TC35")
    {
        // The simulator is created once per fixture, and later calls ignore their model argument.
        if (!sim_) {
            sim::TSimulatorOptions options;
            options.model = model;
            options.link = "com2";
            // Only text coming from the client (the module's commands) is kept. The lock is taken
            // because Written() reads the same string from the test thread.
            sim_ = std::make_unique<sim::TSimulator>(options, [this](sim::TLogDirection direction, std::string_view text) {
                if (direction != sim::TLogDirection::FromClient)
                    return;
                std::lock_guard guard(written_lock_);
                written_ += text;
            });
        }
        return *sim_;
    }
    std::string Written()
    {
        std::lock_guard guard(written_lock_);
        return written_;
    }

    std::filesystem::path dir_;
    std::filesystem::path settingsPath_;
    std::vector<std::string> errors_;
    TErrorBoxHandler previousHandler_;
    std::unique_ptr<sim::TSimulator> sim_;
    std::mutex written_lock_;
    std::string written_;  // guarded by written_lock_
};

TEST_F(DataModule, WithoutASettingsFileTheControlKeepsItsDefaultsAndCatchesMessagesAndReports)
{
    TCelvane fresh;
    Settings("");
    TGSMDataModule module;
    // The streamed message is built only when the assertion fails, that is, when errors_ has an
    // entry.
    ASSERT_TRUE(errors_.empty()) << errors_[0];
    TCelvane& control = module.GSMControl();
    EXPECT_EQ(control.DeviceName(), fresh.DeviceName());
    EXPECT_EQ(control.Equipment(), fresh.Equipment());
    EXPECT_EQ(control.PIN(), fresh.PIN());
    EXPECT_EQ(control.SCA(), fresh.SCA());
    // Except for the indications and SMS format, every control value matches a freshly built
    // control. The indications default to deliver and status-report announcements.
    EXPECT_EQ(control.UnsolicitedIndication(), IndicationBit(uindSMSDeliver) | IndicationBit(uindSMSStatusReport));
    EXPECT_EQ(control.RecTimeout(), fresh.RecTimeout());
    EXPECT_EQ(control.SMSFormat(), 0);
    EXPECT_EQ(module.GSMLogFileName(), ProgramDir() + "gsm.log");
    EXPECT_EQ(module.SMSLogFileName(), ProgramDir() + "sms.log");
}

// The rate a model's defaults give, and the rate value for a number.
int32_t DefaultRate(int32_t equipment)
{
    TCelvane control;
    control.SetEquipment(equipment);
    control.SetDefaults();
    return control.BaudRate();
}
// Converts a bits-per-second number through the global object's kInt2BaudRate, which reports
// success and fills the out argument. The tests compare these rate values, not raw numbers.
int32_t RateFor(int32_t bitsPerSecond)
{
    Variant rate = Variant::I4(0);
    EXPECT_TRUE(DispatchCall(CoGlobal::Create().Get(), celvane::kInt2BaudRate,
                             {Variant::I4(bitsPerSecond), OutArgument(rate)})
                    .ToBool());
    return rate.ToInt();
}

TEST_F(DataModule, SettingsReachTheControl)
{
    // The model name "m20" matches eqM20, so names are matched without regard to case. "NUL" is
    // taken as a plain log name.
    Settings("[Modem]\nDevice=m20\nPIN=1234\nSCA=+4917\nUnsolicitedIndication=5\nSMSFormat=1\n"
             "RecTimeout=250\nBaud=115200\n[Modem.Files]\nGSMLog=NUL\nSMSLog=/x/sms.log\n");
    TGSMDataModule module;
    ASSERT_TRUE(errors_.empty()) << errors_[0];
    TCelvane& control = module.GSMControl();
    EXPECT_EQ(control.Equipment(), eqM20);
    EXPECT_EQ(control.PIN(), "1234");
    EXPECT_EQ(control.SCA(), "+4917");
    EXPECT_EQ(control.UnsolicitedIndication(), 5);
    EXPECT_EQ(control.SMSFormat(), 1);
    EXPECT_EQ(control.RecTimeout(), 250);
    EXPECT_EQ(control.BaudRate(), RateFor(115200));
    // Without this difference, the check above would pass even if Baud were ignored.
    EXPECT_NE(DefaultRate(eqM20), RateFor(115200)) << "the override must be visible";
    EXPECT_EQ(module.GSMLogFileName(), "NUL");
    EXPECT_EQ(module.SMSLogFileName(), "/x/sms.log");
}

TEST_F(DataModule, RatesAndTimeOutsThatDoNotCountKeepTheControlsValues)
{
    const int32_t recTimeout = TCelvane().RecTimeout();
    // 12345 is not a listed rate, "x" is not a number, and 0 and -5 are not usable timeouts. In
    // each case the control keeps its own value.
    for (const char* entries : {"Baud=12345\nRecTimeout=0\n", "Baud=x\nRecTimeout=-5\n"}) {
        SCOPED_TRACE(entries);
        Settings(std::string("[Modem]\nDevice=M20\n") + entries);
        TGSMDataModule module;
        EXPECT_EQ(module.GSMControl().BaudRate(), DefaultRate(eqM20));
        EXPECT_EQ(module.GSMControl().RecTimeout(), recTimeout);
    }
}

// Loading stops at the bad Device entry. The keys after it never reach the control, and the log
// names stay empty rather than taking their defaults.
TEST_F(DataModule, AnUnknownModelNameStopsLoadingTheSettings)
{
    TCelvane fresh;
    Settings("[Modem]\nDevice=NoSuchPhone\nPIN=1234\nSMSFormat=1\nRecTimeout=250\n");
    TGSMDataModule module;
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "Bad equipment name");
    TCelvane& control = module.GSMControl();
    EXPECT_EQ(control.PIN(), fresh.PIN());
    EXPECT_EQ(control.SMSFormat(), fresh.SMSFormat());
    EXPECT_EQ(control.RecTimeout(), fresh.RecTimeout());
    EXPECT_EQ(module.GSMLogFileName(), "");
    EXPECT_EQ(module.SMSLogFileName(), "");
}

TEST_F(DataModule, KeysAnUnknownModelKeptFromLoadingKeepTheirValuesInTheFile)
{
    Settings("[Modem]\nDeviceName=Com3\nDevice=Bogus\nPIN=1234\nSCA=+4917\nSMSFormat=1\n"
             "[Modem.Files]\nGSMLog=/x/gsm.log\nSMSLog=/x/sms.log\n");
    {
        TGSMDataModule module;
        ASSERT_EQ(errors_, (std::vector<std::string>{"Bad equipment name"}));
        // What the user sets after all is saved.
        module.GSMControl().SetSCA("+4930");
    }
    CloseSettingsFile();
    // Only SCA changes. PIN and SMSFormat, never loaded, are written back unchanged.
    EXPECT_EQ(Read(settingsPath_), "[Modem]\nDeviceName=Com3\nDevice=Bogus\nPIN=1234\nSCA=+4930\nSMSFormat=1\n"
                                   "[Modem.Files]\nGSMLog=/x/gsm.log\nSMSLog=/x/sms.log\n");
}

TEST_F(DataModule, SavingKeepsTheFileAndNeverWritesTheRateOrTheTimeOut)
{
    // The file carries a comment, a blank line and a foreign section, all of which saving must
    // keep.
    Settings("; mine\n[Modem]\nDevice=m20\nPIN=1234\nUnsolicitedIndication=5\n\n[Window]\nLeft=10\n");
    {
        TGSMDataModule module;
        module.GSMControl().SetUnsolicitedIndication(0x1F);
        module.SetSMSLogFileName("NUL");
    }
    CloseSettingsFile();
    const std::string saved = Read(settingsPath_);
    EXPECT_EQ(saved.find("RecTimeout"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Baud"), std::string::npos) << saved;
    EXPECT_NE(saved.find("; mine\n[Modem]\n"), std::string::npos) << saved;
    // The model is written in its canonical case, "M20".
    EXPECT_NE(saved.find("Device=M20\n"), std::string::npos) << saved;
    // The 0x1F set above is saved as 15, so only the low four bits reach the file.
    EXPECT_NE(saved.find("UnsolicitedIndication=15\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n[Window]\nLeft=10\n"), std::string::npos) << saved;
    // GSMLog was absent from the file, so its default in the program directory is saved.
    EXPECT_NE(saved.find("[Modem.Files]\nGSMLog=" + ProgramDir() + "gsm.log\nSMSLog=NUL\n"), std::string::npos)
        << saved;
}

// A model whose store is listed with the status "all messages", read ones included.
TEST_F(DataModule, ConnectDrainsTheStoreAndLogsTheUnreadMessages)
{
    sim::TSimulator& modem = Simulator("M20");
    modem.InjectSms("+4917011", "Hi\r\n");
    modem.InjectSms("+4917022", "read before");
    modem.InjectSms("+4917033", "third");
    // Injected messages reach the store asynchronously, so the count is waited for.
    ASSERT_TRUE(WaitFor([&] { return modem.StoredCount("SM") == 3; }));
    {
        // Reading the second one marks it read.
        TPtyClient client(modem.Path());
        client.Write("AT+CMGR=2\r");
        ASSERT_NE(client.ReadUntil([](const std::string& s) { return s.find("OK\r\n") != std::string::npos; })
                      .find("OK"),
                  std::string::npos);
    }
    DeviceSettings("", "M20");
    RecordingForm form;
    TGSMDataModule module;
    ASSERT_TRUE(errors_.empty()) << errors_[0];

    module.SetActive(true);
    EXPECT_TRUE(module.IsActive());
    // SetActive(true) returns only after the drain, so the store is empty without waiting.
    EXPECT_EQ(modem.StoredCount("SM"), 0);
    const std::string written = Written();
    const size_t first = written.find("AT+CMGD=1\r"), second = written.find("AT+CMGD=2\r"),
                 third = written.find("AT+CMGD=3\r");
    ASSERT_NE(third, std::string::npos) << written;
    // Deletion runs in index order, including the message that was already read.
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);

    // Only unread messages are logged; the CR LF in the first UD appears in the log line as
    // "<CR><LF>".
    EXPECT_EQ(form.loggedUD, (std::vector<std::string>{"Hi\r\n", "third"}));
    const std::vector<std::string> log = Lines(Read(dir_ / "sms.log"));
    ASSERT_EQ(log.size(), 2u);
    // A received message's log line starts with '>'.
    EXPECT_EQ(log[0].front(), '>');
    EXPECT_NE(log[0].find(", OA: +4917011, PID: 00, UD: Hi<CR><LF>\r"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find(", OA: +4917033, PID: 00, UD: third\r"), std::string::npos) << log[1];

    const std::vector<intptr_t> connecting = form.Of(WM_DEVICE_STATE);
    ASSERT_GE(connecting.size(), 2u);
    // Connecting starts busy and ends connected, with only busy and idle in between. At least one
    // idle must reach the windows.
    EXPECT_EQ(connecting.front(), kDeviceBusy);
    EXPECT_EQ(connecting.back(), kDeviceConnected);
    for (size_t i = 1; i + 1 < connecting.size(); ++i)
        EXPECT_TRUE(connecting[i] == kDeviceBusy || connecting[i] == kDeviceIdle) << connecting[i];
    EXPECT_NE(std::count(connecting.begin(), connecting.end(), kDeviceIdle), 0) << "busy changes reach the windows";

    module.SetActive(false);
    EXPECT_FALSE(module.IsActive());
    EXPECT_EQ(form.Of(WM_DEVICE_STATE).back(), kDeviceDisconnected);
}

TEST_F(DataModule, AnAnnouncedMessageIsLoggedAndDeleted)
{
    sim::TSimulator& modem = Simulator();
    DeviceSettings("UnsolicitedIndication=9\n");  // messages, announced by index only
    RecordingForm form;
    TGSMDataModule module;
    module.SetActive(true);
    modem.InjectSms("+4917044", "announced");
    // The message is announced by index, read, logged and then deleted, so deletion is awaited
    // separately.
    ASSERT_TRUE(WaitFor([&] { return form.loggedUD.size() == 1; }));
    EXPECT_EQ(form.loggedUD[0], "announced");
    EXPECT_TRUE(WaitFor([&] { return modem.StoredCount("SM") == 0; }));
    modem.SetRegistration(2);
    // The registration status arrives as the WParam of WM_NETWORK_REGISTRATION, and the last value
    // must become 2.
    EXPECT_TRUE(WaitFor([&] {
        const auto statuses = form.Of(WM_NETWORK_REGISTRATION);
        return !statuses.empty() && statuses.back() == 2;
    }));
    module.SetActive(false);
}

// The data module with the M20's store, whose check lists every message, read ones too.
class KeptMessages : public DataModule {
protected:
    // The modem log goes to NUL, and the SMS log path is chosen by the test. SetActive(true)
    // connects and drains before returning.
    void Connect(const std::string& smsLog)
    {
        Simulator("M20");
        Settings("[Modem]\nDeviceName=Com2\nDevice=M20\nUnsolicitedIndication=9\n[Modem.Files]\nGSMLog=NUL\nSMSLog=" +
                 smsLog + "\n");
        module_ = std::make_unique<TGSMDataModule>();
        module_->SetActive(true);
        ASSERT_TRUE(module_->IsActive());
    }
    void TearDown() override
    {
        // The module is destroyed before the base TearDown closes the settings file and removes
        // the directory.
        module_.reset();
        DataModule::TearDown();
    }
    // Announces a message and waits until the module has read it.
    void Announce(const std::string& text, int index)
    {
        // The index is the storage slot the message is expected to get, and the wait ends once
        // that slot's read command has been written.
        sim_->InjectSms("+4917066", text);
        // Seen between two events: the handler that wrote it has returned.
        ASSERT_TRUE(WaitFor([&] { return Written().find(Format("AT+CMGR=%d\r", index)) != std::string::npos; }));
    }
    // The control's next check: the log must work by then.
    void CheckAgain()
    {
        module_->SetSMSLogFileName((dir_ / "sms.log").string());
        // Property 12 set to 1 brings the control's periodic check round soon, and that check
        // reads what is still stored.
        module_->GSMControl().SetProperty(12 /* CheckInterval */, Variant::I4(1));
    }
    std::vector<std::string> Logged() { return Lines(Read(dir_ / "sms.log")); }

    std::unique_ptr<TGSMDataModule> module_;
};

TEST_F(KeptMessages, AMessageWhoseLineCannotBeWrittenStaysUntilItCan)
{
    // A directory cannot be opened as a log file, and /dev/full refuses every write, so both paths
    // fail, each in its own way.
    for (const std::string& broken : {dir_.string(), std::string("/dev/full")}) {
        SCOPED_TRACE(broken);
        Connect(broken);
        Announce("first", 1);
        Announce("second", 2);
        ASSERT_TRUE(WaitFor([&] { return !errors_.empty(); }));
        // A message is deleted only after its line is written, so both stay stored.
        EXPECT_EQ(sim_->StoredCount("SM"), 2);
        CheckAgain();
        ASSERT_TRUE(WaitFor([&] { return sim_->StoredCount("SM") == 0; }));
        const std::vector<std::string> logged = Logged();
        ASSERT_EQ(logged.size(), 2u);
        EXPECT_NE(logged[0].find("UD: second"), std::string::npos) << logged[0];  // the check starts at the end
        EXPECT_NE(logged[1].find("UD: first"), std::string::npos) << logged[1];
        EXPECT_EQ(errors_.size(), 1u) << "told once, not once per message";
        EXPECT_NE(errors_[0].find("stay on the device"), std::string::npos) << errors_[0];
        // State is cleared so the next pass's Connect builds a new simulator and starts with an
        // empty store, no errors and no log.
        module_.reset();
        sim_.reset();
        errors_.clear();
        std::filesystem::remove(dir_ / "sms.log");
        // The lock is held to the end of the loop body while written_ is cleared.
        std::lock_guard guard(written_lock_);
        written_.clear();
    }
}

TEST_F(KeptMessages, AMessageThatCouldNotBeReadStays)
{
    Connect((dir_ / "sms.log").string());
    // Reads answered with this error leave the message unread. The garbage below makes the next
    // read return no message.
    sim_->FailCommand("+CMGR", "+CMS ERROR: 500");
    Announce("failed read", 1);
    // Noise in front of the reply leaves the read without a message.
    sim_->InjectGarbage("\r\nxx\r\n");
    Announce("noisy read", 2);
    ASSERT_TRUE(WaitFor([&] { return !errors_.empty(); }));
    EXPECT_EQ(sim_->StoredCount("SM"), 2);
    // Nothing read means nothing logged and nothing deleted.
    EXPECT_TRUE(Logged().empty());
    CheckAgain();
    ASSERT_TRUE(WaitFor([&] { return sim_->StoredCount("SM") == 0; }));
    EXPECT_EQ(Logged().size(), 2u);
    ASSERT_EQ(errors_.size(), 1u);
    // Both failures produce one box, and it names the first message.
    EXPECT_NE(errors_[0].find("Message 1 stays on the device"), std::string::npos) << errors_[0];
}

TEST_F(KeptMessages, TheConnectDrainKeepsWhatItCannotLog)
{
    sim::TSimulator& modem = Simulator("M20");
    modem.InjectSms("+4917011", "stored one");
    modem.InjectSms("+4917022", "stored two");
    ASSERT_TRUE(WaitFor([&] { return modem.StoredCount("SM") == 2; }));
    // The connect drain also refuses to delete what it cannot log: no AT+CMGD is written at all.
    Connect("/dev/full");
    EXPECT_EQ(modem.StoredCount("SM"), 2);
    EXPECT_EQ(Written().find("AT+CMGD="), std::string::npos) << Written();
    ASSERT_TRUE(WaitFor([&] { return !errors_.empty(); }));
    module_->SetSMSLogFileName((dir_ / "sms.log").string());
    // Reconnecting with a working log runs the drain again, and this time it logs and deletes both
    // messages.
    module_->SetActive(false);
    module_->SetActive(true);
    EXPECT_EQ(modem.StoredCount("SM"), 0);
    EXPECT_EQ(Logged().size(), 2u);
    EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(DataModule, SentAndReportMessagesHaveTheirOwnLines)
{
    DeviceSettings();
    TGSMDataModule module;
    ComPtr<ISMSSubmit> sent = CoSMSSubmit::Create();
    DispatchPut(sent.Get(), celvane::kSubmitDA, Variant::Narrow("+4917055"));
    DispatchPut(sent.Get(), celvane::kUD, Variant::Narrow("A\r\t"));
    // A sent message is logged directly, without the modem. Its line starts with '<', and its UD,
    // holding control characters, is written as hex: "A\r\t" gives 410D09.
    module.LogSMS(sent.Get());

    // Status report: reference 1 for +31641600986, delivered (status 0) at 2002-08-26 19:37:41.
    const Variant created = DispatchCall(CoGlobal::Create().Get(), 7 /* ISMS2_CreateSMS */,
                                         {Variant::Dispatch(nullptr),
                                          Variant::Narrow("0006010B911346610089F620806291731408208062917314" "0800"),
                                          Variant::Bool(true)});
    ASSERT_EQ(created.vt, VT_DISPATCH);
    ComPtr<ISMS> report;
    ASSERT_EQ(created.pdispVal->QueryInterface(IID_PPV_ARGS(report.Out())), S_OK);
    module.LogSMS(report.Get());

    const std::vector<std::string> log = Lines(Read(dir_ / "sms.log"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].front(), '<');
    EXPECT_NE(log[0].find(", DA: +4917055, PID: 00, UD: 410D09\r"), std::string::npos) << log[0];
    // The expected delivery time is formatted by DateTimeToStr, as the log line is, so the check
    // does not depend on one date format.
    const std::string dt = DateTimeToStr(EncodeDate(2002, 8, 26) + EncodeTime(19, 37, 41, 0));
    // Status reports start with '!' and carry Status and DT instead of PID and UD.
    EXPECT_EQ(log[1].front(), '!');
    EXPECT_NE(log[1].find(", OA: +31641600986, Status: 0, DT: " + dt + "\r"), std::string::npos) << log[1];
}

TEST_F(DataModule, RawTypingFillsTheModemLogByLine)
{
    Simulator();
    DeviceSettings();
    TGSMDataModule module;
    TTerminal terminal;
    module.SetModemLogTerminal(&terminal);
    const std::filesystem::path gsmLog = dir_ / "gsm.log";

    // Raw text goes straight to the modem, and the modem's echo and reply are logged one record
    // per complete line.
    module.GSMControl().SendChar("AT\r");
    ASSERT_TRUE(WaitFor([&] { return Read(gsmLog).ends_with(": OK\r\n"); })) << Read(gsmLog);
    const std::vector<std::string> records = Lines(Read(gsmLog));
    ASSERT_FALSE(records.empty());
    // Each record: the time, ": ", the line with its own line end, nothing else.
    const std::string& last = records.back();
    // Lines removed the "\n", so a complete record ends in ": OK\r".
    EXPECT_EQ(last.substr(last.size() - 5), ": OK\r");
    // No earlier "\r" means the record holds a single line, not several joined together.
    EXPECT_EQ(last.substr(0, last.size() - 5).find('\r'), std::string::npos);

    // Without a line feed nothing is written, though the terminal shows it.
    const std::string before = Read(gsmLog);
    module.GSMControl().SendChar("ATI");
    // The terminal shows "ATI" at once, but it has no line end, so the log file must stay
    // unchanged.
    ASSERT_TRUE(WaitFor([&] { return FromQString(terminal.toPlainText()).ends_with("ATI"); }));
    EXPECT_EQ(Read(gsmLog), before);

    module.SetModemLogTerminal(nullptr);
}

TEST_F(DataModule, NulKeepsTheModemLogOffTheFileSystem)
{
    Simulator();
    Settings("[Modem]\nDeviceName=Com2\nDevice=TC35\n[Modem.Files]\nGSMLog=NUL\nSMSLog=NUL\n");
    const auto cwd = std::filesystem::current_path();
    // Working in the test directory means any file created under a relative name such as NUL would
    // appear there.
    std::filesystem::current_path(dir_);
    {
        TGSMDataModule module;
        TTerminal terminal;
        module.SetModemLogTerminal(&terminal);
        module.GSMControl().SendChar("AT\r");
        EXPECT_TRUE(WaitFor([&] { return FromQString(terminal.toPlainText()).find("OK") != std::string::npos; }));
        module.SetModemLogTerminal(nullptr);
        // The module is deactivated and destroyed before the working directory is restored.
        module.SetActive(false);
    }
    std::filesystem::current_path(cwd);
    // Only the registry, its ports directory, the settings file and files named after the registry
    // may remain.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_TRUE(entry.path().filename() == "registry" || entry.path().filename() == "ports" ||
                    entry.path().filename() == "pelorin.ini" || entry.path().filename().string().starts_with("registry"))
            << entry.path();
}

// A first start on a registry that does not know the control: the console registers the
// control it was built with; where it finds none, it says how to register one by hand.
TEST_F(DataModule, AFirstStartRegistersTheConsolesOwnControl)
{
    const std::filesystem::path registry = dir_ / "fresh-registry";
    // The registry path names a file that does not exist yet, and TearDown unsets the variable.
    setenv("GATEWAY_REGISTRY", registry.c_str(), 1);
    Settings("");
    {
        TGSMDataModule module;
        ASSERT_TRUE(errors_.empty()) << errors_[0];
        // The module registers its own control, and the registry file then names its library.
        EXPECT_TRUE(module.HasControl());
    }
    EXPECT_NE(Read(registry).find("libcelvane.so"), std::string::npos);

    try {
        // The only candidate library does not exist, so registration must fail with text that
        // keeps the original error, gives the command for registering by hand and names the
        // registry in use.
        RegisterOwnControl({(dir_ / "libcelvane.so").string()}, "Class {X} is not registered");
        ADD_FAILURE() << "registered nothing, and said nothing";
    } catch (const std::exception& e) {
        const std::string text = e.what();
        EXPECT_TRUE(text.starts_with("The Celvane control is not registered (Class {X} is not registered; ")) << text;
        EXPECT_NE(text.find("Register it with: gwregsvr /path/to/libcelvane.so (the registry is " + registry.string() +
                            ")"),
                  std::string::npos)
            << text;
    }
}

}  // namespace
