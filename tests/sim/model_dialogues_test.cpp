/*
 * Checks each device profile's open sequence against a scripted dialogue. kDialogues holds one
 * script per profile, each built by pasting the step macros together into one string literal.
 * CoverEveryProfile ties the table to Profiles() by count and by order, so a new profile needs a
 * script at the same index. DialogueSteps cuts a script into commands and expected reply lines.
 * The second test replays them on a simulated port: for each command it compares the echoed
 * command followed by the framed reply, and for a wait step it reads until the framed lines
 * arrive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/device_profile.h"
#include "tests/sim/sim_test_support.h"

using namespace sim;

namespace {

// The engine's open dialogue of each model against the device of that model: the SIM asks for
// the PIN "1234" (on models whose AT side has a PIN step), echo on, no service centre, no
// extended errors, the model's first format (PDU, text for the Nokia 9110) and no unsolicited
// indications wanted. Each line is "<command> -> <reply>": the reply's lines separated by "|",
// the final result last; "!wait -> <lines>" stands for indications the engine waits for.
struct TModelDialogue {
    // Must equal the shortName of the profile at the same index, which CoverEveryProfile checks.
    const char* shortName;
    // Newline-separated steps; the last step also ends in "\n", and SplitAt drops the empty piece
    // after it.
    const char* dialogue;
};

// Left out of the scripts of models whose open sequence has no PIN step (the Nokias and the T260).
#define SIM_PIN_STEPS "AT+CPIN? -> +CPIN: SIM PIN|OK\nAT+CPIN=\"1234\" -> OK\n"
// The same PIN steps preceded by AT+WIND=12 and followed by a wait for two +WIND indications.
#define WIND_PIN_STEPS                                                                           \
    "AT+WIND=12 -> OK\nAT+CPIN? -> +CPIN: SIM PIN|OK\nAT+CPIN=\"1234\" -> OK\n"                  \
    "!wait -> +WIND: 3|+WIND: 4\n"
// Registration query, then the request for registration indications.
#define CREG_STEPS "AT+CREG? -> +CREG: 0,1|OK\nAT+CREG=1 -> OK\n"
// The capacity argument must be a quoted literal, because adjacent literals are joined at compile
// time; STORAGE_STEPS("10") puts \"SM\",0,10 three times into the +CPMS reply.
#define STORAGE_STEPS(capacity)                                                                  \
    "AT+CPMS? -> +CPMS: \"SM\",0," capacity ",\"SM\",0," capacity ",\"SM\",0," capacity "|OK\n" \
    "AT+CSMS? -> +CSMS: 0,1,1,1|OK\n"
// `list` is the device's reply to the range query; `set` is what the engine then chooses after
// reading the current settings.
#define CNMI_STEPS(list, set) "AT+CNMI=? -> +CNMI: " list "|OK\nAT+CNMI? -> +CNMI: 0,0,0,0,0|OK\nAT+CNMI=" set " -> OK\n"

// Same order as Profiles(), because both tests match entries by index.
const TModelDialogue kDialogues[] = {
    {"A1", "ATE1 -> OK\n" SIM_PIN_STEPS CREG_STEPS STORAGE_STEPS("20") "AT+CMGF=0 -> OK\n"
           CNMI_STEPS("(0-2),(0-3),(0,2),(0-2),(0,1)", "2,0,0,0,1")},
    {"M1", "ATE1 -> OK\n" SIM_PIN_STEPS CREG_STEPS STORAGE_STEPS("20") "AT+CMGF=0 -> OK\n"
           CNMI_STEPS("(0-2),(0-3),(0,2),(0-2),(0,1)", "2,0,0,0,1")},
    {"M20", "ATE1 -> OK\n" SIM_PIN_STEPS CREG_STEPS STORAGE_STEPS("20") "AT+CMGF=0 -> OK\n"
            "AT+CSMS=0 -> +CSMS: 1,1,1|OK\n"
            CNMI_STEPS("(0-3),(0-3),(0,2,3),(0-2),(0,1)", "2,0,0,0,1")},
    {"GM12", "ATE1 -> OK\n" SIM_PIN_STEPS CREG_STEPS STORAGE_STEPS("20") "AT+CMGF=0 -> OK\n"
             CNMI_STEPS("(0-3),(0-3),(0,2),(0,1),(0)", "2,0,0,0,0")},
    {"Nokia6210", "ATE1 -> OK\n" CREG_STEPS STORAGE_STEPS("20") "AT+CMGF=0 -> OK\n"
                  CNMI_STEPS("(0-2),(0-3),(0,2),(0-1),(0)", "2,0,0,0,0")},
    {"Nokia6650", "ATE1 -> OK\n" CREG_STEPS STORAGE_STEPS("10") "AT+CMGF=0 -> OK\n"
                  CNMI_STEPS("(0-2),(0-3),(0,2),(0-2),(0,1)", "2,0,0,0,1")},
    {"Nokia9110", "ATE1 -> OK\n" STORAGE_STEPS("20") "AT+CMGF=1 -> OK\nAT+CSDH=1 -> OK\n"
                  CNMI_STEPS("(0-2),(0-2),(0),(0),(0)", "2,0,0,0,0")},
    {"M35", "ATE1 -> OK\n" SIM_PIN_STEPS CREG_STEPS STORAGE_STEPS("20") "AT+CMGF=0 -> OK\n"
            "AT+CSMS=1 -> +CSMS: 1,1,1|OK\n"
            CNMI_STEPS("(0-3),(0-3),(0,2,3),(0-2),(0,1)", "2,0,0,0,1")},
    {"S25", "ATE1 -> OK\n" SIM_PIN_STEPS CREG_STEPS STORAGE_STEPS("20") "AT+CMGF=0 -> OK\n"
            CNMI_STEPS("(0-3),(0-3),(0,2,3),(0-2),(0,1)", "2,0,0,0,1")},
    {"T260", "ATE1 -> OK\nAT+CSQ -> +CSQ: 21,99|OK\n" STORAGE_STEPS("20") "AT+CMGF=0 -> OK\n"
             CNMI_STEPS("(0-2),(0-3),(0-3),(0-2),(0,1)", "2,0,0,0,1")},
    {"WaveCom", "ATE1 -> OK\n" WIND_PIN_STEPS CREG_STEPS STORAGE_STEPS("20") "AT+CMGF=0 -> OK\n"
                CNMI_STEPS("(0-3),(0-3),(0-3),(0-2),(0-1)", "2,0,0,0,1")},
    {"TC35", "ATE1 -> OK\n" SIM_PIN_STEPS CREG_STEPS STORAGE_STEPS("20") "AT+CMGF=0 -> OK\n"
             CNMI_STEPS("(0-3),(0-3),(0,2,3),(0-2),(0,1)", "2,0,0,0,1")},
    {"Fasttrack", "ATE1 -> OK\n" WIND_PIN_STEPS CREG_STEPS STORAGE_STEPS("20") "AT+CMGF=0 -> OK\n"
                  CNMI_STEPS("(0-3),(0-3),(0-3),(0-2),(0-1)", "2,0,0,0,1")},
    {"ZText", "ATE1 -> OK\n" SIM_PIN_STEPS CREG_STEPS STORAGE_STEPS("20") "AT+CMGF=0 -> OK\n"
              CNMI_STEPS("(0-2),(0-3),(0,2),(0-2),(0,1)", "2,0,0,0,1")},
};

#undef SIM_PIN_STEPS
#undef WIND_PIN_STEPS
#undef CREG_STEPS
#undef STORAGE_STEPS
#undef CNMI_STEPS

struct TDialogueStep {
    // DialogueSteps turns "!wait" into this empty command, and the replay test treats an empty
    // command as a wait step.
    std::string command;             // empty for a "!wait" step
    std::vector<std::string> reply;  // lines, final result last
};

// Keeps empty pieces between separators but not the one after a final separator: "a|b|" gives
// {"a","b"}, "a||b" gives {"a","","b"}, and "" gives no pieces at all.
std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    if (start < text.size())
        parts.push_back(text.substr(start));
    return parts;
}

// Every script line is expected to contain " -> ". The text before it becomes the command and the
// text after it becomes the reply lines split at "|".
std::vector<TDialogueStep> DialogueSteps(const TModelDialogue& dialogue)
{
    std::vector<TDialogueStep> steps;
    for (const std::string& line : SplitAt(dialogue.dialogue, '\n')) {
        const size_t arrow = line.find(" -> ");
        TDialogueStep step;
        step.command = line.substr(0, arrow);
        if (step.command == "!wait")
            step.command.clear();
        step.reply = SplitAt(line.substr(arrow + 4), '|');
        steps.push_back(std::move(step));
    }
    return steps;
}

// Concatenates Framed() of each line in order, so the result can be compared with raw port output.
std::string FramedReply(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += Framed(line);
    return text;
}

}  // namespace

TEST(ModelDialogues, CoverEveryProfile)
{
    size_t count = 0;
    const TDeviceProfile* profiles = Profiles(count);
    // A profile without a script, or a stray script, fails here before any names are compared.
    ASSERT_EQ(std::size(kDialogues), count);
    for (size_t i = 0; i < count; ++i)
        EXPECT_STREQ(kDialogues[i].shortName, profiles[i].shortName);
}

// The dialogues are written with standard replies and without the engine's pauses: the quirks
// that depart from those are switched off here and played in their own tests.
TEST(ModelDialogues, OpenSequenceSucceedsAgainstTheMatchingProfile)
{
    for (const TModelDialogue& dialogue : kDialogues) {
        TDeviceSettings settings;
        settings.pin = "1234";
        // Both quirks change replies or timing away from what the scripts assume; their own tests
        // in the quirks file cover them.
        settings.quirksOff = kQuirkPinReplyWithoutOk | kQuirkBusyAfterPin;
        TSimulatedPort port(dialogue.shortName, settings, true);
        for (const TDialogueStep& step : DialogueSteps(dialogue)) {
            const std::string expected = FramedReply(step.reply);
            // A wait step sends nothing and only reads until the whole framed group has arrived.
            if (step.command.empty()) {
                EXPECT_EQ(port.client.ReadUntilText(expected), expected) << dialogue.shortName;
                continue;
            }
            // Echo is on, so the reply starts with the command and its carriage return, then the
            // framed lines.
            EXPECT_EQ(port.client.Command(step.command), step.command + "\r" + expected)
                << dialogue.shortName << ": " << step.command;
        }
    }
}
