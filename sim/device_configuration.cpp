// Settings of the line and the message service: V.250 basics, +CMGF, +CSCA, +CSMS, +CSMP, +CMEE, +CSCS, power.
#include "sim/at_device.h"

#include "sim/reply_text.h"

namespace sim {

TAtDevice::TFinal TAtDevice::Basic(const TAtCommand& command, TLines& lines)
{
    const std::string& name = command.name;
    const std::string& value = command.args;
    const bool zero = value.empty() || value == "0";
    const bool one = value == "1";
    if (name == "E" || name == "V" || name == "Q") {
        if (!zero && !one)
            return {TFinal::Error};
        (name == "E" ? echo_ : name == "V" ? verbose_ : quiet_) = one;
        return {};
    }
    if (name == "Z" || name == "&F") {
        echo_ = verbose_ = true;
        quiet_ = false;
        cmee_ = 0;
        cregMode_ = 0;
        showText_ = false;
        // Falls back to PDU when the profile has it and to text otherwise, so a text-only profile
        // comes out of ATZ in text mode.
        format_ = profile_.formats & kFormatPdu ? 0 : 1;
        for (int& v : cnmi_)
            v = 0;
        return {};
    }
    if (name == "I") {
        if (zero) {
            lines.push_back(profile_.manufacturer);
            lines.push_back(profile_.model);
            return {};
        }
        if (value == "3") {
            lines.push_back(profile_.revision);
            return {};
        }
        return {TFinal::Error};
    }
    // Every S register is accepted. A set is forgotten, so a later read still gives the fixed
    // value listed here.
    if (name[0] == 'S' && name.size() > 1) {
        if (command.form == TAtForm::Read)
            lines.push_back(name == "S3" ? "013" : name == "S4" ? "010" : name == "S5" ? "008" : "000");
        return {};
    }
    // These commands are acknowledged without effect. Any name not handled above ends in ERROR.
    static const char* const kAccepted[] = {"X", "H", "L", "M", "&C", "&D", "&K", "&W", "&S"};
    for (const char* accepted : kAccepted)
        if (name == accepted)
            return {};
    return {TFinal::Error};
}

// The action form reports the values last given by SetSignal. The read and set forms are errors.
TAtDevice::TFinal TAtDevice::SignalQuality(const TAtCommand& command, TLines& lines)
{
    if (command.form == TAtForm::Test)
        lines.push_back("+CSQ: (0-31,99),(0-7,99)");
    else if (command.form == TAtForm::Action)
        lines.push_back(Printf("+CSQ: %d,%d", rssi_, ber_));
    else
        return {TFinal::Error};
    return {};
}

void TAtDevice::SetSignal(int rssi, int ber)
{
    rssi_ = rssi;
    ber_ = ber;
}

// The read form names the operator only while registration_ is home or roaming. The set form is
// accepted and changes nothing.
TAtDevice::TFinal TAtDevice::Operator(const TAtCommand& command, TLines& lines)
{
    const bool registered = registration_ == kRegisteredHome || registration_ == kRegisteredRoaming;
    if (command.form == TAtForm::Test)
        lines.push_back("+COPS: (2,\"SimNet\",\"SimNet\",\"26299\"),,(0-4),(0-2)");
    else if (command.form == TAtForm::Read)
        lines.push_back(registered ? "+COPS: 0,0,\"SimNet\"" : "+COPS: 0");
    else if (command.form != TAtForm::Set)
        return {TFinal::Error};
    return {};
}

TAtDevice::TFinal TAtDevice::ActivityStatus(const TAtCommand& command, TLines& lines)
{
    // Any form other than test, set and read included, answers "+CPAS: 0".
    lines.push_back(command.form == TAtForm::Test ? "+CPAS: (0-5)" : "+CPAS: 0");
    return {};
}

// The read form always reports 1, even after +CFUN=0. The set form takes only 0 or 1: 0 sets
// poweredOff_, 1 clears it, and anything else answers with the CME not-supported error.
TAtDevice::TFinal TAtDevice::Functionality(const TAtCommand& command, TLines& lines)
{
    switch (command.form) {
    case TAtForm::Test:
        lines.push_back("+CFUN: (0,1)");
        return {};
    case TAtForm::Read:
        lines.push_back("+CFUN: 1");
        return {};
    case TAtForm::Set: {
        const std::vector<TAtParam> params = SplitParams(command.args);
        int level;
        if (params.empty() || !ParamToInt(params[0], 0, 1, level))
            return CmeError(kCmeNotSupported);
        poweredOff_ = level == 0;
        return {};
    }
    default:
        return {TFinal::Error};
    }
}

TAtDevice::TFinal TAtDevice::SwitchOff(const TAtCommand& command, TLines& lines)
{
    // Works only on profiles with switchOff and only in the action form. The information line
    // comes before the device marks itself powered off.
    if (!profile_.switchOff || command.form != TAtForm::Action)
        return {TFinal::Error};
    lines.push_back("^SMSO: MS OFF");
    poweredOff_ = true;
    return {};
}

TAtDevice::TFinal TAtDevice::CharacterSet(const TAtCommand& command, TLines& lines)
{
    switch (command.form) {
    case TAtForm::Test:
        lines.push_back("+CSCS: (\"GSM\",\"IRA\",\"8859-1\")");
        return {};
    case TAtForm::Read:
        lines.push_back("+CSCS: " + Quoted(CharsetName(charset_)));
        return {};
    case TAtForm::Set: {
        const std::vector<TAtParam> params = SplitParams(command.args);
        // Needs exactly one parameter, whose name CharsetByName looks up straight into charset_.
        if (params.size() != 1 || !CharsetByName(params[0].text, charset_))
            return CmeError(kCmeNotSupported);
        return {};
    }
    default:
        return {TFinal::Error};
    }
}

TAtDevice::TFinal TAtDevice::ErrorReporting(const TAtCommand& command, TLines& lines)
{
    switch (command.form) {
    case TAtForm::Test:
        lines.push_back("+CMEE: (0-2)");
        return {};
    case TAtForm::Read:
        lines.push_back("+CMEE: " + std::to_string(cmee_));
        return {};
    case TAtForm::Set: {
        const std::vector<TAtParam> params = SplitParams(command.args);
        int level = 0;
        // A set with no parameter resets cmee_ to 0. More than one parameter, or a value outside
        // 0-2, is refused.
        if (params.size() > 1 || (!params.empty() && !ParamToInt(params[0], 0, 2, level)))
            return CmeError(kCmeNotSupported);
        cmee_ = level;
        return {};
    }
    default:
        return {TFinal::Error};
    }
}

TAtDevice::TFinal TAtDevice::MessageService(const TAtCommand& command, TLines& lines)
{
    switch (command.form) {
    case TAtForm::Test:
        lines.push_back("+CSMS: (0,1)");
        return {};
    case TAtForm::Read:
        // The mode last set is followed by fixed support flags.
        lines.push_back("+CSMS: " + std::to_string(service_) + ",1,1,1");
        return {};
    case TAtForm::Set: {
        const std::vector<TAtParam> params = SplitParams(command.args);
        int service;
        if (params.size() != 1 || !ParamToInt(params[0], 0, 1, service))
            return {TFinal::Cms, kCmsNotSupported};
        service_ = service;
        lines.push_back("+CSMS: 1,1,1");
        return {};
    }
    default:
        return {TFinal::Error};
    }
}

TAtDevice::TFinal TAtDevice::ServiceCentre(const TAtCommand& command, TLines& lines)
{
    switch (command.form) {
    case TAtForm::Test:
        // The test form answers a bare OK with no line.
        return {};
    case TAtForm::Read:
        lines.push_back("+CSCA: " + Quoted(serviceCentre_.Text()) + "," +
                        std::to_string(serviceCentre_.type));
        return {};
    case TAtForm::Set: {
        const std::vector<TAtParam> params = SplitParams(command.args);
        // The number must come quoted. An optional type from 0 to 255 overrides the type FromText
        // derived, as in "+491710760000",145. Every check runs before serviceCentre_ is assigned,
        // so any error keeps the old centre.
        if (params.empty() || params.size() > 2 || !params[0].quoted)
            return {TFinal::Cms, kCmsNotAllowed};
        TAddress address = TAddress::FromText(params[0].text);
        int type = address.type;
        if (params.size() == 2 && !ParamToInt(params[1], 0, 255, type))
            return {TFinal::Cms, kCmsNotAllowed};
        if (!address.IsValid())
            return {TFinal::Cms, kCmsNotAllowed};
        address.type = static_cast<uint8_t>(type);
        serviceCentre_ = address;
        return {};
    }
    default:
        return {TFinal::Error};
    }
}

TAtDevice::TFinal TAtDevice::MessageFormat(const TAtCommand& command, TLines& lines)
{
    switch (command.form) {
    case TAtForm::Test: {
        const bool pdu = profile_.formats & kFormatPdu;
        const bool text = profile_.formats & kFormatText;
        // The test form lists only the formats the profile has.
        lines.push_back(std::string("+CMGF: ") + (pdu && text ? "(0,1)" : pdu ? "(0)" : "(1)"));
        return {};
    }
    case TAtForm::Read:
        lines.push_back("+CMGF: " + std::to_string(format_));
        return {};
    case TAtForm::Set: {
        const std::vector<TAtParam> params = SplitParams(command.args);
        int format = 0;
        if (params.size() > 1 || (!params.empty() && !ParamToInt(params[0], 0, 1, format)))
            return {TFinal::Cms, kCmsNotSupported};
        // Format 1 needs kFormatText and 0 needs kFormatPdu, so a text-only profile refuses
        // AT+CMGF=0 and also a bare AT+CMGF=, which selects 0.
        if (!(profile_.formats & (format ? kFormatText : kFormatPdu)))
            return {TFinal::Cms, kCmsNotSupported};
        format_ = format;
        return {};
    }
    default:
        return {TFinal::Error};
    }
}

TAtDevice::TFinal TAtDevice::ShowTextParameters(const TAtCommand& command, TLines& lines)
{
    switch (command.form) {
    case TAtForm::Test:
        lines.push_back("+CSDH: (0,1)");
        return {};
    case TAtForm::Read:
        lines.push_back(std::string("+CSDH: ") + (showText_ ? "1" : "0"));
        return {};
    case TAtForm::Set: {
        const std::vector<TAtParam> params = SplitParams(command.args);
        int show = 0;
        if (params.size() > 1 || (!params.empty() && !ParamToInt(params[0], 0, 1, show)))
            return {TFinal::Cms, kCmsNotSupported};
        // A set with no parameter turns the text header details off.
        showText_ = show == 1;
        return {};
    }
    default:
        return {TFinal::Error};
    }
}

TAtDevice::TFinal TAtDevice::TextParameters(const TAtCommand& command, TLines& lines)
{
    if (command.form == TAtForm::Read) {
        lines.push_back(Printf("+CSMP: %d,%d,%d,%d", smp_[0], smp_[1], smp_[2], smp_[3]));
        return {};
    }
    if (command.form == TAtForm::Test)
        return {};
    if (command.form != TAtForm::Set)
        return {TFinal::Error};
    const std::vector<TAtParam> params = SplitParams(command.args);
    if (params.size() > 4)
        return {TFinal::Cms, kCmsInvalidTextParameter};
    // Values are checked in a copy, so one bad parameter leaves all of smp_ as it was. Empty
    // positions keep their current value: AT+CSMP=,,0,8 keeps fo and vp and sets pid 0 and dcs 8.
    int values[4] = {smp_[0], smp_[1], smp_[2], smp_[3]};
    for (size_t i = 0; i < params.size(); ++i) {
        // An absolute or enhanced validity period comes quoted; the simulated network ignores it.
        if (params[i].Empty() || (i == 1 && params[i].quoted))
            continue;
        if (!ParamToInt(params[i], 0, 255, values[i]))
            return {TFinal::Cms, kCmsInvalidTextParameter};
    }
    for (int i = 0; i < 4; ++i)
        smp_[i] = values[i];
    return {};
}

}  // namespace sim
