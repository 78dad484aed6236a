// Who the device is: manufacturer, model, revision, serial number, subscriber, own number.
#include "sim/at_device.h"

#include "sim/reply_text.h"

namespace sim {

// Picks the answer by the last character of the command name. 'I' gives the manufacturer and 'M'
// the model; any other letter gives the revision, as with +CGMR. The Test form ends with OK and no
// line, and Read or Set end with ERROR.
TAtDevice::TFinal TAtDevice::Identity(const TAtCommand& command, TLines& lines)
{
    if (command.form == TAtForm::Test)
        return {};
    if (command.form != TAtForm::Action)
        return {TFinal::Error};
    const char n = command.name[command.name.size() - 1];
    std::string text = n == 'I' ? profile_.manufacturer : n == 'M' ? profile_.model : profile_.revision;
    size_t start = 0;
    // Each '\n' ends one reply line, so "Nokia 6650\nNHM-1\n(c) Nokia\nV 4.42" becomes four lines.
    // The piece after the last '\n' is pushed after the loop, so text without a newline gives one
    // line.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return {};
}

// Only the Action form prints the IMEI. Test ends with OK and nothing printed, and any other form
// ends with ERROR.
TAtDevice::TFinal TAtDevice::SerialNumber(const TAtCommand& command, TLines& lines)
{
    if (command.form == TAtForm::Action)
        lines.push_back(settings_.imei);
    return command.form == TAtForm::Action || command.form == TAtForm::Test ? TFinal{}
                                                                            : TFinal{TFinal::Error};
}

TAtDevice::TFinal TAtDevice::Imsi(const TAtCommand& command, TLines& lines)
{
    if (command.form == TAtForm::Action)
        lines.push_back(settings_.imsi);
    return command.form == TAtForm::Action || command.form == TAtForm::Test ? TFinal{}
                                                                            : TFinal{TFinal::Error};
}

// The alpha field stays empty, and the number and its type of address come from parsing ownNumber.
// Every form ends with OK, though only Action prints the line.
TAtDevice::TFinal TAtDevice::OwnNumber(const TAtCommand& command, TLines& lines)
{
    if (command.form == TAtForm::Action) {
        const TAddress own = TAddress::FromText(settings_.ownNumber);
        lines.push_back("+CNUM: ," + Quoted(own.Text()) + "," + std::to_string(own.type));
    }
    return {};
}

}  // namespace sim
