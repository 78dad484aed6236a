/*
 * Joins a long message's parts in sequence order, decoding each unbroken run of payloads together
 * and putting a mark where a part is missing. With count 3 and parts 3 and 1, the text is part 1,
 * then the mark for part 2, then part 3, and missing holds 2.
 */
#include "gateway/reassembly.h"

#include <algorithm>

TJoinedText JoinParts(std::vector<TReceivedPart> parts, int count, TAlphabet alphabet)
{
    std::stable_sort(parts.begin(), parts.end(),
                     [](const TReceivedPart& a, const TReceivedPart& b) { return a.sequence < b.sequence; });
    TJoinedText joined;
    std::string run;
    size_t next = 0;
    for (int sequence = 1; sequence <= count; ++sequence) {
        // Skips a repeated sequence already used and any sequence below 1.
        while (next < parts.size() && parts[next].sequence < sequence)
            ++next;
        if (next < parts.size() && parts[next].sequence == sequence) {
            run += parts[next].payload;
            continue;
        }
        joined.text += PayloadText(run, alphabet);
        run.clear();
        joined.text += MissingPartMark(sequence, count);
        joined.missing.push_back(sequence);
    }
    joined.text += PayloadText(run, alphabet);
    return joined;
}

std::string MissingPartMark(int sequence, int count)
{
    return "[part " + std::to_string(sequence) + " of " + std::to_string(count) + " missing]";
}
