/*
 * Converts UTF-8 to and from the encodings the codec uses: Latin-1 with the euro at octet 0x80,
 * UTF-16, and the GSM default alphabet through ISOToSMS. The UTF-8 decoder throws invalid_argument
 * on a bad lead octet, a short sequence or a bad continuation. Utf8ToLatin1 throws on characters
 * above U+00FF other than the euro. Utf16ToUtf8 replaces lone surrogates instead of failing.
 * Utf8ToSeptets pairs each character with its codes, empty when it has none, and leaves the choice
 * to the caller.
 */
#include "text_encoding.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "codec/default_alphabet.h"
#include "platform/sys/format.h"

namespace {

constexpr char32_t kEuro = 0x20AC;
constexpr unsigned char kEuroOctet = 0x80;
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c)
{
    // For example, U+20AC takes the three-octet branch and gives E2 82 AC.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Number of continuation octets a lead octet announces, or -1 for one that leads nothing.
int ContinuationCount(unsigned char lead)
{
    // A continuation octet (0x80-0xBF) or 0xF8 and above cannot lead, so these return -1.
    if (lead < 0x80)
        return 0;
    if ((lead & 0xE0) == 0xC0)
        return 1;
    if ((lead & 0xF0) == 0xE0)
        return 2;
    if ((lead & 0xF8) == 0xF0)
        return 3;
    return -1;
}

std::vector<char32_t> DecodeUtf8(std::string_view text)
{
    std::vector<char32_t> points;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = ContinuationCount(lead);
        // The size test means fewer than extra octets follow the lead; E2 followed by a single
        // octet throws.
        if (extra < 0 || text.size() - i <= static_cast<size_t>(extra))
            throw std::invalid_argument("text is not valid UTF-8");
        // The mask keeps the lead's payload bits: 0x1F for two octets, 0x0F for three, 0x07 for
        // four.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                throw std::invalid_argument("text is not valid UTF-8");
            c = (c << 6) | (next & 0x3F);
        }
        points.push_back(c);
        i += 1 + extra;
    }
    return points;
}

}  // namespace

std::string Latin1ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // ASCII, most of any text, is copied in runs.
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
            continue;
        out.append(text.substr(from, i - from));
        from = i + 1;
        // Octet 0x80 becomes the euro sign, and other high octets keep their code point: 0xE9
        // gives C3 A9.
        AppendUtf8(out, c == kEuroOctet ? kEuro : c);
    }
    out.append(text.substr(from));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        const bool pair = i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        if (c >= 0xD800 && c < 0xDC00 && pair)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = kReplacement;  // a lone surrogate has no UTF-8 form
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf8ToLatin1(std::string_view text)
{
    std::string out;
    for (const char32_t c : DecodeUtf8(text)) {
        // The euro goes back to 0x80, matching Latin1ToUtf8.
        if (c == kEuro)
            out.push_back(static_cast<char>(kEuroOctet));
        else if (c <= 0xFF)
            out.push_back(static_cast<char>(c));
        else
            throw std::invalid_argument(
                Format("character U+%04X is not in ISO 8859-1; use --ucs2", static_cast<unsigned>(c)));
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    for (const char32_t c : DecodeUtf8(text)) {
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // For U+1F600, 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

namespace {

// The default alphabet's Greek capitals, which ISO 8859-1 lacks and the codec maps to the
// middle dot.
struct GreekCapital {
    char32_t character;
    char code;
};
constexpr GreekCapital kGreekCapitals[] = {
    {U'\u0394', 0x10}, {U'\u03A6', 0x12}, {U'\u0393', 0x13}, {U'\u039B', 0x14}, {U'\u03A9', 0x15},
    {U'\u03A0', 0x16}, {U'\u03A8', 0x17}, {U'\u03A3', 0x18}, {U'\u0398', 0x19}, {U'\u039E', 0x1A},
};

constexpr char32_t kMiddleDot = 0xB7;
constexpr char32_t kEscape = 0x1B;

std::string SeptetCodes(char32_t c)
{
    // Greek capitals are matched first and bypass ISOToSMS, which has no Latin-1 input for them.
    for (const GreekCapital& greek : kGreekCapitals)
        if (greek.character == c)
            return std::string(1, greek.code);
    // The codec reads the middle dot as the first Greek capital and passes an escape through
    // as the start of an extension character: either would send another character.
    if (c == kMiddleDot || c == kEscape)
        return {};
    if (c == kEuro)
        return ISOToSMS(std::string(1, static_cast<char>(kEuroOctet)));
    // An empty result means the character has no place; callers treat that as not fitting.
    if (c > 0xFF)
        return {};
    return ISOToSMS(std::string(1, static_cast<char>(c)));
}

}  // namespace

std::vector<SeptetCharacter> Utf8ToSeptets(std::string_view text)
{
    std::vector<SeptetCharacter> characters;
    for (const char32_t c : DecodeUtf8(text))
        characters.push_back({c, SeptetCodes(c)});
    return characters;
}
