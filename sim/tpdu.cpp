/*
 * Encodes and decodes the SMS transfer units the simulated device handles: submits, deliveries,
 * status reports, commands and cell broadcast pages, and the address, time stamp, user data and
 * hexadecimal pieces they are built from. Parsers walk a TOctetCursor field by field and pass each
 * field's name, so a short PDU raises an error naming where it ran out. They also require the user
 * data or command data to end the PDU exactly. Builders append the same fields in the same order,
 * so a parsed struct can be built again, and AlphabetOf decides throughout whether lengths count
 * septets or octets.
 */
#include "sim/tpdu.h"

#include <cstdio>
#include <ctime>

#include "sim/gsm_alphabet.h"
#include "sim/octet_cursor.h"

namespace sim {

namespace {

constexpr uint8_t kDcsGroupMask = 0xF0;
constexpr uint8_t kDcsGeneralMask = 0x80;   // groups 00xx and 01xx: general data coding
constexpr uint8_t kDcsClassPresent = 0x10;
constexpr uint8_t kDcsAlphabetMask = 0x0C;
constexpr uint8_t kDcsClassMask = 0x03;
constexpr uint8_t kDcsUcs2Group = 0xE0;
constexpr uint8_t kDcsDataGroup = 0xF0;
constexpr uint8_t kDcsDataEightBit = 0x04;
// Bit 3 of the zone octet is the sign; it lies in the tens digit, which stays below 8 for zones up
// to 79 quarter hours.
constexpr uint8_t kTimeZoneNegative = 0x08;
constexpr uint8_t kFillerDigit = 0x0F;
constexpr size_t kTimeStampLength = 7;
// 93 septets are 651 bits, which pack into these 82 content octets.
constexpr size_t kCellBroadcastContent = 82;
constexpr size_t kCellBroadcastSeptets = 93;
constexpr char kCarriageReturnSeptet = 0x0D;
// Indexed by semi-octet value: 0-9, then '*', '#', 'a', 'b', 'c' for 10-14; 15 is the filler and
// has no character.
constexpr std::string_view kSemiOctetDigits = "0123456789*#abc";

// Units go in the high nibble and tens in the low one, so 45 gives 0x54; a value above 99 keeps
// only its last two digits.
uint8_t SwappedBcd(int value)
{
    return static_cast<uint8_t>(((value % 10) << 4) | (value / 10 % 10));
}

// Inverse of SwappedBcd: 0x54 gives 4 * 10 + 5 = 45. Nibbles above 9 are not rejected, so 0x0F
// reads as 150.
int FromSwappedBcd(uint8_t octet)
{
    return (octet & 0x0F) * 10 + (octet >> 4);
}

// Octets of TP-VP that bits 3-4 of a submit's first octet announce: one for relative, seven for
// absolute or enhanced, none when the field is absent.
size_t ValidityLength(uint8_t firstOctet)
{
    switch (firstOctet & kVpfMask) {
    case kVpfRelative: return 1;
    case kVpfAbsolute:
    case kVpfEnhanced: return 7;
    default: return 0;
    }
}

// Octets the user data occupies for its TP-UDL.
size_t UserDataOctets(uint8_t length, uint8_t dcs)
{
    // For the default alphabet TP-UDL counts septets, so 160 septets take (1120 + 7) / 8 = 140
    // octets; other alphabets count octets directly.
    return AlphabetOf(dcs) == TAlphabet::Default ? (length * 7 + 7) / 8 : length;
}

// Refuses more than 160 septets or 140 octets, takes the octets that length needs, and then
// requires the PDU to end there, so trailing octets raise an error rather than being ignored.
TUserData ReadUserData(TOctetCursor& cursor, uint8_t dcs)
{
    TUserData ud;
    ud.length = cursor.Octet("TP-UDL");
    const size_t limit = AlphabetOf(dcs) == TAlphabet::Default ? 160 : 140;
    if (ud.length > limit)
        throw EPduError("TP-UDL too large");
    ud.octets = std::string(cursor.Octets(UserDataOctets(ud.length, dcs), "TP-UD"));
    if (!cursor.AtEnd())
        throw EPduError("PDU longer than its TP-UDL");
    return ud;
}

// The length octet counts semi-octets, so (digits + 1) / 2 octets follow the type. An alphanumeric
// address is packed septets, digits * 4 / 7 of them; any other type is read as digits low nibble
// first, stopping at the first filler.
TAddress ReadAddress(TOctetCursor& cursor, const char* field)
{
    const uint8_t digits = cursor.Octet(field);
    TAddress address;
    address.type = cursor.Octet(field);
    std::string_view value = cursor.Octets((digits + 1) / 2, field);
    if ((address.type & kToaNumberTypeMask) == kToaAlphanumeric) {
        address.digits = GsmToIso(UnpackSeptets(value, digits * 4 / 7));
        return address;
    }
    for (size_t i = 0; i < digits; ++i) {
        const uint8_t octet = static_cast<uint8_t>(value[i / 2]);
        const uint8_t digit = i % 2 ? octet >> 4 : octet & 0x0F;
        if (digit == kFillerDigit)
            break;
        address.digits += kSemiOctetDigits[digit];
    }
    return address;
}

// Upper-case A-C are folded to lower case before the lookup; any character outside the semi-octet
// set returns the filler value, which IsValid treats as a rejection.
uint8_t DigitValue(char c)
{
    const size_t value = kSemiOctetDigits.find(c >= 'A' && c <= 'C' ? c | 0x20 : c);
    return value == std::string_view::npos ? kFillerDigit : static_cast<uint8_t>(value);
}

// Two digits per octet, the first in the low nibble; an odd count is padded with the filler, so
// "12345" gives 21 43 F5.
std::string SemiOctets(const std::string& digits)
{
    std::string octets;
    for (size_t i = 0; i < digits.size(); i += 2) {
        const uint8_t low = DigitValue(digits[i]);
        const uint8_t high = i + 1 < digits.size() ? DigitValue(digits[i + 1]) : kFillerDigit;
        octets += static_cast<char>(low | (high << 4));
    }
    return octets;
}

void AppendUserData(std::string& tpdu, const TUserData& ud)
{
    tpdu += static_cast<char>(ud.length);
    tpdu += ud.octets;
}

}  // namespace

// In the general groups bits 2-3 choose: 01 eight-bit, 10 UCS2, 00 and 11 the default alphabet.
// Outside them only group E (UCS2) and group F with bit 2 set (eight-bit) leave the default
// alphabet.
TAlphabet AlphabetOf(uint8_t dcs)
{
    if ((dcs & kDcsGeneralMask) == 0) {
        switch (dcs & kDcsAlphabetMask) {
        case 0x04: return TAlphabet::EightBit;
        case 0x08: return TAlphabet::Ucs2;
        default: return TAlphabet::Default;
        }
    }
    if ((dcs & kDcsGroupMask) == kDcsUcs2Group)
        return TAlphabet::Ucs2;
    if ((dcs & kDcsGroupMask) == kDcsDataGroup && (dcs & kDcsDataEightBit))
        return TAlphabet::EightBit;
    return TAlphabet::Default;
}

// Group F always carries a class in bits 0-1; the general groups carry one only when bit 4 is set;
// every other group gives -1.
int MessageClassOf(uint8_t dcs)
{
    if ((dcs & kDcsGeneralMask) == 0 && (dcs & kDcsClassPresent))
        return dcs & kDcsClassMask;
    if ((dcs & kDcsGroupMask) == kDcsDataGroup)
        return dcs & kDcsClassMask;
    return -1;
}

// Text made only of digits, '*', '#' and '+' is a number whose leading '+' or '#' sets the type
// and is dropped. Anything else becomes an alphanumeric name cut to kMaxAlphanumeric characters. A
// '+' that is not first stays among the digits and makes IsValid fail.
TAddress TAddress::FromText(std::string_view text)
{
    TAddress address;
    if (text.find_first_not_of("+#0123456789*") != std::string_view::npos) {
        address.type = kToaAlphanumericName;
        address.digits = std::string(text.substr(0, kMaxAlphanumeric));
        return address;
    }
    if (!text.empty() && text[0] == '+') {
        address.type = kToaInternational;
        text.remove_prefix(1);
    } else if (!text.empty() && text[0] == '#') {
        address.type = kToaNational;
        text.remove_prefix(1);
    }
    address.digits = std::string(text);
    return address;
}

bool TAddress::IsValid() const
{
    if ((type & kToaNumberTypeMask) == kToaAlphanumeric)
        return !digits.empty();
    if (digits.size() > 20)
        return false;
    for (char c : digits)
        if (DigitValue(c) == kFillerDigit)
            return false;
    return true;
}

// Only the exact international type gets the "+"; a national number comes back without its '#'.
std::string TAddress::Text() const
{
    return (type == kToaInternational ? "+" : "") + digits;
}

std::string EncodeAddressField(const TAddress& address)
{
    if ((address.type & kToaNumberTypeMask) == kToaAlphanumeric) {
        // Packed septets; the length counts the semi-octets they fill.
        const std::string packed = PackSeptets(IsoToGsm(address.digits));
        // "Hello" is five septets, 35 bits, so the length is (35 + 3) / 4 = 9 semi-octets.
        return std::string{static_cast<char>((address.digits.size() * 7 + 3) / 4), static_cast<char>(address.type)} +
               packed;
    }
    // Numeric lengths count digits, not octets, so "12345" gives 05 81 21 43 F5.
    std::string field;
    field += static_cast<char>(address.digits.size());
    field += static_cast<char>(address.type);
    return field + SemiOctets(address.digits);
}

std::string EncodeServiceCentreField(const TAddress& address)
{
    // An empty address is a lone zero length octet; otherwise the length counts the type octet
    // plus the digit octets, so 11 digits give 6 + 1 = 7.
    if (address.digits.empty())
        return std::string(1, '\0');
    const std::string digits = SemiOctets(address.digits);
    std::string field;
    field += static_cast<char>(digits.size() + 1);
    field += static_cast<char>(address.type);
    return field + digits;
}

TAddress ParseServiceCentreField(std::string_view field)
{
    // Anything shorter than a length and a type holds no address.
    if (field.size() < 2)
        return {};
    // The same digits as an address field, which counts digits instead of octets.
    const std::string address = std::string(1, static_cast<char>((field.size() - 2) * 2)) + std::string(field.substr(1));
    // Two digits per octet after the type, so an 8-octet field is read as 12 digits; an odd number
    // stops one early at its filler nibble.
    TOctetCursor cursor(address);
    return ReadAddress(cursor, "service centre");
}

// Local year mod 100, month, day, hour, minute and second as swapped BCD, then the offset from UTC
// in quarter hours: 7200 s is 8 quarters, 0x80; -19800 s is -22, so 0x22 with the sign bit, 0x2A.
std::string CurrentTimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string octets;
    for (int value : {local.tm_year % 100, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec})
        octets += static_cast<char>(SwappedBcd(value));
    const long quarters = local.tm_gmtoff / 900;
    uint8_t zone = SwappedBcd(static_cast<int>(quarters < 0 ? -quarters : quarters));
    if (quarters < 0)
        zone |= kTimeZoneNegative;
    octets += static_cast<char>(zone);
    return octets;
}

// Anything but seven octets yields an empty string. The sign bit is masked off before decoding,
// and the zone is printed as a signed count of quarter hours, so 0x2A shows as "-22".
std::string TextTimeStamp(std::string_view octets)
{
    if (octets.size() != kTimeStampLength)
        return "";
    int fields[6];
    for (int i = 0; i < 6; ++i)
        fields[i] = FromSwappedBcd(static_cast<uint8_t>(octets[i]));
    const uint8_t zone = static_cast<uint8_t>(octets[6]);
    int quarters = FromSwappedBcd(zone & ~kTimeZoneNegative);
    if (zone & kTimeZoneNegative)
        quarters = -quarters;
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d,%02d:%02d:%02d%c%02d", fields[0], fields[1],
                  fields[2], fields[3], fields[4], fields[5], quarters < 0 ? '-' : '+',
                  quarters < 0 ? -quarters : quarters);
    return text;
}

// For the default alphabet the text is mapped to septets and packed, and TP-UDL is the septet
// count; otherwise the octets are copied and TP-UDL is their count. Either count is cast to one
// octet.
TUserData EncodeText(std::string_view text, uint8_t dcs)
{
    TUserData ud;
    if (AlphabetOf(dcs) == TAlphabet::Default) {
        const std::string septets = IsoToGsm(text);
        ud.length = static_cast<uint8_t>(septets.size());
        ud.octets = PackSeptets(septets);
    } else {
        ud.length = static_cast<uint8_t>(text.size());
        ud.octets = std::string(text);
    }
    return ud;
}

// With a header, its first octet plus one is skipped, clamped to the data. Other alphabets return
// the remaining octets as hexadecimal. Default septets resume on a septet boundary: a 6-octet
// header is 48 bits, 1 fill bit makes 7 header septets, and TP-UDL minus 7 septets are decoded.
std::string DecodeText(const TUserData& ud, uint8_t dcs, bool hasHeader)
{
    size_t headerOctets = 0;
    if (hasHeader && !ud.octets.empty())
        headerOctets = static_cast<uint8_t>(ud.octets[0]) + 1u;
    if (headerOctets > ud.octets.size())
        headerOctets = ud.octets.size();
    if (AlphabetOf(dcs) != TAlphabet::Default)
        return ToHex(ud.octets.substr(headerOctets));
    const int fillBits = static_cast<int>((7 - headerOctets * 8 % 7) % 7);
    const size_t headerSeptets = (headerOctets * 8 + fillBits) / 7;
    const size_t count = ud.length > headerSeptets ? ud.length - headerSeptets : 0;
    return GsmToIso(UnpackSeptets(std::string_view(ud.octets).substr(headerOctets), count, fillBits));
}

// The first octet must be read before TP-VP, because its bits 3-4 give the validity length; the
// period is kept as raw octets.
TSubmit ParseSubmit(std::string_view tpdu)
{
    TOctetCursor cursor(tpdu);
    TSubmit submit;
    submit.firstOctet = cursor.Octet("TP-MTI");
    if ((submit.firstOctet & kMtiMask) != kMtiSubmit)
        throw EPduError("not an SMS-SUBMIT");
    submit.reference = cursor.Octet("TP-MR");
    submit.destination = ReadAddress(cursor, "TP-DA");
    submit.pid = cursor.Octet("TP-PID");
    submit.dcs = cursor.Octet("TP-DCS");
    submit.validity = std::string(cursor.Octets(ValidityLength(submit.firstOctet), "TP-VP"));
    submit.ud = ReadUserData(cursor, submit.dcs);
    return submit;
}

// Validity is appended as stored, so its length must agree with the period format in firstOctet
// for the result to parse again.
std::string BuildSubmit(const TSubmit& submit)
{
    std::string tpdu;
    tpdu += static_cast<char>(submit.firstOctet);
    tpdu += static_cast<char>(submit.reference);
    tpdu += EncodeAddressField(submit.destination);
    tpdu += static_cast<char>(submit.pid);
    tpdu += static_cast<char>(submit.dcs);
    tpdu += submit.validity;
    AppendUserData(tpdu, submit.ud);
    return tpdu;
}

// A delivery carries no message reference; the seven time stamp octets sit between the DCS and the
// user data.
std::string BuildDeliver(const TDeliver& deliver)
{
    std::string tpdu;
    tpdu += static_cast<char>(deliver.firstOctet);
    tpdu += EncodeAddressField(deliver.originator);
    tpdu += static_cast<char>(deliver.pid);
    tpdu += static_cast<char>(deliver.dcs);
    tpdu += deliver.timeStamp;
    AppendUserData(tpdu, deliver.ud);
    return tpdu;
}

TDeliver ParseDeliver(std::string_view tpdu)
{
    TOctetCursor cursor(tpdu);
    TDeliver deliver;
    deliver.firstOctet = cursor.Octet("TP-MTI");
    if ((deliver.firstOctet & kMtiMask) != kMtiDeliver)
        throw EPduError("not an SMS-DELIVER");
    deliver.originator = ReadAddress(cursor, "TP-OA");
    deliver.pid = cursor.Octet("TP-PID");
    deliver.dcs = cursor.Octet("TP-DCS");
    deliver.timeStamp = std::string(cursor.Octets(kTimeStampLength, "TP-SCTS"));
    deliver.ud = ReadUserData(cursor, deliver.dcs);
    return deliver;
}

// A status report carries no user data and ends with the status octet.
std::string BuildStatusReport(const TStatusReport& report)
{
    std::string tpdu;
    tpdu += static_cast<char>(report.firstOctet);
    tpdu += static_cast<char>(report.reference);
    tpdu += EncodeAddressField(report.recipient);
    tpdu += report.serviceCentreTime;
    tpdu += report.dischargeTime;
    tpdu += static_cast<char>(report.status);
    return tpdu;
}

TStatusReport ParseStatusReport(std::string_view tpdu)
{
    TOctetCursor cursor(tpdu);
    TStatusReport report;
    report.firstOctet = cursor.Octet("TP-MTI");
    if ((report.firstOctet & kMtiMask) != kMtiStatusReportOrCommand)
        throw EPduError("not an SMS-STATUS-REPORT");
    report.reference = cursor.Octet("TP-MR");
    report.recipient = ReadAddress(cursor, "TP-RA");
    report.serviceCentreTime = std::string(cursor.Octets(kTimeStampLength, "TP-SCTS"));
    report.dischargeTime = std::string(cursor.Octets(kTimeStampLength, "TP-DT"));
    report.status = cursor.Octet("TP-ST");
    return report;
}

// An SMS-COMMAND shares MTI value 2 with the status report. PID, command type, message number,
// destination and command data are read only to check the PDU's shape; only the first octet and
// the reference are returned.
TCommand ParseCommand(std::string_view tpdu)
{
    TOctetCursor cursor(tpdu);
    TCommand command;
    command.firstOctet = cursor.Octet("TP-MTI");
    if ((command.firstOctet & kMtiMask) != kMtiStatusReportOrCommand)
        throw EPduError("not an SMS-COMMAND");
    command.reference = cursor.Octet("TP-MR");
    cursor.Octet("TP-PID");
    cursor.Octet("TP-CT");
    cursor.Octet("TP-MN");
    ReadAddress(cursor, "TP-DA");
    const uint8_t length = cursor.Octet("TP-CDL");
    cursor.Octets(length, "TP-CD");
    if (!cursor.AtEnd())
        throw EPduError("PDU longer than its TP-CDL");
    return command;
}

// Six header octets: serial number and message identifier high octet first, the DCS, then the page
// number in the high nibble and the page count in the low one. The text is cut or padded with
// carriage-return septets to 93, packing to 82 octets, 88 in all.
std::string BuildCellBroadcastPage(uint16_t serialNumber, uint16_t messageId, uint8_t dcs,
                                   int page, int pages, std::string_view text)
{
    std::string octets;
    octets += static_cast<char>(serialNumber >> 8);
    octets += static_cast<char>(serialNumber & 0xFF);
    octets += static_cast<char>(messageId >> 8);
    octets += static_cast<char>(messageId & 0xFF);
    octets += static_cast<char>(dcs);
    octets += static_cast<char>(((page & 0x0F) << 4) | (pages & 0x0F));
    std::string septets = IsoToGsm(text).substr(0, kCellBroadcastSeptets);
    septets.resize(kCellBroadcastSeptets, kCarriageReturnSeptet);
    octets += PackSeptets(septets).substr(0, kCellBroadcastContent);
    return octets;
}

// The six header octets must be present; the content is whatever follows them, whatever its
// length.
TCellBroadcastPage ParseCellBroadcastPage(std::string_view octets)
{
    TOctetCursor cursor(octets);
    TCellBroadcastPage page;
    page.serialNumber = cursor.Octet("serial number") << 8;
    page.serialNumber |= cursor.Octet("serial number");
    page.messageId = cursor.Octet("message identifier") << 8;
    page.messageId |= cursor.Octet("message identifier");
    page.dcs = cursor.Octet("data coding scheme");
    const uint8_t parameter = cursor.Octet("page parameter");
    page.page = parameter >> 4;
    page.pages = parameter & 0x0F;
    page.content = std::string(octets.substr(6));
    return page;
}

// An odd length fails before octets is touched; a bad digit fails after octets was cleared and
// filled up to it.
bool ParseHex(std::string_view text, std::string& octets)
{
    if (text.size() % 2)
        return false;
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    octets.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        octets += static_cast<char>(high << 4 | low);
    }
    return true;
}

// Upper-case digits, two per octet, high nibble first.
std::string ToHex(std::string_view octets)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (char c : octets) {
        text += kDigits[static_cast<uint8_t>(c) >> 4];
        text += kDigits[static_cast<uint8_t>(c) & 0x0F];
    }
    return text;
}

}  // namespace sim
