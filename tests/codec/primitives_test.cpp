/*
 * Checks the codec's primitive conversions against fixed octet strings written as spaced
 * hexadecimal: swapped BCD, seven-octet time stamps with zone, text time stamps, number scanning,
 * semi-octet and alphanumeric addresses, the service centre field, type-of-address prefixes, the
 * alphabet bits of the data coding scheme and the validity period octet. Most tables are checked
 * both ways. Encodings are compared as hex through BytesToHex and Compact, and decodes run through
 * an OctetReader that must end exactly at the field's end. Failures are expected as EConvertError
 * carrying an exact message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "codec/address.h"
#include "codec/data_coding_scheme.h"
#include "codec/text_time_stamp.h"
#include "codec/time_stamp.h"
#include "codec/validity_period.h"
#include "platform/sys/exception.h"
#include "tests/codec/codec_test_support.h"

namespace {

// Tens land in the low nibble, so 45 becomes 0x54; the loop checks that every value 0-99 survives
// the round trip.
TEST(SwappedBCD, PutsTensInTheLowHalf)
{
    EXPECT_EQ(IntToSwappedBCD(7), 0x70);
    EXPECT_EQ(IntToSwappedBCD(45), 0x54);
    EXPECT_EQ(SwappedBCDToInt(0x21), 12);
    for (int v = 0; v <= 99; ++v)
        EXPECT_EQ(SwappedBCDToInt(IntToSwappedBCD(static_cast<uint8_t>(v))), v);
}

struct TimeStampCase {
    const char* octets;  // six octets and the zone
    TDateTime value;
    int zone;
};

// Octets give year, month, day, hour, minute, second: "40 50 32 41 50 90" is 04-05-23 14:05:09.
// Zone 0x23 is 32 quarters; 0x2A with bit 3 cleared is 0x22, so -22. Years 49 and 50 sit on either
// side of the century pivot.
const TimeStampCase kTimeStamps[] = {
    {"40 50 32 41 50 90 23", At(2004, 5, 23, 14, 5, 9), 32},
    {"40 50 32 41 50 90 2A", At(2004, 5, 23, 14, 5, 9), -22},  // sign in bit 3
    {"94 10 10 00 00 00 00", At(2049, 1, 1, 0, 0, 0), 0},      // yy 49: this century
    {"05 10 10 00 00 00 00", At(1950, 1, 1, 0, 0, 0), 0},      // yy 50: the last one
    {"99 30 92 51 61 95 80", At(1999, 3, 29, 15, 16, 59), 8},  // a published deliver's stamp
};

// Each row must decode to its value and zone and encode back to the same seven octets.
TEST(TimeStamp, DecodesAndEncodesWithItsZone)
{
    for (const auto& c : kTimeStamps) {
        const std::string octets = Octets(c.octets);
        OctetReader reader(octets);
        const TZonedTime t = ReadZonedTimeStamp(reader, "SCTS");
        EXPECT_DOUBLE_EQ(t.value, c.value) << c.octets;
        EXPECT_EQ(t.zone, c.zone) << c.octets;
        std::string encoded;
        AppendZonedTimeStamp(encoded, c.value, static_cast<TTimeZone>(c.zone));
        EXPECT_EQ(BytesToHex(encoded), Compact(c.octets));
    }
}

TEST(TimeStamp, DropsMillisecondsWithoutRounding)
{
    // 999 ms past 14:05:09 still encodes second 09, so the encoder truncates instead of rounding
    // up.
    const TDateTime t = At(2004, 5, 23, 14, 5, 9) + 999.0 / kMSecsPerDay;
    EXPECT_EQ(BytesToHex(EncodeTimeStamp(t)), "405032415090");
}

TEST(TimeStamp, InvalidFieldsFailWithTheDateTimeErrors)
{
    struct Bad {
        const char* octets;
        const char* error;
    };
    const Bad kBad[] = {
        {"40 31 32 41 50 90", "Invalid argument to date encode"},  // month 13
        {"40 50 23 41 50 90", "Invalid argument to date encode"},  // 32 May
        {"40 50 32 42 50 90", "Invalid argument to time encode"},  // hour 24
        {"40 50 32 41 06 90", "Invalid argument to time encode"},  // minute 60
        {"40 50 32 41 50 0F", "Invalid argument to time encode"},  // second 150
    };
    for (const auto& c : kBad) {
        try {
            DecodeTimeStamp(Octets(c.octets));
            ADD_FAILURE() << c.octets;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.error) << c.octets;
        }
    }
}

// A value that names no time is refused before anything is written: no field of it reaches
// the octets or the text.
TEST(TimeStamp, ValuesOutsideTheDateRangeAreRefused)
{
    // NaN, both infinities and plus or minus 1e300 days must all be refused with the date error,
    // by the octet encoder and by the text formatter.
    for (const double value : {std::nan(""), double(INFINITY), -double(INFINITY), 1e300, -1e300}) {
        try {
            EncodeTimeStamp(value);
            ADD_FAILURE() << value;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "Invalid argument to date encode") << value;
        }
        try {
            FormatTextTimeStamp(value, 0);
            ADD_FAILURE() << value;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "Invalid argument to date encode") << value;
        }
    }
}

TEST(TimeZone, CodesTheSignInBitThree)
{
    // Tens go in the low nibble, so up to 79 quarters the tens digit stays below 8 and bit 3 is
    // free for the sign; -22 is 0x22 with bit 3 set, 0x2A.
    for (int z = -79; z <= 79; ++z)
        EXPECT_EQ(DecodeTimeZone(EncodeTimeZone(static_cast<TTimeZone>(z))), z);
    EXPECT_EQ(EncodeTimeZone(-22), 0x2A);
}

TEST(TextTimeStamp, FormatsAndParses)
{
    // The zone is a signed two-digit count of quarter hours; parsing returns the same value and
    // zone.
    const TDateTime t = At(2004, 5, 23, 14, 5, 9);
    EXPECT_EQ(FormatTextTimeStamp(t, 8), "04/05/23,14:05:09+08");
    EXPECT_EQ(FormatTextTimeStamp(t, -4), "04/05/23,14:05:09-04");
    const TZonedTime parsed = ParseTextTimeStamp("04/05/23,14:05:09-04");
    EXPECT_DOUBLE_EQ(parsed.value, t);
    EXPECT_EQ(parsed.zone, -4);
    EXPECT_EQ(ParseTextTimeStamp("99/12/31,23:59:59+00").value, At(1999, 12, 31, 23, 59, 59));
}

TEST(TextTimeStamp, MalformedTextFailsWithAConversionError)
{
    struct Bad {
        const char* text;
        const char* error;
    };
    const Bad kBad[] = {
        {"04/05/23,14:05:09", "'' is not a valid integer value"},  // no zone
        {"04/05/23,14:05:09+x1", "'+x1' is not a valid integer value"},
        {"04/05/23", "'' is not a valid integer value"},  // missing time fields read as 0
        {"", "Invalid argument to date encode"},          // month 0
        {"04/05/23,14:05:09$FF", "'$FF' is not a valid integer value"},  // 255 is no zone
        {"04/05/23,14:05:0999999+00", "Invalid argument to time encode"},
    };
    // The offending zone text is shown whole, NUL bytes included.
    try {
        // The literal is split so that "\0" and "1" stay two characters instead of forming one
        // octal escape; the explicit length 20 keeps the NUL, and the expected message's length 34
        // includes it.
        ParseTextTimeStamp(std::string("04/05/23,14:05:09+\0" "1", 20));
        ADD_FAILURE() << "NUL in the zone";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), std::string("'+\0" "1' is not a valid integer value", 34));
    }
    for (const auto& c : kBad) {
        try {
            ParseTextTimeStamp(c.text);
            ADD_FAILURE() << c.text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.error) << c.text;
        }
    }
}

TEST(ScanNumber, StepsOverOneSeparatorAndSaturates)
{
    // ScanNumber reads digits from pos and moves past one following character: "12/x" gives 12
    // with pos at 3, then 'x' gives 0 and moves to 4; 9999999 is capped at 65535.
    size_t pos = 0;
    EXPECT_EQ(ScanNumber("12/x", pos), 12);
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(ScanNumber("12/x", pos), 0);
    EXPECT_EQ(pos, 4u);
    pos = 0;
    EXPECT_EQ(ScanNumber("9999999", pos), 65535);
}

struct AddressCase {
    const char* text;
    const char* octets;
};

// Digit count first, then type 0x91 international, 0x81 unknown or 0xA1 national, then swapped
// pairs; an odd count is padded with F, and the empty number is just 00 81.
const AddressCase kAddresses[] = {
    {"+123456", "06 91 21 43 65"},
    {"12345", "05 81 21 43 F5"},
    {"#6021", "04 A1 06 12"},
    {"", "00 81"},
    {"+46708251358", "0B 91 64 07 28 15 53 F8"},  // a published submit's destination
};

TEST(Address, EncodesDigitsInSwappedPairs)
{
    for (const auto& c : kAddresses)
        EXPECT_EQ(BytesToHex(EncodeAddress(c.text)), Compact(c.octets)) << c.text;
}

TEST(Address, DecodesWhatItEncodes)
{
    // Decoding must give back the original text, its prefix included, and consume the whole field.
    for (const auto& c : kAddresses) {
        const std::string octets = Octets(c.octets);
        OctetReader reader(octets);
        EXPECT_EQ(DecodeAddress(reader, "OA"), c.text);
        EXPECT_TRUE(reader.AtEnd()) << c.text;
    }
}

TEST(Address, CodesTheExtraSemiOctetsBothWays)
{
    // "*" and "#" are the standard's names for 10 and 11; decoding writes 10-14 as ":" to ">".
    EXPECT_EQ(BytesToHex(EncodeAddress("1*#")), "0381A1FB");
    EXPECT_EQ(BytesToHex(EncodeAddress("1:;<=>")), "0681A1CBED");
    const std::string octets = Octets("06 81 A1 CB ED");
    OctetReader reader(octets);
    EXPECT_EQ(DecodeAddress(reader, "OA"), "1:;<=>");
}

TEST(Address, DecodesOtherTypesAndAlphanumericSenders)
{
    // Type 0xC8 is neither international nor national, so its digits come back without a prefix.
    const AddressCase kDecoded[] = {
        {"27838890001", "0B C8 72 38 88 09 00 F1"},  // a published deliver's sender, type 0xC8
        {"Hello", "0A D0 C8 32 9B FD 06"},           // ten semi-octets hold five septets
        {"hellohel", "0E D0 E8 32 9B FD 46 97 D9"},  // fourteen hold eight
    };
    for (const auto& c : kDecoded) {
        const std::string octets = Octets(c.octets);
        OctetReader reader(octets);
        EXPECT_EQ(DecodeAddress(reader, "OA"), c.text);
        EXPECT_TRUE(reader.AtEnd()) << c.text;
    }
}

// Text that is not a number is a name: type of number 101, default-alphabet septets.
const AddressCase kNames[] = {
    {"Vodafone", "0E D0 D6 37 39 6C 7E BB CB"},  // a network operator's sender name
    {"Hello", "09 D0 C8 32 9B FD 06"},           // nine semi-octets hold the 35 bits
    {"ABC", "06 D0 41 E1 10"},                   // letters once taken for the semi-octets 12-14
    {"+Info", "09 D0 AB A4 DB FC 06"},           // a mark that starts no number stays text
};

TEST(Address, EncodesNamesAsAlphanumericAddresses)
{
    // Each name must encode to exactly these octets with type D0 and decode back to itself.
    for (const auto& c : kNames) {
        EXPECT_EQ(BytesToHex(EncodeAddress(c.text)), Compact(c.octets)) << c.text;
        const std::string octets = Octets(c.octets);
        OctetReader reader(octets);
        EXPECT_EQ(DecodeAddress(reader, "OA"), c.text);
        EXPECT_TRUE(reader.AtEnd()) << c.text;
    }
}

TEST(Address, NamesSurviveARoundTrip)
{
    // Every length from 1 to 145 septets, and names with extension and national characters.
    std::vector<std::string> names = {"12x4", "+1 2", "Bank", "[Shop]", "M\xFCller & S\xF6hne", "\x80 Euro"};
    for (size_t n = 1; n <= 145; ++n)
        names.push_back(std::string(n, 'A' + n % 26));
    for (const std::string& name : names) {
        const std::string octets = EncodeAddress(name);
        OctetReader reader(octets);
        EXPECT_EQ(DecodeAddress(reader, "OA"), name);
        EXPECT_TRUE(reader.AtEnd()) << name;
    }
}

TEST(Address, RefusesNamesTheFieldCannotCarry)
{
    // A character the alphabet lacks; a name past the 255 semi-octets the length can state.
    for (const std::string& text : {std::string("a`b"), std::string("a\x1B" "b"), std::string(146, 'A')}) {
        try {
            EncodeAddress(text);
            ADD_FAILURE() << text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + text + "' is not a valid address");
        }
    }
}

TEST(ServiceCentre, ReadsTheLeadingField)
{
    // A zero-length field reads one octet and falls back to the owner's SCA, leaving the position
    // at 1 where the TPDU starts; with an empty fallback it yields "". The full field's 07 counts
    // the type and six digit octets, so reading stops at 8 after eleven digits and a filler.
    FakeOwner owner(true, "+4917");
    const std::string emptyOctets = Octets("00 04");
    OctetReader empty(emptyOctets);
    EXPECT_EQ(DecodeSCA(empty, owner.SCA()), "+4917");
    EXPECT_EQ(empty.Position(), 1u);
    const std::string noneOctets = Octets("00");
    OctetReader none(noneOctets);
    EXPECT_EQ(DecodeSCA(none, ""), "");
    const std::string fullOctets = Octets("07 91 21 43 65 87 09 F1 04");
    OctetReader full(fullOctets);
    EXPECT_EQ(DecodeSCA(full, owner.SCA()), "+12345678901");
    EXPECT_EQ(full.Position(), 8u);
}

TEST(TypeOfAddress, PrefixesTextModeAddresses)
{
    struct Case {
        const char* address;
        const char* type;
        const char* result;
    };
    // 145 is 0x91 and adds "+" only once; 161 is 0xA1 and adds "#"; 129 and non-numeric type text
    // leave the address unchanged.
    const Case kCases[] = {
        {"123", "145", "+123"}, {"+123", "145", "+123"}, {"123", "161", "#123"},
        {"123", "129", "123"},  {"123", "abc", "123"},
    };
    for (const auto& c : kCases) {
        std::string address = c.address;
        ApplyTypeOfAddress(address, c.type);
        EXPECT_EQ(address, c.result) << c.address << " " << c.type;
    }
}

TEST(DataCodingScheme, OnlyBitsTwoAndThreeChooseTheAlphabet)
{
    // 0xF3 and 0x11 have bits 2 and 3 clear, so both count as the default alphabet despite their
    // different high nibbles; 0x04 and 0x08 each set one of those bits.
    EXPECT_TRUE(IsDefaultAlphabet(0x00));
    EXPECT_TRUE(IsDefaultAlphabet(0xF3));
    EXPECT_TRUE(IsDefaultAlphabet(0x11));
    EXPECT_FALSE(IsDefaultAlphabet(0x04));
    EXPECT_FALSE(IsDefaultAlphabet(0x08));
}

// One minute as a fraction of a day, the unit the periods are measured in.
constexpr double kMinute = 1.0 / 1440;

TEST(ValidityPeriod, PeriodToOctetTakesTheLargestStepNotAbove)
{
    struct Case {
        double span;
        int octet;
    };
    // 5-minute steps reach 720 minutes, half a day, at 143, and 144 is 12 h 30, so 730 minutes
    // stays at 143. 1.5 days falls to 167, one day, because 168 is two. 31 days falls to 196,
    // below 197's 35. Spans of 441 days and above cap at 255; negative, NaN and sub-step spans
    // give 0.
    const Case kCases[] = {
        {4 * kMinute, 0},       {-1, 0},
        {5 * kMinute, 0},       {730 * kMinute, 143},  // 12 h 10 min is capped
        {0.5, 143},             {1.5, 167},
        {31, 196},              {35, 197},
        {441, 255},             {500, 255},
        {INFINITY, 255},        {NAN, 0},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(DTToValPer(c.span), c.octet) << c.span;
}

TEST(ValidityPeriod, OctetToPeriod)
{
    // 144 is the first half-hour step past 12 hours, 168 the first whole-day step after one day,
    // and 255 is 63 weeks, 441 days.
    EXPECT_DOUBLE_EQ(ValPerToDT(0), 5 * kMinute);
    EXPECT_DOUBLE_EQ(ValPerToDT(143), 0.5);
    EXPECT_DOUBLE_EQ(ValPerToDT(144), 0.5 + 30 * kMinute);
    EXPECT_DOUBLE_EQ(ValPerToDT(167), 1);
    EXPECT_DOUBLE_EQ(ValPerToDT(168), 2);
    EXPECT_DOUBLE_EQ(ValPerToDT(255), 441);
}

// Plain double arithmetic lost a step here for several half-hour octets (145, 148, ... 165).
TEST(ValidityPeriod, EveryOctetSurvivesTheRoundTrip)
{
    // Every octet 0-255 must map back to itself after conversion to a span.
    for (int v = 0; v <= 255; ++v)
        EXPECT_EQ(DTToValPer(ValPerToDT(static_cast<uint8_t>(v))), v);
}

TEST(ValidityPeriod, ASpanAMillisecondShortOfAStepFallsToTheStepBelow)
{
    const double ms = 1 / kMSecsPerDay;
    // One millisecond less than each step's span must give the step below, so the conversion
    // floors to a step and never rounds to the nearest one.
    for (int v = 1; v <= 255; ++v)
        EXPECT_EQ(DTToValPer(ValPerToDT(static_cast<uint8_t>(v)) - ms), v - 1) << v;
}

}  // namespace
