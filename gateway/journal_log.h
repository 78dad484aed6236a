#pragma once
#include <mutex>
#include <string>

// Log priorities as syslog numbers them; journald reads a "<n>" prefix on standard error.
enum class TPriority { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

class TLog {
public:
    virtual ~TLog() = default;
    virtual void Write(TPriority priority, const std::string& text) = 0;
};

// Drops every entry: for benchmarks, whose own output is their figures.
class TQuietLog : public TLog {
public:
    void Write(TPriority, const std::string&) override {}
};

// One line per entry on standard error, "<6>modem a: opened"; line breaks in the text are
// escaped, so an entry never spans lines.
class TJournalLog : public TLog {
public:
    explicit TJournalLog(TPriority threshold = TPriority::Info) : threshold_(threshold) {}
    void Write(TPriority priority, const std::string& text) override;

private:
    TPriority threshold_;
    std::mutex mutex_;   // one entry at a time
};
