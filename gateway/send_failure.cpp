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

// The engine's text for a final result line L: "L was returned on AT command: ...".
constexpr const char kReturned[] = " was returned on AT command: ";
// The prompt never came, so nothing after it was written.
constexpr const char kCanceled[] = "Cannot send SMS: canceled";

}  // namespace

TSendFailure ClassifySendFailure(const std::string& error)
{
    if (error.starts_with(kCanceled))
        return TSendFailure::Transient;
    if (error.find(kReturned) == std::string::npos)
        return TSendFailure::MayHaveLeft;
    for (const TransientCode& t : kTransient)
        if (error.starts_with(t.prefix) && std::atoi(error.c_str() + std::char_traits<char>::length(t.prefix)) == t.code)
            return TSendFailure::Transient;
    if (error.starts_with("+CMS ERROR: ") || error.starts_with("+CME ERROR: "))
        return TSendFailure::Permanent;
    // A plain ERROR says nothing about why; a bounded number of tries settles it.
    return TSendFailure::Transient;
}
