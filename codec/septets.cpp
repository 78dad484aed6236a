/*
 * Packs default-alphabet codes seven bits each into octets and unpacks them again, either as a
 * bare bit stream or behind a count octet. Both directions first handle whole groups of eight
 * codes through one 64-bit word, since eight codes of seven bits fill exactly seven octets. They
 * then finish the last partial group bit by bit through a small accumulator. The counted forms
 * wrap the bare ones: PackSeptets writes the count and appends the bits, and UnpackSeptets takes
 * the count from the first octet and unpacks the octets after it.
 */
#include "codec/septets.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint32_t kSeptetMask = 0x7F;
constexpr size_t kMaxCount = 255;

size_t PackedSize(size_t count)
{
    // Rounds up to whole octets: 160 codes give 1127 / 8 = 140 octets, and 3 codes give 28 / 8 =
    // 3.
    return (count * 7 + 7) / 8;
}

void AppendSeptetBits(std::string& octets, std::string_view codes)
{
    const size_t start = octets.size();
    // The whole packed size is made room for first, so both loops write through out without
    // growing the string.
    octets.resize(start + PackedSize(codes.size()));
    auto* out = reinterpret_cast<unsigned char*>(octets.data() + start);
    const auto* in = reinterpret_cast<const unsigned char*>(codes.data());
    // Eight codes fill seven octets: whole groups first, then the codes of a last partial group.
    size_t k = 0;
    for (; k + 8 <= codes.size(); k += 8, in += 8, out += 7) {
        uint64_t group = 0;
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            group |= static_cast<uint64_t>(in[i] & kSeptetMask) << (7 * i);
#pragma GCC unroll 7
        for (int i = 0; i < 7; ++i)
            out[i] = static_cast<unsigned char>(group >> (8 * i));
    }
    uint32_t bits = 0;
    int held = 0;
    for (; k < codes.size(); ++k) {
        // Each code is shifted in above the bits still held. For example, the first code leaves
        // held at 7 and writes nothing; the second lands at bit 7, making 14, so one octet goes
        // out and 6 bits stay.
        bits |= (*in++ & kSeptetMask) << held;
        held += 7;
        if (held >= 8) {
            *out++ = static_cast<unsigned char>(bits);
            bits >>= 8;
            held -= 8;
        }
    }
    // Fewer than eight bits are left here; they form the last, partly filled octet that PackedSize
    // counted.
    if (held > 0)
        *out = static_cast<unsigned char>(bits);
}


}  // namespace

std::string PackSeptetBits(std::string_view codes)
{
    std::string octets;
    octets.reserve(PackedSize(codes.size()));
    AppendSeptetBits(octets, codes);
    return octets;
}

void UnpackSeptetBits(std::string_view octets, size_t count, std::string& codes)
{
    // A count larger than the octets can hold is cut down, so a count octet that claims too much
    // never reads past the input: 3 octets give 24 / 7 = 3 codes.
    count = std::min(count, octets.size() * 8 / 7);
    codes.resize(count);
    const auto* in = reinterpret_cast<const unsigned char*>(octets.data());
    char* out = codes.data();
    // Seven octets hold eight codes: whole groups first, the count having been cut to what the
    // octets hold, then the codes of a last partial group one by one.
    size_t k = 0;
    for (; k + 8 <= count; k += 8, in += 7) {
        uint64_t group = 0;
#pragma GCC unroll 7
        // Octets are shifted in highest first, so in[0] ends in the lowest eight bits, as packing
        // wrote it.
        for (int i = 6; i >= 0; --i)
            group = group << 8 | in[i];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            out[k + i] = static_cast<char>((group >> (7 * i)) & kSeptetMask);
    }
    uint32_t bits = 0;
    int held = 0;
    for (; k < count; ++k) {
        // A new octet is fetched only when fewer than seven bits are held: the first code reads
        // one (held 8, leaving 1), and the second reads another (held 9, leaving 2).
        if (held < 7) {
            bits |= static_cast<uint32_t>(*in++) << held;
            held += 8;
        }
        out[k] = static_cast<char>(bits & kSeptetMask);
        bits >>= 7;
        held -= 7;
    }
}

std::string UnpackSeptetBits(std::string_view octets, size_t count)
{
    std::string codes;
    UnpackSeptetBits(octets, count, codes);
    return codes;
}

std::string PackSeptets(std::string_view codes)
{
    // Codes past 255 are dropped, so that the count octet still states how many codes follow.
    codes = codes.substr(0, kMaxCount);
    std::string packed;
    packed.reserve(1 + PackedSize(codes.size()));
    packed.push_back(static_cast<char>(codes.size()));
    AppendSeptetBits(packed, codes);
    return packed;
}

void UnpackSeptets(std::string_view countAndOctets, std::string& codes)
{
    // Empty input has no count octet, and gives empty codes.
    if (countAndOctets.empty()) {
        codes.clear();
        return;
    }
    UnpackSeptetBits(countAndOctets.substr(1), static_cast<uint8_t>(countAndOctets[0]), codes);
}

std::string UnpackSeptets(std::string_view countAndOctets)
{
    std::string codes;
    UnpackSeptets(countAndOctets, codes);
    return codes;
}
