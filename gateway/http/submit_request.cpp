/*
 * Turns an HTTP submission body into an outbound request, stopping at the first failed check, so a
 * refusal names one field only. Checks run in a fixed order: body size (413), JSON syntax, object
 * shape and unknown keys, then the required "to" and "text", then each optional field. A field set
 * to JSON null counts as absent. RequestDifference compares two parsed requests on everything
 * except the idempotency key.
 */
#include "gateway/http/submit_request.h"

#include <nlohmann/json.hpp>

#include "gateway/gateway_error.h"
#include "gateway/http/http_error.h"
#include "gateway/splitter.h"

namespace {

using json = nlohmann::json;

constexpr size_t kMaxKeyLength = 200;
// 63 weeks: 63 × 7 × 86400 = 38,102,400 seconds.
constexpr int64_t kMaxValiditySeconds = 63LL * 7 * 86400;
constexpr int64_t kLatestSendAt = 253402300800000;   // 10000-01-01

// Always a 400; the field goes into the error on its own and also prefixes the message.
[[noreturn]] void Refuse(const std::string& field, const std::string& why)
{
    throw EHttpError(400, field, field + ": " + why);
}

// Returns null for an absent or null field and refuses any other type. Integers are accepted
// whether the parser typed them signed or unsigned, because a non-negative literal such as 60
// comes back as unsigned; a fraction such as 1.5 is a float and is refused.
const json* Field(const json& body, const char* name, json::value_t type, const char* typeName)
{
    const auto it = body.find(name);
    if (it == body.end() || it->is_null())
        return nullptr;
    const bool numberOk = type == json::value_t::number_integer &&
                          (it->is_number_integer() || it->is_number_unsigned());
    if (it->type() != type && !numberOk)
        Refuse(name, std::string("must be ") + typeName + ", not " + it->type_name());
    return &*it;
}

// Values too large for 64 bits come back as the largest, which every range refuses.
int64_t WholeNumber(const json& value)
{
    // Without this clamp, reading such a value as int64_t would not keep its size.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
        return INT64_MAX;
    return value.get<int64_t>();
}

// Code points of valid UTF-8; the text's own encoding errors are found by the splitter.
size_t CodePoints(const std::string& text)
{
    size_t n = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx); "é" is two bytes, C3 A9, and
    // counts as one.
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

TOutboundRequest ParseSubmitRequest(const std::string& body, const std::string& keyHeader, const THttpLimits& limits)
{
    // Checked before parsing, so an oversized body is never parsed.
    if (body.size() > limits.maxBodyBytes)
        throw EHttpError(413, "", "the request body has " + std::to_string(body.size()) + " bytes, at most " +
                                      std::to_string(limits.maxBodyBytes) + " are accepted");
    json j;
    try {
        j = json::parse(body);
    } catch (const json::parse_error& e) {
        throw EHttpError(400, "", std::string("the body is not JSON: ") + e.what());
    }
    if (!j.is_object())
        throw EHttpError(400, "", std::string("the body must be a JSON object, not ") + j.type_name());
    static const char* const kKnown[] = {"to", "text", "report", "validity", "class", "modem", "idempotency_key",
                                         "send_at"};
    for (const auto& item : j.items())
        if (std::find(std::begin(kKnown), std::end(kKnown), item.key()) == std::end(kKnown))
            Refuse(item.key(), "unknown field");

    TOutboundRequest r;
    const json* to = Field(j, "to", json::value_t::string, "a string");
    if (!to)
        Refuse("to", "missing");
    r.to = to->get<std::string>();
    const json* text = Field(j, "text", json::value_t::string, "a string");
    if (!text)
        Refuse("text", "missing");
    r.text = text->get<std::string>();
    if (r.text.empty())
        Refuse("text", "empty");
    // The limit is on code points, not bytes: 1600 four-byte characters (6400 bytes) still pass.
    const size_t chars = CodePoints(r.text);
    if (chars > limits.maxTextChars)
        Refuse("text", std::to_string(chars) + " characters, at most " + std::to_string(limits.maxTextChars) +
                           " are accepted");
    try {
        // Splitting here turns the splitter's own errors into a refusal of "text" and caps how
        // many parts a long text may need.
        const size_t parts = SplitText(r.text).payloads.size();
        if (parts > static_cast<size_t>(limits.maxParts))
            Refuse("text", "needs " + std::to_string(parts) + " parts, at most " + std::to_string(limits.maxParts) +
                               " are accepted");
    } catch (const EGatewayError& e) {
        Refuse("text", e.Message());
    }
    if (const json* report = Field(j, "report", json::value_t::boolean, "true or false"))
        r.report = report->get<bool>();
    if (const json* validity = Field(j, "validity", json::value_t::number_integer, "a whole number of seconds")) {
        const int64_t seconds = WholeNumber(*validity);
        if (seconds < 1 || seconds > kMaxValiditySeconds)
            Refuse("validity", "must be from 1 to " + std::to_string(kMaxValiditySeconds) + " seconds (63 weeks)");
        // Cannot overflow: the maximum gives 38,102,400,000 ms.
        r.validityMs = seconds * 1000;
    }
    if (const json* cls = Field(j, "class", json::value_t::number_integer, "0, 1, 2 or 3")) {
        const int64_t c = WholeNumber(*cls);
        if (c < 0 || c > 3)
            Refuse("class", "must be 0, 1, 2 or 3");
        r.messageClass = static_cast<int>(c);
    }
    if (const json* at = Field(j, "send_at", json::value_t::number_integer, "milliseconds since 1970")) {
        r.sendAt = WholeNumber(*at);
        // Zero is refused as well, since the range starts at 1.
        if (r.sendAt < 1 || r.sendAt > kLatestSendAt)
            Refuse("send_at", "must be milliseconds since 1970, before the year 10000");
    }
    if (const json* modem = Field(j, "modem", json::value_t::string, "a string"))
        r.modem = modem->get<std::string>();
    if (const json* key = Field(j, "idempotency_key", json::value_t::string, "a string"))
        r.idempotencyKey = key->get<std::string>();
    // The header wins. If both the header and the body carry a key, they must match; a body key
    // stands only when the header is empty.
    if (!keyHeader.empty()) {
        if (!r.idempotencyKey.empty() && r.idempotencyKey != keyHeader)
            Refuse("idempotency_key", "differs from the Idempotency-Key header");
        r.idempotencyKey = keyHeader;
    }
    // Measured in bytes and applied after the header merge, so a key that came from the header is
    // limited too.
    if (r.idempotencyKey.size() > kMaxKeyLength)
        Refuse("idempotency_key", "longer than " + std::to_string(kMaxKeyLength) + " characters");
    return r;
}

// Checks run in a fixed order, so only the first difference is named: requests differing in both
// text and modem yield "text". The idempotency key is never compared.
std::string RequestDifference(const TOutboundRequest& a, const TOutboundRequest& b)
{
    if (a.to != b.to)
        return "to";
    if (a.text != b.text)
        return "text";
    if (a.modem != b.modem)
        return "modem";
    if (a.report != b.report)
        return "report";
    if (a.messageClass != b.messageClass)
        return "class";
    if (a.validityMs != b.validityMs)
        return "validity";
    if (a.sendAt != b.sendAt)
        return "send_at";
    return {};
}
