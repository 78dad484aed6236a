// gwd's own sections of the configuration: the limits that keep the queue moving.
#include <gtest/gtest.h>

#include "gateway/config.h"
#include "gateway/gateway_error.h"

namespace {

// lease_s and idempotency_key_s are read in seconds and kept in milliseconds, so 120 becomes
// 120'000 and 3600 becomes 3'600'000.
TEST(Config, ReadsTheQueuesTimersAndAModemsRate)
{
    const TGatewayConfig config = ParseConfig("[limits]\nlease_s = 120\nidempotency_key_s = 3600\n"
                                              "device_timeout_ms = 2000\n"
                                              "[modem a]\nport = /dev/ttyUSB0\nmax_per_minute = 30\n",
                                              "gwd.conf");
    EXPECT_EQ(config.limits.leaseMs, 120'000);
    EXPECT_EQ(config.limits.idempotencyKeyMs, 3'600'000);
    EXPECT_EQ(config.modems[0].maxPerMinute, 30);
    // With no [limits] section the idempotency window falls back to 86'400'000 ms, and
    // max_per_minute is 0 when a modem leaves it out.
    const TGatewayConfig defaults = ParseConfig("[modem a]\nport = /dev/ttyUSB0\n", "gwd.conf");
    EXPECT_EQ(defaults.limits.idempotencyKeyMs, 86'400'000) << "24 hours";
    EXPECT_EQ(defaults.modems[0].maxPerMinute, 0);
}

TEST(Config, RefusesALeaseALiveSendCouldOutlast)
{
    try {
        // The lease is 10 s, which is 10'000 ms, below ten times 6000 ms (60'000 ms), so parsing
        // must throw. FAIL() is reached only if it does not; the message begins with the name
        // given as the second argument.
        ParseConfig("[limits]\nlease_s = 10\ndevice_timeout_ms = 6000\n", "gwd.conf");
        FAIL();
    } catch (const EGatewayError& e) {
        EXPECT_EQ(e.Message(), "gwd.conf: lease_s must be at least ten times device_timeout_ms");
    }
}

}  // namespace
