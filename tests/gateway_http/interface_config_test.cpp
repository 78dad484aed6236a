// The [http] and [webhook NAME] sections of gwd's configuration.
#include <gtest/gtest.h>

#include <fstream>

#include "gateway/gateway_error.h"
#include "gateway/http/interface_config.h"
#include "temp_dir.h"

namespace {

// The text mixes [http], [modem a] and [webhook crm] sections. InterfaceSections gives ParseConfig
// handlers for the http and webhook sections, while the modem section still lands in the returned
// config, as the last check shows.
TEST(InterfaceConfig, ReadsTheHttpAndWebhookSections)
{
    TTempDir dir;
    // The file ends with a newline, yet the secret is expected as "s3cret", so reading it strips
    // the trailing newline.
    std::ofstream(dir.File("secret")) << "s3cret\n";
    const std::string text = "[http]\nport = 9090\ntoken_file = /etc/gwd/token\nmax_parts = 4\n"
                             "[modem a]\nport = /dev/ttyUSB0\n"
                             "[webhook crm]\nurl = http://127.0.0.1:9/hook\nsecret_file = " +
                             dir.File("secret") + "\nevents = message.received message.status\n";
    TInterfaceConfig interfaces;
    bool http = false;
    const TGatewayConfig config = ParseConfig(text, "gwd.conf", InterfaceSections(interfaces, http));
    // Runs only after parsing, because checks on a whole section, such as a missing token_file or
    // url, can only be made once every key has been read.
    CheckInterfaceConfig(interfaces, http, "gwd.conf");
    EXPECT_TRUE(http);
    EXPECT_EQ(interfaces.http.port, 9090);
    EXPECT_EQ(interfaces.http.listen, "127.0.0.1");
    EXPECT_EQ(interfaces.http.tokenFile, "/etc/gwd/token");
    EXPECT_EQ(interfaces.http.limits.maxParts, 4);
    ASSERT_EQ(interfaces.webhooks.size(), 1u);
    EXPECT_EQ(interfaces.webhooks[0].name, "crm");
    EXPECT_EQ(interfaces.webhooks[0].secret, "s3cret");
    EXPECT_EQ(interfaces.webhooks[0].events, (std::vector<std::string>{"message.received", "message.status"}));
    EXPECT_EQ(config.modems.size(), 1u);
}

// Each case must throw EGatewayError with exactly this message. Errors tied to one line carry
// "gwd.conf:N:", while checks on a whole section carry only the file name. A duplicate webhook is
// reported at the second header.
TEST(InterfaceConfig, RefusesWhatCannotWork)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[http]\nport = 80x\n", "gwd.conf:2: \"80x\" is not a number of at least 1"},
        {"[http]\ncolour = red\n", "gwd.conf:2: unknown key \"colour\" in [http]"},
        {"[http]\nport = 8080\n", "gwd.conf: [http] needs token_file, the file that holds the API's bearer token"},
        {"[webhook crm]\nevents = message.status\n", "gwd.conf: webhook \"crm\" has no url"},
        {"[webhook crm]\nsecret_file = /no/such/file\n", "gwd.conf:2: cannot read a secret from /no/such/file"},
        {"[webhook a]\n[webhook a]\n", "gwd.conf:2: webhook \"a\" is defined twice"},
        {"[websocket]\n", "gwd.conf:1: unknown section [websocket]"},
        {"[modem sim-491701234567]\nport = /dev/ttyS0\n",
         "gwd.conf:1: modem \"sim-491701234567\": a name must not hold a phone number or a SIM's number; name the "
         "modem by its place or role"},
    };
    for (const Case& c : cases) {
        TInterfaceConfig interfaces;
        bool http = false;
        try {
            ParseConfig(c.text, "gwd.conf", InterfaceSections(interfaces, http));
            CheckInterfaceConfig(interfaces, http, "gwd.conf");
            // Reached only when neither parsing nor checking threw.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const EGatewayError& e) {
            EXPECT_EQ(e.Message(), c.error) << c.text;
        }
    }
}

}  // namespace
