#include "platform/sys/main_thread_wait.h"

#include <utility>

#include "platform/sys/event.h"
#include "platform/sys/main_thread.h"
#include "platform/sys/tick_count.h"

namespace {

// Set and read on the main thread only.
TMainWaitHook& Hook()
{
    static TMainWaitHook hook;
    return hook;
}

}  // namespace

TMainWaitHook SetMainWaitHook(TMainWaitHook hook)
{
    std::swap(Hook(), hook);
    return hook;
}

TMainWaitResult WaitOnMainThread(TEvent* event, uint32_t timeoutMs, const std::string& what)
{
    if (IsMainThread() && Hook()) {
        const int fd = event ? event->WaitFd() : -1;
        // Without a descriptor the hook could not see the event: block as before.
        if (!event || fd >= 0) {
            // A copy: the hook may replace itself while it waits.
            const TMainWaitHook hook = Hook();
            return hook(TMainWait{fd, timeoutMs, what});
        }
    }
    if (!event) {
        Sleep(timeoutMs);
        return TMainWaitResult::Timeout;
    }
    return event->WaitFor(timeoutMs) == TWaitResult::wrSignaled ? TMainWaitResult::Signaled
                                                                 : TMainWaitResult::Timeout;
}
