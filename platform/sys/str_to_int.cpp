/*
 * Parses 32-bit integers strictly by hand. It skips blanks and tabs, takes a sign and an optional
 * "$", and then requires digits up to the end. StrToInt wraps TryStrToInt and raises with the
 * message from NotAnIntegerText.
 */
#include "platform/sys/str_to_int.h"

#include <cstdint>
#include <string>

#include "platform/sys/exception.h"

bool TryStrToInt(std::string_view text, int& value)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    }
    // Empty text, or a sign or "$" with nothing after it, fails.
    if (i == text.size())
        return false;
    // Hexadecimal text names a bit pattern: "$FFFFFFFF" is -1, as the platform reads it.
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + digit;
        if (magnitude > limit)
            return false;
    }
    // Hex digits are read as a 32-bit pattern, and the sign is applied afterwards: "-$1" is -1 and
    // "-$FFFFFFFF" is 1.
    const int64_t signedValue = hex ? static_cast<int32_t>(static_cast<uint32_t>(magnitude))
                                    : static_cast<int64_t>(magnitude);
    // Negating 0x80000000 in 64 bits gives -2147483648, which fits in an int.
    value = static_cast<int>(negative ? -signedValue : signedValue);
    return true;
}

std::string NotAnIntegerText(std::string_view text)
{
    // Joined, not formatted: "%s" would end the text at its first NUL byte.
    std::string message = "'";
    message += text;
    message += "' is not a valid integer value";
    return message;
}

int StrToInt(std::string_view text)
{
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(NotAnIntegerText(text));
    return value;
}
