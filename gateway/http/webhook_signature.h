#pragma once
#include <string>
#include <string_view>

// The signature a webhook receiver checks: "v1=" and the hexadecimal HMAC-SHA256, under the
// hook's secret, of the timestamp (Unix seconds, sent in its own header), a dot and the raw
// body. Signing the timestamp lets a receiver refuse a replayed delivery.
std::string WebhookSignature(std::string_view secret, std::string_view timestamp, std::string_view body);
