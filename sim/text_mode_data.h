#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/tpdu.h"

namespace sim {

// The character set of the terminal (+CSCS) that text-mode text is written in.
enum class TTeCharset {
    Gsm,      // "GSM": one octet per GSM 7-bit code, "@" is 0x00
    Ira,      // "IRA": ASCII; what the alphabet has beyond it becomes "?"
    Latin1,   // "8859-1"
};
// The charset of a +CSCS name; false for one the device does not know.
bool CharsetByName(std::string_view name, TTeCharset& charset);
const char* CharsetName(TTeCharset charset);

// GSM 7-bit codes as text in the terminal's character set, and back.
std::string SeptetsToTe(std::string_view septets, TTeCharset charset);
std::string TeToSeptets(std::string_view text, TTeCharset charset);

// The <data> of a text-mode +CMGR, +CMGL or +CMT: the default alphabet without a header as
// text in the terminal's charset; with a header (udhi) or another alphabet every user data
// octet as two hexadecimal digits.
std::string TextModeData(const TUserData& ud, uint8_t dcs, bool udhi, TTeCharset charset);
// The user data of what the terminal typed after a text-mode +CMGS/+CMGW prompt, by the same
// rules; false when the text does not fit or is not hexadecimal where it must be.
bool TextModeUserData(std::string_view data, uint8_t dcs, bool udhi, TTeCharset charset, TUserData& ud);

}  // namespace sim
