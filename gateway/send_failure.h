#pragma once
#include <string>

// What a failed send tells about the message.
enum class TSendFailure {
    Transient,     // the device refused for now (SIM busy, no network): try again later
    Permanent,     // the device or network refused this message: do not try again
    MayHaveLeft,   // the PDU may have gone out without a result: never sent again by itself
};

// By the engine's error text. Only answers that prove the PDU did not leave count as transient
// or permanent; anything else may have left.
TSendFailure ClassifySendFailure(const std::string& error);
