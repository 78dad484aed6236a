// Long texts cut into parts and joined again, and the concatenation header.
#include <gtest/gtest.h>

#include "codec/default_alphabet.h"
#include "gateway/concatenation.h"
#include "gateway/gateway_error.h"
#include "gateway/reassembly.h"
#include "gateway/splitter.h"

namespace {

std::string Repeat(const std::string& piece, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Numbers the payloads 1 to n in split order and passes n as the count, so JoinParts sees every
// part and the result is a plain round trip of SplitText.
std::string Joined(const TSplitText& split)
{
    std::vector<TReceivedPart> parts;
    for (size_t i = 0; i < split.payloads.size(); ++i)
        parts.push_back({static_cast<int>(i + 1), split.payloads[i]});
    return JoinParts(parts, static_cast<int>(parts.size()), split.alphabet).text;
}

struct SplitCase {
    const char* name;
    std::string text;
    TAlphabet alphabet;
    std::vector<size_t> sizes;   // payload sizes: septets, or octets for UCS2
};

TEST(Splitter, CutsAtTheLimitsAndKeepsPairsWhole)
{
    const std::string euro = "\xE2\x82\xAC";        // an escape pair in the default alphabet
    const std::string smile = "\xF0\x9F\x98\x80";  // a surrogate pair in UCS2
    // Worked sizes: 161 septets give 153 + 8; 400 give 153 + 153 + 94. The euro takes two septets,
    // 153 and 154, so it cannot end a 153-septet part: the first part stops at 152 and the second
    // holds 2 + 10 = 12. Each two-byte Cyrillic character is one UTF-16 unit of two octets: 71
    // units give 67 units (134 octets) and 4 units (8). The smile is two units at 67-68, so the
    // part stops at 66 (132 octets) and the rest is 2 + 5 = 7 units (14).
    const SplitCase cases[] = {
        {"160 septets fit one message", std::string(160, 'a'), TAlphabet::Gsm7, {160}},
        {"161 septets need two parts of at most 153", std::string(161, 'a'), TAlphabet::Gsm7, {153, 8}},
        {"400 characters", std::string(400, 'x'), TAlphabet::Gsm7, {153, 153, 94}},
        {"an escape pair at septets 153-154 moves whole", std::string(152, 'a') + euro + std::string(10, 'b'),
         TAlphabet::Gsm7, {152, 12}},
        {"70 UCS2 characters fit one message", Repeat("\xD0\x96", 70), TAlphabet::Ucs2, {140}},
        {"71 need two parts of at most 67", Repeat("\xD0\x96", 71), TAlphabet::Ucs2, {134, 8}},
        {"a surrogate pair at units 67-68 moves whole", Repeat("\xD0\x96", 66) + smile + "zzzzz", TAlphabet::Ucs2,
         {132, 14}},
    };
    for (const SplitCase& c : cases) {
        // SplitText chooses the alphabet itself from the text; the test only checks that choice.
        const TSplitText split = SplitText(c.text);
        EXPECT_EQ(split.alphabet, c.alphabet) << c.name;
        std::vector<size_t> sizes;
        for (const std::string& p : split.payloads)
            sizes.push_back(p.size());
        EXPECT_EQ(sizes, c.sizes) << c.name;
        // Every case must also survive joining, so a cut inside an escape or surrogate pair would
        // show up here as well as in the sizes.
        EXPECT_EQ(Joined(split), c.text) << c.name;
    }
}

TEST(Splitter, ChoosesTheDefaultAlphabetOnlyWhenEveryCharacterHasAPlace)
{
    struct Case {
        const char* text;
        TAlphabet alphabet;
    } cases[] = {
        {"Hello {world} \xE2\x82\xAC 5 \xC3\xA4", TAlphabet::Gsm7},   // braces and euro escape; ä is in the table
        {"\xCE\xA9mega \xCE\x94", TAlphabet::Gsm7},                  // Greek capitals are septets too
        {"grave ` accent", TAlphabet::Ucs2},                          // no place in the alphabet
        {"middle \xC2\xB7 dot", TAlphabet::Ucs2},                     // would arrive as a Greek capital
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", TAlphabet::Ucs2},
    };
    for (const Case& c : cases) {
        // The alphabet is checked and the text is rejoined, so a character mapped to a wrong table
        // entry fails the comparison even when the alphabet is right.
        const TSplitText split = SplitText(c.text);
        EXPECT_EQ(split.alphabet, c.alphabet) << c.text;
        EXPECT_EQ(Joined(split), c.text) << c.text;
    }
}

TEST(Splitter, RefusesMoreThan255PartsAndInvalidUtf8)
{
    // 255 × 153 septets fill exactly 255 full parts; one septet more needs a 256th, and the
    // message names that count.
    EXPECT_NO_THROW(SplitText(std::string(255 * 153, 'a')));
    try {
        SplitText(std::string(255 * 153 + 1, 'a'));
        FAIL();
    } catch (const EGatewayError& e) {
        EXPECT_EQ(e.Message(), "text needs 256 parts, at most 255 are allowed");
    }
    // A truncated two-byte sequence and an overlong encoding are both refused, not passed on.
    EXPECT_THROW(SplitText("bad \xC3"), EGatewayError);
    EXPECT_THROW(SplitText("overlong \xC0\xAF"), EGatewayError);
}

TEST(Concatenation, ReadsBothReferenceWidthsAndIgnoresMalformedElements)
{
    struct Case {
        const char* name;
        std::string header;   // without its length octet
        std::optional<TConcatenation> expected;
    } cases[] = {
        {"8-bit", std::string("\x00\x03\xA7\x03\x02", 5), TConcatenation{8, 0xA7, 3, 2}},
        {"16-bit", std::string("\x08\x04\x12\x34\x02\x01", 6), TConcatenation{16, 0x1234, 2, 1}},
        {"after another element", std::string("\x0A\x02\x01\x02\x00\x03\x05\x02\x02", 9), TConcatenation{8, 5, 2, 2}},
        {"part 0", std::string("\x00\x03\x05\x02\x00", 5), std::nullopt},
        {"part beyond the count", std::string("\x00\x03\x05\x02\x03", 5), std::nullopt},
        {"element longer than the header", std::string("\x00\x05\x05\x02\x01", 5), std::nullopt},
        {"no concatenation", std::string("\x0A\x02\x01\x02", 4), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = FindConcatenation(c.header);
        // ASSERT, not EXPECT, so expected is never dereferenced when the two disagree about
        // presence.
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
        if (found) {
            EXPECT_EQ(found->width, c.expected->width) << c.name;
            EXPECT_EQ(found->reference, c.expected->reference) << c.name;
            EXPECT_EQ(found->count, c.expected->count) << c.name;
            EXPECT_EQ(found->sequence, c.expected->sequence) << c.name;
        }
    }
    // The built header starts with its own length octet (5), which the FindConcatenation inputs
    // above leave out.
    EXPECT_EQ(ConcatenationHeader(0xA7, 3, 2), std::string("\x05\x00\x03\xA7\x03\x02", 6));
}

TEST(Reassembly, JoinsInAnyOrderAndMarksMissingParts)
{
    // Part 1 arrives twice and is used once; parts 2 and 4 never arrive and become placeholders in
    // their places and entries in missing.
    const TJoinedText joined = JoinParts({{3, "ghi"}, {1, "abc"}, {1, "abc"}}, 4, TAlphabet::Gsm7);
    EXPECT_EQ(joined.text, "abc[part 2 of 4 missing]ghi[part 4 of 4 missing]");
    EXPECT_EQ(joined.missing, (std::vector<int>{2, 4}));
}

TEST(Reassembly, DecodesAfterJoiningSoASplitCharacterSurvives)
{
    // A surrogate pair cut between two parts by a sender that does not keep it whole.
    const std::string smile("\xD8\x3D\xDE\x00", 4);
    // The parts arrive in reverse order, and each holds half of the pair; only decoding after
    // sorting and concatenating rebuilds the character.
    EXPECT_EQ(JoinParts({{2, smile.substr(2)}, {1, smile.substr(0, 2)}}, 2, TAlphabet::Ucs2).text, "\xF0\x9F\x98\x80");
    // An escape pair cut the same way.
    EXPECT_EQ(JoinParts({{1, "a\x1B"}, {2, "\x65"}}, 2, TAlphabet::Gsm7).text, "a\xE2\x82\xAC");
}

}  // namespace
