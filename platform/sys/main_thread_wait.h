#pragma once
#include <cstdint>
#include <functional>
#include <string>

class TEvent;

// How the main thread waits for the serial side. By default it simply blocks. A host with a
// window installs a hook that keeps the window alive meanwhile (painting, timers, its own
// Cancel) and may end the wait early.
enum class TMainWaitResult { Signaled, Timeout, Cancelled };

struct TMainWait {
    int fd;              // readable once the awaited event is set; -1 for a plain pause
    uint32_t timeoutMs;  // INFINITE for no limit
    const std::string& what;  // what is awaited, for the user: "the reply to AT+CPMS?"
};
using TMainWaitHook = std::function<TMainWaitResult(const TMainWait& wait)>;

// Installs the hook for the main thread's waits and returns the one before; an empty hook
// restores the plain blocking wait. Main thread only.
TMainWaitHook SetMainWaitHook(TMainWaitHook hook);

// Waits at most timeoutMs for event to be set, or only for the time when event is null. On the
// main thread with a hook installed the hook waits; anywhere else it is a plain wait, which is
// never cancelled.
TMainWaitResult WaitOnMainThread(TEvent* event, uint32_t timeoutMs, const std::string& what);
