// The message storages: +CPMS, reading, listing and deleting, and what arrives to be stored.
#include "sim/at_device.h"

#include <iterator>

#include "sim/reply_text.h"

namespace sim {

namespace {

// At most this many indications are kept while cnmi_[0] is 0. StoreIncoming drops any beyond that
// without notice.
constexpr size_t kMaxBuffered = 64;

// Index: TS 27.005 status number.
constexpr const char* kStatusTexts[] = {"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT", "ALL"};

// Maps a text-mode status name to its position in kStatusTexts, so "STO SENT" gives 3. An unknown
// name gives -1, which ListMessages rejects.
int StatusNumber(const std::string& text)
{
    for (size_t i = 0; i < std::size(kStatusTexts); ++i)
        if (text == kStatusTexts[i])
            return static_cast<int>(i);
    return -1;
}

}  // namespace

// Handles +CPMS. The test form lists the choices and the read form reports the three selected
// memories with their use. The set form changes the mem_ entries for as many memories as are
// given.
TAtDevice::TFinal TAtDevice::PreferredStorage(const TAtCommand& command, TLines& lines)
{
    // Reading from "SR" where the device keeps reports apart; nothing is written there but them.
    std::vector<std::string> readable = {"SM", "ME", "BM"};
    // "SR" is offered only when this device has such a store.
    if (Store("SR"))
        readable.push_back("SR");
    static const char* const kWritable[] = {"SM", "ME"};
    switch (command.form) {
    case TAtForm::Test: {
        std::string names;
        for (const std::string& name : readable)
            names += (names.empty() ? "" : ",") + Quoted(name);
        // The second and third memories accept only SM or ME.
        lines.push_back("+CPMS: (" + names + "),(\"SM\",\"ME\"),(\"SM\",\"ME\")");
        return {};
    }
    case TAtForm::Read: {
        std::string line = "+CPMS: ";
        // Mem takes a memory number starting at 1, so memories 1 to 3 correspond to mem_[0] to
        // mem_[2], as in the set form below.
        for (int i = 1; i <= 3; ++i) {
            const TMessageStore& store = *Mem(i);
            line += (i > 1 ? "," : "") + Quoted(store.Name()) + "," + std::to_string(store.Used()) +
                    "," + std::to_string(store.Capacity());
        }
        lines.push_back(line);
        return {};
    }
    case TAtForm::Set: {
        const std::vector<TAtParam> params = SplitParams(command.args);
        if (params.empty() || params.size() > 3)
            return {TFinal::Cms, kCmsNotAllowed};
        // Memories that are not given keep their current choice. For example, +CPMS="ME" changes
        // only the first memory.
        std::string chosen[3] = {mem_[0], mem_[1], mem_[2]};
        // Every parameter is checked before any is applied, so one unknown name leaves all three
        // memories unchanged.
        for (size_t i = 0; i < params.size(); ++i) {
            bool known = false;
            if (i == 0)
                for (const std::string& name : readable)
                    known = known || params[i].text == name;
            else
                for (const char* name : kWritable)
                    known = known || params[i].text == name;
            if (!known)
                return {TFinal::Cms, kCmsNotAllowed};
            chosen[i] = params[i].text;
        }
        // The set answer gives the used count and capacity of each memory, without names, read
        // after the new choice is applied.
        std::string line = "+CPMS: ";
        for (int i = 0; i < 3; ++i) {
            mem_[i] = chosen[i];
            const TMessageStore& store = *Mem(i + 1);
            line += (i ? "," : "") + std::to_string(store.Used()) + "," + std::to_string(store.Capacity());
        }
        lines.push_back(line);
        return {};
    }
    default:
        return {TFinal::Error};
    }
}

std::string TAtDevice::PduWithServiceCentre(const TStoredMessage& message, bool routed) const
{
    // Routed +CMT/+CDS PDUs lead with the service centre on every device; stored ones only where
    // the model's PDUs carry the field.
    if ((!profile_.pduHasSca && !routed) || message.kind == TStoredKind::CellBroadcast)
        return ToHex(message.tpdu);
    // The stored centre text is encoded as an SCA field in front of the TPDU, and both are
    // hex-encoded together. Cell broadcast pages never get this field.
    return ToHex(EncodeServiceCentreField(TAddress::FromText(message.serviceCentre)) + message.tpdu);
}

// Under combined storage, SM and ME appear as a single "MT" memory with the SIM numbered first.
// With simCapacity 20, ME index 3 is shown as 23. BM is always named on its own.
std::string TAtDevice::StorageIndication(const TMessageStore& store, int index) const
{
    if (Quirk(kQuirkCombinedStorage) && store.Name() != "BM")
        return "\"MT\"," + std::to_string(store.Name() == "SM" ? index : index + settings_.simCapacity);
    return Quoted(store.Name()) + "," + std::to_string(index);
}

void TAtDevice::StoreIncoming(TStoredMessage message, bool announce, const char* indication)
{
    // A caller may pass its own indication prefix. Otherwise status reports use +CDSI and
    // everything else uses +CMTI.
    if (!indication)
        indication = message.kind == TStoredKind::StatusReport ? "+CDSI: " : "+CMTI: ";
    // TS 27.005: received status reports go to "SR" (or a storage of the manufacturer's choice).
    TMessageStore* store = message.kind == TStoredKind::StatusReport && Store("SR") ? Store("SR") : Mem(3);
    // Under combined storage, a full SM overflows into ME, and any other full store overflows into
    // SM.
    if (store->Full() && Quirk(kQuirkCombinedStorage))
        store = Store(store->Name() == "SM" ? "ME" : "SM");
    if (store->Full()) {
        // The network keeps what the device cannot take and offers it again when space frees.
        if (message.kind == TStoredKind::Deliver)
            waiting_.push_back(std::move(message));
        return;
    }
    // Add returns the index that the indication names.
    const int index = store->Add(std::move(message));
    if (announce) {
        const std::string text = indication + StorageIndication(*store, index);
        // When cnmi_[0] is 0, indications are buffered up to kMaxBuffered. Otherwise each one goes
        // out at once as an unsolicited result.
        if (cnmi_[0] == 0) {
            if (buffered_.size() < kMaxBuffered)
                buffered_.push_back(text);
        } else {
            Unsolicited(text);
        }
    }
}

// Formats one stored message for +CMGR (list false) or +CMGL (list true). The index must exist in
// store, because Find's result is used directly.
void TAtDevice::ListEntry(TMessageStore& store, int index, TLines& lines, bool list)
{
    TStoredMessage& message = *store.Find(index);
    const std::string prefix = list ? "+CMGL: " + std::to_string(index) + "," : "+CMGR: ";
    if (format_ == 0) {
        // In PDU mode the alpha field is left empty, and the length counts only TPDU octets, not
        // any SCA field that PduWithServiceCentre puts in front.
        lines.push_back(prefix + std::to_string(message.status) + ",," +
                        std::to_string(message.tpdu.size()));
        lines.push_back(PduWithServiceCentre(message, false));
        return;
    }
    // Text mode names the status by using the stored status number as an index into kStatusTexts.
    const std::string status = Quoted(kStatusTexts[message.status]);
    const TAddress centre = TAddress::FromText(message.serviceCentre);
    switch (message.kind) {
    case TStoredKind::Deliver: {
        const TDeliver deliver = ParseDeliver(message.tpdu);
        std::string header = prefix + status + "," + Quoted(deliver.originator.Text()) + ",," +
                             Quoted(TextTimeStamp(deliver.timeStamp));
        // With showText_ set, +CMGL adds the address type and data length. +CMGR also adds fo,
        // pid, dcs, the centre and its type.
        if (showText_ && list)
            header += Printf(",%d,%d", deliver.originator.type, deliver.ud.length);
        else if (showText_)
            header += Printf(",%d,%d,%d,%d,", deliver.originator.type, deliver.firstOctet, deliver.pid,
                             deliver.dcs) +
                      Quoted(centre.Text()) + Printf(",%d,%d", centre.type, deliver.ud.length);
        lines.push_back(header);
        lines.push_back(TextModeData(deliver.ud, deliver.dcs, deliver.firstOctet & kUdhi, charset_));
        return;
    }
    case TStoredKind::Submit: {
        const TSubmit submit = ParseSubmit(message.tpdu);
        std::string header = prefix + status + "," + Quoted(submit.destination.Text()) + ",";
        if (showText_ && list) {
            header += Printf(",,%d,%d", submit.destination.type, submit.ud.length);
        } else if (showText_) {
            // The validity column is filled only for a relative period that is present. Otherwise
            // it stays empty between its commas.
            const bool relative = (submit.firstOctet & kVpfMask) == kVpfRelative && !submit.validity.empty();
            header += Printf(",%d,%d,%d,%d,", submit.destination.type, submit.firstOctet, submit.pid, submit.dcs) +
                      (relative ? std::to_string(static_cast<uint8_t>(submit.validity[0])) : "") + "," +
                      Quoted(centre.Text()) + Printf(",%d,%d", centre.type, submit.ud.length);
        }
        lines.push_back(header);
        lines.push_back(TextModeData(submit.ud, submit.dcs, submit.firstOctet & kUdhi, charset_));
        return;
    }
    case TStoredKind::StatusReport: {
        const TStatusReport report = ParseStatusReport(message.tpdu);
        // A status report is a single line with no data line after it.
        lines.push_back(prefix + status + Printf(",%d,%d,", report.firstOctet, report.reference) +
                        Quoted(report.recipient.Text()) + "," + std::to_string(report.recipient.type) +
                        "," + Quoted(TextTimeStamp(report.serviceCentreTime)) + "," +
                        Quoted(TextTimeStamp(report.dischargeTime)) + "," + std::to_string(report.status));
        return;
    }
    case TStoredKind::CellBroadcast: {
        const TCellBroadcastPage page = ParseCellBroadcastPage(message.tpdu);
        // +CMGR names the page's coding scheme; +CMGL does not.
        const std::string dcs = list ? "" : "," + std::to_string(page.dcs);
        lines.push_back(prefix + status + Printf(",%d,%d", page.serialNumber, page.messageId) + dcs +
                        Printf(",%d,%d", page.page, page.pages));
        // The page's text goes on its own line after the header.
        lines.push_back(CellBroadcastText(page));
        return;
    }
    }
}

TAtDevice::TFinal TAtDevice::ReadMessage(const TAtCommand& command, TLines& lines)
{
    if (command.form == TAtForm::Test)
        return {};
    const std::vector<TAtParam> params = SplitParams(command.args);
    int index;
    if (command.form != TAtForm::Set || params.size() != 1 || !ParamToInt(params[0], 0, 9999, index))
        return {TFinal::Cms, format_ ? kCmsInvalidTextParameter : kCmsInvalidPduParameter};
    // +CMGR and +CMGL both read from memory 1, the first memory chosen with +CPMS.
    TMessageStore& store = *Mem(1);
    TStoredMessage* message = store.Find(index);
    if (!message) {
        // How an empty slot answers is a setting. Error falls through to the invalid-index CMS
        // error below.
        switch (settings_.emptySlot) {
        case TEmptySlotReply::Error:
            break;
        case TEmptySlotReply::EmptyRecord:
            lines.push_back("+CMGR: 0,,0");
            return {};
        case TEmptySlotReply::BareOk:
            return {};
        }
        return {TFinal::Cms, kCmsInvalidIndex};
    }
    ListEntry(store, index, lines, false);
    // An unread message is marked read only after it is formatted, so this reply still shows it as
    // unread.
    if (message->status == kRecUnread)
        message->status = kRecRead;
    return {};
}

TAtDevice::TFinal TAtDevice::ListMessages(const TAtCommand& command, TLines& lines)
{
    if (command.form == TAtForm::Test) {
        lines.push_back(format_ == 0 ? "+CMGL: (0-4)"
                                     : "+CMGL: (\"REC UNREAD\",\"REC READ\",\"STO UNSENT\",\"STO SENT\",\"ALL\")");
        return {};
    }
    // Without a status parameter, only unread messages are listed, or every message when
    // listAllByDefault is set.
    int filter = settings_.listAllByDefault ? kStatusAll : kRecUnread;
    const std::vector<TAtParam> params = SplitParams(command.args);
    if (command.form == TAtForm::Read || params.size() > 1)
        return {TFinal::Error};
    if (!params.empty() && !params[0].Empty()) {
        if (format_ == 0 && !ParamToInt(params[0], 0, kStatusAll, filter))
            return {TFinal::Cms, kCmsInvalidPduParameter};
        // In text mode, filter is assigned inside the condition, so a valid quoted name becomes
        // its status number.
        if (format_ == 1 && (!params[0].quoted || (filter = StatusNumber(params[0].text)) < 0))
            return {TFinal::Cms, kCmsInvalidTextParameter};
    }
    TMessageStore& store = *Mem(1);
    // Listing marks each listed unread message as read, as +CMGR does.
    for (int index : store.Indices()) {
        TStoredMessage& message = *store.Find(index);
        if (filter != kStatusAll && message.status != filter)
            continue;
        ListEntry(store, index, lines, true);
        if (message.status == kRecUnread)
            message.status = kRecRead;
    }
    // Under kQuirkEmptyListError, a list with no entries ends in ERROR instead of OK.
    if (lines.empty() && Quirk(kQuirkEmptyListError))
        return {TFinal::Error};
    return {};
}

TAtDevice::TFinal TAtDevice::DeleteMessage(const TAtCommand& command, TLines& lines)
{
    TMessageStore& store = *Mem(1);
    // The test form lists the indices currently in use, followed by the allowed flags.
    if (command.form == TAtForm::Test) {
        std::string used;
        for (int index : store.Indices())
            used += (used.empty() ? "" : ",") + std::to_string(index);
        lines.push_back("+CMGD: (" + used + "),(0-4)");
        return {};
    }
    const std::vector<TAtParam> params = SplitParams(command.args);
    int index, flag = 0;
    if (command.form != TAtForm::Set || params.empty() || params.size() > 2 ||
        !ParamToInt(params[0], 0, 9999, index) ||
        (params.size() == 2 && !ParamToInt(params[1], 0, 4, flag)))
        return {TFinal::Cms, format_ ? kCmsInvalidTextParameter : kCmsInvalidPduParameter};
    // Flag 0 deletes the one given index and fails when that slot is empty. Any other flag ignores
    // the index and deletes by status.
    if (flag == 0) {
        if (!store.Remove(index))
            return {TFinal::Cms, kCmsInvalidIndex};
    } else {
        // Rows: the delete flag; columns: the message status.
        static constexpr bool kDeletes[5][4] = {
            {false, false, false, false}, {false, true, false, false}, {false, true, false, true},
            {false, true, true, true},    {true, true, true, true},
        };
        // Reading the table with kStatusTexts: flag 1 deletes only REC READ messages, and flag 4
        // deletes every message.
        for (int i : store.Indices())
            if (kDeletes[flag][store.Find(i)->status])
                store.Remove(i);
    }
    // Freed space takes queued deliveries from waiting_, oldest first, until memory 3 is full
    // again. They are announced only when cnmi_[1] is not 0.
    while (!waiting_.empty() && !Mem(3)->Full()) {
        TStoredMessage message = std::move(waiting_.front());
        waiting_.pop_front();
        StoreIncoming(std::move(message), cnmi_[1] != 0);
    }
    return {};
}

}  // namespace sim
