/*
 * Checks, parses, decodes and encodes the strings of USSD exchanges over AT commands. ParseCusd
 * splits a +CUSD: line into m, str and dcs; UssdStateOf maps m to a session state; DecodeUssdText
 * turns str into UTF-8 by dcs, the device's form and its +CSCS charset; EncodeUssdString writes a
 * request's digits in that same form and charset.
 */
#include "gateway/ussd_text.h"

#include <iterator>

#include "codec/septets.h"
#include "gateway/gateway_error.h"
#include "gateway/gsm_text.h"
#include "link/hex_text.h"

namespace {

constexpr char kCr = 0x0D;
constexpr uint8_t kDcsUcs2WithLanguage = 0x11;   // two octets of language come first

constexpr TUssdState kStates[] = {
    {0, "done", false},
    {1, "reply_needed", true},
    {2, "ended", false},
    {3, "other_client", false},
    {4, "not_supported", false},
    {5, "timeout", false},
};

bool IsHex(std::string_view text)
{
    // Odd-length strings are never taken as hex, since each octet is two digits.
    return text.size() % 2 == 0 && text.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
}

std::string Latin1ToUtf8(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
            // Each code 0x80-0xFF becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Septets as some devices pack them, in hexadecimal; seven spare bits at the end hold a CR.
std::string UnpackUssd(const std::string& hex)
{
    const std::string octets = HexToBytes(hex);
    // Septets are counted by whole bits, rounded down: 7 octets give 8 septets, 6 octets give 6.
    std::string septets = UnpackSeptetBits(octets, octets.size() * 8 / 7);
    // Only when the septets fill the octets exactly, a multiple of 7 octets, can the last one be
    // the CR padding, so only then is it dropped.
    if (octets.size() % 7 == 0 && !septets.empty() && septets.back() == kCr)
        septets.pop_back();
    return septets;
}

}  // namespace

void CheckUssdString(const std::string& field, const std::string& text)
{
    if (text.empty())
        throw EGatewayError(field + ": empty");
    if (text.size() > kMaxUssdLength)
        throw EGatewayError(field + ": longer than " + std::to_string(kMaxUssdLength) + " characters");
    if (text.find_first_not_of("0123456789*#") != std::string::npos)
        throw EGatewayError(field + ": only the digits 0-9, \"*\" and \"#\" may be sent");
}

const TUssdState* UssdStateOf(int m)
{
    for (const TUssdState& state : kStates)
        if (state.m == m)
            return &state;
    return nullptr;
}

std::optional<TCusd> ParseCusd(std::string_view line)
{
    constexpr std::string_view kPrefix = "+CUSD:";
    if (!line.starts_with(kPrefix))
        return std::nullopt;
    std::string_view rest = line.substr(kPrefix.size());
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    TCusd cusd;
    size_t i = 0;
    if (i == rest.size() || rest[i] < '0' || rest[i] > '9')
        return std::nullopt;
    cusd.m = 0;
    // Accumulation stops once m reaches 1000 so a long digit run cannot overflow; the leftover
    // digit then fails the comma check.
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && cusd.m < 1000)
        cusd.m = cusd.m * 10 + (rest[i++] - '0');
    // A bare "+CUSD: 2" returns with str unset and dcs left at 15.
    if (i == rest.size())
        return cusd;
    if (rest[i++] != ',')
        return std::nullopt;
    if (i < rest.size() && rest[i] == '"') {
        const size_t close = rest.find('"', i + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        cusd.str = std::string(rest.substr(i + 1, close - i - 1));
        i = close + 1;
    } else {
        const size_t comma = rest.find(',', i);
        cusd.str = std::string(rest.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
        i = comma == std::string_view::npos ? rest.size() : comma;
    }
    if (i == rest.size())
        return cusd;
    if (rest[i++] != ',')
        return std::nullopt;
    int dcs = 0;
    size_t digits = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && digits < 3; ++i, ++digits)
        dcs = dcs * 10 + (rest[i] - '0');
    // dcs must be one to three digits ending the line and at most 255: ",15" passes, ",15x" and
    // ",256" do not.
    if (digits == 0 || i != rest.size() || dcs > 255)
        return std::nullopt;
    cusd.dcs = dcs;
    return cusd;
}

std::string DecodeUssdText(const std::string& str, int dcs, TUssdForm form, const std::string& charset)
{
    switch (BroadcastAlphabetOf(static_cast<uint8_t>(dcs))) {
    case TAlphabet::Ucs2: {
        // UCS2 text that is not hex is read as Latin-1 rather than dropped.
        if (!IsHex(str))
            return Latin1ToUtf8(str);
        std::string octets = HexToBytes(str);
        // Removes at most two octets, fewer when str is shorter.
        if (dcs == kDcsUcs2WithLanguage)
            octets.erase(0, std::min<size_t>(2, octets.size()));
        return Ucs2ToUtf8(octets);
    }
    case TAlphabet::EightBit:
        return IsHex(str) ? Latin1ToUtf8(HexToBytes(str)) : Latin1ToUtf8(str);
    case TAlphabet::Gsm7:
        break;
    }
    // Default-alphabet text: packed hex is tried before the charset, and UCS2 needs a multiple of
    // four digits since each character takes two octets.
    if (form == TUssdForm::Packed && IsHex(str))
        return SeptetsToUtf8(UnpackUssd(str));
    if (charset == "UCS2" && str.size() % 4 == 0 && IsHex(str))
        return Ucs2ToUtf8(HexToBytes(str));
    if (charset == "HEX" && IsHex(str))
        return SeptetsToUtf8(HexToBytes(str));
    if (charset == "GSM")
        return SeptetsToUtf8(str);
    return Latin1ToUtf8(str);
}

std::string EncodeUssdString(const std::string& text, TUssdForm form, const std::string& charset)
{
    // Digits, "*" and "#" have the same codes in the default alphabet, IRA and 8859-1.
    if (form == TUssdForm::Packed) {
        std::string septets = text;
        // Seven septets leave seven spare bits in the last octet; without the CR there, zero bits
        // would read back as an eighth septet. "*100*1#" (7) gains a CR and packs into 7 octets.
        if (septets.size() % 8 == 7)
            septets += kCr;
        return BytesToHex(PackSeptetBits(septets));
    }
    if (charset == "UCS2")
        return BytesToHex(Utf8ToUcs2(text));
    if (charset == "HEX")
        return BytesToHex(text);
    return text;
}
