#pragma once
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "gateway/gateway.h"
#include "platform/sys/main_thread.h"

// Serves the main thread's queue (the devices hand it work while they open) until pred holds.
// A gateway that gets nowhere within the deadline ends the benchmark with its modems' last
// errors, rather than hanging it.
inline void ServeUntil(TGateway& gateway, const std::function<bool()>& pred, const char* what,
                       std::chrono::seconds deadline = std::chrono::seconds(120))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            std::string errors;
            for (const auto& [name, status] : gateway.ModemStatuses())
                errors += "; modem " + name + ": " + (status.lastError.empty() ? "no error" : status.lastError);
            throw std::runtime_error(std::string("no ") + what + " within " + std::to_string(deadline.count()) +
                                     " s" + errors);
        }
        CheckSynchronize(5);
    }
}
