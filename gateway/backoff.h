#pragma once
#include <algorithm>
#include <cstdint>

// The pause before try n + 1 after n failures (n from 0): base, doubled per failure, never more
// than max.
inline int64_t DoublingBackoff(int64_t baseMs, int64_t maxMs, int failures)
{
    const int shift = std::clamp(failures, 0, 30);
    return baseMs > (maxMs >> shift) ? maxMs : std::min(maxMs, baseMs << shift);
}
