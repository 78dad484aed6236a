#include "modem/line_cut.h"

namespace {

constexpr char kCR = 13;

bool IsControl(char c)
{
    return static_cast<unsigned char>(c) < 32;
}

}  // namespace

TCut CutLine(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size() && IsControl(text[begin]))
        ++begin;
    size_t end = begin;
    while (end < text.size() && !IsControl(text[end]))
        ++end;
    if (end == text.size())
        return {TCut::Incomplete, begin, end, begin};
    return {text[end] == kCR ? TCut::Line : TCut::Dropped, begin, end, end + 1};
}
