/*
 * Builds and reads the concatenation element of a short message's user data header, the tag that
 * marks a message as one part of a longer one.
 */
#include "gateway/concatenation.h"

namespace {

constexpr uint8_t kConcat8 = 0x00;
constexpr uint8_t kConcat16 = 0x08;

}  // namespace

std::string ConcatenationHeader(uint8_t reference, int count, int sequence)
{
    // Six octets: header length 5, element 00, element length 3, then reference, count and
    // sequence. Reference 42, count 3 and part 2 give 05 00 03 2A 03 02.
    return {0x05, static_cast<char>(kConcat8), 0x03, static_cast<char>(reference), static_cast<char>(count),
            static_cast<char>(sequence)};
}

std::optional<TConcatenation> FindConcatenation(std::string_view header)
{
    std::optional<TConcatenation> found;
    size_t pos = 0;
    while (pos + 2 <= header.size()) {
        const auto id = static_cast<uint8_t>(header[pos]);
        const auto length = static_cast<uint8_t>(header[pos + 1]);
        // An element that runs past the end makes the whole header malformed, even if an earlier
        // element was valid.
        if (pos + 2 + length > header.size())
            return std::nullopt;
        const std::string_view data = header.substr(pos + 2, length);
        auto octet = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
        TConcatenation c;
        bool valid = false;
        if (id == kConcat8 && length == 3) {
            c = {8, octet(0), octet(1), octet(2)};
            valid = true;
        } else if (id == kConcat16 && length == 4) {
            c = {16, octet(0) << 8 | octet(1), octet(2), octet(3)};
            valid = true;
        }
        // A part number of 0 or beyond the count is to be ignored, not guessed at.
        if (valid && c.count >= 1 && c.sequence >= 1 && c.sequence <= c.count)
            found = c;
        pos += 2 + length;
    }
    return found;
}
