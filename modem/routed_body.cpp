#include "modem/routed_body.h"

#include <algorithm>

#include "modem/text_params.h"

namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;

bool IsControl(char c)
{
    return static_cast<unsigned char>(c) < 32;
}

}  // namespace

TBodyFraming BodyFramingOf(std::string_view header, bool textMode, TGSMEquipment equipment)
{
    const bool deliver = header.starts_with("+CMT:");
    const bool report = header.starts_with("+CDS:");
    const bool page = header.starts_with("+CBM:");
    if ((!deliver && !report && !page) || (report && equipment == eqT260))
        return {};
    if (!textMode)
        return {TBodyFraming::ToCR};
    if (report)
        return {};  // a text-mode status report is all in its header
    if (page)
        return {TBodyFraming::ToCRLF};
    // +CMT: oa,[alpha],scts[,tooa,fo,pid,dcs,sca,tosca,length]
    TTextParams params(std::string(header), 6);
    params.Skip(3);
    if (!params.More())
        return {TBodyFraming::ToCRLF};
    params.Skip(6);
    const int length = params.Integer();
    return {TBodyFraming::ToCRLF, std::clamp<size_t>(static_cast<size_t>(std::max(length, 0)), 0, kTextBodyLimit)};
}

TCut CutBody(std::string_view text, const TBodyFraming& framing)
{
    if (framing.kind == TBodyFraming::ToCR) {
        size_t begin = 0;
        while (begin < text.size() && IsControl(text[begin]))
            ++begin;
        const size_t limit = begin + kPDUBodyLimit;
        size_t end = begin;
        while (end < text.size() && end < limit && text[end] != kCR)
            ++end;
        if (end == limit)
            return {TCut::Line, begin, end, end};
        if (end == text.size())
            return {};
        return {TCut::Line, begin, end, end + 1};
    }
    // The GSM default alphabet puts characters such as "@" (0) and "$" (2) on control codes, so
    // nothing but CR LF ends a text body.
    const size_t begin = !text.empty() && text[0] == kLF ? 1 : 0;
    const size_t limit = begin + kTextBodyLimit;
    for (size_t p = begin + framing.length; p + 1 < text.size() && p < limit; ++p)
        if (text[p] == kCR && text[p + 1] == kLF)
            return {TCut::Line, begin, p, p + 2};
    if (text.size() >= limit)
        return {TCut::Line, begin, limit, limit};
    return {};
}
