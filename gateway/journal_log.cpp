/*
 * Writes one syslog-prefixed line to stderr per entry and drops entries less severe than the
 * threshold.
 */
#include "gateway/journal_log.h"

#include <cstdio>

void TJournalLog::Write(TPriority priority, const std::string& text)
{
    // A higher number means less severe, so at Info (6) Debug (7) is dropped.
    if (static_cast<int>(priority) > static_cast<int>(threshold_))
        return;
    std::string line = "<" + std::to_string(static_cast<int>(priority)) + ">";
    for (const char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    line += '\n';
    std::lock_guard lock(mutex_);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}
