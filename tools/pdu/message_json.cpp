/*
 * Writes decoded SMS messages and cell-broadcast pages as single-line JSON objects. JsonObject
 * builds the text as it goes: the constructor opens the brace, each adder writes a comma when
 * needed, the key and a value, and Close ends it and moves the string out. MessageJson picks a
 * Describe overload by the message's dynamic type. Each overload writes the common fields, the
 * fields of that kind, and the user data through AddUserData. ErrorJson uses the same builder for
 * the lines of PDUs that fail.
 */
#include "message_json.h"

#include <charconv>

#include "codec/cell_broadcast.h"
#include "codec/data_coding_scheme.h"
#include "codec/default_alphabet.h"
#include "codec/sms_command.h"
#include "codec/sms_deliver.h"
#include "codec/sms_deliver_report.h"
#include "codec/sms_status_report.h"
#include "codec/sms_submit.h"
#include "codec/sms_submit_report.h"
#include "codec/ucs2.h"
#include "codec/user_data.h"
#include "link/hex_text.h"
#include "platform/sys/format.h"
#include "text_encoding.h"

namespace {

constexpr uint8_t kUCS2Alphabet = 0x08;

// Appends "key":value pairs to one object.
class JsonObject {
public:
    // Calls must not follow Close, which moves the text out.
    JsonObject() { text_.push_back('{'); }

    JsonObject& Text(const char* key, std::string_view utf8)
    {
        Key(key);
        text_.push_back('"');
        // Runs of characters that need no escape are copied whole.
        size_t from = 0;
        for (size_t i = 0; i < utf8.size(); ++i) {
            const char c = utf8[i];
            if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20)
                continue;
            text_.append(utf8.substr(from, i - from));
            from = i + 1;
            if (c == '"' || c == '\\') {
                text_.push_back('\\');
                text_.push_back(c);
            } else {
                static constexpr char kHex[] = "0123456789abcdef";
                text_ += "\\u00";
                // Here c is below 0x20, so c >> 4 is 0 or 1.
                text_.push_back(kHex[c >> 4]);
                text_.push_back(kHex[c & 0x0F]);
            }
        }
        text_.append(utf8.substr(from));
        text_.push_back('"');
        return *this;
    }
    JsonObject& Latin1(const char* key, std::string_view text) { return Text(key, Latin1ToUtf8(text)); }
    JsonObject& Hex(const char* key, std::string_view octets) { return Text(key, BytesToHex(octets)); }
    JsonObject& Number(const char* key, long long value)
    {
        Key(key);
        char digits[24];
        // 24 characters hold any long long with its sign.
        text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        return *this;
    }
    JsonObject& Real(const char* key, double value)
    {
        Key(key);
        // For example, a 30-minute validity prints as 0.02083333333.
        text_ += Format("%.10g", value);
        return *this;
    }
    JsonObject& Bool(const char* key, bool value)
    {
        Key(key);
        text_ += value ? "true" : "false";
        return *this;
    }
    JsonObject& Time(const char* key, TDateTime value)
    {
        int year, month, day, hour, minute, second, msec;
        DecodeDate(value, year, month, day);
        DecodeTime(value, hour, minute, second, msec);
        // yyyy-mm-ddThh:mm:ss, written digit by digit: this runs for every message of a stream.
        char stamp[] = "0000-00-00T00:00:00";
        // Writes the lowest digits right to left, so put(5, 2, 7) gives "07".
        const auto put = [&stamp](int at, int width, int number) {
            for (int i = at + width - 1; i >= at; --i, number /= 10)
                stamp[i] = static_cast<char>('0' + number % 10);
        };
        put(0, 4, year);
        put(5, 2, month);
        put(8, 2, day);
        put(11, 2, hour);
        put(14, 2, minute);
        put(17, 2, second);
        return Text(key, stamp);
    }
    std::string Close()
    {
        text_.push_back('}');
        return std::move(text_);
    }

private:
    void Key(const char* key)
    {
        // A size above 1 means a pair already follows the brace, so the first key gets no comma.
        if (text_.size() > 1)
            text_.push_back(',');
        text_.push_back('"');
        text_ += key;
        text_ += "\":";
    }

    std::string text_;
};

// The user data as it travels, its header apart, and its text when the alphabet has one.
void AddUserData(JsonObject& json, std::string_view ud, uint8_t dcs, bool udhi)
{
    json.Hex("UD", ud);
    // The header is taken as the octets before the text UserDataText returns, which the slice
    // below assumes is a tail of ud.
    const std::string_view text = udhi ? UserDataText(ud) : ud;
    if (udhi)
        json.Hex("UDH", ud.substr(0, ud.size() - text.size()));
    // Other alphabets, such as 8-bit data, get only the hex fields and no "text".
    if (IsDefaultAlphabet(dcs))
        json.Latin1("text", SMSToISO(text));
    else if ((dcs & kDCSAlphabetMask) == kUCS2Alphabet)
        json.Text("text", Utf16ToUtf8(UCS2ToWide(text)));
}

void AddCommon(JsonObject& json, const char* kind, const TSMS2& sms)
{
    json.Text("kind", kind).Latin1("SCA", sms.SCA()).Number("PDUType", sms.PDUType()).Number("MTI", sms.MTI());
}

std::string Describe(const TSMSDeliver& sms)
{
    JsonObject json;
    AddCommon(json, "SMS-DELIVER", sms);
    json.Bool("MMS", sms.MMS()).Bool("SRI", sms.SRI()).Bool("UDHI", sms.UDHI()).Bool("RP", sms.RP());
    json.Latin1("OA", sms.OA()).Number("PID", sms.PID()).Number("DCS", sms.DCS());
    json.Time("SCTS", sms.SCTS()).Number("SCTSTZ", sms.SCTSTZ());
    AddUserData(json, sms.UD(), sms.DCS(), sms.UDHI());
    return json.Close();
}

std::string Describe(const TSMSSubmit& sms)
{
    JsonObject json;
    AddCommon(json, "SMS-SUBMIT", sms);
    json.Bool("RD", sms.RD()).Number("VPF", sms.VPF()).Bool("SRR", sms.SRR()).Bool("UDHI", sms.UDHI());
    json.Bool("RP", sms.RP()).Number("MR", sms.MR()).Latin1("DA", sms.DA()).Number("PID", sms.PID());
    json.Number("DCS", sms.DCS());
    if (sms.VPF() == kVPFRelative)
        json.Real("VP", sms.VP());
    else if (sms.VPF() == kVPFAbsolute)
        json.Time("VP", sms.VP()).Number("VPTZ", sms.VPTZ());
    AddUserData(json, sms.UD(), sms.DCS(), sms.UDHI());
    return json.Close();
}

std::string Describe(const TSMSStatusReport& sms)
{
    JsonObject json;
    AddCommon(json, "SMS-STATUS-REPORT", sms);
    json.Bool("MMS", sms.MMS()).Bool("SRQ", sms.SRQ()).Number("MR", sms.MR()).Latin1("OA", sms.OA());
    json.Time("SCTS", sms.SCTS()).Number("SCTSTZ", sms.SCTSTZ());
    json.Time("DT", sms.DT()).Number("DTSTZ", sms.DTSTZ()).Number("Status", sms.Status());
    return json.Close();
}

std::string Describe(const TSMSCommand& sms)
{
    JsonObject json;
    AddCommon(json, "SMS-COMMAND", sms);
    json.Bool("SRR", sms.SRR()).Number("MR", sms.MR()).Number("PID", sms.PID()).Number("CT", sms.CT());
    json.Number("MN", sms.MN()).Latin1("DA", sms.DA());
    // Commands and reports take UDHI from the bit in the PDU type.
    AddUserData(json, sms.UD(), sms.DCS(), sms.PDUType() & kUDHIBit);
    return json.Close();
}

std::string Describe(const TSMSDeliverReport& sms, const TSMSSubmitReport* submitReport)
{
    JsonObject json;
    // submitReport is the same object seen as a submit report; it adds only the timestamp.
    AddCommon(json, submitReport ? "SMS-SUBMIT-REPORT" : "SMS-DELIVER-REPORT", sms);
    json.Number("PI", sms.PI()).Bool("PIDPresent", sms.PIDPresent()).Bool("DCSPresent", sms.DCSPresent());
    json.Bool("UDPresent", sms.UDPresent());
    if (submitReport)
        json.Time("SCTS", submitReport->SCTS()).Number("SCTSTZ", submitReport->SCTSTZ());
    // Optional fields appear only when their presence flag is set.
    if (sms.PIDPresent())
        json.Number("PID", sms.PID());
    if (sms.DCSPresent())
        json.Number("DCS", sms.DCS());
    if (sms.UDPresent())
        AddUserData(json, sms.UD(), sms.DCS(), sms.PDUType() & kUDHIBit);
    return json.Close();
}

}  // namespace

std::string MessageJson(const TSMS2& sms)
{
    if (const auto* deliver = dynamic_cast<const TSMSDeliver*>(&sms))
        return Describe(*deliver);
    if (const auto* submit = dynamic_cast<const TSMSSubmit*>(&sms))
        return Describe(*submit);
    if (const auto* report = dynamic_cast<const TSMSStatusReport*>(&sms))
        return Describe(*report);
    if (const auto* command = dynamic_cast<const TSMSCommand*>(&sms))
        return Describe(*command);
    // Any other type makes this reference cast throw std::bad_cast, which DecodeOne reports as an
    // error line.
    const auto& deliverReport = dynamic_cast<const TSMSDeliverReport&>(sms);
    return Describe(deliverReport, dynamic_cast<const TSMSSubmitReport*>(&sms));
}

std::string MessageJson(const TCellBroadcast& page)
{
    JsonObject json;
    json.Text("kind", "CELL-BROADCAST");
    json.Number("GeographicalScope", page.GeographicalScope()).Number("MessageCode", page.MessageCode());
    json.Number("UpdateNumber", page.UpdateNumber()).Number("MessageId", page.MessageId());
    json.Number("DCS", page.DCS()).Number("CurrentPageNumber", page.CurrentPageNumber());
    json.Number("TotalPageNumber", page.TotalPageNumber());
    AddUserData(json, page.UD(), page.DCS(), false);
    return json.Close();
}

std::string ErrorJson(size_t line, std::string_view message)
{
    return JsonObject().Number("line", static_cast<long long>(line)).Text("error", message).Close();
}
