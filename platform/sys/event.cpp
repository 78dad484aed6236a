/*
 * TEvent keeps its flag under a mutex and wakes waiters through a condition variable. On request
 * it mirrors the flag in a nonblocking eventfd whose counter is 1 while set and 0 while reset.
 */
#include "platform/sys/event.h"

#include <chrono>
#include <sys/eventfd.h>
#include <unistd.h>

TEvent::~TEvent()
{
    if (fd_ >= 0)
        close(fd_);
}

void TEvent::SetEvent()
{
    {
        std::lock_guard lock(mutex_);
        // Writes only on the transition, so the counter never goes above 1 and the single read in
        // ResetEvent drains it.
        if (!signaled_ && fd_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
        }
        signaled_ = true;
    }
    changed_.notify_all();
}

void TEvent::ResetEvent()
{
    std::lock_guard lock(mutex_);
    if (signaled_ && fd_ >= 0) {
        uint64_t count;
        [[maybe_unused]] ssize_t n = read(fd_, &count, sizeof count);
    }
    signaled_ = false;
}

int TEvent::WaitFd()
{
    std::lock_guard lock(mutex_);
    if (fd_ < 0)
        fd_ = eventfd(signaled_ ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd_;
}

bool TEvent::IsSet() const
{
    std::lock_guard lock(mutex_);
    return signaled_;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs)
{
    std::unique_lock lock(mutex_);
    if (timeoutMs == INFINITE)
        changed_.wait(lock, [this] { return signaled_; });
    else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signaled_; }))
        return TWaitResult::wrTimeout;
    return TWaitResult::wrSignaled;
}
