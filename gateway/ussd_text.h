#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// USSD on the AT interface: the strings a user may send, the +CUSD: result code and the text it
// carries.

// A code or a reply may hold only these, so nothing but a USSD string can reach the device.
inline constexpr size_t kMaxUssdLength = 40;
// Raises EGatewayError "<field>: ..." unless text is 1 to kMaxUssdLength digits, "*" and "#".
void CheckUssdString(const std::string& field, const std::string& text);

// How a device writes default-alphabet USSD text: as text in its character set (+CSCS), or
// as packed septets in hexadecimal, as some devices do.
enum class TUssdForm { Text, Packed };

// The state the network's answer leaves the session in, by <m>.
struct TUssdState {
    int m;
    const char* name;
    bool open;   // the network waits for a reply
};
// The state of an <m>, or nullptr for a value the standard does not have.
const TUssdState* UssdStateOf(int m);

// "+CUSD: <m>[,<str>[,<dcs>]]".
struct TCusd {
    int m = 0;
    std::optional<std::string> str;   // as written by the device, without its quotes
    int dcs = 15;
};
// nullopt for a line that is not a +CUSD: result code.
std::optional<TCusd> ParseCusd(std::string_view line);

// The text of <str> by its data coding scheme, in UTF-8. charset is the +CSCS name the device
// writes text in ("GSM", "IRA", "8859-1", "UCS2", "HEX").
std::string DecodeUssdText(const std::string& str, int dcs, TUssdForm form, const std::string& charset);
// The <str> of a request (digits, "*" and "#" only) in the device's form and character set.
std::string EncodeUssdString(const std::string& text, TUssdForm form, const std::string& charset);
