#pragma once
#include <string>

// What a modem is doing, for logs and observers; the host that drives it keeps it in the store
// for the others.
struct TModemStatus {
    bool up = false;
    int registration = 0;
    int sent = 0;
    int received = 0;
    std::string lastError;
    int signal = -1;        // +CSQ's rssi: 0-31, 99 not known; -1 not asked yet
    bool busy = false;      // a part is being sent
    std::string ussdSession;   // a USSD session waits for the user's reply
    bool degraded = false;  // the device stopped answering; reopened until it answers again
    std::string identity;   // manufacturer, model and serial number (IMEI), as the device says

    // "up", "degraded" or "down" (closed: the device is missing or fails to open).
    const char* State() const { return degraded ? "degraded" : up ? "up" : "down"; }
    bool operator==(const TModemStatus&) const = default;
};
