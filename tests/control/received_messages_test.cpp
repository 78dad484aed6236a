// Messages as a device hands them over, routed, read and listed, from senders with names
// instead of numbers and with headers that say more than the user data holds: every field the
// host gets is the field the PDU carried.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/celvane_events.h"
#include "link/hex_text.h"
#include "platform/sys/date_time.h"
#include "platform/sys/format.h"
#include "sim/scripted_responder.h"
#include "tests/control/control_fixture.h"

namespace {

using namespace celvane;

// Deliveries and a report, each behind the empty service centre field, hand-coded from the
// standard's field layout; the time stamp is 23 May 2004 14:05:09 at +32 quarter hours.
struct Received {
    const char* what;
    const char* pdu;
    const char* fields;  // as Fields() renders them
};

const Received kDeliveries[] = {
    {"a network's 7-bit name", "00040ED0D637396C7EBBCB00004050324150902302C834",
     "PDUType=04 DCS=00 SCA= PID=00 OA=Vodafone SCTS=2004-05-23 14:05:09 SCTSTZ=32 SRI=0 MMS=1 RP=0 UDHI=0 "
     "UD=4869"},
    {"a name with national letters, UCS2 text",
     "000414D05386BCEC0639D87537190008220121214300800C041F04400438043204350442",
     "PDUType=04 DCS=08 SCA= PID=00 OA=S\xF8ren \xC5lund SCTS=2022-10-12 12:34:00 SCTSTZ=8 SRI=0 MMS=1 RP=0 "
     "UDHI=0 UD=041F04400438043204350442"},
    {"a header flag and no user data", "004406D041E11000004050324150902300",
     "PDUType=44 DCS=00 SCA= PID=00 OA=ABC SCTS=2004-05-23 14:05:09 SCTSTZ=32 SRI=0 MMS=1 RP=0 UDHI=1 UD="},
    {"a header longer than its user data", "004406D041E11000004050324150902303050003",
     "PDUType=44 DCS=00 SCA= PID=00 OA=ABC SCTS=2004-05-23 14:05:09 SCTSTZ=32 SRI=0 MMS=1 RP=0 UDHI=1 "
     "UD=050003"},
};

// A status report for reference 42 from "ABC", discharged ten minutes after its time stamp.
constexpr const char* kReportPDU = "00062A06D041E110405032415090234050324151902300";
constexpr const char* kReportFields =
    "PDUType=06 DCS=00 SCA= SRQ=0 MMS=1 MR=42 OA=ABC SCTS=2004-05-23 14:05:09 SCTSTZ=32 "
    "DT=2004-05-23 14:15:09 DTSTZ=32 Status=0 UD=";

// The length a device states for a PDU: its octets after the service centre field.
size_t TPDULength(const char* pdu)
{
    return std::string(pdu).size() / 2 - 1;
}

std::string DateText(DATE value)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
    return Format("%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
}

template <class I, class T>
T Get(I* object, HRESULT (I::*getter)(T*))
{
    T value{};
    EXPECT_EQ((object->*getter)(&value), S_OK);
    return value;
}

template <class I>
std::string Text(I* object, HRESULT (I::*getter)(BSTR*))
{
    Bstr value;
    EXPECT_EQ((object->*getter)(value.Out()), S_OK);
    return value.Narrow();
}

std::string Flag(VARIANT_BOOL value)
{
    return value ? "1" : "0";
}

// Every field of the message's own interface and of ISMS2, in one line.
std::string Fields(ISMS* sms)
{
    if (!sms)
        return "no object";
    ComPtr<ISMS2> common = ComPtr<ISMS>(sms).Query<ISMS2>();
    std::string text = Format("PDUType=%02X DCS=%02X SCA=%s ", Get(common.Get(), &ISMS2::get_PDUType),
                              Get(common.Get(), &ISMS2::get_DCS), Text(common.Get(), &ISMS2::get_SCA).c_str());
    if (ComPtr<ISMSDeliver> d = ComPtr<ISMS>(sms).Query<ISMSDeliver>()) {
        text += Format("PID=%02X OA=%s SCTS=%s SCTSTZ=%d SRI=%s MMS=%s RP=%s UDHI=%s ",
                       Get(d.Get(), &ISMSDeliver::get_PID), Text(d.Get(), &ISMSDeliver::get_OA).c_str(),
                       DateText(Get(d.Get(), &ISMSDeliver::get_SCTS)).c_str(), Get(d.Get(), &ISMSDeliver::get_SCTSTZ),
                       Flag(Get(d.Get(), &ISMSDeliver::get_SRI)).c_str(), Flag(Get(d.Get(), &ISMSDeliver::get_MMS)).c_str(),
                       Flag(Get(d.Get(), &ISMSDeliver::get_RP)).c_str(), Flag(Get(d.Get(), &ISMSDeliver::get_UDHI)).c_str());
    } else if (ComPtr<ISMSStatusReport> r = ComPtr<ISMS>(sms).Query<ISMSStatusReport>()) {
        text += Format("SRQ=%s MMS=%s MR=%d OA=%s SCTS=%s SCTSTZ=%d DT=%s DTSTZ=%d Status=%d ",
                       Flag(Get(r.Get(), &ISMSStatusReport::get_SRQ)).c_str(),
                       Flag(Get(r.Get(), &ISMSStatusReport::get_MMS)).c_str(), Get(r.Get(), &ISMSStatusReport::get_MR),
                       Text(r.Get(), &ISMSStatusReport::get_OA).c_str(),
                       DateText(Get(r.Get(), &ISMSStatusReport::get_SCTS)).c_str(),
                       Get(r.Get(), &ISMSStatusReport::get_SCTSTZ),
                       DateText(Get(r.Get(), &ISMSStatusReport::get_DT)).c_str(),
                       Get(r.Get(), &ISMSStatusReport::get_DTSTZ), Get(r.Get(), &ISMSStatusReport::get_Status));
    }
    return text + "UD=" + BytesToHex(Text(common.Get(), &ISMS2::get_UD));
}

ISMS* EventMessage(const RecordedEvent& event)
{
    if (event.arguments[1].vt != VT_DISPATCH || !event.arguments[1].pdispVal)
        return nullptr;
    return static_cast<ISMS*>(static_cast<IDispatch*>(event.arguments[1].pdispVal));
}

// One exchange of the device: the command's echo, then each reply line framed as the device
// frames it, the final result after a blank line.
std::string Exchange(const std::string& command, const std::vector<std::string>& lines, const char* result = "OK")
{
    std::string answer = command + " -> " + command + "\\r\\r\\n";
    for (const std::string& line : lines)
        answer += line + "\\r\\n";
    return answer + "\\r\\n" + result + "\\r\\n\n";
}

// A TC35 opened as the lifecycle's open sequence runs it with PIN "1234", PDU mode and no
// indications wanted: echo on, the SIM asks for the PIN, registration, storage and service
// level, the format, then the +CNMI negotiation (mode 2, bfr 1 where the device allows them).
std::string TC35Open()
{
    return Exchange("ATE1", {}) + Exchange("AT+CPIN?", {"+CPIN: SIM PIN"}) + Exchange("AT+CPIN=\"1234\"", {}) +
           Exchange("AT+CREG?", {"+CREG: 0,1"}) + Exchange("AT+CREG=1", {}) +
           Exchange("AT+CPMS?", {"+CPMS: \"SM\",0,20,\"SM\",0,20,\"SM\",0,20"}) +
           Exchange("AT+CSMS?", {"+CSMS: 0,1,1,1"}) + Exchange("AT+CMGF=0", {}) +
           Exchange("AT+CNMI=?", {"+CNMI: (0-3),(0-3),(0,2,3),(0-2),(0,1)"}) +
           Exchange("AT+CNMI?", {"+CNMI: 0,0,0,0,0"}) + Exchange("AT+CNMI=2,0,0,0,1", {});
}

// A control whose TC35 is a script: the model's open dialogue, then the test's own steps.
class ControlOnScript : public ControlOnDevice {
protected:
    void TearDown() override
    {
        ControlOnDevice::TearDown();
        responder_.reset();
    }

    void Open(const std::string& steps)
    {
        responder_ = std::make_unique<sim::TScriptedResponder>(TC35Open() + steps);
        CreateControl(responder_->Path(), 11);  // eqTC35
        ASSERT_EQ(control->put_UnsolicitedIndication(0), S_OK);  // as the dialogue expects
        ASSERT_EQ(control->put_Active(VARIANT_TRUE), S_OK) << LastErrorDescription() << Responder().Difference();
    }

    sim::TScriptedResponder& Responder() { return *responder_; }
    bool ScriptDone() { return ServeUntil([&] { return Responder().WaitDone(0); }); }

private:
    std::unique_ptr<sim::TScriptedResponder> responder_;
};

TEST_F(ControlOnScript, RoutedMessagesReachTheHostWithEveryField)
{
    std::string steps;
    for (const Received& r : kDeliveries)
        steps += Format("!after 20 ms -> \\r\\n+CMT: ,%zu\\r\\n%s\\r\\n\n", TPDULength(r.pdu), r.pdu);
    steps += Format("!after 20 ms -> \\r\\n+CDS: %zu\\r\\n%s\\r\\n\n", TPDULength(kReportPDU), kReportPDU);
    Open(steps);
    const size_t expected = std::size(kDeliveries) + 1;
    ASSERT_TRUE(ServeUntil([&] { return events.Count(kOnUnsolicitedSMS) == expected; }))
        << events.Count(kOnUnsolicitedSMS) << Responder().Difference();
    const std::vector<RecordedEvent> arrived = events.Of(kOnUnsolicitedSMS);
    for (size_t i = 0; i < std::size(kDeliveries); ++i) {
        EXPECT_EQ(arrived[i].arguments[0].lVal, -1);
        EXPECT_EQ(Fields(EventMessage(arrived[i])), kDeliveries[i].fields) << kDeliveries[i].what;
    }
    EXPECT_EQ(Fields(EventMessage(arrived.back())), kReportFields);
}

TEST_F(ControlOnScript, ReadAndListedMessagesReachTheHostWithEveryField)
{
    std::string steps;
    std::vector<std::string> listed;
    for (size_t i = 0; i < std::size(kDeliveries); ++i) {
        const size_t length = TPDULength(kDeliveries[i].pdu);
        steps += Exchange(Format("AT+CMGR=%zu", i + 1), {Format("+CMGR: 0,,%zu", length), kDeliveries[i].pdu});
        listed.push_back(Format("+CMGL: %zu,1,,%zu", i + 1, length));
        listed.push_back(kDeliveries[i].pdu);
    }
    steps += Exchange("AT+CMGL=4", listed);
    Open(steps);

    for (size_t i = 0; i < std::size(kDeliveries); ++i) {
        int32_t stat = -1;
        ComPtr<ISMS> read;
        ASSERT_EQ(control->ReadSMS(static_cast<int32_t>(i + 1), &stat, read.Out()), S_OK) << LastErrorDescription();
        EXPECT_EQ(stat, 0);
        EXPECT_EQ(Fields(read.Get()), kDeliveries[i].fields) << kDeliveries[i].what;
    }
    ComPtr<IStrings2> list;
    ASSERT_EQ(control->GetSMSList(4, list.Out()), S_OK) << LastErrorDescription();
    int32_t count = 0;
    list->Count(&count);
    ASSERT_EQ(count, static_cast<int32_t>(std::size(kDeliveries)));
    EXPECT_EQ(list->get_Objects(0, nullptr), E_POINTER);
    for (int32_t i = 0; i < count; ++i) {
        Variant object;
        ASSERT_EQ(list->get_Objects(i, &object), S_OK);
        ASSERT_EQ(object.vt, VT_DISPATCH);
        EXPECT_EQ(Fields(static_cast<ISMS*>(object.pdispVal)), kDeliveries[i].fields) << kDeliveries[i].what;
    }
    EXPECT_TRUE(ScriptDone()) << Responder().Difference();
}

TEST_F(ControlOnScript, ThePollDeletesOnlyWhatAHostTook)
{
    const std::string vodafone = kDeliveries[0].pdu;
    // Entry 1 does not decode, entry 2 does; the second poll's host fails on it.
    const std::string list = Exchange("AT+CMGL", {"+CMGL: 1,0,,5", "ZZZZ", "+CMGL: 2,0,,22", vodafone});
    Open(list + Exchange("AT+CMGD=2", {}) + list + Exchange("AT+CMGD=7", {}));
    ASSERT_EQ(control->put_CheckInterval(1), S_OK);
    ASSERT_TRUE(ServeUntil([&] { return Responder().Written().find("AT+CMGD=2\r") != std::string::npos; }, 4000))
        << Responder().Difference();
    ASSERT_EQ(events.Count(kOnUnsolicitedSMS), 1u);
    EXPECT_EQ(Fields(EventMessage(events.Of(kOnUnsolicitedSMS)[0])), kDeliveries[0].fields);

    handler = [](DISPID id, const std::vector<Variant>&) {
        if (id == kOnUnsolicitedSMS)
            throw std::runtime_error("the host could not keep it");
    };
    ASSERT_TRUE(ServeUntil([&] { return events.Count(kOnUnsolicitedSMS) == 2; }, 4000)) << Responder().Difference();
    handler = nullptr;
    ASSERT_EQ(control->put_CheckInterval(600), S_OK);
    // Had the poll deleted anything more, the script would have seen it before this.
    ASSERT_EQ(control->DeleteSMS(7), S_OK) << LastErrorDescription() << Responder().Difference();
    EXPECT_TRUE(ScriptDone()) << Responder().Difference();
}

class GlobalOnDeliveries : public CelvaneRegistry {};

TEST_F(GlobalOnDeliveries, CreateSMSGivesTheFieldsOfThePDU)
{
    ComPtr<IGlobal> global = Create<IGlobal>(CLSID_Global);
    for (const Received& r : kDeliveries) {
        ComPtr<ISMS2> created;
        ASSERT_EQ(global->ISMS2_CreateSMS(nullptr, Bstr::FromNarrow(r.pdu).Get(), VARIANT_TRUE, created.Out()), S_OK)
            << r.what << ": " << LastErrorDescription();
        EXPECT_EQ(Fields(created.Get()), r.fields) << r.what;
    }
    ComPtr<ISMS2> report;
    ASSERT_EQ(global->ISMS2_CreateSMS(nullptr, Bstr::FromNarrow(kReportPDU).Get(), VARIANT_TRUE, report.Out()), S_OK)
        << LastErrorDescription();
    EXPECT_EQ(Fields(report.Get()), kReportFields);

    // A name survives the way back to PDU text.
    ComPtr<ISMS2> vodafone;
    global->ISMS2_CreateSMS(nullptr, Bstr::FromNarrow(kDeliveries[0].pdu).Get(), VARIANT_TRUE, vodafone.Out());
    Bstr pdu;
    ASSERT_EQ(vodafone->get_PDU(pdu.Out()), S_OK) << LastErrorDescription();
    EXPECT_EQ(pdu.Narrow(), kDeliveries[0].pdu);
}

} // namespace
