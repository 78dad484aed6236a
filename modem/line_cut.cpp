#include "modem/line_cut.h"

#include <optional>

namespace {

constexpr char kCR = 13;
constexpr char kQuote = '"';
// A USSD string is network text: a menu breaks its lines, and in the GSM character set "@" and
// "$" are control codes. Its quotes hold it together, up to a bound past the longest string
// (182 characters, 728 as UCS2 hexadecimal).
constexpr std::string_view kQuotedLine = "+CUSD:";
constexpr size_t kQuotedLineLimit = 1024;

bool IsControl(char c)
{
    return static_cast<unsigned char>(c) < 32;
}

TCut CutAt(std::string_view text, size_t begin, size_t end)
{
    if (end == text.size())
        return {TCut::Incomplete, begin, end, begin};
    return {text[end] == kCR ? TCut::Line : TCut::Dropped, begin, end, end + 1};
}

// The end of a line whose quoted strings may hold control bytes (the end of text while one is
// open); none for a string still open at the bound.
std::optional<size_t> QuotedLineEnd(std::string_view text, size_t begin)
{
    bool quoted = false;
    size_t end = begin;
    for (; end < text.size(); ++end) {
        if (quoted && end - begin == kQuotedLineLimit)
            return std::nullopt;
        if (text[end] == kQuote)
            quoted = !quoted;
        else if (!quoted && IsControl(text[end]))
            break;
    }
    return end;
}

}  // namespace

TCut CutLine(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size() && IsControl(text[begin]))
        ++begin;
    if (text.substr(begin).starts_with(kQuotedLine)) {
        // A string that never closes is cut as any other line.
        if (const std::optional<size_t> end = QuotedLineEnd(text, begin))
            return CutAt(text, begin, *end);
    }
    size_t end = begin;
    while (end < text.size() && !IsControl(text[end]))
        ++end;
    return CutAt(text, begin, end);
}
