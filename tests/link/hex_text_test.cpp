/*
 * Checks BytesToHex, HexToBytes and UpperCaseAscii. Writing gives two upper-case digits per byte.
 * Reading accepts either case and takes a single trailing digit as a byte of its own. A bad pair
 * makes reading throw EConvertError with the pair shown after a '$'. Long inputs, started at many
 * pair offsets and with the bad character at each position, show that results do not depend on
 * where the text starts.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "link/hex_text.h"
#include "platform/sys/exception.h"

namespace {

TEST(HexText, WritesTwoUpperCaseDigitsPerByte)
{
    EXPECT_EQ(BytesToHex(std::string("\x00\xAB", 2)), "00AB");
    EXPECT_EQ(BytesToHex(""), "");
    EXPECT_EQ(BytesToHex("\x7F\x80\xFF"), "7F80FF");
}

TEST(HexText, ReadsEitherCaseAndALastSingleDigit)
{
    EXPECT_EQ(HexToBytes("00ab"), std::string("\x00\xAB", 2));
    EXPECT_EQ(HexToBytes("00AB"), std::string("\x00\xAB", 2));
    // "0A" gives the byte 0x0A, and the lone trailing "1" gives 0x01.
    EXPECT_EQ(HexToBytes("0A1"), std::string("\x0A\x01", 2));
    EXPECT_EQ(HexToBytes(""), "");
}

TEST(HexText, RejectsAPairThatIsNotHexadecimal)
{
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string message;
    };
    // The message quotes the offending pair exactly as written, or the lone last digit when the
    // odd one out is bad, as in "00Z".
    const Case kCases[] = {
        {"00G1", "'$G1' is not a valid integer value"},
        {"0 ", "'$0 ' is not a valid integer value"},
        {"-1", "'$-1' is not a valid integer value"},
        {"00Z", "'$Z' is not a valid integer value"},
        // The pair is shown whole, NUL bytes and all.
        {"00\0A"s, "'$\0A' is not a valid integer value"s},
        {"A\0"s, "'$A\0' is not a valid integer value"s},
    };
    for (const auto& c : kCases) {
        try {
            HexToBytes(c.text);
            ADD_FAILURE() << c.text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(HexText, ReadsLongTextWhateverLinesUpWhere)
{
    // Every octet value, upper and lower case, at every offset from a whole pair boundary.
    std::string octets;
    for (int i = 0; i < 256; ++i)
        octets.push_back(static_cast<char>(i));
    const std::string upper = BytesToHex(octets);
    std::string lower = upper;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Skipping whole pairs: the text from character 2*skip must decode to the octets from index
    // skip.
    for (size_t skip = 0; skip < 40; ++skip) {
        EXPECT_EQ(HexToBytes(std::string_view(upper).substr(2 * skip)), octets.substr(skip)) << skip;
        EXPECT_EQ(HexToBytes(std::string_view(lower).substr(2 * skip)), octets.substr(skip)) << skip;
    }
}

TEST(HexText, NamesTheFirstBadPairWhereverItLies)
{
    // Characters just outside the digit and letter ranges, at each place of a long text.
    for (const char bad : {'/', ':', '@', 'G', '`', 'g', ' ', '\xB0'}) {
        for (size_t at = 0; at < 48; ++at) {
            std::string text(48, 'a');
            text[at] = bad;
            // at - at % 2 is the start of the pair holding the bad character, e.g. at 5 gives the
            // pair at 4 and 5; every other character is 'a', so it is also the first bad pair.
            const std::string pair = "$" + text.substr(at - at % 2, 2);
            try {
                HexToBytes(text);
                ADD_FAILURE() << at << " " << bad;
            } catch (const EConvertError& e) {
                EXPECT_EQ(e.Message(), "'" + pair + "' is not a valid integer value") << at;
            }
        }
    }
}

TEST(HexText, UpperCasesAsciiLettersOnly)
{
    // Only ASCII letters change: the byte 0xE4 stays as it is, and the x after it becomes X.
    EXPECT_EQ(UpperCaseAscii("at+cmgl=4 \xE4x"), "AT+CMGL=4 \xE4X");
}

}  // namespace
