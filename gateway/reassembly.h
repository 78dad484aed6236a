#pragma once
#include <string>
#include <vector>

#include "gateway/gsm_text.h"

// Joining the parts of a long message that arrived in any order, possibly not all of them.
struct TReceivedPart {
    int sequence = 1;      // 1-based
    std::string payload;   // septet codes or octets, after the user data header
};

struct TJoinedText {
    std::string text;          // UTF-8; a missing part is marked where it belongs
    std::vector<int> missing;  // sequence numbers, ascending
};

// Payloads are joined before decoding, since a character may straddle two parts; each run of
// consecutive parts is decoded as one. A sequence that came twice counts once.
TJoinedText JoinParts(std::vector<TReceivedPart> parts, int count, TAlphabet alphabet);

// "[part 2 of 3 missing]"
std::string MissingPartMark(int sequence, int count);
