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

// A text body of the announced length in characters: up to the CR LF that follows them.
TBodyFraming TextBody(int length)
{
    return {TBodyFraming::ToCRLF, std::clamp<size_t>(static_cast<size_t>(std::max(length, 0)), 0, kTextBodyLimit)};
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
    return TextBody(params.Integer());
}

TBodyFraming StoredBodyFramingOf(std::string_view header)
{
    const bool list = header.starts_with("+CMGL:");
    if (!list && !header.starts_with("+CMGR:"))
        return {};
    // +CMGR: stat,oa,[alpha],scts[,tooa,fo,pid,dcs,sca,tosca,length]
    // +CMGR: stat,da,[alpha][,toda,fo,pid,dcs,[vp],sca,tosca,length]
    // +CMGL: index,stat,oa/da,[alpha],[scts][,tooa/toda,length]
    TTextParams params(std::string(header), 7);
    params.Skip(list ? 2 : 1);
    if (!params.Text().starts_with('"'))
        return {};
    params.Skip(list ? 3 : 8);
    if (!params.More())
        return {TBodyFraming::ToCRLF};
    return TextBody(params.Integer());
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
