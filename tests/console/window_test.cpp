// The main window as a user drives it: clicks and keys, through the real control registered in a
// registry of the test's own, on the simulated modem published as "Com2".
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "console/command_line_switches.h"
#include "console/dispatch_call.h"
#include "console/dm_gsm.h"
#include "console/error_box.h"
#include "console/lamp_images.h"
#include "console/pelorin_form.h"
#include "console/qt_text.h"
#include "console/settings_file.h"
#include "console/terminal.h"
#include "console/wait_panel.h"
#include "console/window_messages.h"
#include "platform/com/strings_interface.h"
#include "sim/simulator.h"
#include "tests/console/registered_control.h"
#include "tests/console/window_test_support.h"

namespace {

// This is the longest any poll in this file waits before it gives up and reports false.
constexpr int kDeadlineMs = 10000;
// The order must match the tab order of PageControl1, because Page and ShowPage use these values
// as tab indices.
enum { kModemPage, kSMSPage, kSMSLogPage, kModemLogPage };
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
}

// QTest::qWaitFor keeps processing events between checks. This lets queued signals from the data
// module reach the window while the test waits.
bool WaitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, kDeadlineMs);
}

// This reads the whole file as bytes, so CRLF line ends are kept for the searches. A file that
// cannot be opened reads as an empty string.
std::string Read(const std::filesystem::path& path)
{
    std::stringstream content;
    content << std::ifstream(path, std::ios::binary).rdbuf();
    return content.str();
}

// A second form, created after the main window: the data module's messages reach it after the
// main window has handled them, so it sees each lamp as the main window set it.
class LampRecorder : public TForm {
public:
    // The reference must outlive the recorder. TearDown resets the recorder before the window for
    // this reason.
    explicit LampRecorder(const TPelorinForm& window) : window_(window) {}
    void WndProc(TMessage& message) override
    {
        // Only device-state messages are recorded. For each one, the lamp the window shows at that
        // moment is stored along with the time it arrived.
        if (message.Msg == WM_DEVICE_STATE) {
            deviceLamps.push_back(window_.DeviceLamp());
            lastDeviceState = Clock::now();
        }
    }
    // Tests clear this to record only the lamps of a later connect.
    std::vector<int> deviceLamps;
    Clock::time_point lastDeviceState;

private:
    const TPelorinForm& window_;
};

// Watches the GUI thread: when a 100 ms timer fires, and how often the window paints.
class LivenessProbe : public QObject {
public:
    // The timer starts here, so ticks begin as soon as the probe exists. The test creates the
    // probe right before the action it wants to watch.
    explicit LivenessProbe(QWidget& window) : window_(window)
    {
        // The filter is installed on the whole application, so paint events of every child widget
        // pass through it, not only those of the window itself.
        qApp->installEventFilter(this);
        // A precise timer keeps the 100 ms interval close. A long gap then points to a blocked GUI
        // thread rather than to timer coarseness.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ticks.push_back(Clock::now());
            if (onTick)
                onTick();
        });
        timer_.start(100);
    }
    ~LivenessProbe() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // This counts paints of the window and of any widget inside it, by comparing each widget's
        // top-level window.
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == &window_)
            ++paints;
        // Returning false lets every event go on to its target, so watching changes nothing.
        return false;
    }
    // Ticks at 0, 100 and 350 ms give 250 ms. With fewer than two ticks the result is 0.
    std::chrono::milliseconds LongestGap() const
    {
        std::chrono::milliseconds longest{0};
        for (size_t i = 1; i < ticks.size(); ++i)
            longest = std::max(longest, Between(ticks[i - 1], ticks[i]));
        return longest;
    }

    std::vector<Clock::time_point> ticks;
    int paints = 0;
    // This is called after each tick is recorded. The test uses it to act from inside the GUI loop
    // while a command is waiting.
    std::function<void()> onTick;

private:
    QWidget& window_;
    QTimer timer_;
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The helper fills dir_ with a fresh directory made from the template. It can fail
        // fatally, which the next check catches.
        RegisterControlInTemporaryRegistry("/tmp/console-window-XXXXXX", dir_);
        // If setup failed, the handlers are not replaced. The test body still runs, but on an
        // empty dir_.
        if (HasFatalFailure())
            return;
        // The error box now appends its text to errors_ instead of showing a dialog. No modal box
        // can block a test, and the text can be checked. TearDown restores the old handler.
        previousHandler_ = SetErrorBoxHandler([this](const std::string& text) { errors_.push_back(text); });
        // Arguments are reset so that a switch set by one test, such as "/start", cannot leak into
        // the next.
        SetProgramArguments(std::vector<std::string>{});
    }
    void TearDown() override
    {
        // The recorder holds a reference to the window, and the window was built from the module.
        // So they go first, in that order, and the simulator goes after them.
        recorder_.reset();
        window_.reset();
        module_.reset();
        modem_.reset();
        // The settings file is closed only after the window and module are gone.
        CloseSettingsFile();
        SetErrorBoxHandler(previousHandler_);
        SetProgramArguments(std::vector<std::string>{});
        // Both variables are removed so that no later test inherits this test's registry or port
        // directory.
        unsetenv("GATEWAY_REGISTRY");
        unsetenv("GATEWAY_PORT_DIR");
        std::filesystem::remove_all(dir_);
    }

    // The simulated modem on the port directory's link, and what the console wrote to it.
    sim::TSimulator& Modem(const std::string& link = "com2", const std::string& pin = "")
    {
        // The simulator is built on the first call only. Later calls return the same one and
        // ignore the link and PIN passed to them.
        if (!modem_) {
            sim::TSimulatorOptions options;
            options.link = link;
            options.device.pin = pin;
            // The log callback sees both directions. Only the bytes the console wrote are kept,
            // under writtenLock_, because Written reads them from the test.
            modem_ = std::make_unique<sim::TSimulator>(options, [this](sim::TLogDirection direction, std::string_view text) {
                if (direction != sim::TLogDirection::FromClient)
                    return;
                std::lock_guard guard(writtenLock_);
                written_ += text;
            });
        }
        return *modem_;
    }
    // This returns a copy taken under the lock, so callers can search it while the simulator keeps
    // appending.
    std::string Written()
    {
        std::lock_guard guard(writtenLock_);
        return written_;
    }

    // The program's start: settings, data module, main window, shown.
    // more: further lines of the Modem section.
    TPelorinForm& Start(const std::string& deviceName = "Com2", const std::string& more = "")
    {
        // The [Modem.Files] header follows `more` directly, so any lines passed in `more` must end
        // with "\n". Both logs point into dir_.
        std::ofstream(dir_ / "pelorin.ini", std::ios::binary)
            << "[Modem]\nDeviceName=" << deviceName << "\nDevice=TC35\n" << more << "[Modem.Files]\nGSMLog="
            << (dir_ / "gsm.log").string() << "\nSMSLog=" << (dir_ / "sms.log").string() << "\n";
        // The file must be opened before the module and window are built, because they are
        // constructed from these settings.
        OpenSettingsFile((dir_ / "pelorin.ini").string());
        module_ = std::make_unique<TGSMDataModule>();
        window_ = std::make_unique<TPelorinForm>(*module_);
        recorder_ = std::make_unique<LampRecorder>(*window_);
        window_->show();
        // The test waits until the window is actually exposed, so that clicks and screenshots act
        // on a visible widget.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return *window_;
    }

    template <class T>
    T* Child(const char* name)
    {
        // findChild searches all descendants by object name. A missing child fails the test and
        // names the child.
        T* child = window_->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    void Click(const char* name) { QTest::mouseClick(Child<QAbstractButton>(name), Qt::LeftButton); }
    // This returns the text of the first checked port radio button. It returns an empty string
    // when none is checked.
    QString CheckedPort()
    {
        for (QRadioButton* item : Child<QGroupBox>("CommRadioGroup")->findChildren<QRadioButton*>())
            if (item->isChecked())
                return item->text();
        return QString();
    }
    int Page() { return Child<QTabWidget>("PageControl1")->currentIndex(); }
    void ShowPage(int page) { Child<QTabWidget>("PageControl1")->setCurrentIndex(page); }

    // Answers the next message box the window opens, as a user would, and keeps its text.
    void AnswerNextBox(QMessageBox::StandardButton answer)
    {
        // The box is modal and opens inside the click, so only a timer running in the box's own
        // event loop can answer it. The timer polls every 10 ms, answers the first box it sees,
        // then deletes itself. It is parented to the window so it is freed even if no box appears.
        auto* poll = new QTimer(window_.get());
        QObject::connect(poll, &QTimer::timeout, [this, poll, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            boxTexts_.push_back(box->text());
            // The button that is pressed must be one the box offers.
            box->button(answer)->click();
            poll->deleteLater();
        });
        poll->start(10);
    }

    void SaveScreenshot(const char* name) { ::SaveScreenshot(*window_, name); }

    std::filesystem::path dir_;
    std::vector<std::string> errors_;
    QStringList boxTexts_;
    TErrorBoxHandler previousHandler_;
    std::unique_ptr<sim::TSimulator> modem_;
    std::unique_ptr<TGSMDataModule> module_;
    std::unique_ptr<TPelorinForm> window_;
    std::unique_ptr<LampRecorder> recorder_;
    std::mutex writtenLock_;
    std::string written_;  // guarded by writtenLock_
};

TEST_F(MainWindow, StartsDisconnectedWithTheSettingsOnTheScreen)
{
    TPelorinForm& window = Start();
    // The streamed errors_[0] is only evaluated when the check fails, that is, when errors_ is not
    // empty. The same pattern is used throughout this file.
    ASSERT_TRUE(errors_.empty()) << errors_[0];
    EXPECT_EQ(window.size(), QSize(TPelorinForm::kClientWidth, TPelorinForm::kClientHeight));
    // The expected title uses the long name the control itself returns for eqTC35, fetched through
    // a dispatch call on the global object.
    const std::string longName =
        DispatchCall(CoGlobal::Create().Get(), celvane::kGSMEquipmentLongName, {Variant::I4(eqTC35)}).ToNarrow();
    EXPECT_EQ(window.windowTitle(), ToQString("Pelorin [" + longName + "]"));
    EXPECT_EQ(Child<QComboBox>("ModemComboBox")->currentIndex(), eqTC35);
    // The combo lists every equipment value from 0 through eqZText. The current index is compared
    // with eqTC35 directly.
    EXPECT_EQ(Child<QComboBox>("ModemComboBox")->count(), eqZText + 1);
    EXPECT_EQ(CheckedPort(), "Com2");
    EXPECT_EQ(Page(), kModemPage);
    EXPECT_EQ(window.DeviceLamp(), lcGrey);
    EXPECT_EQ(window.NetRegLamp(), lcGrey);
    // A class of its own, with a name; a plain message's class by default.
    EXPECT_EQ(Child<QComboBox>("DCS")->currentText(), "1..ME");
    bool classLabelled = false;
    // This looks for a label that is attached to the DCS combo as its buddy and reads "Message
    // class".
    for (QLabel* label : window.findChildren<QLabel*>())
        classLabelled |= label->buddy() == Child<QComboBox>("DCS") && label->text() == "Message class";
    EXPECT_TRUE(classLabelled);
    // No indications in the settings: received messages and status reports are caught.
    EXPECT_TRUE(Child<QCheckBox>("CatchSMSMT")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("CatchSMSDS")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>("CatchSMSCB")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>("OnlyIndication")->isChecked());
    // The combo is searched inside ConfigureGroupbox, so this also checks that it sits in that
    // group.
    EXPECT_TRUE(Child<QGroupBox>("ConfigureGroupbox")->findChild<QComboBox*>("ModemComboBox")->isEnabled());
    for (const char* editor : {"PictureGB", "vCardGB", "MelodyGB", "SEOGB"})
        EXPECT_TRUE(Child<QWidget>(editor)->isHidden()) << editor;
    EXPECT_FALSE(Child<QComboBox>("SMSKind")->isEnabled());
    EXPECT_EQ(Child<QStatusBar>("StatusBar")->currentMessage().left(8), "Pelorin ");
}

TEST_F(MainWindow, OnConnectsOnReconnectsWithTheScreenSettingsOffGreysTheLamp)
{
    // The simulator must exist before the click opens Com2.
    Modem();
    TPelorinForm& window = Start();
    // The checks right after rely on the connect having finished by the time the click returns.
    Click("SpeedButton3");
    ASSERT_TRUE(errors_.empty()) << errors_[0];
    ASSERT_TRUE(module_->IsActive());
    const std::vector<int>& lamps = recorder_->deviceLamps;
    // Every On first disconnects, then connects. That gives at least grey, red and green.
    ASSERT_GE(lamps.size(), 3u);
    EXPECT_EQ(lamps.front(), lcGrey) << "the disconnect that comes first";
    EXPECT_EQ(lamps[1], lcRed) << "connecting";
    EXPECT_EQ(lamps.back(), lcGreen);
    const QString identity = Child<QPlainTextEdit>("ManufacturerId")->toPlainText();
    const TCelvane& control = module_->GSMControl();
    EXPECT_EQ(identity, ToQString(control.ManufacturerId() + "/" + control.ModelId() + "\n" + control.RevisionId() +
                                  "\nS/N: " + control.SerialNumberId()));
    EXPECT_FALSE(identity.isEmpty());
    // Asked in the order the text shows them.
    const std::string written = Written();
    const size_t cgmi = written.find("AT+CGMI\r"), cgmm = written.find("AT+CGMM\r"), cgmr = written.find("AT+CGMR\r"),
                 cgsn = written.find("AT+CGSN\r");
    ASSERT_NE(cgsn, std::string::npos) << written;
    EXPECT_LT(cgmi, cgmm);
    EXPECT_LT(cgmm, cgmr);
    EXPECT_LT(cgmr, cgsn);
    EXPECT_FALSE(Child<QComboBox>("ModemComboBox")->isEnabled()) << "no configuration while connected";
    EXPECT_EQ(Page(), kModemPage) << "back on the page it started from";
    SaveScreenshot("window_modem_connected");

    // The screen's settings reach the device on the next "On".
    Child<QComboBox>("SMSFormat")->setCurrentIndex(1);
    Child<QCheckBox>("CatchSMSCB")->setChecked(false);
    // lamps refers to recorder_->deviceLamps. Clearing the list lets front and back below describe
    // only the second On.
    recorder_->deviceLamps.clear();
    Click("SpeedButton3");
    ASSERT_TRUE(errors_.empty()) << errors_[0];
    EXPECT_TRUE(module_->IsActive());
    EXPECT_EQ(control.SMSFormat(), 1);
    // The cleared checkbox must have removed the cell-broadcast bit from what the control uses.
    EXPECT_EQ(control.UnsolicitedIndication() & IndicationBit(uindCellBroadcast), 0);
    EXPECT_EQ(lamps.front(), lcGrey);
    EXPECT_EQ(lamps.back(), lcGreen);

    Click("SpeedButton4");
    EXPECT_FALSE(module_->IsActive());
    EXPECT_EQ(window.DeviceLamp(), lcGrey);
    EXPECT_EQ(Child<QPlainTextEdit>("ManufacturerId")->toPlainText(), identity) << "kept after a disconnect";
    EXPECT_TRUE(Child<QComboBox>("ModemComboBox")->isEnabled());
}

TEST_F(MainWindow, SignalQueryShowsDbmOrAQuestionMark)
{
    sim::TSimulator& modem = Modem();
    Start();
    // Before any connect, the query fails with the engine's text, passed through unchanged.
    Click("IndNetRegStatus");
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "Device is not active");
    errors_.clear();

    Click("SpeedButton3");
    struct Case {
        int rssi;
        const char* caption;
    };
    // The captions fit -113 + 2·rssi dBm. For example, 15 gives -113 + 30 = -83. The values 0 and
    // 31 are the ends of that range, and 99 shows "?".
    for (const Case& c : {Case{15, "-83 dBm"}, Case{0, "-113 dBm"}, Case{31, "-51 dBm"}, Case{99, "?"}}) {
        modem.SetSignal(c.rssi);
        Click("IndNetRegStatus");
        EXPECT_EQ(Child<QToolButton>("IndNetRegStatus")->text(), c.caption) << c.rssi;
    }
    EXPECT_TRUE(errors_.empty()) << errors_[0];
}

TEST_F(MainWindow, RegistrationLampFollowsTheNetwork)
{
    sim::TSimulator& modem = Modem();
    TPelorinForm& window = Start();
    Click("SpeedButton3");
    ASSERT_TRUE(module_->IsActive());
    struct Case {
        int status;
        int lamp;
        const char* hint;
    };
    // One meaning per colour: registered (at home or roaming) is green.
    for (const Case& c : {Case{2, lcYellow, "Network: not registered, searching"},
                          Case{1, lcGreen, "Network: registered, home network"},
                          Case{5, lcGreen, "Network: registered, roaming"},
                          Case{3, lcRed, "Network: registration denied"},
                          Case{1, lcGreen, "Network: registered, home network"}}) {
        modem.SetRegistration(c.status);
        auto* lamp = Child<QToolButton>("IndNetRegStatus");
        // Registration changes reach the window asynchronously, so the lamp and the hint are
        // polled together. The final case checks that a red lamp goes back to green.
        EXPECT_TRUE(WaitFor([&] { return window.NetRegLamp() == c.lamp && lamp->statusTip().startsWith(c.hint); }))
            << c.status << ": " << lamp->statusTip().toStdString();
    }
    // The engine reports "not registered" when it closes, and the lamp shows that.
    Click("SpeedButton4");
    // Status changes arrive after the disconnect returns, so this is polled too.
    EXPECT_TRUE(WaitFor([&] { return window.NetRegLamp() == lcRed; }));
}

TEST_F(MainWindow, SendWhileDisconnectedAsksFirst)
{
    Modem();
    Start();
    ShowPage(kSMSPage);
    // The answer is set up before the click, because the click does not return until the box has
    // been answered.
    AnswerNextBox(QMessageBox::No);
    Click("BitBtn1");
    EXPECT_EQ(boxTexts_, QStringList{"Device not active. Connect?"});
    EXPECT_TRUE(errors_.empty()) << errors_[0];
    EXPECT_FALSE(module_->IsActive());
    EXPECT_EQ(Written(), "") << "nothing reached the modem";
    EXPECT_FALSE(std::filesystem::exists(dir_ / "sms.log"));
    EXPECT_EQ(Page(), kSMSPage);

    AnswerNextBox(QMessageBox::Yes);
    Click("BitBtn1");
    ASSERT_TRUE(errors_.empty()) << errors_[0];
    EXPECT_TRUE(module_->IsActive());
    EXPECT_NE(Written().find("AT+CMGS="), std::string::npos);
    // The message to the modem's own number comes back, maybe before the line of its sending.
    const std::string log = "\n" + Read(dir_ / "sms.log");
    const size_t sent = log.find("\n<");
    ASSERT_NE(sent, std::string::npos) << log;
    // Only the end of the sent line, up to its CRLF, is compared.
    EXPECT_TRUE(log.substr(sent, log.find("\r\n", sent) - sent).ends_with(", DA: +491701234567, PID: 00, UD: First Test-Message"))
        << log;
    EXPECT_EQ(Page(), kSMSPage);
}

TEST_F(MainWindow, SendWithoutADeviceShowsTheConnectErrorAndSendsNothing)
{
    // No simulator is created, so opening Com2 fails. The Yes answer makes the window try the
    // connect, and that failure is the one error reported.
    Start();   // no modem published as Com2
    ShowPage(kSMSPage);
    AnswerNextBox(QMessageBox::Yes);
    Click("BitBtn1");
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_FALSE(errors_[0].empty());
    EXPECT_FALSE(module_->IsActive());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "sms.log"));
    EXPECT_EQ(Page(), kSMSPage) << "the page comes back after a failure too";
}

TEST_F(MainWindow, LongMessageGoesOutAsItsFirst160Characters)
{
    Modem();
    Start();
    Click("SpeedButton3");
    ShowPage(kSMSPage);
    std::string text;
    // 20 × 10 gives 200 characters, so 40 must be cut off.
    for (int i = 0; i < 20; ++i)
        text += "0123456789";
    auto* message = Child<QPlainTextEdit>("Message");
    message->setPlainText(ToQString(text));
    Child<QCheckBox>("DeliveryNotification")->setChecked(true);
    Click("BitBtn1");
    ASSERT_TRUE(errors_.empty()) << errors_[0];
    const std::string log = Read(dir_ / "sms.log");
    EXPECT_NE(log.find("UD: " + text.substr(0, 160) + "\r\n"), std::string::npos) << log;
    auto* smsLog = Child<TTerminal>("SMSLog");
    // The SMS log page updates after the file is written, so it is polled.
    EXPECT_TRUE(WaitFor([&] { return smsLog->toPlainText().contains(ToQString("UD: " + text.substr(0, 160))); }));
    SaveScreenshot("window_sms");
}

TEST_F(MainWindow, TypingIntoTheModemLogWhileDisconnectedTalksToTheModem)
{
    Modem();
    Start();
    ShowPage(kModemLogPage);
    auto* log = Child<TTerminal>("ModemLog");
    log->setFocus();
    // Each character goes to the focused terminal as a key press. The module stays inactive, yet
    // ATI\r reaches the port.
    QTest::keyClicks(log, "ATI");
    QTest::keyClick(log, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return log->toPlainText().contains("OK"); })) << log->toPlainText().toStdString();
    // The log starts with the modem's echo, so the terminal does not echo typed keys itself.
    EXPECT_TRUE(log->toPlainText().startsWith("ATI")) << "the modem's echo, nothing typed locally";
    EXPECT_NE(Written().find("ATI\r"), std::string::npos) << Written();
    EXPECT_TRUE(errors_.empty()) << errors_[0];
    EXPECT_FALSE(module_->IsActive());
    SaveScreenshot("window_modem_log");
}

TEST_F(MainWindow, WithoutAutoShowThePagesStayPut)
{
    sim::TSimulator& modem = Modem();
    Start();
    // With auto-show off, none of the actions below may switch pages: connecting, querying the
    // signal, sending, or switching off.
    Child<QCheckBox>("AutoShowModemLog")->setChecked(false);
    int changes = 0;
    QObject::connect(Child<QTabWidget>("PageControl1"), &QTabWidget::currentChanged, [&] { ++changes; });
    Click("SpeedButton3");
    modem.SetSignal(20);
    Click("IndNetRegStatus");
    ShowPage(kSMSPage);
    // Counting starts here, so the test's own ShowPage does not count.
    changes = 0;
    Click("BitBtn1");
    // This is set up after the send, so it answers the switch-off question from SpeedButton1.
    AnswerNextBox(QMessageBox::No);
    Click("SpeedButton1");
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(errors_.empty()) << errors_[0];
    ShowPage(kModemPage);
    changes = 0;
    Click("SpeedButton4");
    EXPECT_EQ(changes, 0);
}

TEST_F(MainWindow, APortNameOutsideTheItemsSelectsNoneAndStaysInUse)
{
    Modem("com1");
    // The simulator's link is "com1". The device name "COM1" still opens it, but it matches no
    // radio button by its text.
    Start("COM1");   // reaches the same link, but is not the item "Com1"
    EXPECT_EQ(CheckedPort(), "");
    Click("SpeedButton3");
    ASSERT_TRUE(errors_.empty()) << errors_[0];
    EXPECT_TRUE(module_->IsActive());
    EXPECT_EQ(module_->GSMControl().DeviceName(), "COM1");
}

TEST_F(MainWindow, StartSwitchConnectsAtShow)
{
    Modem();
    // The switch is set before Start, which creates the window. The connect happens after show,
    // hence the wait.
    SetProgramArguments(std::vector<std::string>{"/start"});
    TPelorinForm& window = Start();
    EXPECT_TRUE(WaitFor([&] { return module_->IsActive(); }));
    EXPECT_EQ(window.DeviceLamp(), lcGreen);
}

TEST_F(MainWindow, LogCheckBoxesEnableTheirButtonsAndSwitchTheLogsOff)
{
    Modem();
    Start();
    auto* box = Child<QCheckBox>("SMSLOGCheckBox");
    EXPECT_TRUE(box->isChecked());
    // The logs are appended to: choosing an existing file replaces nothing, so nothing is asked.
    for (const char* dialog : {"SMSLogSaveDialog", "GSMLogSaveDialog"})
        EXPECT_TRUE(Child<QFileDialog>(dialog)->testOption(QFileDialog::DontConfirmOverwrite)) << dialog;
    EXPECT_TRUE(Child<QPushButton>("SMSLogButton")->isEnabled());
    Click("SMSLOGCheckBox");
    EXPECT_FALSE(Child<QPushButton>("SMSLogButton")->isEnabled());
    Click("GSMLOGCheckBox");
    EXPECT_FALSE(Child<QPushButton>("GSMLogButton")->isEnabled());
    Click("SpeedButton3");
    // While a log's box is unchecked, connecting gives the module "NUL" as that log's file name.
    EXPECT_EQ(module_->SMSLogFileName(), "NUL");
    EXPECT_EQ(module_->GSMLogFileName(), "NUL");
    EXPECT_FALSE(Child<QPushButton>("SMSLogButton")->isEnabled()) << "nothing to configure while connected";
    Click("SpeedButton4");
    Click("SMSLOGCheckBox");
    EXPECT_TRUE(Child<QPushButton>("SMSLogButton")->isEnabled());
    // Switched on again, the log goes to the file it had.
    Click("SpeedButton3");
    // The SMS log, checked again, gets dir_/sms.log back. The GSM log is still unchecked and stays
    // "NUL".
    EXPECT_EQ(module_->SMSLogFileName(), (dir_ / "sms.log").string());
    EXPECT_EQ(module_->GSMLogFileName(), "NUL");
}

TEST_F(MainWindow, HintsShowTheirLongPartInTheStatusBar)
{
    Start();
    auto* statusBar = Child<QStatusBar>("StatusBar");
    // This sends the status-tip event the button would get on hover. The hint is expected in the
    // status bar only, not as a tooltip.
    QStatusTipEvent hover(Child<QToolButton>("SpeedButton3")->statusTip());
    QApplication::sendEvent(Child<QToolButton>("SpeedButton3"), &hover);
    EXPECT_EQ(statusBar->currentMessage(), "Login to GSM Network");
    EXPECT_EQ(Child<QToolButton>("SpeedButton3")->toolTip(), "");
    // A click on the bar brings back its default text.
    QTest::mouseClick(statusBar, Qt::LeftButton);
    EXPECT_TRUE(statusBar->currentMessage().startsWith("Pelorin "));
}

TEST_F(MainWindow, ScreenshotsOfEveryPage)
{
    sim::TSimulator& modem = Modem();
    Start();
    // This makes sure received messages are caught, so the injected SMS shows up on the SMS log
    // page.
    Child<QCheckBox>("CatchSMSMT")->setChecked(true);
    Click("SpeedButton3");
    modem.SetSignal(15);
    Click("IndNetRegStatus");
    modem.SetRegistration(1);
    modem.InjectSms("+4917011", "Hello from the network");
    EXPECT_TRUE(WaitFor([&] { return Child<TTerminal>("SMSLog")->toPlainText().contains("Hello"); }));
    const char* names[] = {"window_page_modem", "window_page_sms", "window_page_sms_log", "window_page_modem_log"};
    // The page constants also index names, so the two must stay in the same order.
    for (int page = kModemPage; page <= kModemLogPage; ++page) {
        ShowPage(page);
        QApplication::processEvents();
        SaveScreenshot(names[page]);
    }
}

// A modem that never answers: the window goes on painting and its timers on firing while the
// command waits, says what it waits for, and Cancel ends the wait at once.
TEST_F(MainWindow, ASilentModemLeavesTheWindowAliveAndCancelEndsTheWaitAtOnce)
{
    Modem().SetSilent(true);
    // The extra line adds a receive timeout to [Modem]. The assert after the click checks that the
    // cancel came before the command ended.
    TPelorinForm& window = Start("Com2", "RecTimeout=3000\n");
    auto* panel = Child<TWaitPanel>("WaitPanel");
    EXPECT_TRUE(panel->isHidden());
    LivenessProbe probe(window);
    Clock::time_point cancelledAt;
    std::chrono::milliseconds longestGap{0};
    int paints = 0;
    QString waitText;
    probe.onTick = [&] {
        // A second into the wait for the first reply, the user has seen enough.
        if (cancelledAt != Clock::time_point() || probe.ticks.size() < 10)
            return;
        longestGap = probe.LongestGap();
        paints = probe.paints;
        waitText = panel->isVisible() ? panel->Text() : QString();
        SaveScreenshot("window_waiting_for_the_modem");
        cancelledAt = Clock::now();
        // This click runs inside a timer callback while Click("SpeedButton3") below is still
        // waiting. The wait therefore has to keep the event loop running.
        QTest::mouseClick(Child<QPushButton>("WaitCancel"), Qt::LeftButton);
    };
    Click("SpeedButton3");
    ASSERT_NE(cancelledAt, Clock::time_point()) << "the command ended before it was canceled";
    // 300 ms is three intervals. A longer gap means the GUI thread stopped processing events
    // during the wait.
    EXPECT_LT(longestGap.count(), 300) << "the 100 ms timer was held up";
    EXPECT_GT(paints, 0);
    EXPECT_TRUE(waitText.startsWith("Waiting for the reply to ATE1 … ")) << waitText.toStdString();
    // The wait's end is the command's failure, reported as the device going idle.
    EXPECT_GT(recorder_->lastDeviceState, cancelledAt);
    // The device-state message must arrive within 200 ms of the cancel.
    EXPECT_LT(Between(cancelledAt, recorder_->lastDeviceState).count(), 200);
    EXPECT_TRUE(errors_.empty()) << "a cancel is no error: " << errors_[0];
    EXPECT_EQ(Child<QStatusBar>("StatusBar")->currentMessage(), "Canceled while waiting for the reply to ATE1");
    // Exactly one command reached the modem, so a cancel makes no retry.
    EXPECT_EQ(Written(), "ATE1\r") << "no second attempt";
    EXPECT_FALSE(module_->IsActive());
    EXPECT_EQ(window.DeviceLamp(), lcGrey);
    EXPECT_TRUE(WaitFor([&] { return panel->isHidden(); }));
}

TEST_F(MainWindow, ClosingTheWindowDuringAWaitEndsTheProgram)
{
    Modem().SetSilent(true);
    TPelorinForm& window = Start("Com2", "RecTimeout=3000\n");
    auto* panel = Child<TWaitPanel>("WaitPanel");
    // The click is queued for the loop that exec starts below, so the wait runs under the
    // program's own event loop.
    QTimer::singleShot(0, Child<QAbstractButton>("SpeedButton3"), &QAbstractButton::click);
    QTimer closer;
    // Every 50 ms, the window is closed, but only while the wait panel is showing, that is, during
    // the wait.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (panel->isVisible())
            window.close();
    });
    closer.start(50);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If the loop has not ended by the deadline, it is ended with 99 so the test fails instead of
    // hanging.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(kDeadlineMs);
    // exec returns 0 only when the loop ended by itself after the window closed.
    EXPECT_EQ(QApplication::exec(), 0) << "the program's loop ended with the window";
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(module_->IsActive());
    EXPECT_TRUE(errors_.empty()) << errors_[0];
}

TEST_F(MainWindow, SwitchOffAsksFirstAndItsHintSaysWhatItDoes)
{
    sim::TSimulator& modem = Modem();
    Start();
    Click("SpeedButton3");
    ASSERT_TRUE(module_->IsActive());
    EXPECT_EQ(Child<QToolButton>("SpeedButton1")->statusTip(),
              "Power the modem down: it leaves the network and stays off until it is switched on at the device");
    AnswerNextBox(QMessageBox::No);
    Click("SpeedButton1");
    EXPECT_EQ(boxTexts_, QStringList{"Switch the modem off? It leaves the network and stays off until it is "
                                     "switched on at the device."});
    EXPECT_EQ(Written().find("AT^SMSO"), std::string::npos);
    AnswerNextBox(QMessageBox::Yes);
    Click("SpeedButton1");
    EXPECT_TRUE(WaitFor([&] { return modem.PoweredOff(); }));
    EXPECT_TRUE(errors_.empty()) << errors_[0];
}

// The SIM locks after three wrong PINs: each refusal says how many are left, the last try is
// asked for, and the PIN itself is never shown.
TEST_F(MainWindow, WrongPinsAreCountedAndTheLastTryIsAskedFor)
{
    Modem("com2", "1234");
    // The SIM's PIN is 1234 and the settings give 9999, so every connect with the settings is
    // refused.
    Start("Com2", "PIN=9999\n");
    // Each of the first two refusals reports one more error, which says how many wrong PINs are
    // left.
    for (const char* left : {"2 more wrong", "1 more wrong"}) {
        errors_.clear();
        Click("SpeedButton3");
        ASSERT_EQ(errors_.size(), 1u);
        EXPECT_NE(errors_[0].find("AT+CPIN=\"****\""), std::string::npos) << errors_[0];
        EXPECT_EQ(errors_[0].find("9999"), std::string::npos) << errors_[0];
        EXPECT_NE(errors_[0].find(left), std::string::npos) << errors_[0];
    }
    errors_.clear();
    // After two refusals, the third connect asks first. Answering No means no PIN is sent.
    AnswerNextBox(QMessageBox::No);
    Click("SpeedButton3");
    EXPECT_EQ(boxTexts_, QStringList{"The SIM has refused the PIN 2 times. One more wrong PIN locks it until its "
                                     "PUK is entered. Connect with this PIN?"});
    EXPECT_TRUE(errors_.empty()) << errors_[0];
    const std::string written = Written();
    size_t tries = 0;
    // This counts occurrences of AT+CPIN=" in what was written. Searching from at + 1 moves past
    // each match.
    for (size_t at = written.find("AT+CPIN=\""); at != std::string::npos; at = written.find("AT+CPIN=\"", at + 1))
        ++tries;
    EXPECT_EQ(tries, 2u) << "the third try was not made";

    Child<QLineEdit>("PinEdit")->setText("1234");
    AnswerNextBox(QMessageBox::Yes);
    Click("SpeedButton3");
    EXPECT_TRUE(errors_.empty()) << errors_[0];
    EXPECT_TRUE(module_->IsActive());
}

// A port that cannot be opened is named, with the device it stands for; the device lamp says
// "not connected" afterwards, not "idle".
TEST_F(MainWindow, AnOpenFailureNamesThePortAndLeavesTheLampGrey)
{
    // The link target does not exist, so opening Com3 fails with "No such file or directory".
    std::filesystem::create_symlink(dir_ / "missing-tty", dir_ / "ports" / "com3");
    TPelorinForm& window = Start("Com3");
    Click("SpeedButton3");
    ASSERT_EQ(errors_.size(), 1u);
    // The message names the port, then the link's target.
    EXPECT_EQ(errors_[0], "Com3 → " + (dir_ / "missing-tty").string() + ": No such file or directory");
    EXPECT_EQ(window.DeviceLamp(), lcGrey);
    EXPECT_EQ(Child<QToolButton>("Semafor")->statusTip(), "Device: not connected");
}

TEST_F(MainWindow, SelectAllAndCopyInTheModemLogStayInTheLog)
{
    Start();
    ShowPage(kModemLogPage);
    auto* log = Child<TTerminal>("ModemLog");
    // The text is put straight into the log, without any port or modem.
    log->AddText("OK\r\n");
    ASSERT_TRUE(WaitFor([&] { return log->toPlainText().startsWith("OK"); }));
    log->setFocus();
    QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
    // selectedText marks line breaks with U+2029, so the plain text's newlines are swapped before
    // comparing.
    EXPECT_EQ(log->textCursor().selectedText(), log->toPlainText().replace('\n', QChar::ParagraphSeparator));
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), log->toPlainText());
    // An error would mean a key press was sent to the port while disconnected.
    EXPECT_TRUE(errors_.empty()) << "nothing went to the port: " << errors_[0];
}

TEST_F(MainWindow, SettingsEditedOnTheScreenAreKeptWithoutOn)
{
    Start();
    Child<QLineEdit>("SCAEdit")->setText("+491710760000");
    Child<QCheckBox>("CatchSMSCB")->setChecked(true);
    // The objects are torn down in the same order TearDown uses. The settings file is closed
    // before reading it, so the read sees what the program stored.
    window_->close();
    recorder_.reset();
    window_.reset();
    module_.reset();
    CloseSettingsFile();
    const std::string saved = Read(dir_ / "pelorin.ini");
    EXPECT_NE(saved.find("SCA=+491710760000\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("UnsolicitedIndication=7\n"), std::string::npos) << saved;
}

}  // namespace

