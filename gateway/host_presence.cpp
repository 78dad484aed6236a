/*
 * Keeps this host's lease on its modems alive in the store and publishes the modems' states there.
 * Start fixes the modem list, renews the lease and writes the states once, then starts a thread.
 * The thread renews every second, and when Changed has raised the flag, it writes states at most
 * every 200 ms. Stop joins the thread and writes a last time. mutex_ guards stop_ and changed_;
 * the store is called outside it.
 */
#include "gateway/host_presence.h"

#include <algorithm>

namespace {

constexpr auto kRenewEvery = std::chrono::seconds(1);
constexpr auto kWriteGap = std::chrono::milliseconds(200);

}  // namespace

THostPresence::THostPresence(std::string host, int64_t leaseMs, TStore& store, const TClock& clock, TLog& log,
                             std::function<TStates()> read)
    : host_(std::move(host)), leaseMs_(leaseMs), store_(store), clock_(clock), log_(log), read_(std::move(read))
{
}

THostPresence::~THostPresence()
{
    Stop();
}

// The initial renewal is not caught, so a failure here propagates out of Start before the thread
// exists.
void THostPresence::Start()
{
    for (const auto& [name, status] : read_())
        modems_.push_back(name);
    store_.RenewLease(host_, modems_, leaseMs_, clock_.Now());
    Write();
    std::lock_guard lock(mutex_);
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void THostPresence::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Without a running thread, Stop does no final write. Joining first keeps the last write from
    // overlapping the thread's own writes.
    if (!thread_.joinable())
        return;
    thread_.join();
    Write();
}

void THostPresence::Changed()
{
    {
        std::lock_guard lock(mutex_);
        changed_ = true;
    }
    wake_.notify_all();
}

void THostPresence::Run()
{
    using Steady = std::chrono::steady_clock;
    auto renewAt = Steady::now() + kRenewEvery;
    auto writeAt = Steady::now();
    std::unique_lock lock(mutex_);
    while (!stop_) {
        const auto now = Steady::now();
        const bool write = changed_ && now >= writeAt;
        const bool renew = now >= renewAt;
        if (!write && !renew) {
            // Sleeps until the next renewal, or until the write gap ends if changes are pending.
            // Changed wakes it early.
            wake_.wait_until(lock, changed_ ? std::min(renewAt, writeAt) : renewAt);
            continue;
        }
        if (write)
            changed_ = false;
        // The store calls run unlocked, so Changed never waits on the database.
        lock.unlock();
        if (renew) {
            Renew();
            renewAt = now + kRenewEvery;
        }
        const bool written = !write || Write();
        lock.lock();
        // For example, a write failing at time T leaves the flag set and delays the next try to
        // T+1s.
        if (!written) {
            // Tried again with the next renewal, as the states are then.
            changed_ = true;
            writeAt = now + kRenewEvery;
        } else if (write) {
            writeAt = now + kWriteGap;
        }
    }
}

// Logs only when renewal starts failing or recovers, not on every try.
void THostPresence::Renew()
{
    try {
        store_.RenewLease(host_, modems_, leaseMs_, clock_.Now());
        if (failing_)
            log_.Write(TPriority::Notice, "host " + host_ + ": the lease is renewed again");
        failing_ = false;
    } catch (const std::exception& e) {
        if (!failing_)
            log_.Write(TPriority::Error, "host " + host_ + ": cannot renew the lease: " + e.what());
        failing_ = true;
    }
}

// Sends only states that differ from the last ones written, and returns true when none differ.
// written_ is updated only after the store accepts the write, so after a failure the whole
// difference is sent again.
bool THostPresence::Write()
{
    TStates changed;
    for (auto& [name, status] : read_()) {
        const auto written = written_.find(name);
        if (written == written_.end() || written->second != status)
            changed.emplace_back(name, std::move(status));
    }
    if (changed.empty())
        return true;
    try {
        store_.WriteModemStates(host_, changed, clock_.Now());
    } catch (const std::exception& e) {
        log_.Write(TPriority::Warning, "host " + host_ + ": cannot write the modems' states: " + e.what());
        return false;
    }
    for (auto& [name, status] : changed)
        written_[name] = std::move(status);
    return true;
}
