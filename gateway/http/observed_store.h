/*
 * Wraps another store, forwarding every call to it unchanged and timing each one into the metrics'
 * store latency histogram. Calls that can alter stored state go through Change, which also runs
 * the changed callback once the inner call returns; pure reads and a few writes go through Read
 * alone, which times without announcing. The callback runs synchronously on the caller's thread
 * after the result is in hand. Neither the inner store nor the metrics are owned, so both must
 * outlive the wrapper.
 */
#pragma once
#include <chrono>
#include <functional>

#include "gateway/http/metrics.h"
#include "gateway/store.h"

// A store that times every call for the metrics and says when it may have changed, so the event
// stream and the webhooks wake at once instead of waiting for their next look.
class TObservedStore : public TStore {
    // Measures with steady_clock, so wall-clock adjustments cannot skew the figure, and reports
    // the span as seconds in a double.
    template <typename F>
    auto Read(F call) -> decltype(call())
    {
        const auto start = std::chrono::steady_clock::now();
        // If the inner call throws, the exception leaves here before the observation, so failed
        // calls are not timed.
        auto result = call();
        metrics_.ObserveStoreCall(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        return result;
    }
    // A failed call changed nothing (its transaction rolled back), so only a return announces.
    template <typename F>
    auto Change(F call) -> decltype(call())
    {
        // Timing happens in Read; an exception from the inner call skips the announcement below.
        auto result = Read(call);
        changed_();
        return result;
    }

public:
    TObservedStore(TStore& inner, TMetrics& metrics, std::function<void()> changed)
        : inner_(inner), metrics_(metrics), changed_(std::move(changed))
    {
    }

    TSubmitted Submit(const TNewMessage& m, int64_t now) override { return Change([&] { return inner_.Submit(m, now); }); }
    std::optional<TClaim> Claim(const std::string& modem, int64_t now, int64_t leaseUntil) override
    {
        return Change([&] { return inner_.Claim(modem, now, leaseUntil); });
    }
    int64_t NextDue(const std::string& modem, int64_t now) override
    {
        // Only looks, so it is timed but wakes nobody.
        return Read([&] { return inner_.NextDue(modem, now); });
    }
    bool MarkSent(const TClaim& c, int reference, int64_t now) override
    {
        return Change([&] { return inner_.MarkSent(c, reference, now); });
    }
    bool MarkRetry(const TClaim& c, const std::string& error, int64_t dueAt, int64_t now) override
    {
        return Change([&] { return inner_.MarkRetry(c, error, dueAt, now); });
    }
    bool MarkFailed(const TClaim& c, const std::string& error, int64_t now) override
    {
        return Change([&] { return inner_.MarkFailed(c, error, now); });
    }
    bool MarkUnknown(const TClaim& c, const std::string& why, int64_t now) override
    {
        return Change([&] { return inner_.MarkUnknown(c, why, now); });
    }
    int RecoverInFlight(const std::string& modem, int64_t now) override
    {
        return Change([&] { return inner_.RecoverInFlight(modem, now); });
    }
    int RecoverExpiredLeases(int64_t now) override
    {
        return Change([&] { return inner_.RecoverExpiredLeases(now); });
    }
    int ExpireDue(int64_t now) override { return Change([&] { return inner_.ExpireDue(now); }); }
    int ForgetIdempotencyKeys(int64_t givenBefore) override
    {
        // Goes through Read, so removing old keys is timed but does not announce a change.
        return Read([&] { return inner_.ForgetIdempotencyKeys(givenBefore); });
    }
    TReportResult ApplyReport(const TReport& report, int64_t windowMs, int64_t now) override
    {
        return Change([&] { return inner_.ApplyReport(report, windowMs, now); });
    }
    TInboundResult StoreInbound(const TInboundPart& part, int64_t now) override
    {
        return Change([&] { return inner_.StoreInbound(part, now); });
    }
    std::vector<int64_t> FlushIncomplete(int64_t receivedBefore, int64_t now) override
    {
        return Change([&] { return inner_.FlushIncomplete(receivedBefore, now); });
    }
    void RenewLease(const std::string& host, const std::vector<std::string>& modems, int64_t leaseMs,
                    int64_t now) override
    {
        // The inner call returns void, yet Read stores the call's result in a variable, so the
        // lambda returns a dummy 0 that is discarded.
        Read([&] {
            inner_.RenewLease(host, modems, leaseMs, now);
            return 0;
        });
    }
    void WriteModemStates(const std::string& host, const std::vector<std::pair<std::string, TModemStatus>>& modems,
                          int64_t now) override
    {
        // Same dummy return as RenewLease, but through Change, so writing modem states wakes the
        // listeners.
        Change([&] {
            inner_.WriteModemStates(host, modems, now);
            return 0;
        });
    }
    std::vector<TModemOwner> ModemOwners(int64_t now) override
    {
        return Read([&] { return inner_.ModemOwners(now); });
    }
    std::optional<TMessageRecord> Message(int64_t id) override { return Read([&] { return inner_.Message(id); }); }
    std::vector<TMessageRecord> Messages(const std::string& direction, int64_t afterId, int limit) override
    {
        return Read([&] { return inner_.Messages(direction, afterId, limit); });
    }
    std::vector<TPartRecord> Parts(int64_t id) override { return Read([&] { return inner_.Parts(id); }); }
    std::vector<TEventRecord> Timeline(int64_t id) override { return Read([&] { return inner_.Timeline(id); }); }
    std::vector<TReportRecord> UnmatchedReports(int64_t beforeId, int limit) override
    {
        return Read([&] { return inner_.UnmatchedReports(beforeId, limit); });
    }
    int64_t AddUssd(const TUssdExchange& exchange) override { return Change([&] { return inner_.AddUssd(exchange); }); }
    std::vector<TUssdExchange> UssdExchanges(const std::string& modem, int64_t beforeId, int limit) override
    {
        return Read([&] { return inner_.UssdExchanges(modem, beforeId, limit); });
    }

private:
    // Held by reference: the wrapper owns neither the inner store nor the metrics.
    TStore& inner_;
    TMetrics& metrics_;
    std::function<void()> changed_;
};
