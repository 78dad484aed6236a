/*
 * Runs the text control language one line at a time. ExecuteControl takes the first word as the
 * command, reads its arguments from an istringstream with ReadInt and Rest, and checks their
 * ranges. It then passes them to one TSimulator method and answers "ok", a status text, or "error:
 * " with a usage hint. PrintableBytes and UnescapeBytes turn raw bytes into escaped text for logs
 * and back again for the garbage and raw commands. None of the helpers keep state between calls.
 */
#include "sim/control_command.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "sim/simulator.h"
#include "sim/tpdu.h"

namespace sim {

// The help command returns this text unchanged. The defaults it names (3 rings, ERROR, <times> 1,
// the creg lac and ci) are the ones ExecuteControl sets.
const char* const kControlHelp =
    "control commands (one per line on standard input):\n"
    "  sms <from> <text>           a message from <from> arrives (default alphabet)\n"
    "  cb <message id> <text>      a cell broadcast page arrives\n"
    "  creg <stat> [<lac> <ci>]    registration changes (0 none, 1 home, 2 searching, 3 denied, 5 roaming)\n"
    "  csq <rssi> [<ber>]          signal quality changes\n"
    "  silent on|off               stop or resume answering\n"
    "  delay <ms>                  answer that much later (0: at once)\n"
    "  split <bytes> <gap ms>      write answers in pieces with pauses (0: whole)\n"
    "  garbage <bytes>             send these bytes in front of the next answer (\\r \\n \\xNN escapes)\n"
    "  raw <bytes>                 send these bytes now (\\r \\n \\xNN escapes)\n"
    "  fail <command> [<result>] [<times>]\n"
    "                              answer <command> (e.g. +CMGS) with <result> instead of running it:\n"
    "                              ERROR (default), \"cms <n>\" or \"cme <n>\"; <times> defaults to 1\n"
    "  hangup <bytes>              hang the line up after that many bytes of the next answer\n"
    "  ring <number> [<times>]     an incoming call rings (default 3 times), with +CLIP when asked\n"
    "  ussd <m> [<text>]           the network's USSD service sends +CUSD: <m> (0 done, 1 asks for a\n"
    "                              reply, 2 ended by the network, 3 another client answered, 4 not\n"
    "                              supported, 5 time-out). Its codes: *100# balance, *101# a two-level\n"
    "                              menu, *102# an answer in UCS2, *199# no answer (+CUSD: 5 later);\n"
    "                              others +CUSD: 4; a request while one is open: busy\n"
    "  chatter on|off              RING and the registration every second\n"
    "  hold <ms>                   indications wait up to that long for the next command (0: off)\n"
    "  senddelay <ms>              +CMGS and +CMSS answer that much later\n"
    "  reports <list>              TP-ST of the status reports of each send, hexadecimal (20,00)\n"
    "  status                      SIM state, stored messages, unacknowledged routed messages\n"
    "  help                        this list\n";

namespace {

// Skips leading whitespace and returns everything left on the line, so "sms +4917 hello world"
// gives "hello world" as the text. At the end of the line the getline fails and rest stays empty.
std::string Rest(std::istringstream& in)
{
    std::string rest;
    std::getline(in >> std::ws, rest);
    return rest;
}

// Accepts only unsigned decimal words of one to nine digits, so stoi never sees a sign and never
// overflows. "-5", "1e3" and a ten-digit word all fail, and the word that failed is consumed
// anyway.
bool ReadInt(std::istringstream& in, int& value)
{
    std::string word;
    if (!(in >> word) || word.empty() || word.size() > 9)
        return false;
    for (char c : word)
        if (c < '0' || c > '9')
            return false;
    value = std::stoi(word);
    return true;
}

// The SIM state as the status command prints it. The empty return only serves a value outside the
// four enumerators.
const char* SimStateText(TSimState state)
{
    switch (state) {
    case TSimState::Ready: return "READY";
    case TSimState::SimPin: return "SIM PIN";
    case TSimState::SimPuk: return "SIM PUK";
    case TSimState::Blocked: return "blocked";
    }
    return "";
}

}  // namespace

// Splits the text at each comma and requires every piece to decode to exactly one octet, so
// "20,00" gives {0x20, 0x00}. An empty text, an empty piece as in "20,,00", or a two-octet piece
// fails. The caller's vector is written only when every piece parsed.
bool ParseReportStatuses(const std::string& text, std::vector<uint8_t>& statuses)
{
    std::vector<uint8_t> parsed;
    size_t start = 0;
    for (;;) {
        // For the last piece end is npos, so end - start wraps to a huge count, and substr clamps
        // that to the rest of the text.
        const size_t end = text.find(',', start);
        std::string octet;
        if (!ParseHex(text.substr(start, end - start), octet) || octet.size() != 1)
            return false;
        parsed.push_back(static_cast<uint8_t>(octet[0]));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    statuses = parsed;
    return true;
}

// Maps each byte on its own. CR, LF and backslash get two-character escapes, and other control
// bytes and bytes from 0x7F up become \xNN in upper-case hex, so 0x1A prints as \x1A. The unsigned
// copy u matters because char may be signed, and 0xFF would then compare below 0x20.
std::string PrintableBytes(const std::string& bytes)
{
    std::string text;
    for (char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\\')
            text += "\\\\";
        else if (u < 0x20 || u >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            text += hex;
        } else
            text += c;
    }
    return text;
}

std::string UnescapeBytes(const std::string& text)
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char e = text[++i];
        std::string octet;
        if (e == 'r')
            bytes += '\r';
        else if (e == 'n')
            bytes += '\n';
        else if (e == 't')
            bytes += '\t';
        else if (e == 'x' && i + 2 < text.size() && ParseHex(text.substr(i + 1, 2), octet)) {
            bytes += octet;
            i += 2;
        } else
            bytes += e;
    }
    return bytes;
}

// A blank line gets an empty answer. Every branch checks all of its arguments before it calls the
// simulator, so a command that is refused changes nothing.
std::string ExecuteControl(TSimulator& simulator, const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    if (!(in >> command))
        return "";
    int a = 0, b = 0;
    if (command == "help")
        return kControlHelp;
    if (command == "sms") {
        std::string from;
        if (!(in >> from))
            return "error: sms <from> <text>";
        simulator.InjectSms(from, Rest(in));
        return "ok";
    }
    if (command == "cb") {
        if (!ReadInt(in, a) || a > 0xFFFF)
            return "error: cb <message id 0-65535> <text>";
        simulator.InjectCellBroadcast(static_cast<uint16_t>(a), Rest(in));
        return "ok";
    }
    if (command == "creg") {
        std::string lac = "1A2B", cell = "3C4D";
        if (!ReadInt(in, a) || a > 5)
            return "error: creg <stat 0-5> [<lac> <ci>]";
        in >> lac >> cell;
        simulator.SetRegistration(a, lac, cell);
        return "ok";
    }
    if (command == "csq") {
        b = 99;
        if (!ReadInt(in, a) || (a > 31 && a != 99))
            return "error: csq <rssi 0-31 or 99> [<ber>]";
        // Skipping whitespace first separates an absent ber from a bad one. At the end of the line
        // b keeps 99; otherwise the word must be a number.
        if (in >> std::ws, !in.eof() && !ReadInt(in, b))
            return "error: csq <rssi> [<ber>]";
        simulator.SetSignal(a, b);
        return "ok";
    }
    if (command == "silent") {
        std::string value;
        in >> value;
        if (value != "on" && value != "off")
            return "error: silent on|off";
        simulator.SetSilent(value == "on");
        return "ok";
    }
    if (command == "delay") {
        if (!ReadInt(in, a))
            return "error: delay <ms>";
        simulator.SetDelay(a);
        return "ok";
    }
    if (command == "split") {
        if (!ReadInt(in, a) || !ReadInt(in, b))
            return "error: split <bytes> <gap ms>";
        simulator.SetSplit(a, b);
        return "ok";
    }
    // Escapes are resolved first, so "\r\n" is two bytes. garbage queues the bytes in front of the
    // next answer, while raw writes them now.
    if (command == "garbage" || command == "raw") {
        const std::string bytes = UnescapeBytes(Rest(in));
        if (bytes.empty())
            return "error: " + command + " <bytes>";
        if (command == "garbage")
            simulator.InjectGarbage(bytes);
        else
            simulator.InjectBytes(bytes);
        return "ok";
    }
    if (command == "fail") {
        std::string name, kind;
        if (!(in >> name))
            return "error: fail <command> [ERROR|cms <n>|cme <n>] [<times>]";
        std::string result = "ERROR";
        int times = 1;
        if (in >> kind) {
            if (kind == "cms" || kind == "cme") {
                if (!ReadInt(in, a))
                    return "error: fail <command> " + kind + " <n>";
                // "fail +CMGS cms 330" stores the result "+CMS ERROR: 330". A bare "fail +CMGS"
                // keeps ERROR and a count of 1.
                result = (kind == "cms" ? "+CMS ERROR: " : "+CME ERROR: ") + std::to_string(a);
            } else if (kind != "ERROR") {
                return "error: the result is ERROR, cms <n> or cme <n>";
            }
            if (in >> std::ws, !in.eof() && !ReadInt(in, times))
                return "error: <times> is a number";
        }
        simulator.FailCommand(name, result, times);
        return "ok";
    }
    if (command == "hangup") {
        if (!ReadInt(in, a))
            return "error: hangup <bytes>";
        simulator.HangUpAfter(a);
        return "ok";
    }
    if (command == "ring") {
        std::string number;
        a = 3;
        // Works like csq: a missing count keeps 3, while a word that is present must be a number.
        if (!(in >> number) || (in >> std::ws, !in.eof() && !ReadInt(in, a)))
            return "error: ring <number> [<times>]";
        simulator.Ring(number, a);
        return "ok";
    }
    if (command == "ussd") {
        if (!ReadInt(in, a) || a > 5)
            return "error: ussd <m 0-5> [<text>]";
        simulator.NetworkUssd(a, Rest(in));
        return "ok";
    }
    if (command == "chatter") {
        std::string value;
        in >> value;
        if (value != "on" && value != "off")
            return "error: chatter on|off";
        simulator.SetChatter(value == "on");
        return "ok";
    }
    if (command == "hold" || command == "senddelay") {
        if (!ReadInt(in, a))
            return "error: " + command + " <ms>";
        // One lambda assigns whichever of the two fields the command word names.
        simulator.ChangeSettings([&](TDeviceSettings& settings) {
            (command == "hold" ? settings.indicationHoldMs : settings.sendDelayMs) = a;
        });
        return "ok";
    }
    if (command == "reports") {
        std::vector<uint8_t> statuses;
        if (!ParseReportStatuses(Rest(in), statuses))
            return "error: reports <hexadecimal TP-ST>[,<TP-ST>...]";
        simulator.ChangeSettings([&](TDeviceSettings& settings) { settings.reportStatuses = statuses; });
        return "ok";
    }
    // Builds a line such as "SIM READY, SM 2, ME 0, BM 0, unacknowledged 0". The switched-off and
    // hung-up parts are added only when they apply.
    if (command == "status") {
        std::string text = std::string("SIM ") + SimStateText(simulator.SimState());
        for (const char* storage : {"SM", "ME", "BM"})
            text += std::string(", ") + storage + " " + std::to_string(simulator.StoredCount(storage));
        text += ", unacknowledged " + std::to_string(simulator.UnacknowledgedCount());
        if (simulator.PoweredOff())
            text += ", switched off";
        if (simulator.HungUp())
            text += ", hung up";
        return text;
    }
    return "error: unknown command '" + command + "' (try help)";
}

}  // namespace sim
