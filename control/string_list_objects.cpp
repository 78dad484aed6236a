/*
 * Wraps native string lists as scriptable COM string collections in three ways. OwnedStrings takes
 * ownership of a list. StringsView borrows one while holding a COM reference to a keeper object.
 * TGSM_SMSListAdapter owns a message list and adds an Objects property that hands out each message
 * as an ISMS dispatch object. Each factory checks its out pointer, nulls it and loads the strings
 * type library before creating the object, so an early failure leaves the caller with null.
 * CopyStrings goes the other way, pulling the items of a COM collection into a native list.
 */
#include "control/string_list_objects.h"

#include "codec/sms.h"
#include "control/celvane_type_library.h"
#include "control/message_objects.h"
#include "control/dispatch_tables.h"
#include "platform/com/ole_error.h"
#include "platform/com/strings_adapter.h"

namespace {

class OwnedStrings final : public ComObject<StringsAdapter<IStrings>, SupportErrorInfo<IStrings>> {
public:
    explicit OwnedStrings(std::unique_ptr<TStrings> list) : list_(std::move(list)) {}

protected:
    TStrings& Strings() override { return *list_; }

private:
    std::unique_ptr<TStrings> list_;
};

class StringsView final : public ComObject<StringsAdapter<IStrings>, SupportErrorInfo<IStrings>> {
public:
    // Only a reference to list is kept, and keeper_ holds a COM reference to keeper. The list must
    // stay valid for as long as this view does.
    StringsView(TStrings& list, IUnknown* keeper) : list_(list), keeper_(keeper) {}

protected:
    TStrings& Strings() override { return list_; }

private:
    TStrings& list_;
    ComPtr<IUnknown> keeper_;
};

constexpr DispatchBinding kObjectsBindings[] = {
    BindGet<&IStrings2::get_Objects>("Objects"),
    BindPut<&IStrings2::put_Objects>("Objects"),
};

} // namespace

const DispatchTable& SMSListTable()
{
    // Built once, on the first call, from the IStrings bindings followed by the two Objects
    // bindings. Late-bound callers therefore see the inherited members and Objects through one
    // table.
    static const DispatchTable table(kIStrings2Description, {kIStringsBindings, kObjectsBindings});
    return table;
}

namespace {

class TGSM_SMSListAdapter final : public ComObject<StringsAdapter<IStrings2>, SupportErrorInfo<IStrings2>> {
public:
    explicit TGSM_SMSListAdapter(std::unique_ptr<TStringList> list) : list_(std::move(list))
    {
        // The messages were decoded for the engine, which may go before this list: from now on
        // they stand alone, and so do the objects made from them.
        for (int i = 0; i < list_->Count(); ++i)
            if (auto* message = dynamic_cast<TSMS*>(list_->GetObject(i)))
                message->SetGSM(nullptr);
    }

    // Objects is reached by late binding too: the table extends the one of IStrings.
    HRESULT GetIDsOfNames(const IID&, const OLECHAR** names, uint32_t count, LCID, DISPID* ids) override
    {
        return SMSListTable().GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, uint32_t* argumentError) override
    {
        // Passes this object to the table as IDispatch by way of IStrings2, the interface the
        // table describes.
        return SMSListTable().Invoke(static_cast<IDispatch*>(static_cast<IStrings2*>(this)), id, flags, params,
                                     result, exception, argumentError);
    }

    HRESULT get_Objects(int32_t Index, VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        return Guard([&] {
            // The out value is emptied first, so a slot holding no message, or one that WrapSMS
            // gives no object for, returns an empty VARIANT rather than an error.
            VariantInit(value);
            auto* message = dynamic_cast<TSMS*>(list_->GetObject(Index));
            if (ComPtr<ISMS> object = GSM2::WrapSMS(message))
                Variant::Dispatch(object.Get()).Detach(value);
        });
    }
    HRESULT put_Objects(int32_t Index, VARIANT value) override
    {
        return Guard([&] {
            // Assigning any object that answers for ISMS leaves the stored message as it is and
            // only validates Index. Any other value, including an empty VARIANT, clears the slot.
            if (AnswersForSMS(value))
                list_->GetObject(Index);  // still checks the index
            else
                list_->PutObject(Index, nullptr);  // the list owns the message and frees it
        });
    }

protected:
    TStrings& Strings() override { return *list_; }

private:
    static bool AnswersForSMS(const VARIANT& value)
    {
        // Only dispatch or unknown VARIANTs with a non-null pointer can qualify. The interface is
        // then asked for directly, and the reference it returns is released with sms.
        if ((value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) || !value.punkVal)
            return false;
        ComPtr<ISMS> sms;
        return SUCCEEDED(value.punkVal->QueryInterface(ISMS::kIID, reinterpret_cast<void**>(sms.Out())));
    }

    std::unique_ptr<TStringList> list_;
};

} // namespace

HRESULT CreateOwnedStrings(std::unique_ptr<TStrings> list, IStrings** strings)
{
    if (!strings)
        return E_POINTER;
    *strings = nullptr;
    if (HRESULT hr = LoadStringsTypeLibrary(); FAILED(hr))
        return hr;
    return CreateComObject<OwnedStrings>(IStrings::kIID, reinterpret_cast<void**>(strings), std::move(list));
}

HRESULT CreateStringsView(TStrings& list, IUnknown* keeper, IStrings** strings)
{
    if (!strings)
        return E_POINTER;
    *strings = nullptr;
    if (HRESULT hr = LoadStringsTypeLibrary(); FAILED(hr))
        return hr;
    return CreateComObject<StringsView>(IStrings::kIID, reinterpret_cast<void**>(strings), list, keeper);
}

HRESULT CreateSMSListAdapter(std::unique_ptr<TStringList> list, IStrings2** adapter)
{
    if (!adapter)
        return E_POINTER;
    *adapter = nullptr;
    if (HRESULT hr = LoadStringsTypeLibrary(); FAILED(hr))
        return hr;
    return CreateComObject<TGSM_SMSListAdapter>(IStrings2::kIID, reinterpret_cast<void**>(adapter), std::move(list));
}

void CopyStrings(IStrings* from, TStrings& to)
{
    int32_t count = 0;
    OleCheck(from->Count(&count));
    // Each item is narrowed and appended after whatever the target already holds. A failing call
    // goes through OleCheck, and the items added before it stay in the target.
    for (int32_t i = 0; i < count; ++i) {
        Bstr item;
        OleCheck(from->get_Item(i, item.Out()));
        to.Add(item.Narrow());
    }
}
