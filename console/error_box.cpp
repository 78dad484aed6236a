/*
 * Routes failure text to the user: an installed handler gets it first, otherwise a critical
 * message box when a widget application runs, otherwise standard error. The handler lives in a
 * function-local static guarded by handlerLock. ShowErrorBox copies it under the lock and calls
 * the copy after releasing it, so a handler may itself call SetErrorBoxHandler without blocking on
 * the non-recursive mutex. PostErrorBox defers the same call through the event loop, and
 * RunGuarded funnels any std::exception into it.
 */
#include "console/error_box.h"

#include <QApplication>
#include <QMetaObject>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <mutex>

#include "console/qt_text.h"

namespace {

std::mutex handlerLock;
TErrorBoxHandler& Handler()
{
    static TErrorBoxHandler handler;  // guarded by handlerLock
    return handler;
}


}  // namespace

void ShowErrorBox(const std::string& message)
{
    TErrorBoxHandler handler;
    {
        std::lock_guard guard(handlerLock);
        handler = Handler();
    }
    if (handler) {
        handler(message);
        return;
    }
    // qobject_cast fails for a plain QCoreApplication, which cannot show widgets.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), ToQString(message));
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

void PostErrorBox(const std::string& message)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        ShowErrorBox(message);
        return;
    }
    QMetaObject::invokeMethod(application, [message] { ShowErrorBox(message); }, Qt::QueuedConnection);
}

TErrorBoxHandler SetErrorBoxHandler(TErrorBoxHandler handler)
{
    std::lock_guard guard(handlerLock);
    std::swap(Handler(), handler);
    return handler;
}

void RunGuarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}
