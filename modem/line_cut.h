#pragma once
#include <cstddef>
#include <string_view>

// Where the next piece of received text ends. Offsets count into the text that was handed in.
struct TCut {
    enum Kind { Incomplete, Line, Dropped };
    Kind kind = Incomplete;
    size_t begin = 0;  // the line is [begin, end)
    size_t end = 0;
    size_t next = 0;  // everything in front of next may leave the text
};

// A line of the receive path: the control bytes in front of it are skipped, it runs over bytes
// of 32 and above, and only CR ends it. Text ended by another control byte (LF alone, the
// Ctrl-Z after an echoed PDU) is dropped. An unfinished line may leave its leading control bytes.
// A +CUSD: line keeps the control bytes inside its quoted string.
TCut CutLine(std::string_view text);
