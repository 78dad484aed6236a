#include "modem/receive_log.h"

#include <mutex>

namespace {

// Consumed bytes are removed once they are this many and at least half the text.
constexpr size_t kCompactAt = 64 * 1024;

}  // namespace

void TReceiveLog::Append(std::string_view chunk)
{
    std::lock_guard lock(lock_);
    incoming_ += chunk;
}

void TReceiveLog::Clear()
{
    std::lock_guard lock(lock_);
    incoming_.clear();
    ++generation_;
}

bool TReceiveLog::Take()
{
    bool kept = true;
    std::lock_guard lock(lock_);
    if (seenGeneration_ != generation_) {
        seenGeneration_ = generation_;
        text_.clear();
        read_ = 0;
        reported_ = 0;
        kept = false;
    }
    if (text_.size() == read_) {
        // Nothing unconsumed: take the whole buffer over instead of copying it.
        text_.swap(incoming_);
        incoming_.clear();
        read_ = 0;
        reported_ = 0;
    } else {
        text_ += incoming_;
        incoming_.clear();
    }
    return kept;
}

std::string_view TReceiveLog::Unreported() const
{
    return std::string_view(text_).substr(reported_);
}

void TReceiveLog::MarkReported(size_t count)
{
    reported_ += count;
}

std::string_view TReceiveLog::Unconsumed() const
{
    return std::string_view(text_).substr(read_, reported_ - read_);
}

void TReceiveLog::Consume(size_t count)
{
    read_ += count;
    if (read_ >= kCompactAt && read_ * 2 >= text_.size()) {
        text_.erase(0, read_);
        reported_ -= read_;
        read_ = 0;
    }
}
