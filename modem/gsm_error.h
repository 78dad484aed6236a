#pragma once
// Every failure of the engine is an EGSMError (an EComError, so an EConnectError handler
// catches the whole serial link and engine); the codec raises it too.
#include "codec/codec_error.h"

// A send whose message left for the device but whose result never came: the device may have
// sent it. Callers that must not send a message twice tell this from every other EGSMError,
// after which the message was surely not sent.
class EGSMMaybeSent : public EGSMError {
public:
    using EGSMError::EGSMError;
};

// The host ended a wait of the engine (its user pressed Cancel); the command was given up.
class EGSMCancelled : public EGSMError {
public:
    using EGSMError::EGSMError;
};
