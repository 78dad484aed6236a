/*
 * Parses the [http] and [webhook NAME] sections into a TInterfaceConfig. For each section,
 * InterfaceSections hands back a map from key to setter. CheckInterfaceConfig then checks what
 * needs the whole file. Numbers go through Count and secrets through FirstLine, and both throw
 * EGatewayError naming the place in the file. The setters hold config and httpEnabled by
 * reference, so both must outlive the returned callback and its maps.
 */
#include "gateway/http/interface_config.h"

#include <fstream>
#include <sstream>

#include "gateway/gateway_error.h"

namespace {

// The whole value must parse and be at least min. For example, "12" gives 12, while "12x" fails
// because used is 2 of 3 characters. "", "abc" and out-of-range values fail because stoll throws
// and used stays 0, and "0" fails when min is 1.
int64_t Count(const std::string& value, const std::string& where, int64_t min)
{
    size_t used = 0;
    int64_t n = -1;
    try {
        n = std::stoll(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != value.size() || n < min)
        throw EGatewayError(where + ": \"" + value + "\" is not a number of at least " + std::to_string(min));
    return n;
}

std::string FirstLine(const std::string& path, const std::string& where)
{
    // Only the first line is the secret; a missing file, an empty file or an empty first line
    // throws.
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line) || line.empty())
        throw EGatewayError(where + ": cannot read a secret from " + path);
    return line;
}

}  // namespace

TMoreSections InterfaceSections(TInterfaceConfig& config, bool& httpEnabled)
{
    return [&config, &httpEnabled](const std::string& section, const std::string& where) {
        std::map<std::string, TConfigSetter> keys;
        // A bare "[http]" section with no keys still turns the API on, and token_file is then
        // required.
        if (section == "http") {
            httpEnabled = true;
            THttpConfig& h = config.http;
            keys = {
                {"listen", [&h](const std::string& v, const std::string&) { h.listen = v; }},
                {"port", [&h](const std::string& v, const std::string& w) { h.port = static_cast<int>(Count(v, w, 1)); }},
                {"token_file", [&h](const std::string& v, const std::string&) { h.tokenFile = v; }},
                {"assets", [&h](const std::string& v, const std::string&) { h.assets = v; }},
                {"max_body_bytes", [&h](const std::string& v, const std::string& w) {
                     // The body limit has a floor of 1024 bytes.
                     h.limits.maxBodyBytes = static_cast<size_t>(Count(v, w, 1024));
                 }},
                {"max_text_chars", [&h](const std::string& v, const std::string& w) {
                     h.limits.maxTextChars = static_cast<size_t>(Count(v, w, 1));
                 }},
                {"max_parts", [&h](const std::string& v, const std::string& w) {
                     h.limits.maxParts = static_cast<int>(Count(v, w, 1));
                 }},
            };
        } else if (section.starts_with("webhook ")) {
            TWebhookConfig hook;
            // Takes the text after "webhook ", which is 8 characters. "[webhook ]" leaves an empty
            // name, which is refused below.
            hook.name = section.substr(8);
            if (hook.name.empty() || hook.name.find_first_of(" \t\"") != std::string::npos)
                throw EGatewayError(where + ": a webhook needs a name without blanks or quotes");
            // Names must be unique across the file, since a webhook's name is the key of its
            // stored position.
            for (const TWebhookConfig& other : config.webhooks)
                if (other.name == hook.name)
                    throw EGatewayError(where + ": webhook \"" + hook.name + "\" is defined twice");
            config.webhooks.push_back(hook);
            const size_t index = config.webhooks.size() - 1;
            // The setters reach the hook by index, because pushing a later webhook may reallocate
            // the vector and invalidate a reference.
            auto field = [&config, index]() -> TWebhookConfig& { return config.webhooks[index]; };
            keys = {
                {"url", [field](const std::string& v, const std::string&) { field().url = v; }},
                {"secret_file", [field](const std::string& v, const std::string& w) { field().secret = FirstLine(v, w); }},
                {"events", [field](const std::string& v, const std::string&) {
                     std::istringstream names(v);
                     // Splits on blanks; a repeated events key appends to the list instead of
                     // replacing it.
                     for (std::string name; names >> name;)
                         field().events.push_back(name);
                 }},
                {"retry_base_ms", [field](const std::string& v, const std::string& w) { field().retryBaseMs = Count(v, w, 1); }},
                {"retry_max_ms", [field](const std::string& v, const std::string& w) { field().retryMaxMs = Count(v, w, 1); }},
                {"give_up_s", [field](const std::string& v, const std::string& w) {
                     // Given in seconds and kept in milliseconds: 30 becomes 30000.
                     field().giveUpMs = Count(v, w, 1) * 1000;
                 }},
            };
        }
        // Sections of any other name get an empty map.
        return keys;
    };
}

void CheckInterfaceConfig(const TInterfaceConfig& config, bool httpEnabled, const std::string& fileName)
{
    // token_file is checked only when an [http] section was seen.
    if (httpEnabled && config.http.tokenFile.empty())
        throw EGatewayError(fileName + ": [http] needs token_file, the file that holds the API's bearer token");
    for (const TWebhookConfig& hook : config.webhooks) {
        if (hook.url.empty())
            throw EGatewayError(fileName + ": webhook \"" + hook.name + "\" has no url");
        // url and secret_file cannot be checked per key, because a section may omit either one.
        if (hook.secret.empty())
            throw EGatewayError(fileName + ": webhook \"" + hook.name + "\" has no secret_file");
    }
}
