// Unstructured supplementary service data (+CUSD): the device passes codes to the network's USSD
// service and presents its answers as +CUSD: <m>[,<str>,<dcs>].
#include "sim/at_device.h"

#include "sim/gsm_alphabet.h"
#include "sim/reply_text.h"

namespace sim {

namespace {

constexpr int kCmePhoneBusy = 258;
constexpr char kCr = 0x0D;
constexpr int kDcsDefaultAlphabet = 15;   // language unspecified, GSM 7-bit
constexpr int kDcsUcs2 = 72;              // general data coding, UCS2

// What the simulated network's USSD service answers.
constexpr const char* kBalance = "Balance: 12.34 EUR, valid until 31.12.2026";
// Networks break a menu into lines.
constexpr const char* kMainMenu = "Menu:\n1 Balance\n2 Data bundles";
constexpr const char* kDataMenu = "Data: 1 Buy 1 GB for 5 EUR, 2 Buy 5 GB for 15 EUR";
constexpr const char* kBought = "Thank you, your bundle is active.";
constexpr const char* kInvalidChoice = "Invalid choice";
// "Баланс: 12,34 € — спасибо" as UTF-16 code units.
constexpr char16_t kUcs2Balance[] = u"\u0411\u0430\u043B\u0430\u043D\u0441: 12,34 \u20AC \u2014 "
                                    u"\u0441\u043F\u0430\u0441\u0438\u0431\u043E";

// USSD packing: seven spare bits at the end of the last octet hold a CR, not an "@".
std::string PackUssd(std::string septets)
{
    if (septets.size() % 8 == 7)
        septets += kCr;
    return PackSeptets(septets);
}

}  // namespace

TAtDevice::TFinal TAtDevice::Ussd(const TAtCommand& command, TLines& lines)
{
    if (!profile_.ussd)
        return {TFinal::Error};
    switch (command.form) {
    case TAtForm::Test:
        lines.push_back("+CUSD: (0-2)");
        return {};
    case TAtForm::Read:
        lines.push_back("+CUSD: " + std::to_string(cusdPresentation_));
        return {};
    case TAtForm::Set:
        break;
    default:
        return {TFinal::Error};
    }
    const std::vector<TAtParam> params = SplitParams(command.args);
    int n = 0, dcs = kDcsDefaultAlphabet;
    if (params.size() > 3 || (!params.empty() && !params[0].Empty() && !ParamToInt(params[0], 0, 2, n)) ||
        (params.size() > 2 && !ParamToInt(params[2], 0, 255, dcs)))
        return CmeError(kCmeNotSupported);
    if (n == 2) {
        // The session ends here; an answer still on its way is not presented.
        ++ussdSequence_;
        ussdMenu_ = UssdMenu::None;
        ussdPending_ = false;
        return {};
    }
    cusdPresentation_ = n;
    if (params.size() < 2)
        return {};
    if (dcs != kDcsDefaultAlphabet || !params[1].quoted)
        return CmeError(kCmeNotSupported);
    // A request still with the network holds the service: another one has to wait for it.
    if (ussdPending_)
        return CmeError(kCmePhoneBusy);
    std::string septets;
    if (Quirk(kQuirkUssdPacked)) {
        std::string octets;
        if (!ParseHex(params[1].text, octets))
            return CmeError(kCmeNotSupported);
        septets = UnpackSeptets(octets, octets.size() * 8 / 7);
        if (octets.size() % 7 == 0 && !septets.empty() && septets.back() == kCr)
            septets.pop_back();
    } else {
        septets = TeToSeptets(params[1].text, charset_);
    }
    const std::string request = GsmToIso(septets);
    ussdPending_ = true;
    const int sequence = ++ussdSequence_;
    if (ussdMenu_ == UssdMenu::None && request == "*199#") {
        // The network never answers; the device gives up after its own time.
        host_.After(settings_.ussdTimeoutMs, [this, sequence] {
            if (sequence == ussdSequence_)
                UssdAnswer(5, nullptr);
        });
        return {};
    }
    host_.After(settings_.ussdDelayMs, [this, sequence, request] {
        if (sequence == ussdSequence_)
            UssdService(request);
    });
    return {};
}

void TAtDevice::UssdService(const std::string& request)
{
    switch (ussdMenu_) {
    case UssdMenu::None:
        if (request == "*100#")
            return UssdAnswer(0, kBalance);
        if (request == "*101#") {
            ussdMenu_ = UssdMenu::Main;
            return UssdAnswer(1, kMainMenu);
        }
        if (request == "*102#") {
            std::string octets;
            for (const char16_t unit : std::u16string_view(kUcs2Balance)) {
                octets += static_cast<char>(unit >> 8);
                octets += static_cast<char>(unit & 0xFF);
            }
            return UssdAnswer(0, nullptr, ToHex(octets), kDcsUcs2);
        }
        return UssdAnswer(4, nullptr);
    case UssdMenu::Main:
        if (request == "1")
            return UssdAnswer(0, kBalance);
        if (request == "2") {
            ussdMenu_ = UssdMenu::Data;
            return UssdAnswer(1, kDataMenu);
        }
        return UssdAnswer(2, kInvalidChoice);
    case UssdMenu::Data:
        if (request == "1" || request == "2")
            return UssdAnswer(0, kBought);
        return UssdAnswer(2, kInvalidChoice);
    }
}

void TAtDevice::UssdAnswer(int m, const char* text, std::string encoded, int dcs)
{
    ussdPending_ = false;
    if (m != 1)
        ussdMenu_ = UssdMenu::None;
    if (text)
        encoded = Quirk(kQuirkUssdPacked) ? ToHex(PackUssd(IsoToGsm(text))) : SeptetsToTe(IsoToGsm(text), charset_);
    // Presentation off: the network's answer is not shown to this terminal.
    if (cusdPresentation_ != 1)
        return;
    if (encoded.empty() && !text)
        Unsolicited("+CUSD: " + std::to_string(m));
    else
        Unsolicited("+CUSD: " + std::to_string(m) + "," + Quoted(encoded) + "," + std::to_string(dcs));
}

void TAtDevice::NetworkUssd(int m, const std::string& text)
{
    ++ussdSequence_;
    if (m == 1)
        ussdMenu_ = UssdMenu::Main;
    UssdAnswer(m, text.empty() ? nullptr : text.c_str());
}

}  // namespace sim
