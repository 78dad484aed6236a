// What the error box says: the cause named, the PIN never shown, a send's PDU left out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "console/error_text.h"

namespace {

// One row of the table: the message the engine reports, the device name it was reported for, the
// exact text the error box must show, and the text printed when the row fails.
struct ErrorCase {
    const char* what;
    const char* message;
    const char* deviceName;
    const char* shown;
};

// Only the Com3 rows depend on the link the test creates. Com4 has no link, so it becomes
// /dev/ttyS3. A send's part after ">" is dropped. A trailing note in parentheses after it is kept.
const ErrorCase kErrors[] = {
    {"an open failure names the port and the device it is published as",
     "Error 2 No such file or directory in function: CreateFile", "Com3", "Com3 → /nonexistent/ttyS2: No such file or directory"},
    {"an unpublished ComN stands for a ttyS device",
     "Error 13 Permission denied in function: CreateFile", "Com4", "Com4 → /dev/ttyS3: Permission denied"},
    {"a path is named once", "Error 2 No such file or directory in function: CreateFile", "/dev/ttyUSB7",
     "/dev/ttyUSB7: No such file or directory"},
    {"a later serial failure says which step", "Error 5 Input/output error in function: WriteFile", "Com4",
     "Com4 → /dev/ttyS3: Input/output error (WriteFile)"},
    {"the PIN of a command that got no reply", "No reply on AT command: AT+CPIN=\"1234\"", "Com2",
     "No reply on AT command: AT+CPIN=\"****\""},
    {"the PIN the device refused", "ERROR was returned on AT command: AT+CPIN=\"0042\"", "Com2",
     "ERROR was returned on AT command: AT+CPIN=\"****\""},
    {"a PUK and the new PIN", "No reply on AT command: at+cpin=\"12345678\",\"4321\"", "Com2",
     "No reply on AT command: at+cpin=\"****\",\"****\""},
    {"a send's refusal without its PDU",
     "+CMS ERROR: 330 \"SMSC address unknown\" was returned on AT command: AT+CMGS=23>0011000B919471103254F60000FF0BC8329BFD06",
     "Com2", "+CMS ERROR: 330 \"SMSC address unknown\" was returned on AT command: AT+CMGS=23"},
    {"a send that may have left keeps that note",
     "No reply on AT command: AT+CMGS=23>0011000B919471103254F60000FF0BC8329BFD06 (the message may have been sent)",
     "Com2", "No reply on AT command: AT+CMGS=23 (the message may have been sent)"},
    {"a text-mode send without its text", "No reply on AT command: AT+CMGS=\"+4917\">Hello > there", "Com2",
     "No reply on AT command: AT+CMGS=\"+4917\""},
    {"anything else as it is", "Device is not active", "Com2", "Device is not active"},
};

TEST(ErrorText, NamesTheCauseAndHidesWhatItMustNotShow)
{
    // GATEWAY_PORT_DIR names this directory. Its "com3" link points at a path that does not exist,
    // so the Com3 row names that target. The link is lowercase while the device name is "Com3".
    const std::filesystem::path ports = std::filesystem::temp_directory_path() / "console-error-text-ports";
    // This is cleared first, because create_symlink throws if a link left from an earlier run is
    // still there.
    std::filesystem::remove_all(ports);
    std::filesystem::create_directories(ports);
    std::filesystem::create_symlink("/nonexistent/ttyS2", ports / "com3");
    setenv("GATEWAY_PORT_DIR", ports.c_str(), 1);
    for (const ErrorCase& c : kErrors)
        EXPECT_EQ(ErrorText(c.message, c.deviceName), c.shown) << c.what;
    // The variable is unset afterwards so that later tests in the same process see no port
    // directory.
    unsetenv("GATEWAY_PORT_DIR");
    std::filesystem::remove_all(ports);
}

TEST(ErrorText, ASimThatWantsItsPukSaysHowToGiveIt)
{
    // These are two forms of the same state: the engine's own text, and a +CME reply to an
    // unrelated command. Each must get the prefix and still contain the whole original message.
    for (const char* message : {"PIN is not expected (SIM PUK)",
                                "+CME ERROR: 12 \"SIM PUK required\" was returned on AT command: AT+CPMS?"}) {
        const std::string shown = ErrorText(message, "Com2");
        EXPECT_TRUE(shown.starts_with("The SIM wants its PUK: ")) << shown;
        EXPECT_NE(shown.find(message), std::string::npos) << shown;
    }
}

TEST(ErrorText, APinRefusalIsToldFromAMissingReply)
{
    // Only an answer from the device counts as a refusal: a +CME error or a plain ERROR to a
    // command that sets the PIN. A missing reply does not count, and neither does ERROR to the
    // query "AT+CPIN?".
    EXPECT_TRUE(IsPinRefused("+CME ERROR: 16 \"incorrect password\" was returned on AT command: AT+CPIN=\"1\""));
    EXPECT_TRUE(IsPinRefused("ERROR was returned on AT command: AT+CPIN=\"1\""));
    EXPECT_FALSE(IsPinRefused("No reply on AT command: AT+CPIN=\"1\""));
    EXPECT_FALSE(IsPinRefused("ERROR was returned on AT command: AT+CPIN?"));
}

}  // namespace
