/*
 * Converts message text between UTF-8 and the two ways it travels: GSM default-alphabet septet
 * codes or UCS2 octet pairs. It also reads and builds data coding scheme bytes. Septets are mapped
 * through the ISO 8859-1 tables of codec/default_alphabet: ISOToSMS and SMSToISO. Greek capitals,
 * which Latin-1 lacks, go through kGreek, and the euro sign through a reserved table byte. UTF-8
 * input is decoded strictly into code points first, so invalid text raises EGatewayError before
 * any conversion.
 */
#include "gateway/gsm_text.h"

#include <vector>

#include "codec/default_alphabet.h"
#include "codec/ucs2.h"
#include "gateway/gateway_error.h"
#include "link/hex_text.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEuro = 0x20AC;
constexpr unsigned char kEuroByte = 0x80;   // where the alphabet's tables keep the euro sign
constexpr unsigned char kMiddleDot = 0xB7;  // the tables' stand-in for the Greek capitals

// The Greek capitals of the default alphabet, which ISO 8859-1 lacks.
struct GreekCode {
    char code;
    char32_t character;
};
constexpr GreekCode kGreek[] = {
    {0x10, U'\u0394'}, {0x12, U'\u03A6'}, {0x13, U'\u0393'}, {0x14, U'\u039B'}, {0x15, U'\u03A9'},
    {0x16, U'\u03A0'}, {0x17, U'\u03A8'}, {0x18, U'\u03A3'}, {0x19, U'\u0398'}, {0x1A, U'\u039E'},
};

// The lead byte gives the number of continuation bytes. For example, C3 A9 has extra=1, cp = 0xC3
// & 0x1F = 0x03, then (0x03<<6)|0x29 = 0xE9. Overlong forms, values above 0x10FFFF and surrogates
// are rejected. Each error names the offset of the sequence's lead byte.
std::u32string DecodeUtf8(std::string_view text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        // The check uses >= because the last continuation byte sits at i+extra, which must be
        // inside the text.
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size())
            throw EGatewayError("text is not valid UTF-8 at byte " + std::to_string(i));
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                throw EGatewayError("text is not valid UTF-8 at byte " + std::to_string(i));
            cp = (cp << 6) | (next & 0x3F);
        }
        constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw EGatewayError("text is not valid UTF-8 at byte " + std::to_string(i));
        out += cp;
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// Does not validate its input: callers pass decoded code points, UTF-16 results or U+FFFD.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Turns a table byte into a code point. The euro byte becomes U+20AC; every other byte is taken as
// its Latin-1 code point.
char32_t FromTableByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte == kEuroByte ? kEuro : byte;
}

}  // namespace

// Below 0x80, the 0x20 bit marks compressed text, and bits 0x0C pick the alphabet, with the
// reserved value 0x0C read as 8-bit. In the 0xF0 group, bit 0x04 chooses between 8-bit and the
// default alphabet. 0xE0-0xEF is UCS2, 0xC0-0xDF is the default alphabet, and 0x80-0xBF is 8-bit.
// For example, 0x08 gives Ucs2 and 0xF4 gives EightBit.
TAlphabet AlphabetOf(uint8_t dcs)
{
    if (dcs < 0x80) {
        if (dcs & 0x20)
            return TAlphabet::EightBit;  // compressed
        switch (dcs & 0x0C) {
        case 0x00: return TAlphabet::Gsm7;
        case 0x08: return TAlphabet::Ucs2;
        default: return TAlphabet::EightBit;
        }
    }
    if (dcs >= 0xF0)
        return (dcs & 0x04) ? TAlphabet::EightBit : TAlphabet::Gsm7;
    if (dcs >= 0xE0)
        return TAlphabet::Ucs2;
    if (dcs >= 0xC0)
        return TAlphabet::Gsm7;
    return TAlphabet::EightBit;
}

TAlphabet BroadcastAlphabetOf(uint8_t dcs)
{
    // The two conditions cover 0x00-0x10 and 0x20-0x3F. 0x11 is UCS2, and 0x40-0x7F and 0xF0 and
    // above reuse the short-message rules.
    if (dcs < 0x10 || (dcs >= 0x20 && dcs < 0x40) || dcs == 0x10)
        return TAlphabet::Gsm7;
    if (dcs == 0x11)
        return TAlphabet::Ucs2;
    if ((dcs >= 0x40 && dcs < 0x80) || dcs >= 0xF0)
        return AlphabetOf(dcs);
    return TAlphabet::EightBit;
}

int MessageClassOf(uint8_t dcs)
{
    // A class exists only when bit 0x10 is set below 0x80, or throughout the 0xF0 group; it is the
    // low two bits. For example, 0x11 gives 1 and 0x01 gives -1.
    if ((dcs < 0x80 && (dcs & 0x10)) || dcs >= 0xF0)
        return dcs & 0x03;
    return -1;
}

// Always builds a general-group scheme. For example, Ucs2 with class 0 gives 0x18, and
// AlphabetOf(0x18) and MessageClassOf(0x18) read back Ucs2 and 0.
uint8_t DataCodingScheme(TAlphabet alphabet, int messageClass)
{
    const uint8_t alphabetBits = alphabet == TAlphabet::Ucs2 ? 0x08 : alphabet == TAlphabet::EightBit ? 0x04 : 0x00;
    if (messageClass < 0)
        return alphabetBits;
    return static_cast<uint8_t>(0x10 | alphabetBits | (messageClass & 0x03));
}

const char* AlphabetName(TAlphabet alphabet)
{
    switch (alphabet) {
    case TAlphabet::Gsm7: return "gsm7";
    case TAlphabet::Ucs2: return "ucs2";
    case TAlphabet::EightBit: return "8bit";
    }
    return "";
}

// Each code point is tried against kGreek first. Otherwise it must fit one table byte, and
// ISOToSMS then SMSToISO must give that same byte back. A character the table only approximates
// therefore fails. codes is cleared on entry and left partial when the function returns false.
bool Utf8ToSeptets(std::string_view utf8, std::string& codes)
{
    codes.clear();
    for (const char32_t cp : DecodeUtf8(utf8)) {
        bool greek = false;
        for (const GreekCode& g : kGreek)
            if (g.character == cp) {
                codes += g.code;
                greek = true;
            }
        if (greek)
            continue;
        if (cp > 0xFF && cp != kEuro)
            return false;
        const char byte = static_cast<char>(cp == kEuro ? kEuroByte : cp);
        // The middle dot would come out as a Greek capital on the handset.
        if (static_cast<unsigned char>(byte) == kMiddleDot)
            return false;
        // For an extension character the result is an escape pair, appended whole.
        const std::string code = ISOToSMS(std::string_view(&byte, 1));
        if (code.empty() || SMSToISO(code) != std::string(1, byte))
            return false;
        codes += code;
    }
    return true;
}

// An escape code is decoded together with the code after it. A lone escape at the end is dropped.
// Codes that neither kGreek nor the table know become U+FFFD.
std::string SeptetsToUtf8(std::string_view codes)
{
    std::string out;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == kSeptetEscape) {
            if (i + 1 < codes.size()) {
                // If the table yields no byte for the pair, nothing is appended.
                for (const char c : SMSToISO(codes.substr(i, 2)))
                    AppendUtf8(out, FromTableByte(c));
                ++i;
            }
            continue;
        }
        char32_t cp = 0;
        for (const GreekCode& g : kGreek)
            if (g.code == codes[i])
                cp = g.character;
        // This works as a "not found" test because no kGreek entry maps to 0.
        if (cp == 0) {
            const std::string byte = SMSToISO(codes.substr(i, 1));
            cp = byte.empty() ? kReplacement : FromTableByte(byte[0]);
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// Code points above U+FFFF become surrogate pairs. For example, U+1F600 gives 0xF600 after the
// subtraction, so the high unit is 0xD800+0x3D = 0xD83D and the low unit is 0xDC00+0x200 = 0xDE00.
std::string Utf8ToUcs2(std::string_view utf8)
{
    std::u16string units;
    for (const char32_t cp : DecodeUtf8(utf8)) {
        if (cp < 0x10000) {
            units += static_cast<char16_t>(cp);
        } else {
            units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return WideToUCS2(units);
}

// A high surrogate is joined only with an immediately following low surrogate.
std::string Ucs2ToUtf8(std::string_view octets)
{
    const std::u16string units = UCS2ToWide(octets);
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    // An odd length adds one U+FFFD at the end of the text.
    if (octets.size() % 2)
        AppendUtf8(out, kReplacement);
    return out;
}

std::string PayloadText(std::string_view payload, TAlphabet alphabet)
{
    switch (alphabet) {
    case TAlphabet::Gsm7: return SeptetsToUtf8(payload);
    case TAlphabet::Ucs2: return Ucs2ToUtf8(payload);
    // 8-bit payloads are returned as hexadecimal, because they are not text.
    case TAlphabet::EightBit: return BytesToHex(payload);
    }
    return {};
}
