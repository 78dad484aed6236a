// Messages, status reports and cell broadcast pages the device routes to us instead of storing
// them: a header line, then (mostly) a body line holding the message.

#include "codec/address.h"
#include "codec/cell_broadcast.h"
#include "codec/sms_deliver.h"
#include "codec/sms_status_report.h"
#include "modem/gsm.h"
#include "modem/text_params.h"

namespace {

// How the devices that leave the service centre field out of routed PDUs send them.
class TWithoutSCAField : public TSMSOwner {
public:
    bool PDUHasSCA() const override { return false; }
    std::string SCA() const override { return {}; }
};
TWithoutSCAField withoutSCAField;

// A new, empty message of the kind of the pending one.
std::unique_ptr<TSMS> NewLike(const TSMS& kind)
{
    if (dynamic_cast<const TSMSStatusReport*>(&kind))
        return std::make_unique<TSMSStatusReport>();
    if (dynamic_cast<const TCellBroadcast*>(&kind))
        return std::make_unique<TCellBroadcast>();
    return std::make_unique<TSMSDeliver>();
}

// A reading fits when it decodes and names the kind its header announced (a new message of a
// kind starts with that kind's message type).
bool Fits(TSMS& message, const std::string& pdu)
{
    const auto* sms = dynamic_cast<const TSMS2*>(&message);
    const uint8_t announced = sms ? sms->MTI() : 0;
    try {
        message.SetPDU(pdu);
    } catch (const Exception&) {
        return false;
    }
    return !sms || sms->MTI() == announced;
}

}  // namespace

// The PDU of a routed message as TS 27.005 sends it, with the service centre field in front;
// failing that, as the devices send it that leave the field out; none when neither fits.
std::unique_ptr<TSMS> TGSM::ReadRoutedPDU(const TSMS& kind, const std::string& pdu)
{
    std::unique_ptr<TSMS> message = NewLike(kind);
    if (Fits(*message, pdu))
        return message;
    if (dynamic_cast<const TCellBroadcast*>(&kind))
        return nullptr;  // a page has no service centre field to leave out
    message = NewLike(kind);
    message->SetGSM(&withoutSCAField);
    if (Fits(*message, pdu))
        return message;
    return nullptr;
}

void TGSM::HandleRoutedHeader(const std::string& line)
{
    std::unique_ptr<TSMS> complete;
    try {
        complete = ReadRoutedHeader(line);
    } catch (const EConvertError&) {
        // A header that does not parse leaves no message waiting, or the next line would be
        // swallowed as its body; the host gets the line, as it gets any line nobody knows.
        pendingSMS_.reset();
        DoUnsolicitedLine(line);
        return;
    } catch (...) {
        pendingSMS_.reset();
        throw;
    }
    if (complete) {
        DoUnsolicitedSMS(-1, complete.get());
        AcknowledgeMessage();
    }
}

// Starts the pending message of a header; a text-mode status report, whole in its header,
// comes back complete instead.
std::unique_ptr<TSMS> TGSM::ReadRoutedHeader(const std::string& line)
{
    const bool text = smsFormat_ == smsfText;
    TTextParams params(line, 6);
    pendingSMS_.reset();
    pendingHeader_ = line;
    body_ = BodyFramingOf(line, text, equipment_);
    // Routed messages have no owner: their PDUs carry the service centre field in front, as
    // TS 27.005 defines +CMT and +CDS (the body rule also tries the other reading).
    if (line.starts_with("+CMT:")) {
        auto deliver = std::make_unique<TSMSDeliver>();
        TSMSDeliver& sms = *deliver;
        pendingSMS_ = std::move(deliver);
        if (!text)
            return nullptr;
        // +CMT: oa,[alpha],scts[,tooa,fo,pid,dcs,sca,tosca,length]
        sms.SetOA(params.Unquoted());
        params.Skip();
        const TZonedTime scts = params.TimeStamp();
        sms.SetSCTS(scts.value);
        sms.SetSCTSTZ(scts.zone);
        if (params.More()) {
            std::string oa = sms.OA();
            ApplyTypeOfAddress(oa, params.Text());
            sms.SetOA(oa);
            sms.SetPDUType(params.Octet());
            sms.SetPID(params.Octet());
            sms.SetDCS(params.Octet());
        }
    } else if (line.starts_with("+CDS:")) {
        auto report = std::make_unique<TSMSStatusReport>();
        TSMSStatusReport& sms = *report;
        pendingSMS_ = std::move(report);
        if (!text)
            return nullptr;
        // +CDS: fo,mr,[ra],[tora],scts,dt,st: the whole report is in the header.
        sms.SetPDUType(params.Octet());
        sms.SetMR(params.Octet());
        sms.SetOA(params.Unquoted());
        params.Skip();
        const TZonedTime scts = params.TimeStamp();
        sms.SetSCTS(scts.value);
        sms.SetSCTSTZ(scts.zone);
        const TZonedTime dt = params.TimeStamp();
        sms.SetDT(dt.value);
        sms.SetDTSTZ(dt.zone);
        sms.SetStatus(params.Octet());
        pendingHeader_.clear();
        return std::move(pendingSMS_);
    } else {
        auto page = std::make_unique<TCellBroadcast>();
        TCellBroadcast& cb = *page;
        pendingSMS_ = std::move(page);
        if (!text)
            return nullptr;
        // +CBM: sn,mid,dcs,page,pages; the page text is the next line. The message code keeps
        // the low 10 bits of the serial number.
        cb.SetMessageCode(static_cast<uint16_t>(params.Integer()));
        cb.SetMessageId(static_cast<uint16_t>(params.Integer()));
        cb.SetDCS(params.Octet());
        cb.SetCurrentPageNumber(params.Octet());
        cb.SetTotalPageNumber(params.Octet());
    }
    return nullptr;
}

void TGSM::HandleRoutedBody(const std::string& line)
{
    // The message is freed whatever happens: decoding, the host's event or the acknowledgement
    // may raise.
    std::unique_ptr<TSMS> message = std::move(pendingSMS_);
    const std::string header = std::move(pendingHeader_);
    if (smsFormat_ == smsfText) {
        if (auto* page = dynamic_cast<TCellBroadcast*>(message.get()))
            page->SetUD(line);
        else
            dynamic_cast<TSMS2&>(*message).SetUD(line);
    } else {
        message = ReadRoutedPDU(*message, line);
        if (!message) {
            // Nobody can say what it was: the host gets the lines, and no acknowledgement
            // claims the message was taken (the device will offer it again).
            DoUnsolicitedLine(header);
            DoUnsolicitedLine(line);
            return;
        }
    }
    DoUnsolicitedSMS(-1, message.get());
    if (!dynamic_cast<TCellBroadcast*>(message.get()))
        AcknowledgeMessage();
}

void TGSM::AcknowledgeMessage()
{
    if (csmsService_ > 0)
        CheckResult(SendATCommand("AT+CNMA", atrATResponse));
}
