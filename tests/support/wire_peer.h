#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A device on a pseudo-terminal that answers each line the client writes and notes when the
// bytes crossed the wire, so tests can measure the pauses the client keeps: the time from the
// device's last reply byte to the client's next command byte.
//
// The client's lines end at CR (not part of the line; an LF after it is skipped), or at Ctrl-Z
// or ESC (part of the line). The answer function gives the reply chunks for a line; a chunk
// may wait before it is written, so a reply can stop in the middle of a line for a while. The
// answer function runs on the peer's thread.
class TWirePeer {
public:
    using Clock = std::chrono::steady_clock;
    struct TChunk {
        int afterMs = 0;  // after the previous chunk (or the line)
        std::string bytes;
    };
    using TAnswer = std::function<std::vector<TChunk>(const std::string& line)>;
    struct TLine {
        std::string text;
        Clock::time_point firstByte;  // when the line's first byte arrived
        Clock::time_point replied;    // just before the last chunk of its reply was written
    };

    explicit TWirePeer(TAnswer answer) : answer_(std::move(answer))
    {
        int slave = -1;
        char name[128];
        if (openpty(&master_, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        path_ = name;
        close(slave);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        stop_ = eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { Run(); });
    }
    ~TWirePeer()
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(stop_, &one, sizeof one);
        thread_.join();
        close(stop_);
        close(master_);
    }
    TWirePeer(const TWirePeer&) = delete;
    TWirePeer& operator=(const TWirePeer&) = delete;

    const std::string& Path() const { return path_; }

    // Unsolicited bytes, written at once; the time counts as a reply to the last line.
    void Send(const std::string& bytes)
    {
        std::lock_guard lock(mutex_);
        if (!lines_.empty())
            lines_.back().replied = Clock::now();
        WriteAll(bytes);
    }

    std::vector<TLine> Lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (const TLine& line : Lines())
            texts.push_back(line.text);
        return texts;
    }
    // Milliseconds from the reply to line i - 1 to the first byte of line i.
    double GapBefore(size_t i)
    {
        const std::vector<TLine> lines = Lines();
        return std::chrono::duration<double, std::milli>(lines.at(i).firstByte - lines.at(i - 1).replied).count();
    }
    // The gap before the first line whose text is text.
    double GapBefore(const std::string& text)
    {
        const std::vector<TLine> lines = Lines();
        for (size_t i = 1; i < lines.size(); ++i)
            if (lines[i].text == text)
                return GapBefore(i);
        throw std::runtime_error("no line " + text);
    }
    // True once count lines have arrived and been answered.
    bool WaitForLines(size_t count, int timeoutMs = 5000)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return answered_ >= count; });
    }

private:
    // A reply chunk waiting for its time.
    struct TDue {
        Clock::time_point at;
        std::string bytes;
        size_t line;
    };

    void Run()
    {
        std::string line;
        bool skipLf = false;
        bool inLine = false;
        Clock::time_point first;
        for (;;) {
            // Replies wait without holding up the reading: the client's bytes are timed as
            // they come, also while a reply is due later.
            int timeoutMs = -1;
            if (!due_.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_.front().at - Clock::now());
                timeoutMs = int(std::max<long>(left.count(), 0));
            }
            pollfd fds[2] = {{master_, POLLIN, 0}, {stop_, POLLIN, 0}};
            const int ready = poll(fds, 2, timeoutMs);
            if (ready > 0 && fds[1].revents)
                return;
            WriteDue();
            if (ready <= 0 || !(fds[0].revents & POLLIN))
                continue;
            char buffer[512];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            const Clock::time_point now = Clock::now();
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buffer[i];
                if (skipLf && c == '\n') {
                    skipLf = false;
                    continue;
                }
                skipLf = false;
                if (!inLine) {
                    inLine = true;
                    first = now;
                }
                if (c == '\r' || c == '\x1A' || c == '\x1B') {
                    if (c != '\r')
                        line += c;
                    skipLf = c == '\r';
                    Answer(line, first);
                    line.clear();
                    inLine = false;
                } else {
                    line += c;
                }
            }
            WriteDue();
        }
    }

    void Answer(const std::string& text, Clock::time_point first)
    {
        size_t index;
        {
            std::lock_guard lock(mutex_);
            index = lines_.size();
            lines_.push_back({text, first, first});
        }
        Clock::time_point at = Clock::now();
        for (const TChunk& chunk : answer_(text)) {
            at = std::max(at, due_.empty() ? at : due_.back().at) + std::chrono::milliseconds(chunk.afterMs);
            due_.push_back({at, chunk.bytes, index});
        }
        due_.push_back({at, std::string(), index});  // marks the line answered
    }

    void WriteDue()
    {
        while (!due_.empty() && due_.front().at <= Clock::now()) {
            const TDue due = due_.front();
            due_.erase(due_.begin());
            {
                std::lock_guard lock(mutex_);
                if (!due.bytes.empty()) {
                    // Noted before the write: a measured gap is never shorter than the real one.
                    lines_[due.line].replied = Clock::now();
                    WriteAll(due.bytes);
                } else {
                    ++answered_;
                }
            }
            changed_.notify_all();
        }
    }

    // Called with mutex_ held.
    void WriteAll(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
            } else {
                pollfd room{master_, POLLOUT, 0};
                poll(&room, 1, 100);
            }
        }
    }

    TAnswer answer_;
    int master_ = -1;
    int stop_ = -1;
    std::string path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TLine> lines_;  // guarded by mutex_
    size_t answered_ = 0;       // guarded by mutex_
    std::vector<TDue> due_;     // peer thread only
    std::thread thread_;        // last: started once the rest exists
};
