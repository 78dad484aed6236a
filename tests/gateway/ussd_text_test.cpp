// The +CUSD: result code of TS 27.007 and the text it carries, by data coding scheme and by how
// the device writes default-alphabet text.
#include <gtest/gtest.h>

#include "gateway/gateway_error.h"
#include "gateway/ussd_text.h"

namespace {

TEST(UssdText, ResultCodesParseWithAndWithoutTextAndScheme)
{
    // str is the quoted or unquoted text field, and dcs is the data coding scheme; the cases
    // expect 15 whenever the line omits it.
    struct TCase {
        const char* line;
        int m;
        const char* str;   // nullptr: none
        int dcs;
    };
    // The cases also show that the space after the colon is optional and that a line may end after
    // the result value or after the text.
    const TCase kCases[] = {
        {"+CUSD: 0,\"Balance 5.00\",15", 0, "Balance 5.00", 15},
        {"+CUSD: 1,\"1 Yes, 2 No\",15", 1, "1 Yes, 2 No", 15},   // a comma inside the quotes
        {"+CUSD: 2", 2, nullptr, 15},
        {"+CUSD:4", 4, nullptr, 15},
        {"+CUSD: 0,\"04110430\",72", 0, "04110430", 72},
        {"+CUSD: 0,\"text\"", 0, "text", 15},
        {"+CUSD: 0,AA180C3602,15", 0, "AA180C3602", 15},   // unquoted, as some devices write it
    };
    for (const TCase& c : kCases) {
        const std::optional<TCusd> cusd = ParseCusd(c.line);
        ASSERT_TRUE(cusd) << c.line;
        EXPECT_EQ(cusd->m, c.m) << c.line;
        EXPECT_EQ(cusd->str.has_value(), c.str != nullptr) << c.line;
        if (c.str) {
            EXPECT_EQ(*cusd->str, c.str) << c.line;
        }
        EXPECT_EQ(cusd->dcs, c.dcs) << c.line;
    }
    // Rejected: no value, a non-numeric value, an unclosed quote, trailing characters after the
    // scheme, a scheme above one octet, another result code, and a bare final result.
    for (const char* bad : {"+CUSD: ", "+CUSD: x", "+CUSD: 0,\"open", "+CUSD: 0,\"a\",1x", "+CUSD: 0,\"a\",300",
                            "+CMTI: \"SM\",1", "OK"})
        EXPECT_FALSE(ParseCusd(bad)) << bad;
}

TEST(UssdText, EveryResultValueHasItsState)
{
    // The names are indexed by the result value m, 0 to 5.
    const char* const kNames[] = {"done", "reply_needed", "ended", "other_client", "not_supported", "timeout"};
    for (int m = 0; m < 6; ++m) {
        ASSERT_TRUE(UssdStateOf(m)) << m;
        EXPECT_STREQ(UssdStateOf(m)->name, kNames[m]);
        // Only m = 1 leaves the session open for a reply.
        EXPECT_EQ(UssdStateOf(m)->open, m == 1) << m;
    }
    // Values outside 0 to 5 have no state at all.
    EXPECT_FALSE(UssdStateOf(6));
    EXPECT_FALSE(UssdStateOf(-1));
}

TEST(UssdText, TextDecodesByItsSchemeAndTheDevicesForm)
{
    struct TCase {
        const char* str;
        int dcs;
        TUssdForm form;
        const char* charset;
        const char* text;
    };
    // With scheme 15 in text form, the device's character set decides: IRA passes through, 8859-1
    // is converted to UTF-8, GSM maps codes through the table, UCS2 reads four hex digits per
    // character, and HEX reads two digits per code. The packed form unpacks septets from hex
    // whatever the character set. Schemes 72, 0x11 and 0x44 override the character set, as their
    // cases show.
    const TCase kCases[] = {
        {"Balance 5.00", 15, TUssdForm::Text, "IRA", "Balance 5.00"},
        {"Gr\xFC\xDF" "e", 15, TUssdForm::Text, "8859-1", "Grüße"},
        {"a\x11" "b", 15, TUssdForm::Text, "GSM", "a_b"},   // GSM code 0x11 is "_"
        {"00480069", 15, TUssdForm::Text, "UCS2", "Hi"},
        {"486921", 15, TUssdForm::Text, "HEX", "Hi!"},   // one septet code per two digits
        // "hellohello", the packing example of TS 23.038.
        {"E8329BFD4697D9EC37", 15, TUssdForm::Packed, "GSM", "hellohello"},
        // Seven characters leave seven spare bits, filled with a CR that is not text.
        {"31D98C56B3DD1A", 15, TUssdForm::Packed, "IRA", "1234567"},
        {"0411043B", 72, TUssdForm::Text, "IRA", "Бл"},
        {"656E0411", 0x11, TUssdForm::Text, "IRA", "Б"},   // two octets of language first
        {"48690A", 0x44, TUssdForm::Text, "IRA", "Hi\n"},   // 8-bit data
    };
    for (const TCase& c : kCases)
        EXPECT_EQ(DecodeUssdText(c.str, c.dcs, c.form, c.charset), c.text) << c.str;
}

TEST(UssdText, RequestsAreWrittenInTheDevicesForm)
{
    EXPECT_EQ(EncodeUssdString("*100#", TUssdForm::Text, "GSM"), "*100#");
    // Packed septets are written as hex, the same unquoted string the ParseCusd cases accept.
    EXPECT_EQ(EncodeUssdString("*100#", TUssdForm::Packed, "GSM"), "AA180C3602");
    // With the UCS2 character set, each character becomes four hex digits.
    EXPECT_EQ(EncodeUssdString("*100#", TUssdForm::Text, "UCS2"), "002A0031003000300023");
    EXPECT_EQ(EncodeUssdString("*123456", TUssdForm::Packed, "IRA"), "AA986C46ABD91A") << "7 codes, CR after";
}

TEST(UssdText, OnlyDigitsStarAndHashWithinTheLengthPass)
{
    // These return without throwing; a code of exactly kMaxUssdLength characters still passes.
    CheckUssdString("code", "*100#");
    CheckUssdString("code", std::string(kMaxUssdLength, '1'));
    struct TCase {
        std::string text;
        const char* error;
    };
    // Each message starts with the name given as the first argument; the control characters CR and
    // 0x1A are refused along with the quote, the letter and the plus.
    const TCase kCases[] = {
        {"", "code: empty"},
        {std::string(kMaxUssdLength + 1, '1'), "code: longer than 40 characters"},
        {"*100\"#", "code: only the digits 0-9, \"*\" and \"#\" may be sent"},
        {"*100#\r", "code: only the digits 0-9, \"*\" and \"#\" may be sent"},
        {"*100#\x1A", "code: only the digits 0-9, \"*\" and \"#\" may be sent"},
        {"*10a#", "code: only the digits 0-9, \"*\" and \"#\" may be sent"},
        {"+100#", "code: only the digits 0-9, \"*\" and \"#\" may be sent"},
    };
    for (const TCase& c : kCases) {
        try {
            CheckUssdString("code", c.text);
            // Reached only when CheckUssdString did not throw.
            ADD_FAILURE() << c.text;
        } catch (const EGatewayError& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
    }
}

}  // namespace
