#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/sys/critical_section.h"

// Received bytes on their way from the serial event thread to the main thread. The event
// thread appends under the lock; the main thread takes what arrived in one piece and consumes
// it from the front through a read offset, so a line costs the same however many wait behind it.
class TReceiveLog {
public:
    // Any thread.
    void Append(std::string_view chunk);
    // Drops everything received so far; the main thread notices at its next Take.
    void Clear();

    // Main thread. Moves the appended bytes behind the text; false when Clear emptied the text
    // since the last call.
    bool Take();
    // The taken bytes not yet reported, and the mark that reports them.
    std::string_view Unreported() const;
    void MarkReported(size_t count);
    // The reported bytes not yet consumed, and the removal of the first count of them.
    std::string_view Unconsumed() const;
    void Consume(size_t count);

private:
    TCriticalSection lock_;
    std::string incoming_;        // guarded by lock_
    unsigned generation_ = 0;     // guarded by lock_: raised by Clear

    // Main thread.
    std::string text_;
    size_t read_ = 0;      // consumed up to here
    size_t reported_ = 0;  // reported up to here
    unsigned seenGeneration_ = 0;
};
