/*
 * Tests the platform conversion helpers against fixed tables: StrToInt on decimal and "$"-prefixed
 * hex text, Format on printf-style patterns, and the date functions on day counts where 1899-12-30
 * is zero and the fraction is the time of day. Each rejection case expects an EConvertError whose
 * Message() matches a fixed text exactly, so changing a message breaks these tests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/sys/date_time.h"
#include "platform/sys/exception.h"
#include "platform/sys/format.h"
#include "platform/sys/str_to_int.h"

namespace {

struct IntCase {
    const char* text;
    int value;
};
// Hex is expected to be read as 32 bits and wrap, so "$FFFFFFFF" gives -1, while decimal stays
// within the signed range.
constexpr IntCase kIntegers[] = {
    {"0", 0},           {"42", 42},         {"-7", -7},          {"+7", 7},
    {"  12", 12},       {"$1F", 31},        {"$ff", 255},        {"-$10", -16},
    {"2147483647", 2147483647},             {"-2147483648", -2147483647 - 1},
    {"$FFFFFFFF", -1},
};

TEST(StrToInt, ConvertsDecimalAndDollarHex)
{
    for (const auto& c : kIntegers)
        EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

// Leading spaces are accepted but trailing ones are not; C-style "0x" prefixes, fractions and
// values past 32 bits are all refused.
constexpr const char* kNotIntegers[] = {"", " ", "-", "$", "12 ", "1a", "$G1", "2147483648", "$100000000",
                                        "0x10", "1.5", "--1"};

TEST(StrToInt, RejectsEverythingElseWithThePlatformText)
{
    for (const char* text : kNotIntegers) {
        try {
            StrToInt(text);
            // Reached only when no exception came; the failure is recorded and the loop still
            // tries the remaining texts.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), Format("'%s' is not a valid integer value", text));
        }
    }
}

TEST(Format, FillsPrintfStyleTexts)
{
    EXPECT_EQ(Format("Error %d %s in function: %s", 2, "No such file", "CreateFile"),
              "Error 2 No such file in function: CreateFile");
    // "%.2x" yields lowercase hex padded to at least two digits.
    EXPECT_EQ(Format("%.2x", 0xAB), "ab");
    EXPECT_EQ(Format("%s", ""), "");
}

TEST(DateTime, EncodesTheAutomationDate)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    // Day 0 is 1899-12-30, so 1900-01-01 is two days later.
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
    EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
}

TEST(DateTime, DecodesWhatItEncodes)
{
    for (int year : {1, 1600, 1899, 1900, 2000, 2024, 9999})
        for (int month = 1; month <= 12; ++month)
            for (int day : {1, 28, DaysInMonth(year, month)}) {
                int y, m, d;
                // Before 1899 the time of day is subtracted, not added, so test the date alone there.
                const TDateTime time = year >= 1900 ? EncodeTime(23, 59, 59, 999) : 0.0;
                DecodeDate(EncodeDate(year, month, day) + time, y, m, d);
                // Packing the date as one number, e.g. 2024-02-29 as 20240229, compares all three
                // fields in a single assertion.
                ASSERT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + day);
            }
    int h, mi, s, ms;
    DecodeTime(EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 16), h, mi, s, ms);
    EXPECT_EQ((std::vector<int>{h, mi, s, ms}), (std::vector<int>{13, 14, 15, 16}));
}

struct BadDate {
    int year, month, day;
};
constexpr BadDate kBadDates[] = {{2024, 0, 1}, {2024, 13, 1}, {2023, 2, 29}, {2024, 4, 31}, {0, 1, 1}, {10000, 1, 1},
                                 {2024, 1, 0}};
struct BadTime {
    int hour, minute, second, msec;
};
constexpr BadTime kBadTimes[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};

TEST(DateTime, RejectsFieldsOutOfRangeWithThePlatformTexts)
{
    for (const auto& c : kBadDates) {
        try {
            EncodeDate(c.year, c.month, c.day);
            ADD_FAILURE() << c.year << "-" << c.month << "-" << c.day;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "Invalid argument to date encode");
        }
    }
    for (const auto& c : kBadTimes) {
        try {
            EncodeTime(c.hour, c.minute, c.second, c.msec);
            ADD_FAILURE() << c.hour << ":" << c.minute << ":" << c.second;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "Invalid argument to time encode");
        }
    }
}

// Values that name no day of the years 1-9999 are refused before any conversion.
TEST(DateTime, DecodingRefusesValuesOutsideTheRange)
{
    // Besides NaN, the infinities and huge magnitudes, the last two values sit just past the two
    // ends whose inner edges are checked below.
    const double kOutside[] = {std::nan(""), INFINITY, -INFINITY, 1e300, -1e300, 2958466.0, -693594.0};
    for (const double value : kOutside) {
        int a, b, c, d;
        try {
            DecodeDate(value, a, b, c);
            ADD_FAILURE() << value;
        } catch (const EConvertError& e) {
            // DecodeDate reports its refusal with the same text that EncodeDate uses.
            EXPECT_EQ(e.Message(), "Invalid argument to date encode") << value;
        }
        try {
            DecodeTime(value, a, b, c, d);
            ADD_FAILURE() << value;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "Invalid argument to time encode") << value;
        }
    }
    int y, m, d;
    DecodeDate(EncodeDate(1, 1, 1), y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 10101);
    // A time just before midnight on the last valid day must not roll the decoded date over.
    DecodeDate(EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0), y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 99991231);
}

}  // namespace
