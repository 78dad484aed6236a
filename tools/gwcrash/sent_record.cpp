/*
 * Tells which crash-test message and part a simulated modem sent, without looking at the gateway's
 * store. Each text carries a prefix and a six-digit id at its start and again where a second part
 * begins, so any single part names its message. FromClient collects the bytes the client wrote and
 * keeps the PDU that a Ctrl-Z closes. A later Event call for a "sent to" line decodes that kept
 * PDU, strips any concatenation header, reads the id and tallies it as {id, sequence}. All four
 * methods share one mutex, so the simulator thread can feed events while the checker reads Count
 * and Total.
 */
#include "tools/gwcrash/sent_record.h"

#include <cstdio>

#include "codec/sms_submit.h"
#include "gateway/concatenation.h"
#include "gateway/gsm_text.h"
#include "gateway/splitter.h"

namespace {

constexpr char kPrefix[] = "CRASH ";
constexpr int kIdDigits = 6;
constexpr char kCtrlZ = 0x1A;
constexpr char kEscape = 0x1B;

}  // namespace

std::string CrashText(int id)
{
    char head[32];
    // For id 42 the head is "CRASH 000042 ", 13 characters.
    std::snprintf(head, sizeof head, "%s%0*d ", kPrefix, kIdDigits, id);
    // Every fourth message has two parts, the second starting with the id again, so each part
    // that leaves names its message.
    const size_t length = CrashTextIsLong(id) ? kSeptetsPerPart + 60 : 20 + static_cast<size_t>(id % 50);
    // Short lengths run from 20 to 69 septets; id 42 gives 20 + 42 = 62. Long texts (id 3, 7, 11,
    // …) run 60 septets past one part.
    std::string text;
    while (text.size() < length) {
        // The head is written at position 0 and again at kSeptetsPerPart, which the loop reaches
        // because filler grows one character at a time. Filler for id 1 at position 13 is 'a' + 14
        // % 26 = 'o'.
        if (text.size() % kSeptetsPerPart == 0)
            text += head;
        else
            text += static_cast<char>('a' + (text.size() + static_cast<size_t>(id)) % 26);
    }
    return text;
}

bool CrashTextIsLong(int id)
{
    return id % 4 == 3;
}

int CrashId(std::string_view text)
{
    // Every part starts with the id, so a message with a missing first part still names it.
    const size_t at = text.find(kPrefix);
    // Returns -1 when there is no prefix, when fewer than six characters follow it, or when any of
    // them is not a digit.
    if (at == std::string_view::npos)
        return -1;
    // The prefix need not lead the text: "xx CRASH 000042 …" still gives 42.
    text.remove_prefix(at);
    const size_t prefix = sizeof kPrefix - 1;
    if (text.size() < prefix + kIdDigits)
        return -1;
    int id = 0;
    for (int i = 0; i < kIdDigits; ++i) {
        const char c = text[prefix + i];
        if (c < '0' || c > '9')
            return -1;
        id = id * 10 + (c - '0');
    }
    return id;
}

void TSentRecord::FromClient(std::string_view bytes)
{
    std::lock_guard lock(mutex_);
    for (const char c : bytes) {
        if (c == kCtrlZ) {
            // The PDU is what follows the command line's CR.
            const size_t cr = buffer_.rfind('\r');
            // A buffer with no CR is taken whole as the PDU.
            lastPdu_ = cr == std::string::npos ? buffer_ : buffer_.substr(cr + 1);
            buffer_.clear();
        } else if (c == kEscape) {
            // Escape cancels the send, so the bytes typed so far are never counted.
            buffer_.clear();
        } else {
            buffer_ += c;
        }
    }
}

std::pair<int, int> TSentRecord::Event(std::string_view text)
{
    if (!text.starts_with("sent to "))
        return {-1, 0};
    std::lock_guard lock(mutex_);
    TSMSSubmit submit;
    try {
        // A PDU that fails to decode is not counted.
        submit.SetPDU(lastPdu_);
    } catch (const std::exception&) {
        return {-1, 0};
    }
    std::string payload = submit.UD();
    // A message without a concatenation header is counted as part 1.
    int sequence = 1;
    if (submit.UDHI() && !payload.empty()) {
        // The first user-data octet is the header length. The min below keeps a length that runs
        // past the end from cutting out of range.
        const size_t headerLength = static_cast<uint8_t>(payload[0]);
        if (const auto c = FindConcatenation(std::string_view(payload).substr(1, headerLength)))
            sequence = c->sequence;
        payload = payload.substr(std::min(payload.size(), 1 + headerLength));
    }
    const int id = CrashId(SeptetsToUtf8(payload));
    if (id < 0)
        return {-1, 0};
    ++total_;
    // A count above 1 for any {id, sequence} shows that a part left twice.
    ++left_[{id, sequence}];
    return {id, sequence};
}

int TSentRecord::Count(int id, int sequence) const
{
    std::lock_guard lock(mutex_);
    const auto it = left_.find({id, sequence});
    return it == left_.end() ? 0 : it->second;
}

int TSentRecord::Total() const
{
    std::lock_guard lock(mutex_);
    return total_;
}
