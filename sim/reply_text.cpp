/*
 * Maps +CME ERROR codes to their verbose texts by a linear table search, and builds small reply
 * fragments: a quoted string, or a printf of up to five integers.
 */
#include "sim/reply_text.h"

#include <cstdio>

namespace sim {

namespace {

struct TCmeText {
    int code;
    const char* text;
};
constexpr TCmeText kCmeTexts[] = {
    {kCmeNotAllowed, "operation not allowed"}, {kCmeNotSupported, "operation not supported"},
    {kCmeSimPinRequired, "SIM PIN required"},  {kCmeSimPukRequired, "SIM PUK required"},
    {kCmeSimFailure, "SIM failure"},           {kCmeSimBusy, "SIM busy"},
    {kCmeIncorrectPassword, "incorrect password"}, {kCmeSimBlocked, "SIM blocked"},
};

}  // namespace

const char* CmeText(int code)
{
    for (const TCmeText& entry : kCmeTexts)
        if (entry.code == code)
            return entry.text;
    return nullptr;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string Printf(const char* format, int a, int b, int c, int d, int e)
{
    char text[96];
    // Output longer than 95 characters is cut off; arguments beyond the format's conversions are
    // ignored.
    std::snprintf(text, sizeof text, format, a, b, c, d, e);
    return text;
}

}  // namespace sim
