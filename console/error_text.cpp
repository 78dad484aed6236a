#include "console/error_text.h"

#include <filesystem>
#include <regex>

#include "platform/sys/port_directory.h"

namespace {

// A command with secrets, up to the end of its arguments.
const std::regex kSecretCommand(R"(\+(CPIN2?|CPWD)=[^ ]*)", std::regex::icase);
const std::regex kQuoted(R"("[^"]*")");
// A transaction failure names its command last, before the note of a send that may have left;
// a send's command carries the message after ">".
const std::regex kSentText(R"((on AT command: [^>]*)>.*?( \(the message may have been sent\))?$)");
// The serial device's failure: "Error %d %s in function: %s".
const std::regex kSerialError(R"(^Error -?[0-9]+ (.*) in function: (\w+)$)");
const char* const kOpenFunction = "CreateFile";
const std::regex kPinCommand(R"(on AT command: AT\+CPIN=)", std::regex::icase);
const char* const kPukWanted = "SIM PUK";

// The path a port name ends at: a published port's link is followed to the device it names.
std::string PortPath(const std::string& deviceName)
{
    const std::filesystem::path path = ResolvePortName(deviceName);
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error))
        return path;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error)
        return path;
    return target.is_absolute() ? target : path.parent_path() / target;
}

}  // namespace

std::string MaskSecrets(const std::string& text)
{
    std::string masked;
    auto at = text.cbegin();
    for (std::sregex_iterator match(text.begin(), text.end(), kSecretCommand), end; match != end; ++match) {
        masked.append(at, (*match)[0].first);
        masked += std::regex_replace((*match).str(), kQuoted, "\"****\"");
        at = (*match)[0].second;
    }
    masked.append(at, text.cend());
    return masked;
}

bool IsPinRefused(const std::string& message)
{
    return std::regex_search(message, kPinCommand) && message.find(" was returned ") != std::string::npos;
}

std::string ErrorText(const std::string& message, const std::string& deviceName)
{
    std::smatch serial;
    if (std::regex_match(message, serial, kSerialError)) {
        const std::string path = PortPath(deviceName);
        std::string text = deviceName == path ? path : deviceName + " → " + path;
        text += ": " + serial[1].str();
        if (serial[2] != kOpenFunction)
            text += " (" + serial[2].str() + ")";
        return text;
    }
    std::string text = std::regex_replace(MaskSecrets(message), kSentText, "$1$2");
    if (text.find(kPukWanted) != std::string::npos)
        text = "The SIM wants its PUK: three wrong PINs have locked it. Type AT+CPIN=\"PUK\",\"new PIN\" into "
               "the modem log while disconnected, or unlock it in a phone (" + text + ")";
    return text;
}
