/*
 * Converts between UTF-16 code units and octet pairs, with the high octet first in each pair.
 */
#include "codec/ucs2.h"

#include <cstdint>

std::string WideToUCS2(std::u16string_view text)
{
    std::string octets;
    octets.resize(text.size() * 2);
    char* out = octets.data();
    for (const char16_t unit : text) {
        *out++ = static_cast<char>(unit >> 8);
        *out++ = static_cast<char>(unit & 0xFF);
    }
    return octets;
}

std::u16string UCS2ToWide(std::string_view octets)
{
    std::u16string text;
    // An odd last octet is dropped: 5 octets give 2 units.
    text.resize(octets.size() / 2);
    const auto* in = reinterpret_cast<const unsigned char*>(octets.data());
    for (char16_t& unit : text) {
        unit = static_cast<char16_t>(in[0] << 8 | in[1]);
        in += 2;
    }
    return text;
}
