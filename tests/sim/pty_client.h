/*
 * Wraps a pseudo-terminal path as a raw, non-blocking serial client for tests. Every read goes
 * through ReadUntil. It adds to buffer_ until a predicate over the collected text holds or a
 * deadline passes, then hands back the whole buffer and empties it. Command, ReadReply, ReadFor
 * and ReadUntilText only choose the predicate. Whole chunks are appended, so text that arrives in
 * the same chunk after the predicate fires is returned with it and is not kept for the next call.
 */
#pragma once
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

// The terminal side of a simulated device, as a serial client opens it: raw, non-blocking.
class TPtyClient {
public:
    explicit TPtyClient(const std::string& path)
    {
        // With O_NONBLOCK, read returns EAGAIN instead of blocking, and ReadUntil waits in poll
        // instead. If open fails, fd_ stays negative, IsOpen is false and no settings are applied.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) {
            termios settings;
            tcgetattr(fd_, &settings);
            cfmakeraw(&settings);
            // Every client starts at 19200 bit/s; SetRate changes it.
            cfsetspeed(&settings, B19200);
            tcsetattr(fd_, TCSANOW, &settings);
        }
    }
    ~TPtyClient()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }
    void SetRate(int rate)
    {
        termios settings;
        tcgetattr(fd_, &settings);
        // Only 9600, 57600 and 115200 are mapped; any other rate falls back to 19200.
        cfsetspeed(&settings, rate == 9600 ? B9600 : rate == 115200 ? B115200 : rate == 57600 ? B57600 : B19200);
        tcsetattr(fd_, TCSANOW, &settings);
    }

    // Short writes and errors are ignored.
    void Write(const std::string& bytes) { [[maybe_unused]] ssize_t n = write(fd_, bytes.data(), bytes.size()); }

    // Reads until `done` holds for what was read, or until the deadline; returns what was read.
    // hungUp tells whether the line was hung up meanwhile.
    template <typename Done>
    std::string ReadUntil(Done done, int timeoutMs = 3000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The predicate is first checked against the empty buffer, so one that holds for ""
        // returns at once without reading.
        while (!done(buffer_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd pfd{fd_, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the deadline check at the top of the
            // loop.
            if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                buffer_.append(chunk, n);
                ++reads_;
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                hungUp_ = true;
                break;
            }
        }
        std::string text;
        // Swapping empties buffer_, so each read starts from nothing.
        text.swap(buffer_);
        return text;
    }

    // Everything up to and including the final result of a command line (or the send prompt).
    std::string ReadReply(int timeoutMs = 3000) { return ReadUntil(IsComplete, timeoutMs); }
    std::string Command(const std::string& line, int timeoutMs = 3000)
    {
        Write(line + "\r");
        return ReadReply(timeoutMs);
    }
    // Whatever arrives within the time.
    std::string ReadFor(int ms) { return ReadUntil([](const std::string&) { return false; }, ms); }
    std::string ReadUntilText(const std::string& text, int timeoutMs = 3000)
    {
        return ReadUntil([&](const std::string& b) { return b.find(text) != std::string::npos; }, timeoutMs);
    }

    bool HungUp() const { return hungUp_; }
    int Reads() const { return reads_; }

    // True when the text ends in OK, ERROR or the "> " prompt, or when the last "ERROR: " is
    // followed by exactly one CRLF at the very end, as in "\r\n+CMS ERROR: 314\r\n".
    static bool IsComplete(const std::string& b)
    {
        auto endsWith = [&](const std::string& tail) {
            return b.size() >= tail.size() && b.compare(b.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (endsWith("\r\nOK\r\n") || endsWith("\r\nERROR\r\n") || endsWith("\r\n> "))
            return true;
        const size_t error = b.rfind("ERROR: ");
        return error != std::string::npos && endsWith("\r\n") && b.find("\r\n", error) == b.size() - 2;
    }

private:
    int fd_ = -1;
    std::string buffer_;
    bool hungUp_ = false;
    // Counts reads that returned data.
    int reads_ = 0;
};
