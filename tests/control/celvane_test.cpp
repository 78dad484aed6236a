/*
 * Exercises the control end to end against a simulated TC35 modem. It covers connecting and
 * disconnecting through Active, sending and receiving messages, reading, listing and deleting
 * stored ones, event delivery, raw character mode, value conversion at the interface, and
 * string-list properties. Each test runs on the ControlOnSimulator fixture, which creates the
 * control, connects a sink that records every event before calling an optional handler, and checks
 * at teardown that every object was released. Most events come through the main thread's queue, so
 * tests wait with ServeUntil or CheckSynchronize; only the raw-mode test waits on a condition
 * variable of its own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/com/strings_adapter.h"
#include "tests/control/control_fixture.h"

namespace {

using namespace celvane;

// Status passed to GetSMSList to ask for every stored message, whatever its read state.
constexpr int32_t kStatAll = 4;

// The HRESULT is ignored; a failing getter leaves active at VARIANT_FALSE, so the control reads as
// inactive.
bool IsActive(ICelvane* control)
{
    VARIANT_BOOL active = VARIANT_FALSE;
    control->get_Active(&active);
    return active != VARIANT_FALSE;
}

// Calls any BSTR getter through a member pointer and narrows the result; the getter's HRESULT is
// ignored.
std::string Text(HRESULT (ICelvane::*getter)(BSTR*), ICelvane* control)
{
    Bstr value;
    (control->*getter)(value.Out());
    return value.Narrow();
}

class Control : public ControlOnSimulator {
protected:
    // Messages stay in the store and are announced by their index.
    void StoreIndications()
    {
        ASSERT_EQ(control->put_UnsolicitedIndication(kIndicationSMSDeliver | kIndicationOnlyIndication), S_OK);
        Activate();
    }
};

TEST_F(Control, ConnectsAndDisconnectsThroughActive)
{
    Activate();
    EXPECT_TRUE(IsActive(control.Get()));
    EXPECT_FALSE(Text(&ICelvane::get_ManufacturerId, control.Get()).empty());
    // The traffic of the open sequence reached the host on both channels.
    EXPECT_NE(events.Log(1).find("AT"), std::string::npos);
    // Channel 1 carries what was written to the device and channel 2 what the device answered.
    EXPECT_NE(events.Log(2).find("OK"), std::string::npos);
    ASSERT_EQ(control->put_Active(VARIANT_FALSE), S_OK);
    EXPECT_FALSE(IsActive(control.Get()));
    // Once closed, only the simulator's own descriptors stay open on the terminal, so the control
    // released its port.
    EXPECT_EQ(OpenDescriptorsOn(Sim().Path()), SimulatorDescriptors());
}

TEST_F(Control, ASilentDeviceFailsAndLeavesThePortOpenUntilClosed)
{
    // The simulator stops answering, so the open sequence gets no reply and put_Active fails.
    Sim().SetSilent(true);
    EXPECT_EQ(control->put_Active(VARIANT_TRUE), E_UNEXPECTED);
    EXPECT_NE(LastErrorDescription().find("No reply"), std::string::npos) << LastErrorDescription();
    EXPECT_FALSE(IsActive(control.Get()));
    // The failed open keeps its one descriptor; only the explicit put_Active(VARIANT_FALSE) below
    // closes it.
    EXPECT_EQ(OpenDescriptorsOn(Sim().Path()), SimulatorDescriptors() + 1);
    EXPECT_EQ(control->put_Active(VARIANT_FALSE), S_OK);
    EXPECT_EQ(OpenDescriptorsOn(Sim().Path()), SimulatorDescriptors());
}

TEST_F(Control, FailuresReachALateBoundCallerWithTheirDescription)
{
    Activate();
    // Going through IDispatch, the failure must come back as DISP_E_EXCEPTION with the description
    // in the exception info.
    LateBound late{control.Get()};
    std::string error;
    EXPECT_EQ(late.Call(u"DeviceName", DISPATCH_PROPERTYPUT, {Variant::Str(u"Com1")}, nullptr, &error),
              DISP_E_EXCEPTION);
    EXPECT_EQ(error, "Connection is active");
    // The refused put leaves the device name at the simulator's path.
    EXPECT_EQ(Text(&ICelvane::get_DeviceName, control.Get()), Sim().Path());
}

TEST_F(Control, SendsASubmitObjectAndReceivesItBackRouted)
{
    // Without kIndicationOnlyIndication the device routes incoming messages, so the event carries
    // index -1 and the message object itself.
    ASSERT_EQ(control->put_UnsolicitedIndication(kIndicationSMSDeliver), S_OK);
    Activate();
    ComPtr<ISMSSubmit> sms = Create<ISMSSubmit>(CLSID_SMSSubmit);
    sms->put_DA(Bstr(u"+491701234567").Get());  // the simulator's own number
    sms->put_UD(Bstr(u"Hello me").Get());
    ASSERT_EQ(control->SendSMS(sms.Get()), S_OK) << LastErrorDescription();
    EXPECT_NE(events.Log(1).find("AT+CMGS="), std::string::npos);

    // The message sent to the simulator's own number arrives back as an incoming one.
    ASSERT_TRUE(ServeUntil([&] { return events.Count(kOnUnsolicitedSMS) > 0; }));
    RecordedEvent arrived = events.Of(kOnUnsolicitedSMS)[0];
    EXPECT_EQ(arrived.arguments[0].lVal, -1);
    ASSERT_EQ(arrived.arguments[1].vt, VT_DISPATCH);
    ComPtr<ISMSDeliver> deliver;
    ASSERT_EQ(arrived.arguments[1].pdispVal->QueryInterface(IID_PPV_ARGS(deliver.Out())), S_OK);
    Bstr ud;
    deliver->get_UD(ud.Out());
    EXPECT_EQ(ud.Narrow(), "Hello me");
}

// This model's PDUs carry no service centre field; a message object's PDU does.
class ControlWithoutServiceCentreField : public ControlOnSimulator {
protected:
    // The simulator model and the control's equipment must agree on M1.
    const char* Model() const override { return "M1"; }
    int32_t Equipment() const override { return 1; }  // eqM1
};

// The submit object is not bound to the control with put_GSM, so its PDU keeps the service centre
// field that this model lacks; the test checks only that the text arrives intact.
TEST_F(ControlWithoutServiceCentreField, SendsAnObjectMadeWithoutAControl)
{
    ASSERT_EQ(control->put_UnsolicitedIndication(kIndicationSMSDeliver), S_OK);
    Activate();
    ComPtr<ISMSSubmit> sms = Create<ISMSSubmit>(CLSID_SMSSubmit);
    sms->put_DA(Bstr(u"+491701234567").Get());
    sms->put_UD(Bstr(u"Across models").Get());
    ASSERT_EQ(control->SendSMS(sms.Get()), S_OK) << LastErrorDescription();
    ASSERT_TRUE(ServeUntil([&] { return events.Count(kOnUnsolicitedSMS) > 0; }));
    ComPtr<ISMSDeliver> deliver;
    ASSERT_EQ(events.Of(kOnUnsolicitedSMS)[0].arguments[1].pdispVal->QueryInterface(IID_PPV_ARGS(deliver.Out())),
              S_OK);
    Bstr ud;
    deliver->get_UD(ud.Out());
    EXPECT_EQ(ud.Narrow(), "Across models");
}

TEST_F(Control, ReadsListsAndDeletesStoredMessages)
{
    StoreIndications();
    Sim().InjectSms("+4930123456", "First");
    ASSERT_TRUE(ServeUntil([&] { return events.Count(kOnUnsolicitedSMS) > 0; }));
    // The index the device announced; ReadSMS and DeleteSMS both use it.
    const int32_t index = events.Of(kOnUnsolicitedSMS)[0].arguments[0].lVal;
    EXPECT_GE(index, 1);

    int32_t stat = -1;
    ComPtr<ISMS> read;
    ASSERT_EQ(control->ReadSMS(index, &stat, read.Out()), S_OK) << LastErrorDescription();
    ComPtr<ISMSDeliver> deliver = read.Query<ISMSDeliver>();
    ASSERT_TRUE(deliver);
    Bstr oa;
    deliver->get_OA(oa.Out());
    EXPECT_EQ(oa.Narrow(), "+4930123456");

    ComPtr<IStrings2> list;
    ASSERT_EQ(control->GetSMSList(kStatAll, list.Out()), S_OK) << LastErrorDescription();
    int32_t count = 0;
    list->Count(&count);
    ASSERT_EQ(count, 1);
    Variant first, second;
    ASSERT_EQ(list->get_Objects(0, &first), S_OK);
    // Entry 0 is read twice; each read must create a separate object.
    ASSERT_EQ(list->get_Objects(0, &second), S_OK);
    ASSERT_EQ(first.vt, VT_DISPATCH);
    EXPECT_NE(first.pdispVal, second.pdispVal);  // a new object for each read
    // Late bound too, and writing anything but a message removes the entry's message.
    LateBound late{list.Get()};
    EXPECT_EQ(late.Call(u"Objects", DISPATCH_PROPERTYPUT, {Variant::I4(0), Variant()}), S_OK);
    EXPECT_EQ(late.Get(u"Objects", {Variant::I4(0)}).vt, VT_EMPTY);

    ASSERT_EQ(control->DeleteSMS(index), S_OK);
    // A new list fetched after the delete must be empty.
    ASSERT_EQ(control->GetSMSList(kStatAll, list.Out()), S_OK);
    list->Count(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(Control, ListsSurviveTheirControl)
{
    StoreIndications();
    Sim().InjectSms("+4930123456", "Kept");
    ASSERT_TRUE(ServeUntil([&] { return events.Count(kOnUnsolicitedSMS) > 0; }));
    ComPtr<IStrings2> list;
    ASSERT_EQ(control->GetSMSList(kStatAll, list.Out()), S_OK);
    // The control is closed and released before the list is used, so the list's objects must not
    // depend on the control.
    control->put_Active(VARIANT_FALSE);
    control.Reset();
    Variant object;
    ASSERT_EQ(list->get_Objects(0, &object), S_OK);
    ComPtr<ISMSDeliver> deliver;
    ASSERT_EQ(object.pdispVal->QueryInterface(IID_PPV_ARGS(deliver.Out())), S_OK);
    Bstr ud;
    deliver->get_UD(ud.Out());
    EXPECT_EQ(ud.Narrow(), "Kept");
}

TEST_F(Control, EventsReachTheSinkAndAFailingHandlerDisturbsNothing)
{
    // The handler throws only for registration events; the fixture records each event before
    // calling the handler, so the record stays complete.
    handler = [](DISPID id, const std::vector<Variant>&) {
        if (id == kOnNetworkRegistration)
            throw std::runtime_error("the host's handler failed");
    };
    StoreIndications();
    // Activation alone fires busy changes and raw character events.
    EXPECT_GT(events.Count(kOnBusyChanged), 0u);
    EXPECT_FALSE(events.RxChars().empty());
    // Simulates a registration change; the wait succeeds only once the latest reported value is 5.
    Sim().SetRegistration(5);
    ASSERT_TRUE(ServeUntil([&] {
        auto reported = events.Of(kOnNetworkRegistration);
        return !reported.empty() && reported.back().arguments[0].lVal == 5;
    }));
    int32_t registration = 0;
    // The property holds the new value even though the host's handler threw.
    control->get_NetworkRegistration(&registration);
    EXPECT_EQ(registration, 5);
    // The next event and the engine itself carry on.
    Sim().InjectSms("+4930123456", "Next");
    ASSERT_TRUE(ServeUntil([&] { return events.Count(kOnUnsolicitedSMS) > 0; }));
    // A further query after the throw shows that the engine still answers.
    EXPECT_FALSE(Text(&ICelvane::get_ModelId, control.Get()).empty());
}

TEST_F(Control, ALineTheEngineDoesNotHandleComesAsAnUnsolicitedLine)
{
    Activate();
    // A line the engine has no handler for, framed with CR LF as the device frames it.
    Sim().InjectBytes("\r\nRING\r\n");
    auto rang = [&] {
        for (const auto& e : events.Of(kOnUnsolicitedLine))
            if (e.arguments[0].ToNarrow() == "RING")
                return true;
        return false;
    };
    EXPECT_TRUE(ServeUntil(rang));
}

TEST_F(Control, WithoutASinkNothingIsDeliveredAndNothingFails)
{
    // A second control with no sink connected; unlike the fixture's control, it keeps its default
    // timeouts.
    ComPtr<ICelvane> alone = Create<ICelvane>(CLSID_Celvane);
    alone->put_DeviceName(Bstr::FromNarrow(Sim().Path()).Get());
    alone->put_Equipment(11);
    alone->put_PIN(Bstr(u"1234").Get());
    ASSERT_EQ(alone->put_Active(VARIANT_TRUE), S_OK) << LastErrorDescription();
    Sim().InjectSms("+4930123456", "Nobody listens");
    // Gives the main thread's queue up to 200 ms to deliver what the incoming message raises, with
    // nobody to receive it.
    CheckSynchronize(200);
    EXPECT_EQ(alone->put_Active(VARIANT_FALSE), S_OK);
}

TEST_F(Control, ThePollReportsFromTheEndOfTheListAndDeletes)
{
    StoreIndications();
    Sim().InjectSms("+4930000001", "one");
    Sim().InjectSms("+4930000002", "two");
    ASSERT_TRUE(ServeUntil([&] { return events.Count(kOnUnsolicitedSMS) == 2; }));
    // Drops the two index announcements, so only the poll's reports are counted.
    events.Clear();
    // Setting a check interval starts the poll of the store; the 4000 ms deadline leaves it time
    // to report both messages.
    ASSERT_EQ(control->put_CheckInterval(1), S_OK);
    ASSERT_TRUE(ServeUntil([&] { return events.Count(kOnUnsolicitedSMS) == 2; }, 4000));
    auto polled = events.Of(kOnUnsolicitedSMS);
    std::vector<std::string> texts;
    for (const auto& e : polled) {
        // Polled messages come with index -1 and the object, the same way routed ones do.
        EXPECT_EQ(e.arguments[0].lVal, -1);
        ComPtr<ISMSDeliver> deliver;
        ASSERT_EQ(e.arguments[1].pdispVal->QueryInterface(IID_PPV_ARGS(deliver.Out())), S_OK);
        Bstr ud;
        deliver->get_UD(ud.Out());
        texts.push_back(ud.Narrow());
    }
    // "two" was injected last yet comes first, so the poll walks the list from its end.
    EXPECT_EQ(texts, (std::vector<std::string>{"two", "one"}));
    // The poll deletes each message it reports.
    EXPECT_EQ(Sim().StoredCount("SM"), 0);
}

TEST_F(Control, SendCharWhileInactiveOpensThePortRaw)
{
    // SendChar on an inactive control opens the port without the connect sequence, so Active stays
    // false.
    ASSERT_EQ(control->SendChar(Bstr(u"AT\r").Get()), S_OK) << LastErrorDescription();
    EXPECT_FALSE(IsActive(control.Get()));
    // Channel 1 holds exactly the bytes sent, with no open sequence before them.
    EXPECT_EQ(events.Log(1), "AT\r");
    ASSERT_TRUE(ServeUntil([&] { return events.RxChars().find("OK\r\n") != std::string::npos; }));
    // Every received byte arrives both as OnRxChar and on log channel 2.
    EXPECT_EQ(events.RxChars(), events.Log(2));
    // A port setting while inactive ends raw mode and closes the port.
    EXPECT_EQ(control->put_DeviceName(Bstr::FromNarrow(Sim().Path()).Get()), S_OK);
    EXPECT_EQ(OpenDescriptorsOn(Sim().Path()), SimulatorDescriptors());
}

// Raw bytes as they arrive, with the threads they arrived on, waited for without serving the
// main thread's queue.
class RawBytes {
public:
    // Called from the event handler on whichever thread fires OnRxChar; it records the byte and
    // the thread, then wakes any waiter.
    void Add(char c)
    {
        std::lock_guard lock(mutex_);
        text_ += c;
        threads_.insert(std::this_thread::get_id());
        arrived_.notify_all();
    }
    // Waits up to five seconds for done to hold over the bytes so far; done runs under the lock,
    // so it must not call back into this object.
    bool WaitFor(const std::function<bool(const std::string&)>& done)
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return done(text_); });
    }
    bool WaitForTail(const std::string& tail)
    {
        return WaitFor([&](const std::string& text) { return text.ends_with(tail); });
    }
    // Returns a copy, so the caller can inspect it without holding the lock.
    std::set<std::thread::id> Threads()
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    void Clear()
    {
        std::lock_guard lock(mutex_);
        text_.clear();
        threads_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string text_;                    // guarded by mutex_
    std::set<std::thread::id> threads_;   // guarded by mutex_
};

TEST_F(Control, RawModeRunsOnTheSerialThreadBeforeAndAfterAConnection)
{
    RawBytes raw;
    handler = [&](DISPID id, const std::vector<Variant>& arguments) {
        if (id == kOnRxChar)
            raw.Add(static_cast<char>(arguments[0].bVal));
    };
    ASSERT_EQ(control->SendChar(Bstr(u"AT\r").Get()), S_OK) << LastErrorDescription();
    // The first raw exchange, before any connection exists.
    ASSERT_TRUE(raw.WaitForTail("OK\r\n"));

    ASSERT_EQ(control->put_UnsolicitedIndication(kIndicationSMSDeliver), S_OK);  // the device routes messages
    Activate();
    ASSERT_EQ(control->put_Active(VARIANT_FALSE), S_OK);
    // What the connection handed over before it closed is delivered first.
    while (CheckSynchronize(50)) {
    }
    // Both records are cleared only after the drain, so nothing from the connection counts in the
    // checks below.
    raw.Clear();
    events.Clear();

    ASSERT_EQ(control->SendChar(Bstr(u"AT\r").Get()), S_OK) << LastErrorDescription();
    ASSERT_TRUE(raw.WaitForTail("OK\r\n")) << "raw bytes wait for the main thread";
    // While in raw mode, an incoming message must arrive only as bytes.
    Sim().InjectSms("+4930123456", "raw");
    // The header and the whole PDU line, as bytes and nothing more.
    ASSERT_TRUE(raw.WaitFor([](const std::string& text) {
        const size_t header = text.find("+CMT:");
        // Finds the +CMT: header, then the end of its line, then the line end that closes the PDU
        // line after it.
        return header != std::string::npos && text.find("\r\n", text.find("\r\n", header) + 2) != std::string::npos;
    }));
    // No byte was delivered on the test's own thread, so raw delivery bypassed the main thread's
    // queue.
    EXPECT_EQ(raw.Threads().count(std::this_thread::get_id()), 0u);
    while (CheckSynchronize(50)) {  // whatever a closed engine might still hand over
    }
    EXPECT_EQ(events.Count(kOnUnsolicitedSMS), 0u);
    EXPECT_EQ(events.Count(kOnUnsolicitedLine), 0u);
    EXPECT_EQ(events.Count(kOnNetworkRegistration), 0u);
    // The serial thread hands bytes to raw until the port closes, so it closes before raw goes.
    ASSERT_EQ(control->put_Active(VARIANT_FALSE), S_OK);
}

TEST_F(Control, ValuesAreConvertedAtTheInterface)
{
    int32_t value = 0;
    // 0x1F reads back as 0x0F, so bits above the lowest four are dropped.
    EXPECT_EQ(control->put_UnsolicitedIndication(0x1F), S_OK);
    control->get_UnsolicitedIndication(&value);
    EXPECT_EQ(value, 0x0F);
    EXPECT_EQ(control->put_CheckInterval(1), S_OK);
    control->get_CheckInterval(&value);
    EXPECT_EQ(value, 1);
    control->get_SupportedSMSFormats(&value);
    EXPECT_EQ(value, 3);  // the TC35 has both formats
    // An out-of-range enum value is refused with a description that names the type.
    EXPECT_EQ(control->put_Parity(7), E_UNEXPECTED);
    EXPECT_EQ(LastErrorDescription(), "7 is not a valid TParity value");
    EXPECT_EQ(control->put_CheckInterval(-1), E_UNEXPECTED);

    LateBound late{control.Get()};
    // Through IDispatch the integer 5 is converted to a boolean and reads back as VARIANT_TRUE.
    EXPECT_EQ(late.Put(u"CommandEcho", Variant::I4(5)), S_OK);
    EXPECT_EQ(late.Get(u"CommandEcho").boolVal, VARIANT_TRUE);
}

TEST_F(Control, SendATCommandHandsTheReplyBackInANewList)
{
    Activate();
    LateBound late{control.Get()};
    // A client's own list, as a script host makes one.
    TStringList items;
    ComPtr<IStrings> lines;
    ASSERT_EQ(CreateStringsAdapter(items, lines.Out()), S_OK);
    // reply holds a reference of its own, as a by-reference VT_DISPATCH argument does; after the
    // call it points to the returned list, which Attach adopts without another AddRef.
    IDispatch* reply = lines.Get();
    reply->AddRef();
    Variant result;
    std::string error;
    ASSERT_EQ(late.Call(u"SendATCommand", DISPATCH_METHOD,
                        {Variant::Str(u"AT+CGMI"), Variant::UI1(3), Variant::ByRef(VT_DISPATCH, &reply)}, &result,
                        &error),
              S_OK)
        << error;
    EXPECT_EQ(result.ToInt(), 0);
    ComPtr<IStrings> handedBack = ComPtr<IStrings>::Attach(static_cast<IStrings*>(reply));
    int32_t count = 0;
    handedBack->Count(&count);
    EXPECT_GE(count, 1);
    // The reply comes back in a new list, not in the client's own.
    EXPECT_NE(handedBack.Get(), lines.Get());

    int32_t ignored = 0;
    IStrings* none = nullptr;
    // Here the result pointer is given but the list pointer is null, so the call fails with
    // E_UNEXPECTED rather than E_POINTER.
    EXPECT_EQ(control->SendATCommand(Bstr(u"AT").Get(), 1, &none, 0, &ignored), E_UNEXPECTED);
    EXPECT_EQ(LastErrorDescription(), "SendATCommand needs a string list in ResultS");
}

TEST_F(Control, ErrorCodesIsALiveViewOfTheEnginesTable)
{
    ComPtr<IStrings> codes;
    ASSERT_EQ(control->get_ErrorCodes(codes.Out()), S_OK);
    int32_t before = 0;
    codes->Count(&before);
    int32_t index = 0;
    // An entry added through the returned view appears in the engine's table, as a second get
    // shows.
    codes->Add(Bstr(u"EXTRA=99").Get(), &index);
    ComPtr<IStrings> again;
    control->get_ErrorCodes(again.Out());
    int32_t after = 0;
    again->Count(&after);
    EXPECT_EQ(after, before + 1);
    ASSERT_EQ(control->put_ErrorCodes(again.Get()), S_OK);  // a view of itself
    again->Count(&after);
    EXPECT_EQ(after, before + 1);
    // A null list is refused with E_UNEXPECTED and a description.
    EXPECT_EQ(control->put_ErrorCodes(nullptr), E_UNEXPECTED);
    EXPECT_EQ(LastErrorDescription(), "ErrorCodes needs a string list");
}

TEST_F(Control, StringListsNeedTheStandardTypeLibrary)
{
    // With the standard type library unregistered, the get fails with TYPE_E_LIBNOTREGISTERED
    // instead of handing back a list.
    ASSERT_EQ(UnregisterStdTypeLibrary(), S_OK);
    ComPtr<IStrings> codes;
    EXPECT_EQ(control->get_ErrorCodes(codes.Out()), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(Control, AMessageWithAControlEncodesForThatControlsDevice)
{
    ASSERT_EQ(control->put_Equipment(1), S_OK);  // eqM1: PDUs without the service centre field
    ComPtr<ISMSSubmit> sms = Create<ISMSSubmit>(CLSID_SMSSubmit);
    sms->put_DA(Bstr(u"12345").Get());
    Bstr withField, without, again;
    // Before binding, the PDU is encoded with the service centre field.
    sms->get_PDU(withField.Out());
    ASSERT_EQ(sms->put_GSM(control.Get()), S_OK);
    sms->get_PDU(without.Out());
    // Binding to the M1 control drops exactly the leading "00" from the encoding.
    EXPECT_EQ("00" + without.Narrow(), withField.Narrow());
    ComPtr<ICelvane> gsm;
    sms->get_GSM(gsm.Out());
    EXPECT_EQ(gsm, control);

    // Unbinding restores the original encoding.
    ASSERT_EQ(sms->put_GSM(nullptr), S_OK);
    sms->get_GSM(gsm.Out());
    EXPECT_FALSE(gsm);
    sms->get_PDU(again.Out());
    EXPECT_EQ(again.Narrow(), withField.Narrow());
}

} // namespace
