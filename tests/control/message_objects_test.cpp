/*
 * Exercises the message objects and the helper object through the fixture's registry. Each test
 * creates an object by class id and drives it either early bound through its interface or late
 * bound through LateBound, as a script would. It then checks return codes, property values and
 * error text. The message tests cover first octets, interface answers, Boolean bits and PDU
 * coding, and the helper tests cover message creation, table lookups, parameter parsing and null
 * out pointers.
 */
#include <gtest/gtest.h>

#include "tests/control/celvane_fixture.h"

namespace {

using namespace celvane;

class MessageObjects : public CelvaneRegistry {};

// A published SMS-DELIVER with its service centre field: from +27838890001, "hellohello".
constexpr char16_t kDeliverPDU[] = u"07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37";

// One row per creatable message class. The name only labels failures, and pduType is the first
// octet a fresh object reports: the status report and command share 2, the deliver report starts
// like the deliver with 0 and the submit report like the submit with 1.
struct InitialType {
    const char* name;
    CLSID clsid;
    uint8_t pduType;
};
constexpr InitialType kInitialTypes[] = {
    {"SMSDeliver", CLSID_SMSDeliver, 0},           {"SMSSubmit", CLSID_SMSSubmit, 1},
    {"SMSStatusReport", CLSID_SMSStatusReport, 2}, {"SMSCommand", CLSID_SMSCommand, 2},
    {"SMSDeliverReport", CLSID_SMSDeliverReport, 0}, {"SMSSubmitReport", CLSID_SMSSubmitReport, 1},
};

TEST_F(MessageObjects, NewObjectsStartWithTheirKindsFirstOctet)
{
    for (const auto& c : kInitialTypes) {
        ComPtr<ISMS2> sms = Create<ISMS2>(c.clsid);
        ASSERT_TRUE(sms) << c.name;
        // Preset to 0xFF so a getter that leaves its argument unwritten cannot pass as 0.
        uint8_t type = 0xFF;
        EXPECT_EQ(sms->get_PDUType(&type), S_OK);
        EXPECT_EQ(type, c.pduType) << c.name;
    }
    // A fresh deliver report also starts with DCS 0, and the 0xFF preset again catches an
    // unwritten argument.
    ComPtr<ISMS2> report = Create<ISMS2>(CLSID_SMSDeliverReport);
    uint8_t dcs = 0xFF;
    report->get_DCS(&dcs);
    EXPECT_EQ(dcs, 0);
}

TEST_F(MessageObjects, EveryObjectAnswersForItsChainAndNothingElse)
{
    // The submit report answers for its own interface, the deliver report's, both ISMS
    // generations, IDispatch and ISupportErrorInfo.
    ComPtr<IUnknown> report = Create<IUnknown>(CLSID_SMSSubmitReport);
    for (const IID& iid : {ISMSSubmitReport::kIID, ISMSDeliverReport::kIID, ISMS2::kIID, ISMS::kIID, IDispatch::kIID,
                           ISupportErrorInfo::kIID}) {
        ComPtr<IUnknown> through;
        ASSERT_EQ(report->QueryInterface(iid, reinterpret_cast<void**>(through.Out())), S_OK);
        // Identity: every interface leads back to the same IUnknown.
        EXPECT_EQ(through.Query<IUnknown>(), report);
    }
    // Interfaces of other message kinds and of the helper object are refused with E_NOINTERFACE.
    for (const IID& iid : {ISMSDeliver::kIID, ISMSSubmit::kIID, ICellBroadcast::kIID, IGlobal::kIID}) {
        void* none = nullptr;
        EXPECT_EQ(report->QueryInterface(iid, &none), E_NOINTERFACE);
    }
    // A cell broadcast page answers as an ISMS but not as an ISMS2.
    ComPtr<ICellBroadcast> page = Create<ICellBroadcast>(CLSID_CellBroadcast);
    EXPECT_TRUE(page.Query<ISMS>());
    EXPECT_FALSE(page.Query<ISMS2>());
}

TEST_F(MessageObjects, AnyNonZeroBooleanSetsItsBit)
{
    // On a fresh deliver, whose first octet is 0, put_MMS true sets bit 0x04 of that octet.
    ComPtr<ISMSDeliver> sms = Create<ISMSDeliver>(CLSID_SMSDeliver);
    ASSERT_EQ(sms->put_MMS(VARIANT_TRUE), S_OK);
    uint8_t type = 0;
    sms->get_PDUType(&type);
    EXPECT_EQ(type, 0x04);

    // Late bound, as a script writes it: 5 counts as true, and reads back as -1.
    LateBound late{sms.Get()};
    // Clearing the first octet first means the 0x04 read next can only come from the late-bound
    // put.
    sms->put_PDUType(0);
    ASSERT_EQ(late.Put(u"MMS", Variant::I4(5)), S_OK);
    EXPECT_EQ(late.Get(u"PDUType").ToInt(), 0x04);
    Variant mms = late.Get(u"MMS");
    EXPECT_EQ(mms.vt, VT_BOOL);
    EXPECT_EQ(mms.boolVal, VARIANT_TRUE);
}

TEST_F(MessageObjects, ReportParameterBitsAreIndependent)
{
    // Each presence flag is its own bit: setting UDPresent leaves DCSPresent clear, and swapping
    // both afterwards moves each on its own; the presets are the opposite of each expected value.
    ComPtr<ISMSDeliverReport> report = Create<ISMSDeliverReport>(CLSID_SMSDeliverReport);
    report->put_UDPresent(VARIANT_TRUE);
    VARIANT_BOOL dcs = VARIANT_TRUE, ud = VARIANT_FALSE;
    report->get_DCSPresent(&dcs);
    report->get_UDPresent(&ud);
    EXPECT_EQ(dcs, VARIANT_FALSE);
    EXPECT_EQ(ud, VARIANT_TRUE);
    report->put_DCSPresent(VARIANT_TRUE);
    report->put_UDPresent(VARIANT_FALSE);
    report->get_DCSPresent(&dcs);
    report->get_UDPresent(&ud);
    EXPECT_EQ(dcs, VARIANT_TRUE);
    EXPECT_EQ(ud, VARIANT_FALSE);
}

TEST_F(MessageObjects, ABadPDUFailsWithTheCodecsMessage)
{
    ComPtr<ISMSSubmit> sms = Create<ISMSSubmit>(CLSID_SMSSubmit);
    // "0G" holds a character that is not a hex digit, so the put fails and leaves an error
    // description behind.
    EXPECT_EQ(sms->put_PDU(Bstr(u"0G").Get()), E_UNEXPECTED);
    EXPECT_FALSE(LastErrorDescription().empty());

    std::string error;
    LateBound late{sms.Get()};
    // Through IDispatch a rejected PDU, here valid hex that still does not decode, surfaces as
    // DISP_E_EXCEPTION with the codec's text in the exception info.
    EXPECT_EQ(late.Call(u"PDU", DISPATCH_PROPERTYPUT, {Variant::Str(u"0011")}, nullptr, &error), DISP_E_EXCEPTION);
    EXPECT_FALSE(error.empty());
}

TEST_F(MessageObjects, ASubmitEncodesWhatItWasGiven)
{
    ComPtr<ISMSSubmit> sms = Create<ISMSSubmit>(CLSID_SMSSubmit);
    sms->put_DA(Bstr(u"+491701234567").Get());
    sms->put_UD(Bstr(u"Hi").Get());
    sms->put_SRR(VARIANT_TRUE);
    Bstr pdu;
    ASSERT_EQ(sms->get_PDU(pdu.Out()), S_OK);
    // Service centre field, first octet with SRR, MR, DA, PID, DCS, UDL 2, "Hi".
    EXPECT_EQ(pdu.Narrow(), "0021000C919471103254760000" "02C834");
}

class GlobalHelper : public CelvaneRegistry {};

TEST_F(GlobalHelper, CreatesTheObjectAMessageCallsFor)
{
    ComPtr<IGlobal> global = Create<IGlobal>(CLSID_Global);
    ComPtr<ISMS2> none;
    // Empty PDU text succeeds but yields no object, so callers must check the result for null.
    ASSERT_EQ(global->ISMS2_CreateSMS(nullptr, Bstr(u"").Get(), VARIANT_TRUE, none.Out()), S_OK);
    EXPECT_FALSE(none);

    ComPtr<ISMS2> sms;
    ASSERT_EQ(global->ISMS2_CreateSMS(nullptr, Bstr(kDeliverPDU).Get(), VARIANT_TRUE, sms.Out()), S_OK);
    ComPtr<ISMSDeliver> deliver = sms.Query<ISMSDeliver>();
    ASSERT_TRUE(deliver);
    Bstr oa, ud, sca;
    deliver->get_OA(oa.Out());
    deliver->get_UD(ud.Out());
    deliver->get_SCA(sca.Out());
    // The decoded OA comes back without a plus sign while the service centre address keeps one.
    EXPECT_EQ(oa.Narrow(), "27838890001");
    EXPECT_EQ(ud.Narrow(), "hellohello");
    EXPECT_EQ(sca.Narrow(), "+27381000015");
    // With a null first argument to ISMS2_CreateSMS, the decoded message's GSM property reads back
    // null.
    ComPtr<ICelvane> gsm;
    deliver->get_GSM(gsm.Out());
    EXPECT_FALSE(gsm);
}

TEST_F(GlobalHelper, Int2BaudRateWritesItsOutArgumentOnlyOnAMatch)
{
    ComPtr<IGlobal> global = Create<IGlobal>(CLSID_Global);
    LateBound late{global.Get()};
    // Int2BaudRate returns whether the rate was found, and the preset 99 shows the by-reference
    // argument is written only on a match.
    int32_t rate = 99;
    Variant found;
    ASSERT_EQ(late.Call(u"Int2BaudRate", DISPATCH_METHOD, {Variant::I4(57600), Variant::ByRef(VT_I4, &rate)}, &found),
              S_OK);
    EXPECT_TRUE(found.ToBool());
    EXPECT_EQ(rate, 11);  // br57600

    rate = 99;
    ASSERT_EQ(late.Call(u"Int2BaudRate", DISPATCH_METHOD, {Variant::I4(1000), Variant::ByRef(VT_I4, &rate)}, &found),
              S_OK);
    EXPECT_FALSE(found.ToBool());
    EXPECT_EQ(rate, 99);

    EXPECT_EQ(late.Call(u"BaudRate2Int", DISPATCH_METHOD, {Variant::I4(11)}, &found), S_OK);
    EXPECT_EQ(found.ToInt(), 57600);
    // 256 + 11 gives 0 rather than 57600, so the index is not reduced to its low byte.
    EXPECT_EQ(late.Call(u"BaudRate2Int", DISPATCH_METHOD, {Variant::I4(256 + 11)}, &found), S_OK);
    EXPECT_EQ(found.ToInt(), 0);
}

TEST_F(GlobalHelper, ModelNamesAndTheirErrors)
{
    ComPtr<IGlobal> global = Create<IGlobal>(CLSID_Global);
    LateBound late{global.Get()};
    Variant name;
    // Index 14 yields an empty short name and S_OK, not an error.
    ASSERT_EQ(late.Call(u"GSMEquipmentShortName", DISPATCH_METHOD, {Variant::I4(14)}, &name), S_OK);
    EXPECT_EQ(name.ToNarrow(), "");
    ASSERT_EQ(late.Call(u"Str2GMSEquipment", DISPATCH_METHOD, {Variant::Str(u"TC35")}, &name), S_OK);
    EXPECT_EQ(name.ToInt(), 11);
    std::string error;
    EXPECT_EQ(late.Call(u"Str2GMSEquipment", DISPATCH_METHOD, {Variant::Str(u"nokia")}, &name, &error),
              DISP_E_EXCEPTION);
    EXPECT_EQ(error, "Bad equipment name");
}

TEST_F(GlobalHelper, ExtractParamReadsAndMovesThePosition)
{
    ComPtr<IGlobal> global = Create<IGlobal>(CLSID_Global);
    LateBound late{global.Get()};
    // The position is one-based and passed by reference: the first call returns "1" and moves pos
    // past the comma, so the second call returns the quoted field with its quotes, which
    // TrimQuotes then strips.
    int32_t pos = 1;
    Variant param;
    const Variant text = Variant::Str(u"1,\"SM\",3");
    ASSERT_EQ(late.Call(u"ExtractParam", DISPATCH_METHOD, {text, Variant::ByRef(VT_I4, &pos)}, &param), S_OK);
    EXPECT_EQ(param.ToNarrow(), "1");
    ASSERT_EQ(late.Call(u"ExtractParam", DISPATCH_METHOD, {text, Variant::ByRef(VT_I4, &pos)}, &param), S_OK);
    EXPECT_EQ(param.ToNarrow(), "\"SM\"");
    Bstr trimmed;
    global->TrimQuotes(Bstr(u"\"SM\"").Get(), trimmed.Out());
    EXPECT_EQ(trimmed.Narrow(), "SM");
}

TEST_F(GlobalHelper, ANullOutParameterIsRefusedBeforeAnythingIsDone)
{
    ComPtr<IGlobal> global = Create<IGlobal>(CLSID_Global);
    // Each call with a null out pointer returns E_POINTER, and ExtractParam leaves pos at 1, so
    // nothing moves before the check.
    EXPECT_EQ(global->Str2GMSEquipment(Bstr(u"TC35").Get(), nullptr), E_POINTER);
    EXPECT_EQ(global->ISMS2_CreateSMS(nullptr, Bstr(kDeliverPDU).Get(), VARIANT_TRUE, nullptr), E_POINTER);
    int32_t pos = 1;
    EXPECT_EQ(global->ExtractParam(Bstr(u"1,2").Get(), &pos, nullptr), E_POINTER);
    EXPECT_EQ(pos, 1);
    ComPtr<ISMS2> sms;
    ASSERT_EQ(global->ISMS2_CreateSMS(nullptr, Bstr(kDeliverPDU).Get(), VARIANT_TRUE, sms.Out()), S_OK);
    // Even on a decoded message, get_PDU refuses a null out pointer.
    EXPECT_EQ(sms->get_PDU(nullptr), E_POINTER);
}

TEST_F(GlobalHelper, AlphabetRoundTrip)
{
    ComPtr<IGlobal> global = Create<IGlobal>(CLSID_Global);
    Bstr codes, back;
    // ISOToSMS turns "@" into code 0 and "$" into code 2 and keeps the letters, and SMSToISO
    // reverses it; the expected string needs its explicit length 5 because it starts with a NUL.
    ASSERT_EQ(global->ISOToSMS(Bstr(u"@$abc").Get(), codes.Out()), S_OK);
    EXPECT_EQ(codes.Narrow(), std::string("\x00\x02" "abc", 5));
    global->SMSToISO(codes.Get(), back.Out());
    EXPECT_EQ(back.Narrow(), "@$abc");
}

} // namespace
