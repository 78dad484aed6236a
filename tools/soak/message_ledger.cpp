/*
 * Keeps one entry per soak message and builds every message's text from its id alone, so a
 * received text maps back to its id by reading the digits and rebuilding the expected text. Text,
 * Sent and Failed index entries_ without a check, so Add must have created the id first. Received
 * tallies arrivals per entry or as foreign, and the counting methods scan the entries to report
 * lost, failed, delivered-after-failure and duplicate messages.
 */
#include "tools/soak/message_ledger.h"

#include <cstdio>

namespace {

constexpr char kPrefix[] = "SOAK ";
constexpr int kIdDigits = 7;
constexpr int kMaxFiller = 140;   // with the prefix, id and codes, at most 160 characters
constexpr char kFillerAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789 .,:;?!+-";
// Never Ctrl-Z (0x1A) or ESC (0x1B): those end a text-mode send, and only PDU mode carries them.
const std::string kGsmControls("\x00\x02\r\n\x11\r", 6);

}  // namespace

std::string TMessageLedger::Text(int id) const
{
    char head[32];
    // The head is the prefix, the id padded to seven digits and a space: id 42 gives "SOAK 0000042
    // ".
    std::snprintf(head, sizeof head, "%s%0*d ", kPrefix, kIdDigits, id);
    std::string text = head;
    // Filler length is id*37 mod 141, so 0 to 140 characters: id 5 gives 185 mod 141 = 44, and id
    // 0 gives none. Character i is alphabet[(id + 7i) mod 45], so id 5 starts with 'f'.
    const unsigned length = (static_cast<unsigned>(id) * 37u) % (kMaxFiller + 1);
    for (unsigned i = 0; i < length; ++i)
        text += kFillerAlphabet[(id + i * 7u) % (sizeof kFillerAlphabet - 1)];
    if (entries_[id].gsmControls)
        text += kGsmControls;
    return text;
}

std::optional<int> TMessageLedger::IdOf(const std::string& text) const
{
    const size_t prefix = sizeof kPrefix - 1;
    // The prefix must match and seven characters must follow it before any digit is read.
    if (text.compare(0, prefix, kPrefix) != 0 || text.size() < prefix + kIdDigits)
        return std::nullopt;
    int id = 0;
    for (int i = 0; i < kIdDigits; ++i) {
        const char c = text[prefix + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        id = id * 10 + (c - '0');
    }
    // Rebuilding and comparing the whole text makes one changed filler byte or trailing code
    // enough to reject it.
    if (id >= Messages() || text != Text(id))
        return std::nullopt;
    return id;
}

int TMessageLedger::Add(int receiver, bool gsmControls)
{
    entries_.push_back({receiver, gsmControls});
    return static_cast<int>(entries_.size()) - 1;
}

void TMessageLedger::Received(int receiver, const std::string& text)
{
    const std::optional<int> id = IdOf(text);
    // A correct text at the wrong station also counts as foreign.
    if (!id || entries_[*id].receiver != receiver) {
        ++foreign_;
        return;
    }
    ++entries_[*id].received;
}

int TMessageLedger::Count(TOutcome outcome) const
{
    int count = 0;
    for (const TEntry& e : entries_)
        count += e.outcome == outcome;
    return count;
}

int TMessageLedger::Outstanding() const
{
    int count = 0;
    for (const TEntry& e : entries_)
        count += e.outcome == TOutcome::Sent && e.received == 0;
    return count;
}

int TMessageLedger::FailedButDelivered() const
{
    int count = 0;
    for (const TEntry& e : entries_)
        count += e.outcome == TOutcome::Failed && e.received > 0;
    return count;
}

int TMessageLedger::Duplicates() const
{
    int count = 0;
    for (const TEntry& e : entries_)
        count += e.received > 1 ? e.received - 1 : 0;
    return count;
}
