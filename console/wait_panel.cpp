/*
 * Waits of the main thread go through Wait once the constructor installs the hook. Each wait runs
 * a nested QEventLoop that ends when the descriptor turns readable, when the deadline fires, or on
 * Cancel, while the application-wide filter holds back input to the rest of the window.
 * BeginOperation and EndOperation count nested commands, so state resets only at the outermost
 * begin and the panel hides only after the outermost end. Nested waits save and restore loop_, so
 * the ticker and hiding follow the outermost one.
 */
#include "console/wait_panel.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSocketNotifier>
#include <climits>
#include <memory>
#include <poll.h>

#include "console/error_text.h"
#include "console/qt_text.h"
#include "platform/sys/event.h"

namespace {

// Exit codes of a wait's loop; anything else (the application quitting) cancels.
enum { kSignaled = 1, kTimeout, kCancelled };
// The shown time refreshes at this rate and is printed with one decimal, so it steps by 0.1 s.
constexpr int kTickMs = 100;
// Shorter waits pass without a word: the pause after every command is one.
constexpr qint64 kShowAfterMs = 300;

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

}  // namespace

TWaitPanel::TWaitPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName("WaitPanel");
    setFrameShape(QFrame::StyledPanel);
    text_ = new QLabel(this);
    text_->setObjectName("WaitText");
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    cancelButton_->setObjectName("WaitCancel");
    cancelButton_->setToolTip(tr("Stop waiting for the modem"));
    cancelButton_->setStatusTip(tr("Stop waiting for the modem: the command fails as canceled"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(text_, 1);
    layout->addWidget(cancelButton_);
    connect(cancelButton_, &QPushButton::clicked, this, &TWaitPanel::Cancel);
    ticker_.setInterval(kTickMs);
    connect(&ticker_, &QTimer::timeout, this, &TWaitPanel::ShowProgress);
    hideLater_.setSingleShot(true);
    hideLater_.setInterval(0);
    // Hiding waits one loop turn, so a wait that starts right after another keeps the panel up
    // instead of flickering; Busy skips the hide if work resumed meanwhile.
    connect(&hideLater_, &QTimer::timeout, this, [this] {
        if (!Busy())
            hide();
    });
    hide();
    qApp->installEventFilter(this);
    // The hook replaced here is kept and put back by the destructor.
    previous_ = SetMainWaitHook([this](const TMainWait& wait) { return Wait(wait); });
}

TWaitPanel::~TWaitPanel()
{
    SetMainWaitHook(std::move(previous_));
    qApp->removeEventFilter(this);
}

void TWaitPanel::BeginOperation()
{
    // Only the outermost begin clears the cancel flags and the awaited text; inner begins just
    // count.
    if (operations_++ == 0) {
        cancelled_ = false;
        cancelPending_ = false;
        what_.clear();
    }
}

void TWaitPanel::EndOperation()
{
    if (--operations_ > 0)
        return;
    cancelPending_ = false;
    what_.clear();
    // If EndOperation runs inside a wait's loop, the panel stays up and the wait's own exit
    // decides on hiding.
    if (!loop_)
        hide();
}

void TWaitPanel::Cancel()
{
    cancelled_ = true;
    if (loop_)
        loop_->exit(kCancelled);
    else if (operations_ > 0)
        cancelPending_ = true;
}

QString TWaitPanel::Text() const
{
    return text_->text();
}

TMainWaitResult TWaitPanel::Wait(const TMainWait& wait)
{
    // A Cancel pressed between two waits ends this one before anything is polled.
    if (cancelPending_) {
        cancelPending_ = false;
        return TMainWaitResult::Cancelled;
    }
    // A reply that is already readable returns at once, without a loop or the panel.
    if (wait.fd >= 0) {
        pollfd ready{wait.fd, POLLIN, 0};
        if (poll(&ready, 1, 0) > 0)
            return TMainWaitResult::Signaled;
    }
    // A zero timeout is a pure poll.
    if (wait.timeoutMs == 0)
        return TMainWaitResult::Timeout;

    hideLater_.stop();
    // The same awaited text keeps its clock running across successive waits, so the shown seconds
    // continue rather than restart.
    if (wait.what != what_) {
        what_ = wait.what;
        since_.start();
    }
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, [&loop] { loop.exit(kTimeout); });
    if (wait.timeoutMs != INFINITE)
        deadline.start(static_cast<int>(std::min<uint32_t>(wait.timeoutMs, INT_MAX)));
    std::unique_ptr<QSocketNotifier> reply;
    if (wait.fd >= 0) {
        reply = std::make_unique<QSocketNotifier>(wait.fd, QSocketNotifier::Read);
        connect(reply.get(), &QSocketNotifier::activated, &loop, [&loop] { loop.exit(kSignaled); });
    }
    QEventLoop* const outer = std::exchange(loop_, &loop);
    ShowProgress();
    ticker_.start();
    const int code = loop.exec();
    loop_ = outer;
    if (!loop_)
        ticker_.stop();
    // Without an operation, the panel goes once control is back in the outer loop.
    if (operations_ == 0 && !loop_)
        hideLater_.start();
    switch (code) {
    case kSignaled:
        return TMainWaitResult::Signaled;
    case kTimeout:
        return TMainWaitResult::Timeout;
    // Exit code 0, as when the application quits, counts as canceled.
    default:
        return TMainWaitResult::Cancelled;
    }
}

void TWaitPanel::ShowProgress()
{
    const qint64 elapsed = since_.elapsed();
    // With 100 ms ticks, the text first appears at about the third tick.
    if (elapsed < kShowAfterMs)
        return;
    text_->setText(tr("Waiting for %1 … %2 s")
                       .arg(ToQString(MaskSecrets(what_)))
                       .arg(static_cast<double>(elapsed) / 1000.0, 0, 'f', 1));
    show();
}

bool TWaitPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (!Busy() || !IsUserInput(event->type()) || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // Another window (an error box that came meanwhile) takes its input as ever.
    if (widget == this || isAncestorOf(widget) || widget->window() != window())
        return false;
    // Escape pressed anywhere in the held window cancels like the button.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        Cancel();
    // One command at a time: the rest of the window waits with it.
    return true;
}
