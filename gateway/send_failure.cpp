#include "gateway/send_failure.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct TErrorCode {
    const char* prefix;
    int code;
};
// SIM busy (TS 27.005 and 27.007) and the "please wait" of devices still starting up.
constexpr TErrorCode kBusy[] = {{"+CMS ERROR: ", 314}, {"+CME ERROR: ", 14}, {"+CME ERROR: ", 515}};
// No network, network time-out, unknown error: worth another try later.
constexpr TErrorCode kTransient[] = {{"+CMS ERROR: ", 331}, {"+CMS ERROR: ", 332}, {"+CMS ERROR: ", 500}};

bool Names(const std::string& error, const TErrorCode& c)
{
    return error.starts_with(c.prefix) && std::atoi(error.c_str() + std::char_traits<char>::length(c.prefix)) == c.code;
}

template <size_t N>
bool NamesAny(const std::string& error, const TErrorCode (&codes)[N])
{
    return std::any_of(std::begin(codes), std::end(codes), [&](const TErrorCode& c) { return Names(error, c); });
}

}  // namespace

bool IsBusyAnswer(const std::string& error)
{
    return NamesAny(error, kBusy);
}

bool IsSilence(const std::string& error)
{
    return error.starts_with("No reply on AT command");
}

TSendFailure ClassifySendFailure(const std::string& error, bool maybeSent)
{
    if (maybeSent)
        return TSendFailure::MayHaveLeft;
    if (IsBusyAnswer(error) || NamesAny(error, kTransient))
        return TSendFailure::Transient;
    if (error.starts_with("+CMS ERROR: ") || error.starts_with("+CME ERROR: "))
        return TSendFailure::Permanent;
    // A plain ERROR, no prompt or a port failure before it say nothing about the message; a
    // bounded number of tries settles it.
    return TSendFailure::Transient;
}
