// New-message indications and routing (+CNMI, +CNMA), registration reports and cell broadcast.
#include "sim/at_device.h"

#include <set>

#include "sim/gsm_alphabet.h"
#include "sim/reply_text.h"

namespace sim {

namespace {

// Ring waits this long between successive RING lines.
constexpr int kRingIntervalMs = 1000;

// The value set of one "(0-2,5)" list of a test answer.
std::set<int> RangeSet(const std::string& list)
{
    std::set<int> values;
    // A value of -1 means no digit has been read since the last separator.
    int number = -1;
    int rangeStart = -1;
    // The loop runs one step past the end, with ')' as the character there, so a trailing number
    // is still flushed. Tracing "(0-2,5)": the '-' inserts 0 and opens a range at 0, the ','
    // inserts 0..2, and the final ')' inserts 5, giving {0,1,2,5}.
    for (size_t i = 0; i <= list.size(); ++i) {
        const char c = i < list.size() ? list[i] : ')';
        if (c >= '0' && c <= '9') {
            number = (number < 0 ? 0 : number * 10) + (c - '0');
            continue;
        }
        if (number >= 0) {
            for (int v = rangeStart >= 0 ? rangeStart : number; v <= number; ++v)
                values.insert(v);
            // A '-' after a number opens a range that the next number closes. Any other separator
            // leaves the next number standing alone.
            rangeStart = c == '-' ? number : -1;
        }
        number = -1;
    }
    return values;
}

}  // namespace

TAtDevice::TFinal TAtDevice::Indications(const TAtCommand& command, TLines& lines)
{
    switch (command.form) {
    case TAtForm::Test:
        lines.push_back(std::string("+CNMI: ") + profile_.cnmiTest);
        return {};
    case TAtForm::Read:
        lines.push_back(Printf("+CNMI: %d,%d,%d,%d,%d", cnmi_[0], cnmi_[1], cnmi_[2], cnmi_[3], cnmi_[4]));
        return {};
    case TAtForm::Set: {
        const std::vector<TAtParam> params = SplitParams(command.args);
        // These are the profile's +CNMI=? fields, one per position, which RangeSet turns into the
        // allowed values.
        const std::vector<TAtParam> lists = SplitParams(profile_.cnmiTest);
        // One to five parameters are accepted. An empty argument list or a sixth field answers
        // +CMS ERROR.
        if (params.empty() || params.size() > 5)
            return {TFinal::Cms, kCmsNotSupported};
        // The values start from the current settings, so an omitted or empty field keeps its
        // value. All five are checked before any is stored, so a rejected command changes nothing.
        int values[5];
        for (size_t i = 0; i < 5; ++i) {
            values[i] = cnmi_[i];
            if (i >= params.size() || params[i].Empty())
                continue;
            // A given value must parse within 0-9 and appear in the profile's list for its
            // position. For example, where the third list is "(0,2)", a bm of 1 is refused.
            if (!ParamToInt(params[i], 0, 9, values[i]) || i >= lists.size() ||
                !RangeSet(lists[i].text).count(values[i]))
                return {TFinal::Cms, kCmsNotSupported};
        }
        for (size_t i = 0; i < 5; ++i)
            cnmi_[i] = values[i];
        if (cnmi_[0] != 0) {
            // Leaving buffering mode: flush the held indications after the result, or drop them.
            if (cnmi_[4] == 0)
                deferred_.insert(deferred_.end(), buffered_.begin(), buffered_.end());
            buffered_.clear();
        }
        return {};
    }
    default:
        return {TFinal::Error};
    }
}

TAtDevice::TFinal TAtDevice::Registration(const TAtCommand& command, TLines& lines)
{
    switch (command.form) {
    case TAtForm::Test:
        lines.push_back("+CREG: (0-2)");
        return {};
    case TAtForm::Read: {
        std::string line = Printf("+CREG: %d,%d", cregMode_, registration_);
        if (cregMode_ == 2 && (registration_ == kRegisteredHome || registration_ == kRegisteredRoaming))
            line += "," + Quoted(lac_) + "," + Quoted(cellId_);
        lines.push_back(line);
        return {};
    }
    case TAtForm::Set: {
        const std::vector<TAtParam> params = SplitParams(command.args);
        int mode = 0;
        // With no argument the mode becomes 0. More than one parameter, or a value outside 0-2,
        // answers +CME ERROR and leaves the mode unchanged.
        if (params.size() > 1 || (!params.empty() && !ParamToInt(params[0], 0, 2, mode)))
            return CmeError(kCmeNotSupported);
        cregMode_ = mode;
        return {};
    }
    default:
        return {TFinal::Error};
    }
}

// A report goes out only when the status, area or cell really changed and reporting is on. In mode
// 1 a change of area or cell alone still sends a report, though that line carries only the status.
void TAtDevice::SetRegistration(int status, const std::string& lac, const std::string& cellId)
{
    const bool changed = status != registration_ || lac != lac_ || cellId != cellId_;
    registration_ = status;
    lac_ = lac;
    cellId_ = cellId;
    if (changed && cregMode_ != 0)
        Unsolicited(RegistrationIndication());
}

// Unlike the Read answer, the unsolicited form has no mode field: "+CREG: <stat>" plus the quoted
// area and cell in mode 2 while registered.
std::string TAtDevice::RegistrationIndication() const
{
    std::string line = "+CREG: " + std::to_string(registration_);
    if (cregMode_ == 2 && (registration_ == kRegisteredHome || registration_ == kRegisteredRoaming))
        line += "," + Quoted(lac_) + "," + Quoted(cellId_);
    return line;
}

void TAtDevice::ReceiveSms(const TIncomingSms& sms)
{
    TDeliver deliver;
    // The first octet keeps only the UDHI, reply-path and status-report bits of the incoming
    // flags, plus the deliver type and the more-messages-absent bit. The time stamp is taken at
    // arrival.
    deliver.firstOctet = static_cast<uint8_t>(
        kMtiDeliver | kMoreMessagesAbsent | (sms.flags & (kUdhi | kReplyPath | kStatusReportFlag)));
    deliver.originator = sms.originator;
    deliver.pid = sms.pid;
    deliver.dcs = sms.dcs;
    deliver.timeStamp = CurrentTimeStamp();
    deliver.ud = sms.ud;
    RouteDeliver(BuildDeliver(deliver));
}

void TAtDevice::RouteDeliver(const std::string& tpdu)
{
    // The TPDU is parsed back so that class, originator and user data come from the same bytes
    // that get stored.
    const TDeliver deliver = ParseDeliver(tpdu);
    const int messageClass = MessageClassOf(deliver.dcs);
    const int mt = cnmi_[1];
    // An mt of 2 shows every class except class 2, and 3 shows only class 3. With mt 0 or 1, or a
    // class not selected, the message is stored instead.
    const bool routed = (mt == 2 && messageClass != 2) || (mt == 3 && messageClass == 3);
    TStoredMessage message{kRecUnread, TStoredKind::Deliver, tpdu, serviceCentre_.Text()};
    if (!routed) {
        StoreIncoming(std::move(message), mt != 0);
        return;
    }
    std::string text;
    if (format_ == 0) {
        // The length counts only the TPDU octets, without the service centre field that
        // PduWithServiceCentre may put in front.
        text = "+CMT: ," + std::to_string(tpdu.size()) + "\r\n" + PduWithServiceCentre(message, true);
    } else {
        text = "+CMT: " + Quoted(deliver.originator.Text()) + ",," + Quoted(TextTimeStamp(deliver.timeStamp));
        // With showText_ the header gains the originator's type, first octet, PID, DCS, the quoted
        // service centre, its type and the user data length.
        if (showText_)
            text += Printf(",%d,%d,%d,%d,", deliver.originator.type, deliver.firstOctet, deliver.pid,
                           deliver.dcs) +
                    Quoted(serviceCentre_.Text()) +
                    Printf(",%d,%d", serviceCentre_.type, deliver.ud.length);
        text += "\r\n" + TextModeData(deliver.ud, deliver.dcs, deliver.firstOctet & kUdhi, charset_);
    }
    if (cnmi_[0] == 0) {
        // A routed message cannot wait in the buffer: the network gets it stored instead.
        StoreIncoming(std::move(message), false);
        return;
    }
    Unsolicited(text);
    // When service_ is 1 the host must answer each shown message with +CNMA before the timeout.
    if (service_ == 1)
        ExpectAcknowledgement(tpdu);
}

void TAtDevice::ExpectAcknowledgement(const std::string& tpdu)
{
    // Each waiting TPDU gets its own sequence number and timer. Acknowledge removes an entry, and
    // a timer whose entry is gone does nothing.
    const int sequence = ++ackSequence_;
    unacknowledged_[sequence] = tpdu;
    host_.After(settings_.ackTimeoutMs, [this, sequence] {
        if (!unacknowledged_.count(sequence))
            return;
        // No acknowledgement in time: the device turns routing off and keeps the messages.
        cnmi_[1] = cnmi_[3] = 0;
        // Only entries whose message type is SMS-DELIVER are stored. Status reports that are still
        // waiting are dropped with the clear below.
        for (auto& [seq, pdu] : unacknowledged_)
            if ((static_cast<uint8_t>(pdu[0]) & kMtiMask) == kMtiDeliver)
                StoreIncoming({kRecUnread, TStoredKind::Deliver, pdu, serviceCentre_.Text()}, false);
        unacknowledged_.clear();
    });
}

// Ignores any arguments. Each +CNMA removes the first waiting entry, and it answers +CMS ERROR
// when service_ is 0 or nothing is waiting.
TAtDevice::TFinal TAtDevice::Acknowledge(const TAtCommand& command, TLines&)
{
    if (command.form == TAtForm::Test)
        return {};
    if (service_ == 0 || unacknowledged_.empty())
        return {TFinal::Cms, kCmsNoAckExpected};
    unacknowledged_.erase(unacknowledged_.begin());
    return {};
}

void TAtDevice::ReportStatus(const TStatusReport& report)
{
    const std::string tpdu = BuildStatusReport(report);
    TStoredMessage message{kRecUnread, TStoredKind::StatusReport, tpdu, serviceCentre_.Text()};
    // The cnmi_[3] value decides: 1 shows a +CDS line, 2 stores the report, and 0 or any other
    // value discards it.
    switch (cnmi_[3]) {
    case 1: {
        if (Quirk(kQuirkStoredStatusReports)) {
            // This device stores the report and names its slot in the +CDS line itself.
            StoreIncoming(std::move(message), true, "+CDS: ");
            return;
        }
        std::string text;
        if (format_ == 0)
            text = "+CDS: " + std::to_string(tpdu.size()) + "\r\n" + PduWithServiceCentre(message, true);
        else
            text = Printf("+CDS: %d,%d,", report.firstOctet, report.reference) +
                   Quoted(report.recipient.Text()) + "," + std::to_string(report.recipient.type) + "," +
                   Quoted(TextTimeStamp(report.serviceCentreTime)) + "," +
                   Quoted(TextTimeStamp(report.dischargeTime)) + "," + std::to_string(report.status);
        // In buffering mode the report is dropped here, neither shown nor stored, unlike a routed
        // deliver.
        if (cnmi_[0] == 0)
            return;
        Unsolicited(text);
        if (service_ == 1)
            ExpectAcknowledgement(tpdu);
        return;
    }
    case 2:
        StoreIncoming(std::move(message), true);
        return;
    default:
        return;
    }
}

void TAtDevice::ReceiveCellBroadcast(const std::string& octets)
{
    const int bm = cnmi_[2];
    // Pages shorter than the six-octet page header are ignored, as is everything when bm is 0.
    if (bm == 0 || octets.size() < 6)
        return;
    const TCellBroadcastPage page = ParseCellBroadcastPage(octets);
    const bool routed = bm == 2 || (bm == 3 && MessageClassOf(page.dcs) == 3);
    if (!routed) {
        TMessageStore& store = *Store("BM");
        // A full "BM" store gives up its first listed index to make room, and the +CBMI line names
        // the new slot.
        if (store.Full())
            store.Remove(store.Indices().front());
        const int index = store.Add({kRecUnread, TStoredKind::CellBroadcast, octets, ""});
        Unsolicited("+CBMI: \"BM\"," + std::to_string(index));
        return;
    }
    if (cnmi_[0] == 0)
        return;
    // PDU mode sends the octet count and the whole page, header included, in hex.
    if (format_ == 0) {
        Unsolicited("+CBM: " + std::to_string(octets.size()) + "\r\n" + ToHex(octets));
        return;
    }
    Unsolicited(Printf("+CBM: %d,%d,%d,%d,%d", page.serialNumber, page.messageId, page.dcs, page.page, page.pages) +
                "\r\n" + CellBroadcastText(page));
}

std::string TAtDevice::CellBroadcastText(const TCellBroadcastPage& page) const
{
    if (AlphabetOf(page.dcs) != TAlphabet::Default)
        return ToHex(page.content);
    // A page's text is padded with carriage returns to its 93 characters.
    std::string septets = UnpackSeptets(page.content, page.content.size() * 8 / 7);
    septets.erase(septets.find_last_not_of('\r') + 1);
    return SeptetsToTe(septets, charset_);
}

TAtDevice::TFinal TAtDevice::CallerId(const TAtCommand& command, TLines& lines)
{
    switch (command.form) {
    case TAtForm::Test:
        lines.push_back("+CLIP: (0,1)");
        return {};
    case TAtForm::Read:
        // The second field is always 1.
        lines.push_back(std::string("+CLIP: ") + (clip_ ? "1" : "0") + ",1");
        return {};
    case TAtForm::Set: {
        const std::vector<TAtParam> params = SplitParams(command.args);
        int show = 0;
        // Set needs exactly one parameter, 0 or 1.
        if (params.size() != 1 || !ParamToInt(params[0], 0, 1, show))
            return CmeError(kCmeNotSupported);
        clip_ = show == 1;
        return {};
    }
    default:
        return {TFinal::Error};
    }
}

// Each call emits one RING, plus +CLIP when enabled, then schedules itself with one ring fewer.
// With times 3, rings come at 0, 1000 and 2000 ms, and the call at 3000 ms returns. Powering off
// stops the next ring.
void TAtDevice::Ring(const std::string& caller, int times)
{
    if (times <= 0 || poweredOff_)
        return;
    Unsolicited("RING");
    if (clip_) {
        const TAddress address = TAddress::FromText(caller);
        Unsolicited("+CLIP: " + Quoted(address.Text()) + "," + std::to_string(address.type));
    }
    host_.After(kRingIntervalMs, [this, caller, times] { Ring(caller, times - 1); });
}

void TAtDevice::Chatter()
{
    // Sends one ring from the device's own number, plus a +CREG line when registration reports are
    // on.
    Ring(settings_.ownNumber, 1);
    if (cregMode_ != 0)
        Unsolicited(RegistrationIndication());
}

}  // namespace sim
