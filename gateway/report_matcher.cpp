/*
 * Normalises phone numbers and matches recipients by equality or tail, and sorts a TP-Status value
 * into one of three verdicts by two thresholds.
 */
#include "gateway/report_matcher.h"

namespace {

constexpr size_t kShortestTail = 7;

}  // namespace

std::string NormaliseNumber(std::string_view number)
{
    std::string digits;
    for (const char c : number) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c != '+' && c != ' ' && c != '-')
            return std::string(number);
    }
    // "+49 151 2345678" gives "491512345678" and "0151 2345678" gives "1512345678". SameRecipient
    // matches these, since the shorter is the longer's tail.
    if (digits.starts_with("00"))
        digits.erase(0, 2);
    else if (!number.starts_with("+") && digits.starts_with("0"))
        digits.erase(0, 1);
    return digits;
}

bool SameRecipient(std::string_view a, std::string_view b)
{
    const std::string x = NormaliseNumber(a);
    const std::string y = NormaliseNumber(b);
    if (x == y)
        return !x.empty();
    const std::string& shorter = x.size() < y.size() ? x : y;
    const std::string& longer = x.size() < y.size() ? y : x;
    // The digit test keeps a name from matching another name by its tail.
    return shorter.size() >= kShortestTail && longer.ends_with(shorter) &&
           shorter.find_first_not_of("0123456789") == std::string::npos;
}

TReportVerdict ClassifyReportStatus(uint8_t status)
{
    if (status < kReportTemporary)
        return TReportVerdict::Delivered;
    if (status < kReportPermanent)
        return TReportVerdict::Pending;
    return TReportVerdict::Failed;
}
