#pragma once
#include "platform/sys/exception.h"

// A request the gateway refuses, or a store it cannot use; the text names what was wrong.
class EGatewayError : public Exception {
public:
    using Exception::Exception;
};
