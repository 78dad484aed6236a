#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gateway/ussd_text.h"

// How messages reach the gateway from a modem: routed to it at once (acknowledged after they
// are stored), or stored on the device and announced (deleted there after they are stored).
enum class TReceiveMode { Routed, Stored };

struct TModemConfig {
    std::string name;
    std::string port;
    std::string model = "TC35";
    std::string pin;
    std::string sca;
    TReceiveMode receive = TReceiveMode::Routed;
    int maxPerMinute = 0;   // sends this modem starts per minute at most; 0: as fast as it goes
    TUssdForm ussdForm = TUssdForm::Text;   // how the device writes default-alphabet USSD text
};

struct TGatewayLimits {
    int maxAttempts = 8;                  // tries of a part before it fails
    int64_t retryBaseMs = 2000;           // first back-off, doubled per try
    int64_t retryMaxMs = 300000;
    int64_t validityMs = 86400000;        // default validity of a message
    int64_t reportWindowMs = 172800000;   // how old a part a status report may still match
    int64_t reassemblyTimeoutMs = 600000; // an incomplete long message is stored after this
    int64_t idlePollMs = 1000;            // looking for work committed by other processes
    int64_t reopenDelayMs = 5000;         // between tries to open a modem that failed, doubled ...
    int64_t reopenMaxMs = 60000;          // ... while it keeps failing, up to this
    int64_t busyBaseMs = 500;             // first wait after a "busy" answer, doubled ...
    int64_t busyMaxMs = 8000;             // ... up to this
    int busyTries = 8;                    // tries of one command while the device says it is busy
    int deviceTimeoutMs = 6000;           // the engine's wait for a reply
    int64_t leaseMs = 600000;             // a part in sending longer than this becomes unknown
    int64_t idempotencyKeyMs = 86400000;  // how long a key names its first request
    int64_t ussdTimeoutMs = 30000;        // the longest wait for the network's answer to a USSD request
};

enum class TDatabaseKind { Sqlite, Postgres };

struct TGatewayConfig {
    TDatabaseKind storeKind = TDatabaseKind::Sqlite;
    std::string storePath = "/var/lib/gwd/gwd.db";   // SQLite
    std::string synchronous = "NORMAL";              // SQLite
    std::string storeConnection;                     // PostgreSQL: a libpq connection string
    std::string hostName;     // this gwd among the hosts on one database; empty: the machine's name
    int64_t hostLeaseMs = 30000;  // a host silent this long no longer holds its modems
    TGatewayLimits limits;
    std::vector<TModemConfig> modems;
};

// The configuration file: "[store]", "[limits]" and one "[modem NAME]" section per modem, with
// "key = value" lines; "#" starts a comment. Errors raise EGatewayError with the file and line.
// Sections that other parts of gwd read (the HTTP interfaces) come through `more`: it gives the
// keys of a section the gateway does not know, or none when the section is nobody's.
using TConfigSetter = std::function<void(const std::string& value, const std::string& where)>;
using TMoreSections =
    std::function<std::map<std::string, TConfigSetter>(const std::string& section, const std::string& where)>;
TGatewayConfig ParseConfig(const std::string& text, const std::string& fileName, const TMoreSections& more = {});
TGatewayConfig LoadConfig(const std::string& path, const TMoreSections& more = {});
