#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/gsm_text.h"

// A text cut into the payloads of its parts: septet codes under the default alphabet, UCS2
// octet pairs otherwise. The concatenation header is added when a part is sent.
struct TSplitText {
    TAlphabet alphabet = TAlphabet::Gsm7;
    std::vector<std::string> payloads;
};

constexpr int kMaxParts = 255;
constexpr size_t kSeptetsSingle = 160;
constexpr size_t kSeptetsPerPart = 153;   // 160 minus the 7 septets of a 6-octet header
constexpr size_t kUcs2UnitsSingle = 70;
constexpr size_t kUcs2UnitsPerPart = 67;  // (140 - 6) octets

// The default alphabet when every character has a place in it, UCS2 otherwise. An escape pair
// and a surrogate pair always stay in one part. More than kMaxParts parts raise EGatewayError.
TSplitText SplitText(std::string_view utf8);
