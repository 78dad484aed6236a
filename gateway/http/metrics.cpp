/*
 * Collects counters and renders them in the Prometheus text exposition format. Counts of events
 * per kind and a histogram of store call times are kept under mutex_. Modem gauges, the queue
 * depth for any modem and the number of stream clients are passed in to Render by the caller.
 * Render prints every counted kind and every bucket even at zero.
 */
#include "gateway/http/metrics.h"

#include <algorithm>
#include <sstream>

namespace {

// The counters shown even before their first event, so a rate over them is defined from the start.
constexpr const char* kCountedKinds[] = {"queued", "sent", "failed", "retry", "unknown", "expired",
                                         "report", "received", "cancelled"};

void Header(std::ostringstream& out, const char* name, const char* type, const char* help)
{
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

}  // namespace

void TMetrics::CountEvent(const std::string& kind)
{
    // Kinds outside the list, such as "claimed" and "status", are ignored, and the check runs
    // before locking.
    if (std::find(std::begin(kCountedKinds), std::end(kCountedKinds), kind) == std::end(kCountedKinds))
        return;
    std::lock_guard lock(mutex_);
    ++events_[kind];
}

void TMetrics::ObserveStoreCall(double seconds)
{
    // lower_bound picks the first bound not below the time, so a time equal to a bound counts in
    // that bucket. A time above the last bound gets no bucket and shows only in +Inf and the
    // count.
    const auto bucket = std::lower_bound(kLatencyBuckets.begin(), kLatencyBuckets.end(), seconds);
    std::lock_guard lock(mutex_);
    if (bucket != kLatencyBuckets.end())
        ++buckets_[static_cast<size_t>(bucket - kLatencyBuckets.begin())];
    ++calls_;
    seconds_ += seconds;
}

std::string TMetrics::Render(const std::vector<ModemGauges>& modems, int64_t queuedForAny, size_t streamClients) const
{
    std::ostringstream out;
    {
        // Only the counters need the lock; the gauges come from the arguments.
        std::lock_guard lock(mutex_);
        Header(out, "gwd_events_total", "counter",
               "Timeline events since start, by kind (sent: parts sent, failed, retry, report, received, ...).");
        for (const char* kind : kCountedKinds) {
            const auto it = events_.find(kind);
            out << "gwd_events_total{kind=\"" << kind << "\"} " << (it == events_.end() ? 0 : it->second) << '\n';
        }
        Header(out, "gwd_store_latency_seconds", "histogram", "Time of the store's calls.");
        // buckets_ holds counts per bucket, which are summed here: counts 3, 2 and 0 print as 3, 5
        // and 5.
        int64_t cumulative = 0;
        for (size_t i = 0; i < kLatencyBuckets.size(); ++i) {
            cumulative += buckets_[i];
            out << "gwd_store_latency_seconds_bucket{le=\"" << kLatencyBuckets[i] << "\"} " << cumulative << '\n';
        }
        // +Inf is every call, including those above the last bound.
        out << "gwd_store_latency_seconds_bucket{le=\"+Inf\"} " << calls_ << '\n';
        out << "gwd_store_latency_seconds_sum " << seconds_ << '\n';
        out << "gwd_store_latency_seconds_count " << calls_ << '\n';
    }
    Header(out, "gwd_queue_depth", "gauge", "Parts waiting to be sent, by modem (\"any\": for whichever modem).");
    // The "any" line is for parts not bound to one modem.
    out << "gwd_queue_depth{modem=\"any\"} " << queuedForAny << '\n';
    for (const ModemGauges& m : modems)
        out << "gwd_queue_depth{modem=\"" << m.name << "\"} " << m.queue << '\n';
    struct Gauge {
        const char* name;
        const char* help;
        int (*value)(const ModemGauges&);
    };
    // The lambdas capture nothing, so they convert to function pointers and the table can be
    // static constexpr.
    static constexpr Gauge kGauges[] = {
        {"gwd_modem_up", "1 while the modem is open.", [](const ModemGauges& m) { return int(m.up); }},
        {"gwd_modem_degraded", "1 while the modem has stopped answering.",
         [](const ModemGauges& m) { return int(m.degraded); }},
        {"gwd_modem_registration", "Network registration status (0 not, 1 home, 2 searching, 3 denied, 5 roaming).",
         [](const ModemGauges& m) { return m.registration; }},
        {"gwd_modem_signal", "Signal quality 0-31, 99 or -1 when not known.",
         [](const ModemGauges& m) { return m.signal; }},
        {"gwd_modem_busy", "1 while the modem is sending.", [](const ModemGauges& m) { return int(m.busy); }},
        {"gwd_modem_stale", "1 once the host that drives the modem has stopped renewing its lease (it shows down).",
         [](const ModemGauges& m) { return int(m.stale); }},
    };
    // Each gauge gets one header, then one line per modem.
    for (const Gauge& g : kGauges) {
        Header(out, g.name, "gauge", g.help);
        for (const ModemGauges& m : modems)
            out << g.name << "{modem=\"" << m.name << "\"} " << g.value(m) << '\n';
    }
    Header(out, "gwd_event_stream_clients", "gauge", "Clients connected to the event stream.");
    out << "gwd_event_stream_clients " << streamClients << '\n';
    return out.str();
}
