#pragma once
#include <string>
#include <string_view>

// A stable 64-bit digest (FNV-1a) as 16 hexadecimal digits: a key for "the same content",
// identical in every process and on every host.
std::string Digest(std::string_view bytes);
