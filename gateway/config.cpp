/*
 * Parses the gateway's INI-style configuration into a TGatewayConfig. Lines are read in order,
 * with text after '#' and surrounding blanks dropped. Each section header swaps in a map from key
 * names to setters, and each setter checks a value and stores it in the config. The store, limits
 * and modem sections are built in; any other section is offered to the caller's more callback
 * before being refused. After the last line, rules that span several keys are checked, and every
 * error is an EGatewayError naming the file and, for a line, its number.
 */
#include "gateway/config.h"

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "codec/gsm_equipment.h"
#include "gateway/gateway_error.h"

namespace {

std::string Trim(const std::string& s)
{
    // Blanks are spaces, tabs and carriage returns, so files with CRLF line ends parse the same.
    // An all-blank string gives an empty one.
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Phone numbers, IMSIs, IMEIs and ICCIDs are runs of at least this many digits.
constexpr size_t kNumberDigits = 6;

bool HasDigitRun(const std::string& s, size_t length)
{
    size_t run = 0;
    for (const char c : s) {
        // Counts consecutive digits and resets on any other character. "a12345b" reaches only 5
        // and passes a length of 6, while "a123456" reaches 6 and fails it.
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        if (run >= length)
            return true;
    }
    return false;
}

int64_t Number(const std::string& value, const std::string& where)
{
    size_t used = 0;
    int64_t n = -1;
    try {
        n = std::stoll(value, &used);
    } catch (...) {
        used = 0;
    }
    // The whole value must be consumed and non-negative. "12" gives 12, while "12s", "-1", an
    // empty value and out-of-range text all end here.
    if (used != value.size() || n < 0)
        throw EGatewayError(where + ": \"" + value + "\" is not a number");
    return n;
}

using Setter = TConfigSetter;

std::map<std::string, Setter> LimitKeys(TGatewayLimits& l)
{
    auto ms = [](int64_t& field, int64_t scale) {
        // The setter keeps a reference to the field, so the limits it was made for must outlive
        // the map. Keys in seconds scale by 1000: validity_s = 30 stores 30000.
        return [&field, scale](const std::string& v, const std::string& w) { field = Number(v, w) * scale; };
    };
    return {
        {"max_attempts", [&l](const std::string& v, const std::string& w) {
             l.maxAttempts = static_cast<int>(Number(v, w));
             if (l.maxAttempts < 1)
                 throw EGatewayError(w + ": max_attempts must be at least 1");
         }},
        {"retry_base_ms", ms(l.retryBaseMs, 1)},
        {"retry_max_ms", ms(l.retryMaxMs, 1)},
        {"validity_s", ms(l.validityMs, 1000)},
        {"report_window_s", ms(l.reportWindowMs, 1000)},
        {"reassembly_timeout_s", ms(l.reassemblyTimeoutMs, 1000)},
        {"idle_poll_ms", ms(l.idlePollMs, 1)},
        {"reopen_delay_ms", ms(l.reopenDelayMs, 1)},
        {"ussd_timeout_ms", ms(l.ussdTimeoutMs, 1)},
        {"reopen_max_ms", ms(l.reopenMaxMs, 1)},
        {"busy_base_ms", ms(l.busyBaseMs, 1)},
        {"busy_max_ms", ms(l.busyMaxMs, 1)},
        {"busy_tries", [&l](const std::string& v, const std::string& w) {
             l.busyTries = static_cast<int>(Number(v, w));
             if (l.busyTries < 1)
                 throw EGatewayError(w + ": busy_tries must be at least 1");
         }},
        {"device_timeout_ms", [&l](const std::string& v, const std::string& w) {
             l.deviceTimeoutMs = static_cast<int>(Number(v, w));
         }},
        {"lease_s", ms(l.leaseMs, 1000)},
        {"idempotency_key_s", ms(l.idempotencyKeyMs, 1000)},
    };
}

std::map<std::string, Setter> ModemKeys(TModemConfig& m)
{
    auto text = [](std::string& field) { return [&field](const std::string& v, const std::string&) { field = v; }; };
    return {
        {"port", text(m.port)},
        {"pin", text(m.pin)},
        {"sca", text(m.sca)},
        {"model", [&m](const std::string& v, const std::string& w) {
             try {
                 // Called only to see whether the name is known. The result is dropped and the
                 // text as written is stored.
                 Str2GMSEquipment(v);
             } catch (const Exception&) {
                 throw EGatewayError(w + ": unknown model \"" + v + "\"");
             }
             m.model = v;
         }},
        {"format", [](const std::string& v, const std::string& w) {
             // Long messages and status reports need the PDU's header and fields.
             if (v != "pdu")
                 throw EGatewayError(w + ": format \"" + v + "\" is not supported; gwd sends in \"pdu\" format");
         }},
        {"ussd_text", [&m](const std::string& v, const std::string& w) {
             if (v == "text")
                 m.ussdForm = TUssdForm::Text;
             else if (v == "packed")
                 m.ussdForm = TUssdForm::Packed;
             else
                 throw EGatewayError(w + ": ussd_text must be \"text\" or \"packed\", not \"" + v + "\"");
         }},
        {"receive", [&m](const std::string& v, const std::string& w) {
             if (v == "routed")
                 m.receive = TReceiveMode::Routed;
             else if (v == "stored")
                 m.receive = TReceiveMode::Stored;
             else
                 throw EGatewayError(w + ": receive must be \"routed\" or \"stored\", not \"" + v + "\"");
         }},
        {"max_per_minute", [&m](const std::string& v, const std::string& w) {
             m.maxPerMinute = static_cast<int>(Number(v, w));
         }},
    };
}

}  // namespace

TGatewayConfig ParseConfig(const std::string& text, const std::string& fileName, const TMoreSections& more)
{
    TGatewayConfig config;
    std::map<std::string, Setter> keys;
    std::string section;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // Builds the setters for the section just opened. A modem section also appends its
    // TModemConfig here, so the name is checked and counted as soon as its header is read, even if
    // the section then holds no keys.
    auto sectionKeys = [&](const std::string& where) {
        if (section == "store")
            return std::map<std::string, Setter>{
                {"kind", [&](const std::string& v, const std::string& w) {
                     if (v != "sqlite" && v != "postgresql")
                         throw EGatewayError(w + ": kind must be \"sqlite\" or \"postgresql\"");
                     config.storeKind = v == "sqlite" ? TDatabaseKind::Sqlite : TDatabaseKind::Postgres;
                 }},
                {"path", [&](const std::string& v, const std::string&) { config.storePath = v; }},
                {"connection", [&](const std::string& v, const std::string&) { config.storeConnection = v; }},
                {"host", [&](const std::string& v, const std::string&) { config.hostName = v; }},
                {"host_lease_s", [&](const std::string& v, const std::string& w) {
                     // Stored in milliseconds and checked after scaling, so host_lease_s = 2 gives
                     // 2000 and is refused, while 3 passes.
                     config.hostLeaseMs = Number(v, w) * 1000;
                     if (config.hostLeaseMs < 3000)
                         throw EGatewayError(w + ": host_lease_s must be at least 3");
                 }},
                {"synchronous", [&](const std::string& v, const std::string& w) {
                     if (v != "normal" && v != "full")
                         throw EGatewayError(w + ": synchronous must be \"normal\" or \"full\"");
                     // The lower-case setting is stored as the upper-case keyword: full gives
                     // FULL.
                     config.synchronous = v == "full" ? "FULL" : "NORMAL";
                 }},
            };
        if (section == "limits")
            return LimitKeys(config.limits);
        if (section.starts_with("modem ")) {
            TModemConfig modem;
            // The text after "modem " is the name, so [modem north] names the modem north. A bare
            // [modem] is trimmed to "modem" and falls through to the other sections.
            modem.name = Trim(section.substr(6));
            if (modem.name.empty() || modem.name.find_first_of(" \t\"") != std::string::npos)
                throw EGatewayError(where + ": a modem needs a name without blanks or quotes");
            // The name is a label of the metrics, which carry no phone number or SIM identity.
            if (HasDigitRun(modem.name, kNumberDigits))
                throw EGatewayError(where + ": modem \"" + modem.name +
                                    "\": a name must not hold a phone number or a SIM's number; name the modem "
                                    "by its place or role");
            for (const TModemConfig& m : config.modems)
                if (m.name == modem.name)
                    throw EGatewayError(where + ": modem \"" + modem.name + "\" is defined twice");
            config.modems.push_back(modem);
            // The setters point into the vector's last element. A later push_back may move that
            // element, but by then keys has been replaced by the new section's map, so only the
            // current section's references are ever used.
            return ModemKeys(config.modems.back());
        }
        // An empty map from the callback means it does not know the section.
        if (more) {
            std::map<std::string, Setter> theirs = more(section, where);
            if (!theirs.empty())
                return theirs;
        }
        throw EGatewayError(where + ": unknown section [" + section + "]");
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string where = fileName + ":" + std::to_string(lineNo);
        // Everything from the first '#' is dropped, values included, so no value can hold that
        // character.
        const std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty())
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                throw EGatewayError(where + ": a section header ends with \"]\"");
            section = Trim(line.substr(1, line.size() - 2));
            // A repeated store or limits header yields a fresh map whose keys write into the same
            // fields, so later values win, as they do for a key repeated within a section. A
            // repeated modem name is refused instead.
            keys = sectionKeys(where);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw EGatewayError(where + ": expected \"key = value\"");
        if (section.empty())
            throw EGatewayError(where + ": a setting before any section");
        const std::string key = Trim(line.substr(0, eq));
        const auto setter = keys.find(key);
        if (setter == keys.end())
            throw EGatewayError(where + ": unknown key \"" + key + "\" in [" + section + "]");
        // The value is everything after the first '=', trimmed, so a value may itself contain '='.
        setter->second(Trim(line.substr(eq + 1)), where);
    }
    // A send takes a few device timeouts at most; a shorter lease would call live sends unknown.
    if (config.limits.leaseMs < 10LL * config.limits.deviceTimeoutMs)
        throw EGatewayError(fileName + ": lease_s must be at least ten times device_timeout_ms");
    // These checks run after the last line because keys can appear in any order. A sqlite store
    // needs no connection.
    if (config.storeKind == TDatabaseKind::Postgres && config.storeConnection.empty())
        throw EGatewayError(fileName + ": [store] kind = postgresql needs a connection");
    // Every declared modem must name a port, whether or not its section set any other key.
    for (const TModemConfig& m : config.modems)
        if (m.port.empty())
            throw EGatewayError(fileName + ": modem \"" + m.name + "\" has no port");
    return config;
}

TGatewayConfig LoadConfig(const std::string& path, const TMoreSections& more)
{
    // The whole file is read into memory and parsed as text, so error locations use the path as it
    // was given.
    std::ifstream file(path);
    if (!file)
        throw EGatewayError("cannot read the configuration " + path);
    std::stringstream text;
    text << file.rdbuf();
    return ParseConfig(text.str(), path, more);
}
