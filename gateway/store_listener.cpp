/*
 * Runs a thread that keeps one connection listening on a channel and calls heard for each
 * notification, reconnecting after failures; an eventfd wakes that thread's poll to stop it.
 */
#include "gateway/store_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace {

constexpr int kReconnectMs = 2000;

}  // namespace

TStoreListener::TStoreListener(std::function<std::unique_ptr<TSqlDatabase>()> connect, std::string channel,
                               std::function<void()> heard, TLog& log)
    : connect_(std::move(connect)),
      channel_(std::move(channel)),
      heard_(std::move(heard)),
      log_(log),
      stopFd_(eventfd(0, EFD_CLOEXEC))
{
}

TStoreListener::~TStoreListener()
{
    // Stop comes first, so the thread is joined before its stop descriptor is closed.
    Stop();
    close(stopFd_);
}

void TStoreListener::Start()
{
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
}

void TStoreListener::Stop()
{
    const uint64_t one = 1;
    // The counter is never read back, so it stays readable and every later Wait reports the stop
    // at once, whether the thread is polling, reconnecting or about to connect.
    if (write(stopFd_, &one, sizeof one) != sizeof one)
        log_.Write(TPriority::Error, "store notifications: cannot stop the listener");
    if (thread_.joinable())
        thread_.join();
}

bool TStoreListener::Wait(int fd, int timeoutMs)
{
    pollfd fds[] = {{stopFd_, POLLIN, 0}, {fd, POLLIN, 0}};
    // With no descriptor only the stop is polled, so a timeout returns true like a notification.
    poll(fds, fd < 0 ? 1 : 2, timeoutMs);
    return !(fds[0].revents & POLLIN);
}

void TStoreListener::Run()
{
    for (;;) {
        try {
            const std::unique_ptr<TSqlDatabase> db = connect_();
            const int fd = db->Listen(channel_);
            if (fd < 0)
                return;
            // What came while there was no connection.
            heard_();
            // A wake with Notified false just waits again; any throw leaves the loop, releases db
            // and retries after kReconnectMs.
            while (Wait(fd, -1))
                if (db->Notified())
                    heard_();
            return;
        } catch (const std::exception& e) {
            log_.Write(TPriority::Warning, std::string("store notifications: ") + e.what() + "; connecting again");
        }
        if (!Wait(-1, kReconnectMs))
            return;
    }
}
