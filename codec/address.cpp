/*
 * Converts phone addresses between text and the SMS PDU address field: a length octet, a type
 * octet, then the value. Encoding checks for a leading '+' or '#' and strips it. If the rest maps
 * to semi-octets, it packs them two to an octet, low half first; otherwise it packs the whole text
 * as default-alphabet septets under the alphanumeric type. Decoding reads the same layout from an
 * OctetReader and restores the prefix from the type. The service-centre address is decoded
 * separately because its length counts octets, and ApplyTypeOfAddress adds a prefix from a type
 * given as text.
 */
#include "codec/address.h"

#include "codec/default_alphabet.h"
#include "codec/septets.h"
#include "platform/sys/exception.h"
#include "platform/sys/format.h"
#include "platform/sys/str_to_int.h"

namespace {

constexpr uint8_t kTypeOfNumberMask = 0xF0;
constexpr uint8_t kAlphanumeric = 0xD0;  // type of number 101, no numbering plan
constexpr uint8_t kLowHalf = 0x0F;
constexpr uint8_t kFiller = 0x0F;
// The length is a single octet, so 255 is the most it can state.
constexpr size_t kMaxSemiOctets = 255;  // what the length octet can state
constexpr size_t kSeptetBits = 7;
constexpr size_t kSemiOctetBits = 4;

struct Prefix {
    char mark;
    uint8_t type;
};
// The same table maps prefix to type when encoding and type back to prefix when decoding.
constexpr Prefix kPrefixes[] = {{'+', kTypeInternational}, {'#', kTypeNational}};

// Semi-octets 10 and 11 by the standard's characters; decoding writes 10-14 as ":" to ">".
constexpr char kStar = '*';
constexpr char kHash = '#';

// The characters '0' to '>' give 0 to 14, so digits written by decoding encode again unchanged.
// '*' and ':' both give 10, '#' and ';' both give 11, and -1 marks any other character.
int SemiOctet(char c)
{
    if (c >= '0' && c <= '>')
        return c - '0';
    if (c == kStar)
        return 10;
    if (c == kHash)
        return 11;
    return -1;
}

// An empty string passes, so an address of just "+" encodes with a length of 0.
bool IsNumber(std::string_view digits)
{
    for (const char c : digits)
        if (SemiOctet(c) < 0)
            return false;
    return true;
}

[[noreturn]] void RefuseAddress(std::string_view address)
{
    throw EConvertError(Format("'%s' is not a valid address", std::string(address).c_str()));
}

// For example, "4917" under the international type gives 04, the type, 0x94, 0x71. An odd count
// fills the high half of the last octet with 0xF, so "123" packs as 0x21, 0xF3.
std::string EncodeDigits(std::string_view address, std::string_view digits, uint8_t type)
{
    if (digits.size() > kMaxSemiOctets)
        RefuseAddress(address);
    std::string octets;
    octets.reserve(2 + (digits.size() + 1) / 2);
    octets.push_back(static_cast<char>(digits.size()));
    octets.push_back(static_cast<char>(type));
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int low = SemiOctet(digits[i]);
        const int high = i + 1 < digits.size() ? SemiOctet(digits[i + 1]) : kFiller;
        octets.push_back(static_cast<char>((high << 4) | low));
    }
    return octets;
}

// The length counts the semi-octets the packed septets fill, so that the decoder's
// floor(length * 4 / 7) gives back the number of characters.
std::string EncodeAlphanumeric(std::string_view address)
{
    // The round trip back to ISO must give the input unchanged, or the address is refused.
    const std::string codes = ISOToSMS(address);
    // A character without a place in the alphabet would be dropped on the way.
    if (SMSToISO(codes) != address)
        RefuseAddress(address);
    // This is the septet bits rounded up to whole semi-octets. Five characters are 35 bits, which
    // rounds up to 9, and the decoder's 9 * 4 / 7 gives 5 back.
    const size_t semiOctets = (codes.size() * kSeptetBits + kSemiOctetBits - 1) / kSemiOctetBits;
    // The 255 limit allows at most 145 characters: 145 × 7 bits round up to 254 semi-octets, while
    // 146 need 256.
    if (semiOctets > kMaxSemiOctets)
        RefuseAddress(address);
    std::string octets;
    octets.push_back(static_cast<char>(semiOctets));
    octets.push_back(static_cast<char>(kAlphanumeric));
    octets += PackSeptetBits(codes);
    return octets;
}

// The view points into the static table, so it stays valid. Any type not in the table gives no
// prefix.
std::string_view PrefixFor(uint8_t type)
{
    for (const Prefix& p : kPrefixes)
        if (p.type == type)
            return std::string_view(&p.mark, 1);
    return {};
}

// The first count semi-octets of value, low half first, each as the character 0x30 + n.
void AppendDigits(std::string& text, std::string_view value, size_t count)
{
    // Writes in place after one resize. Digit i comes from octet i / 2, with the high half for odd
    // i. The count stops before a trailing filler half, so 0x21, 0xF3 with count 3 gives "123".
    const size_t start = text.size();
    text.resize(start + count);
    char* out = text.data() + start;
    for (size_t i = 0; i < count; ++i) {
        const auto octet = static_cast<uint8_t>(value[i / 2]);
        out[i] = static_cast<char>('0' + (i % 2 ? octet >> 4 : octet & kLowHalf));
    }
}

}  // namespace

// Only the first character is tested as a prefix, and a leading '#' is taken as the national mark,
// not as a digit. Text that falls through to the alphanumeric path is encoded whole, prefix
// included.
std::string EncodeAddress(std::string_view address)
{
    uint8_t type = kTypeUnknown;
    std::string_view digits = address;
    for (const Prefix& p : kPrefixes)
        if (!address.empty() && address.front() == p.mark) {
            type = p.type;
            digits.remove_prefix(1);
            break;
        }
    if (IsNumber(digits))
        return EncodeDigits(address, digits, type);
    return EncodeAlphanumeric(address);
}

std::string DecodeAddress(OctetReader& reader, const char* field)
{
    // Both header octets are read before the zero check, so an empty address still moves the
    // reader past its length and type.
    const uint8_t digitCount = reader.Octet(field);
    const uint8_t type = reader.Octet(field);
    // The field holds digitCount semi-octets, rounded up to whole octets: 5 digits take 3 octets.
    const std::string_view value = reader.Octets((digitCount + 1) / 2, field);
    if (digitCount == 0)
        return {};
    // The mask keeps the high half of the type, which includes the extension bit along with the
    // type of number.
    if ((type & kTypeOfNumberMask) == kAlphanumeric)
        return SMSToISO(UnpackSeptetBits(value, digitCount * 4 / 7));
    std::string text(PrefixFor(type));
    AppendDigits(text, value, digitCount);
    return text;
}

// Here the length counts octets, the type octet among them, and 0 means the PDU carries no service
// centre, so the owner's is returned. A length of 7 gives the type plus 6 octets, which is at most
// 12 digits.
std::string DecodeSCA(OctetReader& reader, std::string_view ownerSCA)
{
    const uint8_t length = reader.Octet("SCA");
    if (length == 0)
        return std::string(ownerSCA);
    const uint8_t type = reader.Octet("SCA");
    const std::string_view value = reader.Octets(length - 1, "SCA");
    std::string text(PrefixFor(type));
    const size_t start = text.size();
    // Room is made for two digits per octet, and the resize below trims to what was written. For
    // example, 0x94, 0xF1 after the prefix gives "491".
    text.resize(start + 2 * value.size());
    char* out = text.data() + start;
    for (const char c : value) {
        const auto octet = static_cast<uint8_t>(c);
        *out++ = static_cast<char>('0' + (octet & kLowHalf));
        *out = static_cast<char>('0' + (octet >> 4));
        out += (octet >> 4) != kFiller;  // a filler half, wherever it sits, makes no digit
    }
    text.resize(out - text.data());
    return text;
}

// A type that does not parse counts as 0 and adds nothing. The international type adds '+' only
// when the address has none anywhere, while the national type always prepends '#'.
void ApplyTypeOfAddress(std::string& address, std::string_view typeText)
{
    int type = 0;
    if (!TryStrToInt(typeText, type))
        type = 0;
    if (type == kTypeInternational && address.find('+') == std::string::npos)
        address.insert(0, "+");
    else if (type == kTypeNational)
        address.insert(0, "#");
}
