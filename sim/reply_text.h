#pragma once
#include <string>

namespace sim {

// +CME ERROR codes of TS 27.007 the device reports.
enum TCmeCode {
    kCmeNotAllowed = 3, kCmeNotSupported = 4, kCmeSimPinRequired = 11, kCmeSimPukRequired = 12,
    kCmeSimFailure = 13, kCmeSimBusy = 14, kCmeIncorrectPassword = 16, kCmeSimBlocked = 262,
};
// The verbose text of a +CME ERROR code (+CMEE=2), nullptr for a code without one.
const char* CmeText(int code);

// +CMS ERROR codes of TS 27.005.
enum TCmsCode {
    kCmsNotAllowed = 302, kCmsNotSupported = 303, kCmsInvalidPduParameter = 304,
    kCmsInvalidTextParameter = 305, kCmsSimPinRequired = 311, kCmsSimBusy = 314,
    kCmsSimPukRequired = 316, kCmsInvalidIndex = 321, kCmsMemoryFull = 322, kCmsScaUnknown = 330,
    kCmsNoNetwork = 331, kCmsNoAckExpected = 340,
};

// Registration states of +CREG.
constexpr int kRegisteredHome = 1;
constexpr int kRegisteredRoaming = 5;

std::string Quoted(const std::string& text);
std::string Printf(const char* format, int a, int b = 0, int c = 0, int d = 0, int e = 0);

}  // namespace sim
