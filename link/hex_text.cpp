#include "link/hex_text.h"

#include <array>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/sys/str_to_int.h"

namespace {

// The two digits of every octet, looked up whole.
constexpr std::array<std::array<char, 2>, 256> MakeDigitPairs()
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> pairs{};
    for (int i = 0; i < 256; ++i)
        pairs[i] = {kDigits[i >> 4], kDigits[i & 0x0F]};
    return pairs;
}

constexpr std::array<std::array<char, 2>, 256> kDigitPairs = MakeDigitPairs();

}  // namespace

std::string BytesToHex(std::string_view bytes)
{
    std::string text;
    text.resize(bytes.size() * 2);
    char* out = text.data();
    for (const char c : bytes) {
        const std::array<char, 2>& pair = kDigitPairs[static_cast<unsigned char>(c)];
        *out++ = pair[0];
        *out++ = pair[1];
    }
    return text;
}

namespace {

constexpr uint8_t kNotHex = 0xFF;

constexpr std::array<uint8_t, 256> MakeDigitValues()
{
    std::array<uint8_t, 256> values{};
    values.fill(kNotHex);
    for (int i = 0; i < 10; ++i)
        values['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
        values['A' + i] = static_cast<uint8_t>(10 + i);
        values['a' + i] = static_cast<uint8_t>(10 + i);
    }
    return values;
}

constexpr std::array<uint8_t, 256> kDigitValues = MakeDigitValues();

#if defined(__SSE2__)
constexpr size_t kVectorDigits = 16;

// Sixteen digits into eight octets at once; false, with nothing written, when any of them is
// not hexadecimal.
bool VectorToOctets(const unsigned char* in, char* out)
{
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // Unsigned x <= n as min(x, n) == x; what lies below '0' or 'a' wraps round to large values.
    const __m128i digit = _mm_sub_epi8(text, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(text, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF)
        return false;
    const __m128i value = _mm_or_si128(_mm_and_si128(isDigit, digit),
                                       _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    // Each 16-bit lane holds a pair: its first digit in the low byte, its second in the high.
    const __m128i high = _mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0x00FF)), 4);
    const __m128i low = _mm_srli_epi16(value, 8);
    const __m128i octets = _mm_packus_epi16(_mm_or_si128(high, low), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), octets);
    return true;
}
#endif

}  // namespace

std::string HexToBytes(std::string_view text)
{
    std::string bytes;
    bytes.resize((text.size() + 1) / 2);
    char* out = bytes.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    // Whole pairs are read sixteen digits at a time where the processor allows, then through a
    // table, as PDU streams are long; the number parser takes the rest, from the first pair that
    // is not hexadecimal on, so a last single digit and the error text stay its own.
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + kVectorDigits <= text.size() && VectorToOctets(in + i, out); i += kVectorDigits)
        out += kVectorDigits / 2;
#endif
    for (; i + 1 < text.size(); i += 2) {
        const uint8_t high = kDigitValues[in[i]];
        const uint8_t low = kDigitValues[in[i + 1]];
        if ((high | low) > 0x0F)
            break;
        *out++ = static_cast<char>(high << 4 | low);
    }
    for (; i < text.size(); i += 2) {
        std::string pair = "$";
        pair.append(text.substr(i, 2));
        *out++ = static_cast<char>(StrToInt(pair));
    }
    return bytes;
}

std::string UpperCaseAscii(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}
