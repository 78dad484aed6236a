#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Tying a status report to the part it reports on: by reference and recipient, where the
// recipient may come back in another form than it was sent in.

// Digits only, without "+", an international "00" or a national "0"; a name (alphanumeric
// address) is kept as it is.
std::string NormaliseNumber(std::string_view number);

// The international and the national form of one number are one recipient: equal normalised
// numbers, or the shorter (at least 7 digits) being the tail of the longer.
bool SameRecipient(std::string_view a, std::string_view b);

enum class TReportVerdict { Delivered, Pending, Failed };

// TP-Status ranges: below the first the transaction is complete; from it the service centre
// is still trying; from the second it has given up.
constexpr uint8_t kReportTemporary = 0x20;
constexpr uint8_t kReportPermanent = 0x40;

// What a TP-Status value says of the message: completed, the service centre still trying, or
// given up (a permanent error, or a temporary one it no longer retries).
TReportVerdict ClassifyReportStatus(uint8_t status);
