// pduinspect: decode PDU text into JSON, one object per input line, or build an SMS-SUBMIT.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/cell_broadcast.h"
#include "codec/data_coding_scheme.h"
#include "codec/default_alphabet.h"
#include "codec/sms_submit.h"
#include "codec/user_data.h"
#include "message_json.h"
#include "platform/sys/exception.h"
#include "platform/sys/format.h"
#include "platform/sys/str_to_int.h"
#include "text_encoding.h"

namespace {

// An engine whose device model leaves the service centre field out.
struct NoServiceCentreField : TSMSOwner {
    // With no service centre field, decoding expects none and encoding writes none.
    bool PDUHasSCA() const override { return false; }
    std::string SCA() const override { return {}; }
};

// main turns this into exit status 2, while other failures give 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Direction { MobileTerminated, MobileOriginated, CellBroadcast };

// owner stays null unless --no-sca is given. direction either selects the cell-broadcast parser or
// tells CreateSMS which way the PDU travels.
struct Decoder {
    TSMSOwner* owner = nullptr;
    Direction direction = Direction::MobileTerminated;

    std::string Json(const std::string& pdu) const
    {
        if (direction == Direction::CellBroadcast) {
            TCellBroadcast page;
            page.SetPDU(pdu);
            return MessageJson(page);
        }
        // The flag is true for PDUs towards the mobile. A null result is turned into an error, so
        // callers always get either JSON or an exception.
        const auto sms = TSMS2::CreateSMS(owner, pdu, direction == Direction::MobileTerminated);
        if (!sms)
            throw std::runtime_error("no message: reserved message type, or too short for its first octet");
        return MessageJson(*sms);
    }
};

std::string Trim(const std::string& line)
{
    // An all-blank line trims to "", and "  0011\r" becomes "0011".
    const size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1);
}

// Decodes one PDU; a failure is reported on both streams and the caller goes on.
bool DecodeOne(const Decoder& decoder, const std::string& pdu, size_t line, std::string& out)
{
    // An error object is written in place of the failed object, so the output keeps the input
    // order, one line per PDU.
    try {
        out += decoder.Json(pdu);
        out.push_back('\n');
        return true;
    } catch (const std::exception& e) {
        out += ErrorJson(line, e.what());
        out.push_back('\n');
        std::fprintf(stderr, "pduinspect: line %zu: %s\n", line, e.what());
        return false;
    }
}

struct DecodeOptions {
    bool noSca = false;
    Direction direction = Direction::MobileTerminated;
    std::vector<std::string> pdus;
};

// PDU arguments take the place of standard input: when any are given, stdin is never read.
int Decode(const DecodeOptions& options)
{
    NoServiceCentreField noField;
    Decoder decoder;
    if (options.noSca)
        decoder.owner = &noField;
    decoder.direction = options.direction;
    const std::vector<std::string>& pdus = options.pdus;
    bool ok = true;
    std::string out;
    if (!pdus.empty()) {
        for (size_t i = 0; i < pdus.size(); ++i)
            ok &= DecodeOne(decoder, Trim(pdus[i]), i + 1, out);
        std::fwrite(out.data(), 1, out.size(), stdout);
        return ok ? 0 : 1;
    }
    // Output is gathered and written in blocks: a stream of PDUs is decoded as fast as the
    // codec goes, not as fast as the terminal.
    constexpr size_t kFlushSize = 1 << 16;
    // Unsyncing lets cin read in large blocks; output goes only through fwrite on stdout.
    std::ios::sync_with_stdio(false);
    std::string line;
    // number counts blank lines too, so an error names the real input line.
    for (size_t number = 1; std::getline(std::cin, line); ++number) {
        const std::string pdu = Trim(line);
        if (pdu.empty())
            continue;
        ok &= DecodeOne(decoder, pdu, number, out);
        if (out.size() >= kFlushSize) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    // Writes whatever is left below the flush size.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return ok ? 0 : 1;
}

// "30m", "12h", "3d", "2w" as a span in days.
double ParseSpan(const std::string& text)
{
    // Each unit is tried in turn. The count before the suffix must be a positive integer: "30m"
    // gives 30/1440 ≈ 0.0208 days and "2w" gives 14. "0h", "h" and "3x" all throw UsageError.
    struct Unit {
        char suffix;
        double days;
    };
    constexpr Unit kUnits[] = {{'m', 1.0 / 1440}, {'h', 1.0 / 24}, {'d', 1}, {'w', 7}};
    for (const Unit& unit : kUnits) {
        int count = 0;
        if (text.size() > 1 && text.back() == unit.suffix &&
            TryStrToInt(std::string_view(text).substr(0, text.size() - 1), count) && count > 0)
            return count * unit.days;
    }
    throw UsageError("--vp wants a span such as 30m, 12h, 3d or 2w, not '" + text + "'");
}

struct EncodeOptions {
    std::string da;
    std::string text;
    std::string ucs2Text;
    bool ucs2 = false;  // --ucs2 given, with its own text or for --text
    bool srr = false;
    std::string vp;
    // -1 means the option was not given; the CLI limits any given value to 0-255.
    int dcs = -1;
    bool noSca = false;
    bool strict = false;
};

constexpr uint8_t kDefaultAlphabet = 0x00;
constexpr uint8_t kUCS2Alphabet = 0x08;

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit < 0xE000;
}

// Characters, a surrogate pair counting as one.
size_t Characters(std::u16string_view units)
{
    // U+1F600, stored as D83D DE00, counts as one character.
    return units.size() - std::count_if(units.begin(), units.end(), IsLowSurrogate);
}

// The user data of the text in the alphabet of the data coding scheme, cut to what one message
// holds; how many characters were cut.
size_t FillText(TSMSSubmit& sms, std::string_view utf8)
{
    // The alphabet bits of the DCS choose the encoding. UCS2 keeps up to half the octet limit in
    // UTF-16 units. Any other non-default alphabet is sent as Latin-1 octets. The default alphabet
    // keeps whole characters while their septet codes fit.
    const uint8_t alphabet = sms.DCS() & kDCSAlphabetMask;
    if (alphabet == kUCS2Alphabet) {
        const std::u16string units = Utf8ToUtf16(utf8);
        size_t count = std::min(units.size(), kMaxUserDataOctets / 2);
        // For example, if unit 70 is a low surrogate, only 69 units are kept, and the high
        // surrogate before it counts as cut.
        if (count < units.size() && IsLowSurrogate(units[count]))
            --count;  // never half a pair
        sms.SetWideUD(std::u16string_view(units).substr(0, count));
        // The count is in characters, not units, to match the warning's wording.
        return Characters(std::u16string_view(units).substr(count));
    }
    if (alphabet != kDefaultAlphabet) {
        const std::string octets = Utf8ToLatin1(utf8);
        sms.SetUD(octets.substr(0, kMaxUserDataOctets));
        // Each Latin-1 character is one octet, so octets past the limit are characters cut.
        return octets.size() - std::min(octets.size(), kMaxUserDataOctets);
    }
    const std::vector<SeptetCharacter> characters = Utf8ToSeptets(utf8);
    std::string ud;
    size_t kept = 0;
    for (const SeptetCharacter& c : characters) {
        // This is reached only when --dcs forces the default alphabet, because without it Encode
        // has already chosen UCS2 for such text. Characters after a cut are not checked.
        if (c.codes.empty())
            throw std::invalid_argument(
                Format("character U+%04X has no place in the GSM 7-bit alphabet; send it as UCS2 (leave out --dcs)",
                       static_cast<unsigned>(c.character)));
        // Extension characters such as € take two codes, so one can be dropped even with a septet
        // still free.
        if (ud.size() + c.codes.size() > kMaxUserDataSeptets)
            break;
        ud += c.codes;
        ++kept;
    }
    sms.SetUD(ud);
    return characters.size() - kept;
}

// True when every character of the text has a place in the GSM 7-bit alphabet.
bool FitsSeptets(std::string_view utf8)
{
    for (const SeptetCharacter& c : Utf8ToSeptets(utf8))
        if (c.codes.empty())
            return false;
    return true;
}

int Encode(const EncodeOptions& options)
{
    // noField must outlive sms, which points to it until the PDU has been printed.
    NoServiceCentreField noField;
    TSMSSubmit sms;
    sms.SetDA(options.da);
    sms.SetSRR(options.srr);
    if (!options.vp.empty()) {
        sms.SetVPF(kVPFRelative);
        sms.SetVP(ParseSpan(options.vp));
    }
    if (options.noSca)
        sms.SetGSM(&noField);
    const bool ucs2Text = !options.ucs2Text.empty();
    // Exactly one text must be non-empty. A bare --ucs2 sets only the flag, so --text is still
    // needed, and giving both texts is an error.
    if (ucs2Text == !options.text.empty())
        throw UsageError("encode wants the text once: --text TEXT, or --ucs2 TEXT");
    const std::string& text = ucs2Text ? options.ucs2Text : options.text;
    // A text the 7-bit alphabet cannot carry whole goes as UCS2 by itself.
    uint8_t dcs = options.ucs2 || !FitsSeptets(text) ? kUCS2Alphabet : kDefaultAlphabet;
    // An explicit --dcs overrides both --ucs2 and the automatic choice.
    if (options.dcs >= 0)
        dcs = static_cast<uint8_t>(options.dcs);
    sms.SetDCS(dcs);
    const size_t cut = FillText(sms, text);
    if (cut > 0) {
        const uint8_t alphabet = dcs & kDCSAlphabetMask;
        // The limit named in the message follows the alphabet actually used, not the one
        // requested.
        std::fprintf(stderr, "pduinspect: %s: the last %zu character%s of the text do not fit in one message (%s)\n",
                     options.strict ? "error" : "warning", cut, cut == 1 ? "" : "s",
                     alphabet == kDefaultAlphabet ? "160 septets" : alphabet == kUCS2Alphabet ? "70 UCS2 characters"
                                                                                             : "140 octets");
        // With --strict no PDU is printed.
        if (options.strict)
            return 1;
    }
    std::printf("%s\n", sms.PDU().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app("Decodes PDU text into JSON, or builds the PDU of an SMS-SUBMIT.", "pduinspect");
    // Exactly one subcommand is required, so when decode was not parsed, encode was.
    app.require_subcommand(1);

    DecodeOptions decodeOptions;
    CLI::App* decode = app.add_subcommand(
        "decode", "Decodes each PDU argument, or each line of standard input, and prints one JSON object per PDU "
                  "(blank lines are skipped; a PDU that does not decode gives {\"line\":N,\"error\":...} and exit "
                  "status 1).");
    decode->add_flag("--no-sca", decodeOptions.noSca,
                     "the PDUs carry no service centre field (as from M1, Nokia 9110 and WaveCom devices)");
    CLI::Option* mo = decode->add_flag_callback(
        "--mo", [&] { decodeOptions.direction = Direction::MobileOriginated; },
        "from the mobile: submit, command, deliver report");
    CLI::Option* mt = decode->add_flag_callback(
        "--mt", [&] { decodeOptions.direction = Direction::MobileTerminated; },
        "towards the mobile: deliver, status report, submit report (the default)");
    CLI::Option* cb = decode->add_flag_callback(
        "--cb", [&] { decodeOptions.direction = Direction::CellBroadcast; }, "cell broadcast pages");
    // The three direction flags exclude each other; with none given, decoding stays
    // mobile-terminated.
    mo->excludes(mt)->excludes(cb);
    mt->excludes(cb);
    decode->add_option("PDU", decodeOptions.pdus, "PDU text; none: read standard input");

    EncodeOptions encodeOptions;
    CLI::App* encode = app.add_subcommand(
        "encode", "Prints the PDU of an SMS-SUBMIT. The text is UTF-8; it goes in the GSM 7-bit alphabet when every "
                  "character has a place there (its extension table included: €, [, ], {, }, |, ^, ~, \\) and as "
                  "UCS2 otherwise. Text longer than one message is cut with a warning.");
    encode->add_option("--da", encodeOptions.da, "the destination number, +international or #national");
    encode->add_option("--text", encodeOptions.text, "the text");
    CLI::Option* ucs2 =
        encode->add_option("--ucs2", encodeOptions.ucs2Text, "the text, sent as UCS2; without TEXT: send --text as UCS2")
            ->expected(0, 1);
    encode->add_flag("--srr", encodeOptions.srr, "ask for a status report");
    encode->add_option("--vp", encodeOptions.vp, "relative validity period: 30m, 12h, 3d, 2w");
    encode->add_option("--dcs", encodeOptions.dcs, "data coding scheme 0-255, over the automatic choice")
        ->check(CLI::Range(0, 255));
    encode->add_flag("--no-sca", encodeOptions.noSca, "leave out the service centre field");
    encode->add_flag("--strict", encodeOptions.strict,
                     "text that does not fit is an error (exit status 1, no PDU) instead of a warning");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Prints help and returns the status CLI11 chooses for it.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "pduinspect: %s\n%s", e.what(), app.help().c_str());
        return 2;
    }
    try {
        if (decode->parsed())
            return Decode(decodeOptions);
        // The flag comes from the count, not the value, so a bare --ucs2 still switches --text to
        // UCS2.
        encodeOptions.ucs2 = ucs2->count() > 0;
        return Encode(encodeOptions);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "pduinspect: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pduinspect: %s\n", e.what());
        return 1;
    }
}
