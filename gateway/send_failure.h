#pragma once
#include <string>

// What a failed send tells about the message.
enum class TSendFailure {
    Transient,     // the device refused for now (SIM busy, no network): try again later
    Permanent,     // the device or network refused this message: do not try again
    MayHaveLeft,   // the PDU may have gone out without a result: never sent again by itself
};

// The engine says when a PDU may have left (EGSMMaybeSent); after any other error it surely did
// not, and the device's answer decides whether another try is worth it.
TSendFailure ClassifySendFailure(const std::string& error, bool maybeSent);

// "SIM busy" and "device busy" answers: the device asks to be asked again shortly; the command
// is not at fault.
bool IsBusyAnswer(const std::string& error);
// The device did not answer a command at all.
bool IsSilence(const std::string& error);
