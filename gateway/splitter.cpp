/*
 * Chooses the default alphabet when every character has a septet code, and UCS2 otherwise. It then
 * cuts the units into part payloads of at most 153 septets or 67 UCS2 units, moving a pair that
 * would straddle a cut whole into the next part.
 */
#include "gateway/splitter.h"

#include "codec/default_alphabet.h"
#include "gateway/gateway_error.h"

namespace {

// Cuts units (one character: one unit, or two for an escape or surrogate pair) into pieces.
template <typename IsPairStart>
std::vector<std::string> Cut(const std::string& units, size_t unitSize, size_t single, size_t perPart,
                             IsPairStart isPairStart)
{
    const size_t count = units.size() / unitSize;
    // 160 septets stay in one part; 161 become 153 plus 8.
    if (count <= single)
        return {units};
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < count) {
        size_t end = std::min(start + perPart, count);
        // When a piece would end on the first half of a pair, it ends one unit earlier. An escape
        // at index 152 makes the first piece 152 septets long.
        if (end < count && isPairStart(end - 1))
            --end;
        pieces.push_back(units.substr(start * unitSize, (end - start) * unitSize));
        start = end;
    }
    return pieces;
}

}  // namespace

TSplitText SplitText(std::string_view utf8)
{
    TSplitText split;
    std::string codes;
    if (Utf8ToSeptets(utf8, codes)) {
        // An escape is always the first of a pair; a code after an escape is never one.
        std::vector<bool> pairStart(codes.size(), false);
        for (size_t i = 0; i + 1 < codes.size(); ++i)
            if (codes[i] == kSeptetEscape) {
                pairStart[i] = true;
                ++i;
            }
        split.payloads = Cut(codes, 1, kSeptetsSingle, kSeptetsPerPart, [&](size_t i) { return pairStart[i]; });
    } else {
        split.alphabet = TAlphabet::Ucs2;
        const std::string octets = Utf8ToUcs2(utf8);
        split.payloads = Cut(octets, 2, kUcs2UnitsSingle, kUcs2UnitsPerPart, [&](size_t i) {
            // A big-endian high octet from 0xD8 to 0xDB opens a surrogate pair.
            const auto high = static_cast<uint8_t>(octets[2 * i]);
            return high >= 0xD8 && high <= 0xDB;
        });
    }
    if (split.payloads.size() > kMaxParts)
        throw EGatewayError("text needs " + std::to_string(split.payloads.size()) + " parts, at most " +
                            std::to_string(kMaxParts) + " are allowed");
    return split;
}
