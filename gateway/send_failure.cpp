#include "gateway/send_failure.h"

#include <cstdlib>

namespace {

struct TransientCode {
    const char* prefix;
    int code;
};
// Busy SIM or device, no network, network time-out, unknown error: worth another try.
constexpr TransientCode kTransient[] = {
    {"+CMS ERROR: ", 314}, {"+CMS ERROR: ", 331}, {"+CMS ERROR: ", 332}, {"+CMS ERROR: ", 500},
    {"+CME ERROR: ", 14},  {"+CME ERROR: ", 515},
};

}  // namespace

TSendFailure ClassifySendFailure(const std::string& error, bool maybeSent)
{
    if (maybeSent)
        return TSendFailure::MayHaveLeft;
    for (const TransientCode& t : kTransient)
        if (error.starts_with(t.prefix) && std::atoi(error.c_str() + std::char_traits<char>::length(t.prefix)) == t.code)
            return TSendFailure::Transient;
    if (error.starts_with("+CMS ERROR: ") || error.starts_with("+CME ERROR: "))
        return TSendFailure::Permanent;
    // A plain ERROR, no prompt or a port failure before it say nothing about the message; a
    // bounded number of tries settles it.
    return TSendFailure::Transient;
}
