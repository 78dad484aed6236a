/*
 * Checks that the control refuses a table of malformed calls with the expected HRESULT and leaves
 * the device untouched. Before each test the fixture stores one incoming message and records its
 * index from the OnUnsolicitedSMS event. Each table entry is then called with that index. After
 * every call the test checks three things: a refused null out-parameter added nothing to log
 * channel 1, any expected error description matches, and the simulator's SM store still holds
 * exactly one message. At the end the stored message is read back to show its text survived.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/com/strings_adapter.h"
#include "tests/control/control_fixture.h"

namespace {

using namespace celvane;

class BadInput : public ControlOnSimulator {
protected:
    // A stored message that every refusal below must leave in place.
    void SetUp() override
    {
        ControlOnSimulator::SetUp();
        // Index-only delivery indications keep the incoming message in the store, so the event
        // reports where it is.
        ASSERT_EQ(control->put_UnsolicitedIndication(kIndicationSMSDeliver | kIndicationOnlyIndication), S_OK);
        Activate();
        Sim().InjectSms("+4930123456", "keep me");
        // Events are handed over through the main thread's queue, so the wait serves that queue; a
        // timeout aborts SetUp and the test.
        ASSERT_TRUE(ServeUntil([&] { return events.Count(kOnUnsolicitedSMS) > 0; }));
        // The first event argument is the store index that every table entry receives.
        index_ = events.Of(kOnUnsolicitedSMS)[0].arguments[0].lVal;
    }

    // A failed read or a missing object gives back an empty string, so a lost message shows up as
    // a mismatch with "keep me".
    std::string StoredText()
    {
        int32_t stat = -1;
        ComPtr<ISMS> message;
        if (control->ReadSMS(index_, &stat, message.Out()) != S_OK || !message)
            return "";
        Bstr ud;
        message.Query<ISMSDeliver>()->get_UD(ud.Out());
        return ud.Narrow();
    }

    int32_t index_ = 0;
};

// One malformed call: a label for failure output, the call itself taking the control and the
// stored index, the HRESULT it must return, and an optional error description.
struct BadCall {
    const char* what;
    std::function<HRESULT(ICelvane*, int32_t index)> call;
    HRESULT expected;
    const char* description;  // nullptr: none is checked
};

// Builds a two-entry list from entry and a valid OK line, so only entry can make put_ErrorCodes
// fail; an adapter failure is returned as it is.
HRESULT PutErrorCodes(ICelvane* control, const char* entry)
{
    TStringList items;
    items.Add(entry);
    items.Add("OK.Params=RES,OK");
    ComPtr<IStrings> list;
    if (HRESULT hr = CreateStringsAdapter(items, list.Out()); FAILED(hr))
        return hr;
    return control->put_ErrorCodes(list.Get());
}

// Null out-parameters expect E_POINTER. Out-of-range values, a command slipped into SCA through a
// line end, and an unknown memory expect E_UNEXPECTED. Only the ErrorCodes entry checks a
// description.
const BadCall kBadCalls[] = {
    {"ReadSMS without Stat", [](ICelvane* c, int32_t i) { ComPtr<ISMS> m; return c->ReadSMS(i, nullptr, m.Out()); },
     E_POINTER, nullptr},
    {"ReadSMS without result", [](ICelvane* c, int32_t i) { int32_t s; return c->ReadSMS(i, &s, nullptr); }, E_POINTER,
     nullptr},
    {"SendATCommand without result",
     [](ICelvane* c, int32_t) {
         IStrings* none = nullptr;
         return c->SendATCommand(Bstr(u"AT+CMGD=1").Get(), 1, &none, 0, nullptr);
     },
     E_POINTER, nullptr},
    {"GetSMSList without result (listing unread messages marks them read)",
     [](ICelvane* c, int32_t) { return c->GetSMSList(0, nullptr); }, E_POINTER, nullptr},
    {"ManufacturerId without result", [](ICelvane* c, int32_t) { return c->get_ManufacturerId(nullptr); }, E_POINTER,
     nullptr},
    {"ErrorCodes with a code that is no integer", [](ICelvane* c, int32_t) { return PutErrorCodes(c, "OK=abc"); },
     E_UNEXPECTED, "ErrorCodes: 'abc' is not a valid integer value for OK"},
    {"ReadSMS of index 0", [](ICelvane* c, int32_t) { int32_t s; ComPtr<ISMS> m; return c->ReadSMS(0, &s, m.Out()); },
     E_UNEXPECTED, nullptr},
    {"DeleteSMS of index -1", [](ICelvane* c, int32_t) { return c->DeleteSMS(-1); }, E_UNEXPECTED, nullptr},
    {"GetSMSList of status 99", [](ICelvane* c, int32_t) { ComPtr<IStrings2> l; return c->GetSMSList(99, l.Out()); },
     E_UNEXPECTED, nullptr},
    {"SCA with a line end", [](ICelvane* c, int32_t) { return c->put_SCA(Bstr(u"\"\r\nAT+CMGD=1\r").Get()); },
     E_UNEXPECTED, nullptr},
    {"Mem1 the device does not have", [](ICelvane* c, int32_t) { return c->put_Mem1(Bstr(u"XX").Get()); },
     E_UNEXPECTED, nullptr},
};

TEST_F(BadInput, EachCallIsRefusedClearlyAndTheStoredMessageStays)
{
    ASSERT_EQ(StoredText(), "keep me");
    for (const BadCall& bad : kBadCalls) {
        // Channel 1 text logged so far; it is compared after a refused null out-parameter to show
        // that nothing new was written.
        const std::string written = events.Log(1);
        EXPECT_EQ(bad.call(control.Get(), index_), bad.expected) << bad.what;
        // A null out-parameter is refused before anything reaches the device.
        if (bad.expected == E_POINTER) {
            EXPECT_EQ(events.Log(1), written) << bad.what;
        }
        if (bad.description) {
            EXPECT_EQ(LastErrorDescription(), bad.description) << bad.what;
        }
        // Every refusal, including the DeleteSMS call and the embedded AT+CMGD=1, must leave the
        // single message stored.
        EXPECT_EQ(Sim().StoredCount("SM"), 1) << bad.what;
    }
    // Mem1 is set to the quoted SM store before the final read, because the table tried to set it
    // to XX.
    ASSERT_EQ(control->put_Mem1(Bstr(u"\"SM\"").Get()), S_OK);
    EXPECT_EQ(StoredText(), "keep me");
}

} // namespace
