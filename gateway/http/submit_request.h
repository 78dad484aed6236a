#pragma once
#include <string>

#include "gateway/store.h"

struct THttpLimits {
    size_t maxBodyBytes = 65536;
    size_t maxTextChars = 1600;   // characters (code points) of a message's text
    int maxParts = 10;            // parts of a long message
};

// The JSON body of a submission, checked field by field: {"to": "+4917...", "text": "...",
// "report": true, "validity": seconds, "class": 0-3, "modem": "name", "idempotency_key": "...",
// "send_at": ms since 1970}.
// An Idempotency-Key header (keyHeader) may carry the key instead. Raises EHttpError (400)
// naming the field; unknown fields are refused too, so a misspelt option is not ignored.
TOutboundRequest ParseSubmitRequest(const std::string& body, const std::string& keyHeader, const THttpLimits& limits);

// The first field in which two requests differ ("text", "modem", ...), empty when they are
// the same request.
std::string RequestDifference(const TOutboundRequest& a, const TOutboundRequest& b);
