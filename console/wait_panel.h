#pragma once
#include <QElapsedTimer>
#include <QFrame>
#include <QTimer>
#include <string>

#include "platform/sys/main_thread_wait.h"

class QEventLoop;
class QLabel;
class QPushButton;

// The window's side of the control's waits. Commands run on the GUI thread; while one waits for
// the modem, the panel runs the event loop instead of blocking (the window paints, timers
// tick), says what is awaited and for how long, and offers Cancel, which ends the wait at once
// with the engine's cancel error. Meanwhile the user's clicks and keys reach only the panel:
// one command at a time. There is one panel per program; it installs itself as the main
// thread's wait hook for its lifetime.
class TWaitPanel : public QFrame {
    Q_OBJECT
public:
    explicit TWaitPanel(QWidget* parent);
    ~TWaitPanel() override;

    // A device operation of the window: between its waits the panel stays up and input stays
    // held back, and a Cancel pressed between two waits ends the next one. Nested calls count.
    void BeginOperation();
    void EndOperation();
    // An operation or a wait is under way.
    bool Busy() const { return operations_ > 0 || loop_ != nullptr; }

    void Cancel();
    // Cancel was pressed since the outermost operation began.
    bool Cancelled() const { return cancelled_; }

    QString Text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TMainWaitResult Wait(const TMainWait& wait);
    void ShowProgress();

    QLabel* text_;
    QPushButton* cancelButton_;
    QTimer ticker_;    // while a wait runs: the time shown
    QTimer hideLater_;  // a wait outside an operation: the panel goes once the loop is back
    QEventLoop* loop_ = nullptr;  // the running wait's loop
    std::string what_;
    QElapsedTimer since_;  // since what_ began to be awaited
    int operations_ = 0;
    bool cancelled_ = false;
    bool cancelPending_ = false;  // pressed while no wait ran: the next one ends at once
    TMainWaitHook previous_;
};
