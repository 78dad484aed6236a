#pragma once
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
// may wait before it is written, so a reply can stop in the middle of a line for a while.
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
        Clock::time_point replied;    // when the last byte of its reply was written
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
        WriteAll(bytes);
        if (!lines_.empty())
            lines_.back().replied = Clock::now();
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
    void Run()
    {
        std::string line;
        bool skipLf = false;
        bool inLine = false;
        Clock::time_point first;
        for (;;) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents)
                return;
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
        }
    }

    void Answer(const std::string& text, Clock::time_point first)
    {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back({text, first, first});
        }
        for (const TChunk& chunk : answer_(text)) {
            if (chunk.afterMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(chunk.afterMs));
            std::lock_guard lock(mutex_);
            WriteAll(chunk.bytes);
            lines_.back().replied = Clock::now();
        }
        {
            std::lock_guard lock(mutex_);
            ++answered_;
        }
        changed_.notify_all();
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
    std::thread thread_;        // last: started once the rest exists
};
