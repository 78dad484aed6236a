#pragma once
#include <string>

#include "gateway/store.h"

// What a caller asks of a modem's USSD service.
enum class TUssdAction { Code, Reply, Cancel };
struct TUssdRequest {
    TUssdAction action = TUssdAction::Code;
    std::string text;      // Code: the code; Reply: the reply
    std::string session;   // Reply: the session it continues; Cancel: that session, or empty for the open one
};

enum class TUssdOutcome {
    Answered,       // the network answered; the exchange says how
    TimedOut,       // the network or the device gave up, or no answer came in time
    NotSupported,   // the device does not know +CUSD (it answered ERROR)
    Refused,        // the device refused the request otherwise
    SessionOpen,    // a code while a session waits for its reply
    NoSession,      // a reply or cancel for a session that is not open
    ModemDown,
};

struct TUssdAnswer {
    TUssdOutcome outcome = TUssdOutcome::Answered;
    TUssdExchange exchange;   // as kept in the store; id 0 when the request never reached the device
    std::string device;       // what the device said, as it said it
    std::string error;        // why, for every outcome but Answered
};
