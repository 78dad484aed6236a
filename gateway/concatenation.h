#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The concatenation information element of a user data header: which part of which long
// message a short message carries.
struct TConcatenation {
    int width = 8;       // bits of the reference: 8 (element 00) or 16 (element 08)
    int reference = 0;
    int count = 1;       // parts of the whole message, 1-255
    int sequence = 1;    // this part, 1-based
};

// The whole user data header (its length octet first) for one part, with an 8-bit reference.
std::string ConcatenationHeader(uint8_t reference, int count, int sequence);

// The concatenation element of a header (without its length octet), if it holds a valid one.
// Elements are read within the header's bounds; a malformed header gives none.
std::optional<TConcatenation> FindConcatenation(std::string_view header);
