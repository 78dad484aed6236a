/*
 * Builds the console's main window: a tab for modem control and configuration, one for composing
 * an SMS, and two log terminals, over a wait panel and a status bar that holds the device lamp.
 * Every action that talks to the device goes through RunDeviceOperation, which brackets it with
 * the wait panel and turns a std::exception into ErrorText for the error box. Settings move from
 * the control into the widgets on first show (SettingsToControls) and back before a connect, raw
 * typing or a close while disconnected (ControlsToSettings). Registration and device-state
 * messages from the data module arrive through WndProc and repaint the lamps and the enabled
 * state. The constructor hands both log terminals to the data module, and the destructor takes
 * them back.
 */
#include "console/pelorin_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "console/command_line_switches.h"
#include "console/dispatch_call.h"
#include "console/error_box.h"
#include "console/error_text.h"
#include "console/hints.h"
#include "console/lamp_images.h"
#include "console/melody_editor.h"
#include "console/picture_editor.h"
#include "console/program_dir.h"
#include "console/qt_text.h"
#include "console/seo_editor.h"
#include "console/terminal.h"
#include "console/vcard_editor.h"
#include "console/wait_panel.h"
#include "console/window_messages.h"
#include "platform/com/bstr.h"
#include "platform/com/ole_error.h"
#include "platform/com/strings_adapter.h"
#include "platform/sys/exception.h"
#include "platform/sys/format.h"
#include "platform/sys/str_to_int.h"
#include "platform/sys/string_list.h"

namespace {

// Tab indexes; they match the order in which the constructor adds the pages.
enum { kModemPage, kSMSPage, kSMSLogPage, kModemLogPage };
// The On button passes 1 and the Off button 0, matching these values.
enum { kOffTag, kOnTag };
// Indexes of the items in smsKind_ and rows of kSMSKindTypes, in the same order.
enum { kTextKind, kSmartMessageKind, kEMSKind, kSEOKind };
// QComboBox reports -1 for no current item, so -2 differs from every currentIndex and forces
// UpdateSMSKind to refresh the first time it compares.
constexpr int kNoIndex = -2;   // no combo box index, not even "none selected"

// The message kinds and the types each offers.
const std::array<QStringList, 4> kSMSKindTypes = {{
    {""},
    {"Picture", "vCard", "Logo", "CLI", "Melody"},
    {"Picture (small)", "Picture (large)", "Picture (variable)", "Animation (small)", "Animation (large)", "Melody"},
    {"Bitmap", "MIDI sound"},
}};

// The data coding scheme's message class group with the default alphabet: the class follows.
constexpr int kDCSClassGroup = 0xF0;
// Class 1, kept by the receiving phone, is what a plain message is.
constexpr int kDCSDefaultClass = 1;
// SendText cuts longer text to these counts: 200 default-alphabet characters send only the first
// 160.
constexpr int kMaxDefaultAlphabetChars = 160;
constexpr int kMaxUnicodeChars = 70;

// Completion flags of a command: its result code, the code's parameters, the response line.
enum : uint8_t { atrCode = 1, atrParams = 2, atrATResponse = 16 };
// 1 | 2 | 16 = 19: AT+CSQ waits for its result code, the code's parameters and the response line.
constexpr uint8_t kSignalQueryWaitFor = atrCode | atrParams | atrATResponse;
// The +CSQ signal value for "not known"; the lamp button then shows "?".
constexpr int kRSSIUnknown = 99;

// Registration status to lamp colour, one meaning each: green registered (at home or
// roaming), yellow searching, red not registered, grey not known.
struct TRegistrationLamp {
    // Registration status as the data module posts it with WM_NETWORK_REGISTRATION.
    int status;
    int colour;
    // Inserted into kRegistrationHint for the lamp's hint.
    const char* hint;
};
constexpr TRegistrationLamp kRegistrationLamps[] = {
    {0, lcRed, "not registered, not searching"},
    {1, lcGreen, "registered, home network"},
    {2, lcYellow, "not registered, searching"},
    {3, lcRed, "registration denied"},
    {4, lcGrey, "registration state unknown"},
    {5, lcGreen, "registered, roaming"},
};
// For statuses the table lacks and for the lamp before any report.
constexpr TRegistrationLamp kUnknownRegistration = {-1, lcGrey, "no report yet"};
const char* const kRegistrationHint = "Network|Network: %s. Click to measure the signal strength";

// The returned reference points into a static table, so it outlives the call.
const TRegistrationLamp& RegistrationLamp(int status)
{
    for (const TRegistrationLamp& lamp : kRegistrationLamps)
        if (lamp.status == status)
            return lamp;
    return kUnknownRegistration;
}

// Device lamp: one meaning per colour, with its hint.
const char* const kDeviceNotConnectedHint = "Device|Device: not connected";
// WMDeviceState pairs each of these hints with its lamp colour.
const char* const kDeviceBusyHint = "Device|Device: busy, a command to the modem is running";
const char* const kDeviceIdleHint = "Device|Device: connected and idle";

// A SIM locks after this many wrong PINs in a row.
constexpr int kPinTries = 3;

// Each log terminal keeps at most this many lines.
constexpr int kLogLines = 30;
// SettingsToControls compares the data module's log names with this value to decide whether a log
// box is checked.
const std::string kNoLogFile = "NUL";   // the log file name that switches a log off

// A log that is on but has no file chosen yet goes beside the program, where it starts out.
std::string LogFileName(const QCheckBox* box, const QFileDialog* dialog, const char* defaultName)
{
    // An unchecked box switches the log off, whatever the dialog last selected.
    if (!box->isChecked())
        return kNoLogFile;
    const QStringList chosen = dialog->selectedFiles();
    // No choice, an empty one or a directory falls back to the program's directory: a checked SMS
    // box with nothing chosen gives ProgramDir() + "sms.log".
    if (chosen.isEmpty() || chosen.first().isEmpty() || QFileInfo(chosen.first()).isDir())
        return ProgramDir() + defaultName;
    return FromQString(chosen.first());
}

// Radio button texts; SettingsToControls matches them with the control's device name, and each
// button's id is its index here.
const char* const kPortItems[] = {"Com1", "Com2", "Com3", "Com4"};
// The simulated modem's own number: a message sent there comes back.
const char* const kPresetDestination = "+491701234567";
const char* const kVersionHint = "Pelorin 1.0, a console for the Celvane GSM control|";
const char* const kForumAddress = "the issue tracker of the project's repository";

// The buddy lets the label's mnemonic move focus to that widget.
QLabel* Label(const QString& caption, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setBuddy(buddy);
    return label;
}

QToolButton* SpeedButton(const char* name, const QString& caption, const QString& hint, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SetHint(button, hint);
    return button;
}

// A read-only text area that blends into its page: no frame, focus, scroll bars or background
// fill.
QPlainTextEdit* BorderlessText(const char* name, QWidget* parent)
{
    auto* text = new QPlainTextEdit(parent);
    text->setObjectName(name);
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setFocusPolicy(Qt::NoFocus);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->viewport()->setAutoFillBackground(false);
    return text;
}

// The dialog stays alive as a child of the window; LogFileName reads its last selection when the
// settings are written, so choosing a file writes nothing by itself.
QFileDialog* LogSaveDialog(const char* name, const QString& title, QWidget* parent)
{
    auto* dialog = new QFileDialog(parent, title);
    dialog->setObjectName(name);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Logs are appended to: choosing an existing file replaces nothing.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    // A name typed without an extension gets ".log" appended.
    dialog->setDefaultSuffix("log");
    dialog->setNameFilters({QObject::tr("Log Files (*.log)"), QObject::tr("All Files (*)")});
    return dialog;
}

}  // namespace

// Builds the modem tab and stores its widgets in members. The network buttons run through
// RunDeviceOperation; the log boxes and their buttons only change widgets.
QWidget* TPelorinForm::CreateModemPage()
{
    auto* page = new QWidget;
    page->setObjectName("ModemPage");

    auto* network = new QGroupBox(tr("GSM Network"), page);
    indNetRegStatus_ = SpeedButton("IndNetRegStatus", QString(), tr("|GSM network registration status"), network);
    indNetRegStatus_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    indNetRegStatus_->setMinimumWidth(90);
    auto* on = SpeedButton("SpeedButton3", tr("On"), tr("|Login to GSM Network"), network);
    auto* off = SpeedButton("SpeedButton4", tr("Off"), tr("|Logout from GSM Network"), network);
    auto* switchOff = SpeedButton("SpeedButton1", tr("Switch off"),
                                  tr("|Power the modem down: it leaves the network and stays off until it is "
                                     "switched on at the device"),
                                  network);
    // Unlike the lamp button above them, these look like ordinary buttons.
    for (QToolButton* button : {on, off, switchOff})
        button->setAutoRaise(false);
    auto* networkLayout = new QGridLayout(network);
    networkLayout->addWidget(indNetRegStatus_, 0, 0, 1, 3, Qt::AlignHCenter);
    networkLayout->addWidget(on, 1, 0);
    networkLayout->addWidget(off, 1, 1);
    networkLayout->addWidget(switchOff, 1, 2);
    // 1 is kOnTag, so this button connects; the Off button passes 0 and only disconnects.
    connect(on, &QToolButton::clicked, this, [this] { RunDeviceOperation([&] { SpeedButton3Click(1); }); });
    connect(off, &QToolButton::clicked, this, [this] { RunDeviceOperation([&] { SpeedButton3Click(0); }); });
    connect(switchOff, &QToolButton::clicked, this, [this] { RunDeviceOperation([&] { SpeedButton1Click(); }); });
    connect(indNetRegStatus_, &QToolButton::clicked, this,
            [this] { RunDeviceOperation([&] { IndNetRegStatusClick(); }); });

    autoShowModemLog_ = new QCheckBox(tr("Autoshow modem log"), page);
    autoShowModemLog_->setObjectName("AutoShowModemLog");
    autoShowModemLog_->setChecked(true);
    manufacturerId_ = BorderlessText("ManufacturerId", page);
    // Fixed height for four text lines plus a margin; WMDeviceState fills in the device's
    // identity.
    manufacturerId_->setFixedHeight(4 * fontMetrics().lineSpacing() + 12);

    // WMDeviceState disables the direct children of this group while connected, so every
    // configuration widget is placed directly in it or inside one of its child groups.
    configureGroupbox_ = new QGroupBox(tr("Configuration"), page);
    configureGroupbox_->setObjectName("ConfigureGroupbox");
    QGroupBox* config = configureGroupbox_;
    smsLogCheckBox_ = new QCheckBox(tr("SMS Logfile"), config);
    smsLogCheckBox_->setObjectName("SMSLOGCheckBox");
    smsLogButton_ = new QPushButton(tr("..."), config);
    smsLogButton_->setObjectName("SMSLogButton");
    gsmLogCheckBox_ = new QCheckBox(tr("GSM-AT Logfile"), config);
    gsmLogCheckBox_->setObjectName("GSMLOGCheckBox");
    gsmLogButton_ = new QPushButton(tr("..."), config);
    gsmLogButton_->setObjectName("GSMLogButton");
    // Square-ish buttons: width is one and a half times their preferred height.
    for (QPushButton* b : {smsLogButton_, gsmLogButton_})
        b->setFixedWidth(b->sizeHint().height() * 3 / 2);
    connect(smsLogCheckBox_, &QCheckBox::clicked, this, &TPelorinForm::SMSLOGCheckBoxClick);
    connect(gsmLogCheckBox_, &QCheckBox::clicked, this, &TPelorinForm::GSMLOGCheckBoxClick);
    connect(smsLogButton_, &QPushButton::clicked, this, &TPelorinForm::SMSLogButtonClick);
    connect(gsmLogButton_, &QPushButton::clicked, this, &TPelorinForm::GSMLogButtonClick);

    auto* ports = new QGroupBox(tr("Comm Port"), config);
    ports->setObjectName("CommRadioGroup");
    // Button ids are indexes into kPortItems; the button texts are what SettingsToControls
    // compares.
    commRadioGroup_ = new QButtonGroup(ports);
    auto* portLayout = new QGridLayout(ports);
    for (int i = 0; i < int(std::size(kPortItems)); ++i) {
        auto* item = new QRadioButton(kPortItems[i], ports);
        commRadioGroup_->addButton(item, i);
        // Two per row: items 0..3 land at (0,0), (0,1), (1,0), (1,1).
        portLayout->addWidget(item, i / 2, i % 2);
    }

    modemComboBox_ = new QComboBox(config);
    modemComboBox_->setObjectName("ModemComboBox");
    smsFormat_ = new QComboBox(config);
    smsFormat_->setObjectName("SMSFormat");
    // The index is written to and read from the control's SMSFormat as it stands, so this item
    // order is the control's numbering.
    smsFormat_->addItems({tr("PDU"), tr("Text")});
    pinEdit_ = new QLineEdit(config);
    pinEdit_->setObjectName("PinEdit");
    pinEdit_->setEchoMode(QLineEdit::Password);
    scaEdit_ = new QLineEdit(config);
    scaEdit_->setObjectName("SCAEdit");

    auto* unsolicited = new QGroupBox(tr("Unsolicited"), config);
    unsolicited->setObjectName("UnsolicitedGroup");
    auto* unsolicitedLayout = new QGridLayout(unsolicited);
    // Every indication starts checked until SettingsToControls applies the control's bits; item n
    // goes to row n/2, column n%2.
    const auto indication = [&](QCheckBox*& box, const char* name, const QString& caption, int at) {
        box = new QCheckBox(caption, unsolicited);
        box->setObjectName(name);
        box->setChecked(true);
        unsolicitedLayout->addWidget(box, at / 2, at % 2);
    };
    indication(catchSMSMT_, "CatchSMSMT", tr("Catch SMS-MT"), 0);
    indication(catchSMSCB_, "CatchSMSCB", tr("Catch SMS-CB"), 1);
    indication(catchSMSDS_, "CatchSMSDS", tr("Catch SMS-DS"), 2);
    indication(onlyIndication_, "OnlyIndication", tr("Only indication"), 3);

    auto* configLayout = new QGridLayout(config);
    configLayout->addWidget(smsLogCheckBox_, 0, 0);
    configLayout->addWidget(smsLogButton_, 0, 1);
    configLayout->addWidget(gsmLogCheckBox_, 1, 0);
    configLayout->addWidget(gsmLogButton_, 1, 1);
    configLayout->addWidget(ports, 2, 0, 3, 2);
    configLayout->addWidget(Label(tr("Modem Type"), modemComboBox_, config), 0, 2);
    configLayout->addWidget(modemComboBox_, 1, 2, 1, 2);
    configLayout->addWidget(Label(tr("Mode"), smsFormat_, config), 2, 2);
    configLayout->addWidget(smsFormat_, 3, 2);
    configLayout->addWidget(Label(tr("PIN"), pinEdit_, config), 2, 3);
    configLayout->addWidget(pinEdit_, 3, 3);
    configLayout->addWidget(Label(tr("Service Center"), scaEdit_, config), 4, 2);
    configLayout->addWidget(scaEdit_, 5, 2, 1, 2);
    configLayout->addWidget(unsolicited, 6, 0, 1, 4);
    configLayout->setColumnStretch(2, 1);
    configLayout->setColumnStretch(3, 1);

    auto* forum = BorderlessText("ForumAddress", page);
    forum->setPlainText(kForumAddress);
    forum->setFixedHeight(fontMetrics().lineSpacing() + 8);

    auto* top = new QHBoxLayout;
    top->addWidget(network);
    auto* identity = new QVBoxLayout;
    identity->addWidget(autoShowModemLog_);
    identity->addWidget(manufacturerId_, 1);
    top->addLayout(identity, 1);
    auto* forumLine = new QHBoxLayout;
    forumLine->addWidget(new QLabel(tr("Forum:"), page));
    forumLine->addWidget(forum, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(configureGroupbox_);
    layout->addStretch();
    layout->addLayout(forumLine);
    return page;
}

// Builds the SMS tab. Only plain text is sent, so the kind box is fixed at text and the editors
// stay hidden.
QWidget* TPelorinForm::CreateSMSPage()
{
    auto* page = new QWidget;
    page->setObjectName("SMSPage");
    da_ = new QLineEdit(kPresetDestination, page);
    da_->setObjectName("DA");
    smsKind_ = new QComboBox(page);
    smsKind_->setObjectName("SMSKind");
    smsKind_->addItems({tr("Text"), tr("Smart Message (Nokia)"), tr("EMS (Siemens, Sony, Ericsson, ...)"),
                        tr("Siemens SEO")});
    smsKind_->setEnabled(false);   // only plain text is sent
    smsKind2_ = new QComboBox(page);
    smsKind2_->setObjectName("SMSKind2");
    // Both boxes lead to UpdateSMSKind, whose updating_ counter swallows the signals it causes
    // itself while refilling smsKind2_.
    connect(smsKind_, &QComboBox::currentIndexChanged, this, &TPelorinForm::SMSKindChange);
    connect(smsKind2_, &QComboBox::currentIndexChanged, this, &TPelorinForm::SMSKindChange);

    message_ = new QPlainTextEdit(tr("First Test-Message"), page);
    message_->setObjectName("Message");
    auto* blink = new QPushButton(tr("&Blk"), page);
    blink->setObjectName("Blink");
    // Shown but disabled.
    blink->setEnabled(false);

    // The editors share one place under the message; none is offered while the kind is text.
    pictureGB_ = new TPictureEditor(page);
    vCardGB_ = new TVCardEditor(page);
    melodyGB_ = new TMelodyEditor(page);
    seoGB_ = new TSEOEditor(page);
    auto* editors = new QGridLayout;
    // All four editors share cell (0,0), so at most one is meant to be visible; UpdateSMSKind
    // hides them all for text.
    for (QWidget* editor : std::initializer_list<QWidget*>{pictureGB_, vCardGB_, melodyGB_, seoGB_})
        editors->addWidget(editor, 0, 0);

    dcs_ = new QComboBox(page);
    dcs_->setObjectName("DCS");
    // Index i becomes the data coding scheme 0xF0 + i in BitBtn1Click, e.g. "2..SIM" gives 0xF2.
    dcs_->addItems({tr("0..Display immediately"), tr("1..ME"), tr("2..SIM"), tr("3..TE")});
    deliveryNotification_ = new QCheckBox(tr("delivery notification"), page);
    deliveryNotification_->setObjectName("DeliveryNotification");
    auto* send = new QPushButton(tr("Send"), page);
    send->setObjectName("BitBtn1");
    connect(send, &QPushButton::clicked, this, [this] { RunDeviceOperation([&] { BitBtn1Click(); }); });

    auto* kinds = new QGridLayout;
    kinds->addWidget(Label(tr("Kind"), smsKind_, page), 0, 0);
    kinds->addWidget(smsKind_, 1, 0);
    kinds->addWidget(Label(tr("Type"), smsKind2_, page), 0, 1);
    kinds->addWidget(smsKind2_, 1, 1);
    auto* messageLine = new QHBoxLayout;
    messageLine->addWidget(message_, 1);
    messageLine->addWidget(blink, 0, Qt::AlignTop);
    auto* sendLine = new QHBoxLayout;
    sendLine->addWidget(Label(tr("Message class"), dcs_, page));
    sendLine->addWidget(dcs_);
    sendLine->addWidget(deliveryNotification_);
    sendLine->addStretch();
    sendLine->addWidget(send);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Label(tr("Destination address (phone number)"), da_, page));
    layout->addWidget(da_);
    layout->addLayout(kinds);
    layout->addWidget(Label(tr("Message"), message_, page));
    layout->addLayout(messageLine, 1);
    // The editor area takes three times the message's share of spare height.
    layout->addLayout(editors, 3);
    layout->addLayout(sendLine);
    return page;
}

// Creates a log tab and returns its terminal through the reference, so the caller's member is set
// before the page is added.
QWidget* TPelorinForm::CreateLogPage(TTerminal*& terminal, const char* name)
{
    auto* page = new QWidget;
    terminal = new TTerminal(page);
    terminal->setObjectName(name);
    terminal->MaxLines = kLogLines;
    terminal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(terminal);
    return page;
}

// Order matters: the log pages must exist before modemLog_ gets the event filter and before the
// terminals go to the data module, and the model list must be filled before FormShow selects the
// control's equipment by index.
TPelorinForm::TPelorinForm(TGSMDataModule& dataModule, QWidget* parent)
    : TForm(parent), dataModule_(dataModule), global_(CoGlobal::Create()), lastKind_(kNoIndex), lastKind2_(kNoIndex)
{
    setObjectName("PelorinForm");
    setFixedSize(kClientWidth, kClientHeight);

    pageControl_ = new QTabWidget(this);
    pageControl_->setObjectName("PageControl1");
    pageControl_->addTab(CreateModemPage(), tr("Modem"));
    pageControl_->addTab(CreateSMSPage(), tr("SMS"));
    pageControl_->addTab(CreateLogPage(smsLog_, "SMSLog"), tr("SMS log"));
    pageControl_->addTab(CreateLogPage(modemLog_, "ModemLog"), tr("Modem log"));
    // Key presses in the modem log are taken over by eventFilter and sent to the modem.
    modemLog_->installEventFilter(this);

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName("StatusBar");
    statusBar_->setSizeGripEnabled(false);
    SetHint(statusBar_, kVersionHint);
    // A click on the status bar brings back the version hint (eventFilter).
    statusBar_->installEventFilter(this);
    // The device lamp sits in a panel of its own that takes no input.
    auto* lampPanel = new QFrame(statusBar_);
    lampPanel->setFrameShape(QFrame::StyledPanel);
    lampPanel->setEnabled(false);
    semafor_ = new QToolButton(lampPanel);
    semafor_->setObjectName("Semafor");
    semafor_->setAutoRaise(true);
    auto* lampLayout = new QHBoxLayout(lampPanel);
    lampLayout->setContentsMargins(0, 0, 0, 0);
    lampLayout->addWidget(semafor_);
    statusBar_->addPermanentWidget(lampPanel);

    // Busy and cancel state of device operations, read by closeEvent and RunDeviceOperation.
    waitPanel_ = new TWaitPanel(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pageControl_, 1);
    layout->addWidget(waitPanel_);
    layout->addWidget(statusBar_);

    smsLogSaveDialog_ = LogSaveDialog("SMSLogSaveDialog", tr("SMS Log File Selection"), this);
    gsmLogSaveDialog_ = LogSaveDialog("GSMLogSaveDialog", tr("AT Commands Log File Selection"), this);

    // From here on the data module may write into both terminals, modem traffic also from the
    // serial port's thread.
    dataModule_.SetModemLogTerminal(modemLog_);
    dataModule_.SetSMSLogTerminal(smsLog_);
    pageControl_->setCurrentIndex(kModemPage);
    UpdateCaption();
    SetLamp(indNetRegStatus_, netRegLamp_, lcGrey,
            Format(kRegistrationHint, kUnknownRegistration.hint));
    SetLamp(semafor_, deviceLamp_, lcGrey, kDeviceNotConnectedHint);
    // Asks for model names from 0 upwards until one comes back empty, so item n is equipment
    // number n: if 0..2 have names and 3 has none, there are three items.
    for (int eq = 0;; ++eq) {
        const std::string name = LongModelName(eq);
        if (name.empty())
            break;
        modemComboBox_->addItem(ToQString(name));
    }
    // Class 1, data coding scheme 0xF1.
    dcs_->setCurrentIndex(kDCSDefaultClass);
}

// The destructor body runs before the QWidget base deletes the child terminals, so the data module
// lets go of them while they still exist.
TPelorinForm::~TPelorinForm()
{
    // The terminals go with the window; the data module must not write to them afterwards.
    dataModule_.SetModemLogTerminal(nullptr);
    dataModule_.SetSMSLogTerminal(nullptr);
}

std::string TPelorinForm::LongModelName(int equipment) const
{
    return DispatchCall(global_.Get(), celvane::kGSMEquipmentLongName, {Variant::I4(equipment)}).ToNarrow();
}

// Each unsolicited-indication box with its bit in the control's UnsolicitedIndication mask; used
// in both directions between settings and widgets.
std::array<std::pair<QCheckBox*, int>, 4> TPelorinForm::IndicationBoxes() const
{
    return {{{catchSMSMT_, IndicationBit(uindSMSDeliver)},
             {catchSMSCB_, IndicationBit(uindCellBroadcast)},
             {catchSMSDS_, IndicationBit(uindSMSStatusReport)},
             {onlyIndication_, IndicationBit(uindOnlyIndication)}}};
}

std::array<QWidget*, 4> TPelorinForm::Editors() const
{
    return {pictureGB_, vCardGB_, melodyGB_, seoGB_};
}

// Called after ControlsToSettings, so the title follows the model just chosen.
void TPelorinForm::UpdateCaption()
{
    setWindowTitle(ToQString(Format("Pelorin [%s]", LongModelName(Control().Equipment()).c_str())));
}

// Records the colour in the caller's lamp state (netRegLamp_ or deviceLamp_) along with setting
// the icon and hint.
void TPelorinForm::SetLamp(QToolButton* lamp, int& shown, int colour, const std::string& hint)
{
    shown = colour;
    lamp->setIcon(LampIcon(GlyphIndex(colour, true)));
    SetHint(lamp, ToQString(hint));
}

// Status tips of hovered widgets go to the status bar through ShowLongHint; returning true stops
// the default handling.
bool TPelorinForm::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        ShowLongHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QWidget::event(event);
}

// While a command runs the close is refused and the command cancelled; RunDeviceOperation closes
// the window again once the panel is no longer busy.
void TPelorinForm::closeEvent(QCloseEvent* event)
{
    if (waitPanel_->Busy()) {
        // The window goes once the command has given up.
        closePending_ = true;
        waitPanel_->Cancel();
        event->ignore();
        return;
    }
    // What the screen shows is what the settings file keeps, "On" pressed or not.
    if (!Control().Active())
        RunGuarded([&] { ControlsToSettings(); });
    event->accept();
}

// Every device action runs here: the wait panel marks it busy, and a std::exception becomes
// ErrorText with the control's device name, which shows port paths and masks a PIN.
void TPelorinForm::RunDeviceOperation(const std::function<void()>& operation)
{
    waitPanel_->BeginOperation();
    try {
        operation();
    } catch (const std::exception& e) {
        const std::string text = ErrorText(e.what(), Control().DeviceName());
        // The user asked for the end: the status bar says where it stopped.
        if (waitPanel_->Cancelled())
            statusBar_->showMessage(ToQString(text));
        else
            ShowErrorBox(text);
    }
    waitPanel_->EndOperation();
    // Busy is checked after EndOperation so a pending close waits while the panel still reports an
    // operation; the queued call lets this call stack unwind before the window closes.
    if (closePending_ && !waitPanel_->Busy())
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// FormShow runs only on the first show, not when the window is shown again.
void TPelorinForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        RunGuarded([&] { FormShow(); });
    }
}

bool TPelorinForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == statusBar_ && event->type() == QEvent::MouseButtonPress) {
        StatusBarClick();
        return true;
    }
    // Select All and Copy keep their usual meaning; every other key with text goes to the modem,
    // and keys without text (arrows, modifiers) fall through to the default handling.
    if (watched == modemLog_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keys of what the log's context menu offers do that; the rest goes to the modem.
        if (key->matches(QKeySequence::SelectAll)) {
            modemLog_->selectAll();
            return true;
        }
        if (key->matches(QKeySequence::Copy)) {
            modemLog_->copy();
            return true;
        }
        const QString typed = key->text();
        if (!typed.isEmpty()) {
            RunDeviceOperation([&] { ModemLogKeyPress(typed); });
            return true;   // the log shows only what the modem sends back
        }
    }
    return QWidget::eventFilter(watched, event);
}

// setCurrentIndex emits no signal when the index is already text, so UpdateSMSKind is called
// directly, and lastKind_ is reset so it refills the type box either way.
void TPelorinForm::FormShow()
{
    SettingsToControls();
    lastKind_ = kNoIndex;
    smsKind_->setCurrentIndex(kTextKind);
    UpdateSMSKind();
    // -start or /START, in any case. Once the window is on the screen, so that it shows how the
    // connect goes.
    if (FindSwitch("START", kSwitchValueUpper))
        QMetaObject::invokeMethod(
            this, [this] { RunDeviceOperation([&] { SpeedButton3Click(kOnTag); }); }, Qt::QueuedConnection);
    StatusBarClick();
}

void TPelorinForm::StatusBarClick()
{
    statusBar_->showMessage(GetShortHint(kVersionHint));
}

void TPelorinForm::ShowLongHint(const QString& hint)
{
    statusBar_->showMessage(hint);
}

// Copies the control's settings and the data module's log names into the widgets. A device name
// that matches no port item leaves the radio group unchanged.
void TPelorinForm::SettingsToControls()
{
    TCelvane& control = Control();
    modemComboBox_->setCurrentIndex(control.Equipment());
    scaEdit_->setText(ToQString(control.SCA()));
    pinEdit_->setText(ToQString(control.PIN()));
    smsFormat_->setCurrentIndex(control.SMSFormat());
    const int indications = control.UnsolicitedIndication();
    for (const auto& [box, bit] : IndicationBoxes())
        box->setChecked(indications & bit);
    const QString deviceName = ToQString(control.DeviceName());
    for (QAbstractButton* item : commRadioGroup_->buttons())
        if (item->text() == deviceName) {
            item->setChecked(true);
            break;
        }
    smsLogCheckBox_->setChecked(dataModule_.SMSLogFileName() != kNoLogFile);
    gsmLogCheckBox_->setChecked(dataModule_.GSMLogFileName() != kNoLogFile);
    // "NUL" is no file to offer.
    if (smsLogCheckBox_->isChecked())
        smsLogSaveDialog_->selectFile(ToQString(dataModule_.SMSLogFileName()));
    if (gsmLogCheckBox_->isChecked())
        gsmLogSaveDialog_->selectFile(ToQString(dataModule_.GSMLogFileName()));
    // setChecked does not emit clicked, so the log buttons' enabled state is brought in line by
    // hand.
    SMSLOGCheckBoxClick();
    GSMLOGCheckBoxClick();
}

// Writes the widgets into the control and the log names into the data module. The indication mask
// is rebuilt from zero: with only MT and DS checked it becomes their two bits OR-ed together.
void TPelorinForm::ControlsToSettings()
{
    TCelvane& control = Control();
    control.SetEquipment(modemComboBox_->currentIndex());
    control.SetSCA(FromQString(scaEdit_->text()));
    control.SetPIN(FromQString(pinEdit_->text()));
    control.SetSMSFormat(smsFormat_->currentIndex());
    control.SetUnsolicitedIndication(0);
    for (const auto& [box, bit] : IndicationBoxes())
        if (box->isChecked())
            control.SetUnsolicitedIndication(control.UnsolicitedIndication() | bit);
    // A port that matches none of the items stays as it is; writing the same port again would
    // close a port that raw typing keeps open.
    if (QAbstractButton* port = commRadioGroup_->checkedButton()) {
        const std::string deviceName = FromQString(port->text());
        if (deviceName != control.DeviceName())
            control.SetDeviceName(deviceName);
    }
    dataModule_.SetSMSLogFileName(LogFileName(smsLogCheckBox_, smsLogSaveDialog_, "sms.log"));
    dataModule_.SetGSMLogFileName(LogFileName(gsmLogCheckBox_, gsmLogSaveDialog_, "gsm.log"));
    UpdateCaption();
}

void TPelorinForm::SMSLOGCheckBoxClick()
{
    smsLogButton_->setEnabled(smsLogCheckBox_->isChecked());
}

void TPelorinForm::GSMLOGCheckBoxClick()
{
    gsmLogButton_->setEnabled(gsmLogCheckBox_->isChecked());
}

// The dialog only records the choice; it takes effect at the next ControlsToSettings.
void TPelorinForm::SMSLogButtonClick()
{
    if (smsLogCheckBox_->isChecked())
        smsLogSaveDialog_->exec();
}

void TPelorinForm::GSMLogButtonClick()
{
    if (gsmLogCheckBox_->isChecked())
        gsmLogSaveDialog_->exec();
}

// processEvents paints the log tab before the blocking operation starts, so the traffic is seen as
// it happens.
void TPelorinForm::ShowModemLog()
{
    if (!autoShowModemLog_->isChecked())
        return;
    savedPage_ = pageControl_->currentIndex();
    pageControl_->setCurrentIndex(kModemLogPage);
    QCoreApplication::processEvents();
}

void TPelorinForm::RestorePage()
{
    if (autoShowModemLog_->isChecked())
        pageControl_->setCurrentIndex(savedPage_);
}

// The page is restored whether the operation returns or raises, and the exception goes on to
// RunDeviceOperation.
template <class Operation>
void TPelorinForm::WithModemLogShown(Operation&& operation)
{
    ShowModemLog();
    try {
        operation();
    } catch (...) {
        RestorePage();
        throw;
    }
    RestorePage();
}

// Always disconnects first, so "On" while connected reconnects with what the screen shows, and
// "Off" only disconnects.
void TPelorinForm::SpeedButton3Click(int tag)
{
    WithModemLogShown([&] {
        dataModule_.SetActive(false);
        if (tag == kOnTag) {
            ControlsToSettings();
            Connect();
        }
    });
}

bool TPelorinForm::Ask(const QString& question)
{
    return QMessageBox::question(this, QGuiApplication::applicationDisplayName(), question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// refusedPins_ counts consecutive PIN refusals seen by this window and drops to 0 after a connect
// succeeds. After two refusals a non-empty PIN needs a yes before the third try. Only failures
// IsPinRefused recognises are counted and extended: the first gives "refused the PIN 1 times: 2
// more wrong", the third "now wants its PUK"; other failures pass unchanged.
void TPelorinForm::Connect()
{
    // The SIM counts wrong PINs; the last try is the user's choice, not a click's.
    if (refusedPins_ == kPinTries - 1 && !Control().PIN().empty() &&
        !Ask(tr("The SIM has refused the PIN %1 times. One more wrong PIN locks it until its PUK is entered. "
                "Connect with this PIN?")
                 .arg(refusedPins_)))
        return;
    try {
        dataModule_.SetActive(true);
    } catch (const std::exception& e) {
        if (!IsPinRefused(e.what()))
            throw;
        ++refusedPins_;
        const int left = kPinTries - refusedPins_;
        throw Exception(e.what() +
                        (left > 0 ? Format(". The SIM has refused the PIN %d times: %d more wrong and it wants its PUK",
                                           refusedPins_, left)
                                  : std::string(". The SIM now wants its PUK")));
    }
    refusedPins_ = 0;
}

void TPelorinForm::SpeedButton1Click()
{
    if (!Ask(tr("Switch the modem off? It leaves the network and stays off until it is switched on at the "
                "device.")))
        return;
    WithModemLogShown([&] { Control().SwitchOff(); });
}

// The exception ends the operation in RunDeviceOperation's error box.
void TPelorinForm::CheckDeviceActive()
{
    if (!dataModule_.IsActive())
        throw Exception("Device is not active");
}

// Measures the signal on demand: sends AT+CSQ, reads the parameter at position 1 of the first
// response line and shows it as dBm. A value of 20 shows "-73 dBm" (2 × 20 − 113); 99 shows "?". A
// non-zero return from SendATCommand leaves the button's text unchanged.
void TPelorinForm::IndNetRegStatusClick()
{
    CheckDeviceActive();
    TStringList lines;
    ComPtr<IStrings> response;
    // The adapter exposes lines as IStrings so the control can fill in the response lines.
    OleCheck(CreateStringsAdapter(lines, response.Out()));
    if (Control().SendATCommand("AT+CSQ", kSignalQueryWaitFor, response, 0) != 0)
        return;
    Bstr line;
    OleCheck(response->get_Item(0, line.Out()));
    Variant position = Variant::I4(1);
    const std::string parameter =
        DispatchCall(global_.Get(), celvane::kExtractParam, {Variant::Str(line.View()), OutArgument(position)})
            .ToNarrow();
    const int rssi = StrToInt(parameter);
    indNetRegStatus_->setText(rssi == kRSSIUnknown ? tr("?") : ToQString(Format("%d dBm", 2 * rssi - 113)));
}

// While disconnected the screen's settings go to the control first, so raw typing uses the port
// and model shown; the log only shows what the modem sends back.
void TPelorinForm::ModemLogKeyPress(const QString& typed)
{
    if (!dataModule_.IsActive())
        ControlsToSettings();
    Control().SendChar(FromQString(typed));
}

// The message class index selects the data coding scheme: "1..ME" gives 0xF1. No header,
// conversion on, default alphabet.
void TPelorinForm::BitBtn1Click()
{
    WithModemLogShown([&] {
        SendText(da_->text(), message_->toPlainText(), deliveryNotification_->isChecked(),
                 kDCSClassGroup + dcs_->currentIndex(), false, false, false);
    });
}

// Builds one SMS-SUBMIT from the arguments and sends it through the data module. Unless raw, the
// text passes the conversion call first; it is then cut to one message's length, counted in UTF-16
// code units. The SMS log line is written only after SendSMS returns, so a send that raises is not
// logged.
void TPelorinForm::SendText(const QString& destination, const QString& text, bool statusReportRequest,
                            int dataCodingScheme, bool userDataHeader, bool raw, bool unicode)
{
    if (!dataModule_.IsActive()) {
        if (!Ask(tr("Device not active. Connect?")))
            return;
        ControlsToSettings();
        Connect();
    }
    // Connect returns without connecting when the user declines the PIN question; this check stops
    // the send there.
    CheckDeviceActive();
    ComPtr<IGlobal> global = CoGlobal::Create();
    ComPtr<ISMSSubmit> sms = CoSMSSubmit::Create();
    DispatchPut(sms.Get(), celvane::kGSM, Variant::Dispatch(Control().DefaultInterface()));
    DispatchPut(sms.Get(), celvane::kSubmitDA, Variant::Str(destination.toStdU16String()));
    std::u16string userData = text.toStdU16String();
    if (!raw)
        userData = DispatchCall(global.Get(), celvane::kISOToSMS, {Variant::Str(userData)}).ToWide();
    // Longer text is cut without a word: one message carries no more.
    if (unicode)
        DispatchPut(sms.Get(), celvane::kWideUD, Variant::Str(userData.substr(0, kMaxUnicodeChars)));
    else
        DispatchPut(sms.Get(), celvane::kUD, Variant::Str(userData.substr(0, kMaxDefaultAlphabetChars)));
    DispatchPut(sms.Get(), celvane::kDCS, Variant::UI1(dataCodingScheme));
    DispatchPut(sms.Get(), celvane::kSubmitSRR, Variant::Bool(statusReportRequest));
    DispatchPut(sms.Get(), celvane::kSubmitUDHI, Variant::Bool(userDataHeader));
    dataModule_.SendSMS(sms.Get());
    dataModule_.LogSMS(sms.Get());
}

// The updating_ counter makes this a no-op while it runs, because clear, addItems and
// setCurrentIndex on smsKind2_ emit currentIndexChanged and call back in. A new kind refills the
// type box, enables it for every kind but text, and enables the message class and delivery
// notification for kinds up to EMS; resetting lastKind2_ makes the editor step run too.
void TPelorinForm::UpdateSMSKind()
{
    if (updating_ != 0)
        return;
    ++updating_;
    const int kind = smsKind_->currentIndex();
    if (kind != lastKind_) {
        smsKind2_->setEnabled(kind > kTextKind);
        smsKind2_->clear();
        smsKind2_->addItems(kSMSKindTypes.at(kind));
        lastKind_ = kind;
        smsKind2_->setCurrentIndex(0);
        dcs_->setEnabled(kind <= kEMSKind);
        deliveryNotification_->setEnabled(dcs_->isEnabled());
        lastKind2_ = kNoIndex;
    }
    if (smsKind2_->currentIndex() != lastKind2_) {
        if (kind == kTextKind) {
            for (QWidget* editor : Editors())
                editor->hide();
            message_->setEnabled(true);
        }
        pictureGB_->SetSMSKind(kind);
        melodyGB_->SetSMSKind(kind);
        pictureGB_->ResizePicture();
    }
    --updating_;
}

void TPelorinForm::SMSKindChange()
{
    UpdateSMSKind();
}

// Both messages come from the data module with their value in WParam; anything else goes to the
// base window.
void TPelorinForm::WndProc(TMessage& message)
{
    if (message.Msg == WM_NETWORK_REGISTRATION)
        WMNetworkRegistration(int(message.WParam));
    else if (message.Msg == WM_DEVICE_STATE)
        WMDeviceState(int(message.WParam));
    else
        TForm::WndProc(message);
}

// Status 5 gives a green lamp with "registered, roaming"; a status missing from the table, such as
// 7, gives grey with "no report yet".
void TPelorinForm::WMNetworkRegistration(int status)
{
    const TRegistrationLamp& lamp = RegistrationLamp(status);
    SetLamp(indNetRegStatus_, netRegLamp_, lamp.colour, Format(kRegistrationHint, lamp.hint));
}

// Sets the lamp from the posted code and, only while connected, locks the configuration. Busy is
// red, idle is green only if the control is active, and any other code, or idle while
// disconnected, is grey "not connected". The identity text is refreshed when the code carries
// kDeviceRefreshIdentity.
void TPelorinForm::WMDeviceState(int code)
{
    TCelvane& control = Control();
    const bool active = control.Active();
    // Only direct children are switched; widgets inside the port and unsolicited groups follow
    // their disabled group box.
    for (QWidget* child : configureGroupbox_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setEnabled(!active);
    // Re-enabling the group turned the log buttons on regardless of their boxes, so they are
    // recomputed from the boxes.
    smsLogButton_->setEnabled(smsLogCheckBox_->isEnabled() && smsLogCheckBox_->isChecked());
    gsmLogButton_->setEnabled(gsmLogCheckBox_->isEnabled() && gsmLogCheckBox_->isChecked());
    int colour = lcGrey;
    const char* hint = kDeviceNotConnectedHint;
    switch (code & kDeviceStateMask) {
    case kDeviceBusy:
        colour = lcRed;
        hint = kDeviceBusyHint;
        break;
    case kDeviceIdle:
        // The end of a connect that failed is idle too, and not connected.
        if (!active)
            break;
        colour = lcGreen;
        hint = kDeviceIdleHint;
        if ((code & kDeviceRefreshIdentity) && active) {
            // One at a time, in this order: each is a query to the device.
            const std::string manufacturer = control.ManufacturerId();
            const std::string model = control.ModelId();
            const std::string revision = control.RevisionId();
            const std::string serialNumber = control.SerialNumberId();
            manufacturerId_->setPlainText(ToQString(Format("%s/%s\r\n%s\r\nS/N: %s", manufacturer.c_str(),
                                                           model.c_str(), revision.c_str(), serialNumber.c_str())));
        }
        break;
    }
    SetLamp(semafor_, deviceLamp_, colour, hint);
    // Long device operations keep the window painted.
    QCoreApplication::processEvents();
}
