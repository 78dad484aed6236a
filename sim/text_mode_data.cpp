/*
 * Converts SMS user data between its packed form and the text a terminal sees in text mode, under
 * the selected TE character set. Default-alphabet data without a header is shown as text through
 * the GSM and ISO conversions; with a header or another alphabet it is shown and read as hex.
 * Charset names map to and from TTeCharset through one table.
 */
#include "sim/text_mode_data.h"

#include "sim/gsm_alphabet.h"

namespace sim {

namespace {

// Limits of one message: 160 septets of text, 140 octets of hex data.
constexpr size_t kMaxSeptets = 160;
constexpr size_t kMaxOctets = 140;

struct TCharsetName {
    TTeCharset charset;
    const char* name;
};
constexpr TCharsetName kCharsets[] = {
    {TTeCharset::Gsm, "GSM"}, {TTeCharset::Ira, "IRA"}, {TTeCharset::Latin1, "8859-1"}};

}  // namespace

bool CharsetByName(std::string_view name, TTeCharset& charset)
{
    for (const TCharsetName& entry : kCharsets)
        if (name == entry.name) {
            charset = entry.charset;
            return true;
        }
    return false;
}

const char* CharsetName(TTeCharset charset)
{
    for (const TCharsetName& entry : kCharsets)
        if (entry.charset == charset)
            return entry.name;
    // An unknown charset yields an empty name, not nullptr.
    return "";
}

std::string SeptetsToTe(std::string_view septets, TTeCharset charset)
{
    if (charset == TTeCharset::Gsm)
        return std::string(septets);
    std::string text = GsmToIso(septets);
    // IRA keeps seven bits: anything the ISO conversion puts above 0x7F becomes '?'.
    if (charset == TTeCharset::Ira)
        for (char& c : text)
            if (static_cast<unsigned char>(c) >= 0x80)
                c = '?';
    return text;
}

std::string TeToSeptets(std::string_view text, TTeCharset charset)
{
    // In the GSM charset the terminal's bytes are septets already; only the top bit is dropped.
    if (charset != TTeCharset::Gsm)
        return IsoToGsm(text);
    std::string septets;
    for (char c : text)
        septets += static_cast<char>(c & 0x7F);
    return septets;
}

std::string TextModeData(const TUserData& ud, uint8_t dcs, bool udhi, TTeCharset charset)
{
    if (udhi || AlphabetOf(dcs) != TAlphabet::Default)
        return ToHex(ud.octets);
    return SeptetsToTe(UnpackSeptets(ud.octets, ud.length), charset);
}

bool TextModeUserData(std::string_view data, uint8_t dcs, bool udhi, TTeCharset charset, TUserData& ud)
{
    if (udhi || AlphabetOf(dcs) != TAlphabet::Default) {
        std::string octets;
        if (!ParseHex(data, octets) || octets.size() > kMaxOctets)
            return false;
        // With a header the default alphabet still counts septets: header and fill included.
        const size_t length = AlphabetOf(dcs) == TAlphabet::Default ? octets.size() * 8 / 7 : octets.size();
        ud = {static_cast<uint8_t>(length), octets};
        return true;
    }
    const std::string septets = TeToSeptets(data, charset);
    if (septets.size() > kMaxSeptets)
        return false;
    ud = {static_cast<uint8_t>(septets.size()), PackSeptets(septets)};
    return true;
}

}  // namespace sim
