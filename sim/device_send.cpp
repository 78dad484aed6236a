// Sending: +CMGS and +CMGC in both formats, +CMGW and +CMSS through the storage, and the
// reports the network sends back.
#include "sim/at_device.h"

#include "sim/octet_cursor.h"
#include "sim/reply_text.h"

namespace sim {

namespace {

// SendReplyDetails uses this as the first octet of the acknowledgement, followed by a zero octet
// and the current time stamp, and then hex-encodes the result.
constexpr uint8_t kSubmitReportAck = 0x01;   // SMS-SUBMIT-REPORT, no parameters but the time stamp

// Only the home and roaming states allow a send. SendTpdu answers every other registration value
// with kCmsNoNetwork.
bool Registered(int registration)
{
    return registration == kRegisteredHome || registration == kRegisteredRoaming;
}

// Text-mode destination: "da"[,toda]; false when it is no address.
bool ReadDestination(const std::vector<TAtParam>& params, size_t at, TAddress& address)
{
    // The address must be a quoted parameter at index at. An unquoted number or a missing
    // parameter fails, so a text-mode +CMGW with no parameters never calls this.
    if (params.size() <= at || !params[at].quoted)
        return false;
    address = TAddress::FromText(params[at].text);
    // A text whose parsed type of number is alphanumeric is refused as a destination.
    if ((address.type & kToaNumberTypeMask) == kToaAlphanumeric)
        return false;
    int type = address.type;
    // An explicit toda replaces the type that FromText chose. An empty toda keeps that type, and a
    // toda outside 0 to 255 fails. For example, "+4917..." with toda 129 ends up with type 129.
    if (params.size() > at + 1 && !params[at + 1].Empty() && !ParamToInt(params[at + 1], 0, 255, type))
        return false;
    address.type = static_cast<uint8_t>(type);
    // The final check uses the type after any override. An address with no digits is refused.
    return address.IsValid() && !address.digits.empty();
}

}  // namespace

// First half of a send: it checks the command line, records what is needed in pending_ and answers
// with a prompt. PendingTpdu later reads the body from pending_.body, and FinishSend completes the
// send.
TAtDevice::TFinal TAtDevice::SendMessage(const TAtCommand& command, TLines&)
{
    if (command.form == TAtForm::Test)
        return {};
    if (command.form != TAtForm::Set)
        return {TFinal::Error};
    const std::vector<TAtParam> params = SplitParams(command.args);
    // Resetting pending_ drops anything left from an earlier send or write. Afterwards write is
    // false and command records whether this is +CMGC.
    pending_ = TPendingSend{};
    pending_.command = command.name == "+CMGC";
    if (format_ == 0) {
        // PDU mode takes exactly one parameter: the TPDU length in octets, from 1 to 255.
        // PendingTpdu checks the body against this length.
        if (params.size() != 1 || !ParamToInt(params[0], 1, 255, pending_.length))
            return {TFinal::Cms, kCmsInvalidPduParameter};
        return {TFinal::Prompt};
    }
    // Text mode: +CMGS=da[,toda] or +CMGC=fo,ct[,pid,mn[,da[,toda]]].
    const size_t addressAt = pending_.command ? 4 : 0;
    if (pending_.command) {
        if (params.size() < 2 || !ParamToInt(params[0], 0, 255, pending_.firstOctet) ||
            !ParamToInt(params[1], 0, 255, pending_.commandType))
            return {TFinal::Cms, kCmsInvalidTextParameter};
        // A +CMGC without da is accepted. pending_.destination keeps its default value and goes
        // into the built command PDU as it is.
        if (params.size() <= addressAt)
            return {TFinal::Prompt};
    }
    // For +CMGS the destination at index 0 is required.
    if (!ReadDestination(params, addressAt, pending_.destination))
        return {TFinal::Cms, kCmsInvalidTextParameter};
    return {TFinal::Prompt};
}

// Prepares pending_ for a body and prompts, as SendMessage does. It marks the request as a write,
// so FinishSend stores the result in memory 2 instead of sending it.
TAtDevice::TFinal TAtDevice::WriteMessage(const TAtCommand& command, TLines&)
{
    if (command.form == TAtForm::Test)
        return {};
    const std::vector<TAtParam> params = SplitParams(command.args);
    pending_ = TPendingSend{};
    pending_.write = true;
    // The error code follows the message format, so every parameter failure below reports that
    // mode's own invalid-parameter code.
    const int invalid = format_ ? kCmsInvalidTextParameter : kCmsInvalidPduParameter;
    // PDU mode: +CMGW=length[,stat]; text mode: +CMGW[=da[,toda[,stat]]].
    const size_t statusAt = format_ == 0 ? 1 : 2;
    // PDU mode requires the length. Text mode may omit every parameter, which leaves the
    // destination empty.
    if (format_ == 0 && (params.empty() || !ParamToInt(params[0], 1, 255, pending_.length)))
        return {TFinal::Cms, invalid};
    if (format_ == 1 && !params.empty() && !ReadDestination(params, 0, pending_.destination))
        return {TFinal::Cms, invalid};
    // Without a stat parameter, pending_.status keeps the value of a fresh TPendingSend.
    if (params.size() > statusAt) {
        if (format_ == 0 && !ParamToInt(params[statusAt], kStoUnsent, kStoSent, pending_.status))
            return {TFinal::Cms, invalid};
        // Text mode accepts only the two stored statuses, as quoted strings. "STO SENT" maps to
        // kStoSent and "STO UNSENT" to kStoUnsent.
        if (format_ == 1 && (!params[statusAt].quoted ||
                             (params[statusAt].text != "STO UNSENT" && params[statusAt].text != "STO SENT")))
            return {TFinal::Cms, invalid};
        if (format_ == 1)
            pending_.status = params[statusAt].text == "STO SENT" ? kStoSent : kStoUnsent;
    }
    // This is checked before the prompt, so the client is not asked for a body that cannot be
    // stored. FinishSend still handles Add returning 0.
    if (Mem(2)->Full())
        return {TFinal::Cms, kCmsMemoryFull};
    return {TFinal::Prompt};
}

// Message references count from 0 to 255 and wrap, so the reference after 255 is 0. Submits sent
// through Dispatch and command PDUs draw from this same counter.
int TAtDevice::TakeReference()
{
    const int reference = nextReference_;
    nextReference_ = (nextReference_ + 1) % 256;
    return reference;
}

// Turns the pending body into a TPDU and picks the service centre to send it through, returning a
// CMS error for a malformed body. FinishSend calls it for sends and writes alike.
TAtDevice::TFinal TAtDevice::PendingTpdu(std::string& tpdu, std::string& centre)
{
    // Text mode names no centre: the device's own takes the message.
    centre = format_ == 1 ? serviceCentre_.Text() : "";
    // In PDU mode the body is hexadecimal. An empty or non-hex body is an invalid PDU.
    if (format_ == 0) {
        std::string octets;
        if (!ParseHex(pending_.body, octets) || octets.empty())
            return {TFinal::Cms, kCmsInvalidPduParameter};
        std::string_view rest = octets;
        // On these models the PDU starts with an SCA field whose first octet counts the octets
        // after it. A first octet of 7 makes an 8-octet field, which is cut off before the TPDU,
        // and the centre it names replaces the empty one set above.
        if (profile_.pduHasSca) {
            const size_t fieldLength = 1 + static_cast<uint8_t>(octets[0]);
            if (fieldLength > octets.size())
                return {TFinal::Cms, kCmsInvalidPduParameter};
            centre = ParseServiceCentreField(rest.substr(0, fieldLength)).Text();
            rest.remove_prefix(fieldLength);
        }
        // The length from the command line counts only the TPDU, not the SCA field. Models with a
        // fixed submit length skip this check.
        if (!profile_.fixedSubmitLength && rest.size() != static_cast<size_t>(pending_.length))
            return {TFinal::Cms, kCmsInvalidPduParameter};
        // Parsing here only validates the PDU. Its results are discarded and the raw octets are
        // kept as the TPDU.
        try {
            if (pending_.command)
                ParseCommand(rest);
            else
                ParseSubmit(rest);
        } catch (const EPduError&) {
            return {TFinal::Cms, kCmsInvalidPduParameter};
        }
        tpdu = std::string(rest);
        return {};
    }
    if (pending_.command) {
        // fo, mr, pid, ct, mn, da, no command data.
        tpdu = std::string{static_cast<char>(pending_.firstOctet), 0, 0, static_cast<char>(pending_.commandType), 0} +
               EncodeAddressField(pending_.destination) + std::string(1, '\0');
        return {};
    }
    TSubmit submit;
    // The first octet comes from the +CSMP settings in smp_, with its message type forced to
    // SMS-SUBMIT.
    submit.firstOctet = static_cast<uint8_t>((smp_[0] & ~kMtiMask) | kMtiSubmit);
    // Only the relative format carries a one-octet period, taken from smp_[1]. Any other validity
    // format is cleared, so no period field is announced.
    if ((submit.firstOctet & kVpfMask) == kVpfRelative)
        submit.validity = std::string(1, static_cast<char>(smp_[1]));
    else
        submit.firstOctet &= static_cast<uint8_t>(~kVpfMask);
    submit.pid = static_cast<uint8_t>(smp_[2]);
    submit.dcs = static_cast<uint8_t>(smp_[3]);
    submit.destination = pending_.destination;
    // The body is converted according to the DCS, the UDHI bit and the TE character set. A
    // conversion failure is an invalid text parameter.
    if (!TextModeUserData(pending_.body, submit.dcs, submit.firstOctet & kUdhi, charset_, submit.ud))
        return {TFinal::Cms, kCmsInvalidTextParameter};
    tpdu = BuildSubmit(submit);
    return {};
}

// FinishSend and SendFromStorage share this. It checks registration and that some service centre
// is known, then hands submits to Dispatch; other PDUs, such as commands, only take a reference.
TAtDevice::TFinal TAtDevice::SendTpdu(const std::string& tpdu, const std::string& centre, int& reference)
{
    if (!Registered(registration_))
        return {TFinal::Cms, kCmsNoNetwork};
    // Either the device's configured centre or one named in the PDU or stored message is enough.
    if (serviceCentre_.digits.empty() && centre.empty())
        return {TFinal::Cms, kCmsScaUnknown};
    // The message type in the first octet chooses the path. A submit is parsed again here so that
    // Dispatch gets its fields.
    if ((static_cast<uint8_t>(tpdu[0]) & kMtiMask) == kMtiSubmit)
        reference = Dispatch(ParseSubmit(tpdu));
    else
        reference = TakeReference();
    return {};
}

void TAtDevice::FinishSend()
{
    // The prompt ends before the body is parsed, whatever the outcome.
    prompt_ = false;
    std::string tpdu;
    std::string centre;
    TFinal final = PendingTpdu(tpdu, centre);
    TLines lines;
    // A write stores the TPDU with its centre and answers +CMGW with the new index at once,
    // without the send delay. Add returning 0 is reported as full memory.
    if (pending_.write) {
        if (final.kind == TFinal::Ok) {
            const int index =
                Mem(2)->Add({static_cast<TMessageStatus>(pending_.status), TStoredKind::Submit, tpdu, centre});
            if (index == 0)
                final = {TFinal::Cms, kCmsMemoryFull};
            else
                lines.push_back("+CMGW: " + std::to_string(index));
        }
        AnswerSend(lines, final, 0, false);
        return;
    }
    int reference = 0;
    if (final.kind == TFinal::Ok)
        final = SendTpdu(tpdu, centre, reference);
    if (final.kind == TFinal::Ok)
        lines.push_back((pending_.command ? "+CMGC: " : "+CMGS: ") + std::to_string(reference) +
                        SendReplyDetails());
    // Sends answer after the configured delay, plus the profile's extra time for text mode when
    // that quirk is on. For example, a send delay of 500 and slowTextSendMs of 2000 give 2500 ms.
    int delay = settings_.sendDelayMs;
    if (format_ == 1 && Quirk(kQuirkSlowTextSend))
        delay += profile_.slowTextSendMs;
    // Under kQuirkSendOkWithheld, a successful +CMGS gets its result line without the immediate
    // final OK. This never applies to +CMGC or to failures.
    AnswerSend(lines, final, delay, final.kind == TFinal::Ok && !pending_.command && Quirk(kQuirkSendOkWithheld));
}

TAtDevice::TFinal TAtDevice::SendFromStorage(const TAtCommand& command, TLines& lines)
{
    if (command.form == TAtForm::Test)
        return {};
    const std::vector<TAtParam> params = SplitParams(command.args);
    const int invalid = format_ ? kCmsInvalidTextParameter : kCmsInvalidPduParameter;
    int index;
    // The index must be a number from 0 to 9999. A read or bare form of the command is refused the
    // same way.
    if (command.form != TAtForm::Set || params.empty() || !ParamToInt(params[0], 0, 9999, index))
        return {TFinal::Cms, invalid};
    // +CMSS reads from memory 2, the same memory that +CMGW writes to.
    TStoredMessage* message = Mem(2)->Find(index);
    if (!message)
        return {TFinal::Cms, kCmsInvalidIndex};
    // Only stored submits can be sent. Received messages and reports give kCmsNotAllowed.
    if (message->kind != TStoredKind::Submit)
        return {TFinal::Cms, kCmsNotAllowed};
    std::string tpdu = message->tpdu;
    // A new destination goes only into a rebuilt copy. The stored TPDU keeps its original
    // destination.
    if (params.size() > 1) {
        TSubmit submit = ParseSubmit(tpdu);
        if (!ReadDestination(params, 1, submit.destination))
            return {TFinal::Cms, invalid};
        tpdu = BuildSubmit(submit);
    }
    int reference;
    const TFinal final = SendTpdu(tpdu, message->serviceCentre, reference);
    if (final.kind != TFinal::Ok)
        return final;
    // The stored message is marked sent only after SendTpdu succeeds.
    message->status = kStoSent;
    TLines reply{"+CMSS: " + std::to_string(reference) + SendReplyDetails()};
    // Without a delay, the reply lines are returned with the result. With a delay, the result is
    // Silent, because AnswerSend emits the lines and the OK later.
    if (settings_.sendDelayMs <= 0) {
        lines = reply;
        return {};
    }
    AnswerSend(reply, final, settings_.sendDelayMs, false);
    return {TFinal::Silent};
}

std::string TAtDevice::SendReplyDetails() const
{
    // These extra fields are appended to the +CMGS, +CMGC and +CMSS lines only when
    // sendReplyDetails is set.
    if (!settings_.sendReplyDetails)
        return "";
    // Text mode gives the centre's time stamp; PDU mode at service level 1 the acknowledgement.
    if (format_ == 1)
        return "," + Quoted(TextTimeStamp(CurrentTimeStamp()));
    if (service_ == 1)
        return "," + ToHex(std::string{static_cast<char>(kSubmitReportAck), 0} + CurrentTimeStamp());
    // PDU mode at any other service level adds nothing.
    return "";
}

void TAtDevice::AnswerSend(TLines lines, TFinal final, int delayMs, bool withholdOk)
{
    // The lambda holds its own copies of lines and final, so it still works when it runs after the
    // caller has returned.
    auto answer = [this, lines, final, withholdOk] {
        EmitLines(lines);
        if (!withholdOk)
            EmitFinal(final);
        else if (profile_.sendOkDelayMs >= 0)
            host_.After(profile_.sendOkDelayMs, [this] { EmitFinal({}); });
        FlushUnsolicited();
    };
    if (delayMs <= 0) {
        answer();
        return;
    }
    // answering_ marks the wait. When the wait ends, the answer is emitted first, and only then is
    // whatever heldInput_ holds passed to Receive, so later commands are answered after this one.
    answering_ = true;
    host_.After(delayMs, [this, answer] {
        answering_ = false;
        answer();
        std::string input;
        // The swap empties heldInput_ before its contents are passed to Receive.
        input.swap(heldInput_);
        Receive(input);
    });
}

// Sends the submit to the host from the device's own number. When the submit asks for a status
// report, it also schedules one report for each configured status.
int TAtDevice::Dispatch(const TSubmit& submit)
{
    const int reference = TakeReference();
    host_.Send(submit, TAddress::FromText(settings_.ownNumber));
    if (!(submit.firstOctet & kStatusReportFlag))
        return reference;
    int delay = 0;
    // Reports are evenly spaced. With reportDelayMs 100 and statuses 20,00, the first report comes
    // after 100 ms and the second after 200 ms.
    for (const uint8_t status : settings_.reportStatuses) {
        delay += settings_.reportDelayMs;
        TStatusReport report;
        report.reference = static_cast<uint8_t>(reference);
        report.recipient = submit.destination;
        report.status = status;
        host_.After(delay, [this, report]() mutable {
            // Both time stamps are taken when each report fires, not when it is scheduled.
            report.serviceCentreTime = report.dischargeTime = CurrentTimeStamp();
            ReportStatus(report);
        });
    }
    return reference;
}

}  // namespace sim
