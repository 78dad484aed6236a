/*
 * Implements a connection point that keeps dispatch sinks under numeric cookies and calls them
 * through Invoke, plus the container that exposes that one point. The point counts no references
 * of its own: it forwards them to its owner, so a reference handed out through it keeps the
 * container alive. Advise and Unadvise change the sink list under a lock, while enumeration and
 * firing work on copies taken under that lock, so no sink is ever called with the lock held.
 */
#include "platform/com/connection_point.h"

#include <algorithm>

#include "platform/com/enumerator.h"

namespace {

// Each copy adds a reference to its sink and each free drops one, so every CONNECTDATA an
// enumerator holds owns its own reference.
void CopyConnection(CONNECTDATA& to, const CONNECTDATA& from)
{
    to = from;
    if (to.pUnk)
        to.pUnk->AddRef();
}
void FreeConnection(CONNECTDATA& item)
{
    if (item.pUnk)
        item.pUnk->Release();
}
using ConnectionEnumerator = SnapshotEnumerator<IEnumConnections, CONNECTDATA, CopyConnection, FreeConnection>;

// Unlike the connection helpers, these assume the point is never null.
void CopyPoint(IConnectionPoint*& to, IConnectionPoint* const& from)
{
    to = from;
    to->AddRef();
}
void FreePoint(IConnectionPoint*& item)
{
    item->Release();
}
using PointEnumerator = SnapshotEnumerator<IEnumConnectionPoints, IConnectionPoint*, CopyPoint, FreePoint>;

} // namespace

EventConnectionPoint::EventConnectionPoint(IConnectionPointContainer& owner, const IID& events, ConnectionKind kind)
    : owner_(owner), events_(events), kind_(kind)
{
}

EventConnectionPoint::~EventConnectionPoint() = default;

HRESULT EventConnectionPoint::QueryInterface(const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!(iid == IUnknown::kIID) && !(iid == IConnectionPoint::kIID))
        return E_NOINTERFACE;
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

uint32_t EventConnectionPoint::AddRef()
{
    return owner_.AddRef();
}

uint32_t EventConnectionPoint::Release()
{
    return owner_.Release();
}

HRESULT EventConnectionPoint::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = events_;
    return S_OK;
}

HRESULT EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    owner_.AddRef();
    *container = &owner_;
    return S_OK;
}

HRESULT EventConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    // Event interfaces are dispatch interfaces: the sink is called through Invoke.
    ComPtr<IDispatch> events;
    // Asking for events_ rather than plain IDispatch checks that the sink implements this point's
    // event interface; on failure the cookie stays 0.
    if (FAILED(sink->QueryInterface(events_, reinterpret_cast<void**>(events.Out()))))
        return CONNECT_E_CANNOTCONNECT;
    std::lock_guard guard(lock_);
    // A Single point takes one sink: a second Advise fails with CONNECT_E_ADVISELIMIT until
    // Unadvise removes the first.
    if (kind_ == ConnectionKind::Single && !connections_.empty())
        return CONNECT_E_ADVISELIMIT;
    *cookie = nextCookie_++;
    connections_.push_back({*cookie, std::move(events)});
    return S_OK;
}

HRESULT EventConnectionPoint::Unadvise(uint32_t cookie)
{
    ComPtr<IDispatch> released;  // released after the lock, the sink may call back
    std::lock_guard guard(lock_);
    auto it = std::find_if(connections_.begin(), connections_.end(), [&](const Connection& c) { return c.cookie == cookie; });
    if (it == connections_.end())
        return CONNECT_E_NOCONNECTION;
    // released was declared before guard, so it is destroyed after it: the sink's Release runs
    // once the lock is already free.
    released = std::move(it->sink);
    connections_.erase(it);
    return S_OK;
}

HRESULT EventConnectionPoint::EnumConnections(IEnumConnections** connections)
{
    if (!connections)
        return E_POINTER;
    std::vector<CONNECTDATA> items;
    {
        std::lock_guard guard(lock_);
        for (const auto& c : connections_) {
            // This AddRef is the reference each item hands to the enumerator; the items are
            // gathered under the lock, and the enumerator is built after it.
            c.sink->AddRef();
            items.push_back({c.sink.Get(), c.cookie});
        }
    }
    *connections = MakeComObject<ConnectionEnumerator>(std::move(items)).Detach();
    return S_OK;
}

std::vector<ComPtr<IDispatch>> EventConnectionPoint::Sinks() const
{
    std::lock_guard guard(lock_);
    std::vector<ComPtr<IDispatch>> sinks;
    for (const auto& c : connections_)
        sinks.push_back(c.sink);
    return sinks;
}

HRESULT EventConnectionPoint::Fire(DISPID id, std::span<VARIANT> arguments) const
{
    // Invoke expects its arguments last to first, so (a, b) is passed as [b, a]; the VARIANTs are
    // copied as plain structs and stay owned by the caller.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
    const std::vector<ComPtr<IDispatch>> sinks = Sinks();
    if (sinks.empty())
        return S_FALSE;
    // Every sink is called even after one fails, and the first failure is returned: S_OK, E_FAIL,
    // E_ABORT gives E_FAIL.
    HRESULT first = S_OK;
    for (const auto& sink : sinks) {
        EXCEPINFO exception{};
        HRESULT hr = sink->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &exception, nullptr);
        // Any exception details a sink fills in are freed here and never reach the caller.
        ClearExcepInfo(&exception);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

HRESULT EventSource::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    if (!points)
        return E_POINTER;
    // This reference is the one owned by the enumerator's single item.
    point_.AddRef();
    *points = MakeComObject<PointEnumerator>(std::vector<IConnectionPoint*>{&point_}).Detach();
    return S_OK;
}

HRESULT EventSource::FindConnectionPoint(const IID& iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    IID events{};
    point_.GetConnectionInterface(&events);
    if (!(iid == events))
        return CONNECT_E_NOCONNECTION;
    point_.AddRef();
    *point = &point_;
    return S_OK;
}
