/*
 * Hashes the bytes with 64-bit FNV-1a, one byte at a time, and formats the hash as sixteen
 * lower-case hexadecimal digits.
 */
#include "gateway/digest.h"

#include <cstdint>
#include <cstdio>

std::string Digest(std::string_view bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}
