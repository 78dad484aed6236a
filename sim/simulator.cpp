/*
 * Runs a simulated AT device behind a pseudo-terminal; all state belongs to one event-loop thread,
 * which public calls reach by Post (queued) or Call (waits until run). ReadClient feeds client
 * bytes to the device, and the device's output passes through Emit into a queue of timed chunks
 * that Pump writes out, applying delay, splitting, garbage and a planned hang-up. Above kMaxQueued
 * unread bytes the device is fed nothing and incoming SMS are held until Pump drains the queue to
 * half that. Sent messages are routed over a TNetwork that Join can share between simulators.
 */
#include "sim/simulator.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/port_directory.h"
#include "sim/tpdu.h"

namespace sim {

namespace {

// Upper bound of one read; a larger burst from the client is taken over several POLLIN wakeups.
constexpr size_t kReadChunk = 4096;
// Past this much output queued for a client that does not read, the device is fed no more
// commands and the network holds its messages until the client reads again.
constexpr size_t kMaxQueued = 1 << 20;
// Period of ChatterTick while chatter is on.
constexpr int kChatterIntervalMs = 1000;

// What a receiver at the wrong rate makes of the bytes: never a character of a command or a
// result code.
std::string Misframed(std::string_view bytes)
{
    std::string garbage(bytes);
    // Each byte is mapped by a fixed formula with the top bit forced on, so the same input always
    // misframes the same way and no output byte is seven-bit ASCII.
    for (char& c : garbage)
        c = static_cast<char>(0x80 | ((static_cast<unsigned char>(c) * 37 + 11) & 0x7F));
    return garbage;
}
// Hang-up drain polling: up to 400 looks 5 ms apart, so at most about two seconds before the
// hang-up goes ahead with bytes still pending.
constexpr int kDrainCheckMs = 5;
constexpr int kDrainChecks = 400;

void MakeDirectories(const std::string& path)
{
    // Creates each prefix that ends before a slash, then the whole path; mkdir failures, such as
    // an existing directory, are ignored. Example: "/run/user/1/ports" makes "/run", "/run/user",
    // "/run/user/1", then itself. Starting at 1 skips the leading slash.
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            return;
    }
}

// Lowers ASCII letters only by setting bit 0x20, so "COM2" becomes "com2" and other bytes pass
// unchanged.
std::string LowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c | 0x20);
    return text;
}

}  // namespace

TSimulator::TSimulator(TSimulatorOptions options, TLogHandler log)
    : options_(std::move(options)), log_(std::move(log)), pty_(std::make_unique<TPseudoTerminal>()), path_(pty_->Path()),
      network_(std::make_shared<TNetwork>())
{
    // The device is built from options_.device, so its profile is filled in first.
    options_.device.profile = FindProfile(options_.model);
    if (!options_.device.profile)
        throw std::invalid_argument("unknown model: " + options_.model);
    device_ = std::make_unique<TAtDevice>(options_.device, static_cast<TAtDeviceHost&>(*this));
    network_->Attach(this);
    if (!options_.link.empty())
        PublishLink();
    // The loop starts only after device and network are wired, and the first watch is set on the
    // loop thread, where all loop-owned state is touched.
    loop_.Start();
    loop_.Call([this] { UpdateWatch(); });
}

TSimulator::~TSimulator()
{
    // Stopping the loop first means no callback runs while the network detaches or the link is
    // removed.
    loop_.Stop();
    network_->Detach(this);
    // The link is removed only when it still points at this terminal, so a link republished by
    // another instance under the same name stays.
    if (!linkPath_.empty()) {
        char target[256];
        const ssize_t n = readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, n) == path_)
            unlink(linkPath_.c_str());
    }
}

void TSimulator::PublishLink()
{
    const std::string dir = PortDirectory();
    if (dir.empty())
        throw std::invalid_argument("no port directory: set GATEWAY_PORT_DIR, XDG_RUNTIME_DIR or HOME");
    MakeDirectories(dir);
    const std::string link = dir + "/" + LowerCase(options_.link);
    // An existing link of that name is replaced, since symlink fails on an existing path.
    unlink(link.c_str());
    if (symlink(path_.c_str(), link.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "symlink " + link);
    linkPath_ = link;
}

void TSimulator::Log(TLogDirection direction, std::string_view text)
{
    if (log_)
        log_(direction, text);
}

// ---- Client side --------------------------------------------------------------------------

void TSimulator::UpdateWatch()
{
    // While hanging up, HangUpWhenDrained owns the watch and unwatches the master itself.
    if (!pty_->IsOpen() || hangingUp_)
        return;
    // Read interest drops while input is paused; write interest is present only after a write hit
    // EAGAIN. With neither, the master is unwatched.
    const short events = static_cast<short>((inputPaused_ ? 0 : POLLIN) | (waitingToWrite_ ? POLLOUT : 0));
    if (events == 0) {
        loop_.Unwatch(pty_->Master());
        return;
    }
    loop_.Watch(pty_->Master(), events, [this](short revents) {
        // POLLOUT is handled first: clearing waitingToWrite_ and rewatching removes write interest
        // before Pump tries again.
        if (revents & POLLOUT) {
            waitingToWrite_ = false;
            UpdateWatch();
            Pump();
        }
        if (revents & POLLIN)
            ReadClient();
    });
}

bool TSimulator::RateMismatch() const
{
    const int rate = pty_->ClientRate();
    // A rate of 0 never counts as a mismatch; with strictRate, any other rate than the profile's
    // default does.
    return options_.strictRate && rate != 0 && rate != options_.device.profile->defaultRate;
}

void TSimulator::ReadClient()
{
    // While paused the client's bytes stay in the terminal, so the device is fed nothing.
    if (inputPaused_)
        return;
    char buffer[kReadChunk];
    const ssize_t n = read(pty_->Master(), buffer, sizeof buffer);
    // Zero or an error, EAGAIN included, simply ends this wakeup.
    if (n <= 0)
        return;
    const std::string_view bytes(buffer, n);
    Log(TLogDirection::FromClient, bytes);
    const int rate = pty_->ClientRate();
    // Logs once per change to a non-default rate, whether or not strictRate is on. Example: a
    // client at 9600 against a default of 115200 is logged on its first read only.
    if (rate != lastRate_ && rate != options_.device.profile->defaultRate && rate != 0)
        Log(TLogDirection::Event, "client line at " + std::to_string(rate) + " bit/s, the " +
                                      options_.model + " listens at " +
                                      std::to_string(options_.device.profile->defaultRate));
    lastRate_ = rate;
    // A silent device still reads and logs, so the client's bytes are consumed but never answered.
    if (silent_)
        return;
    if (RateMismatch())
        device_->Receive(Misframed(bytes));
    else
        device_->Receive(bytes);
}

void TSimulator::Emit(TOutputKind kind, std::string bytes)
{
    // Output is dropped, not queued, while silent, hanging up or without an open terminal.
    if (silent_ || hangingUp_ || !pty_->IsOpen())
        return;
    TChunk chunk{std::move(bytes), TClock::now()};
    // Only replies take the delay, the pending garbage and the hang-up cut; unsolicited output
    // goes as is.
    if (kind == TOutputKind::Reply) {
        chunk.notBefore += std::chrono::milliseconds(delayMs_);
        if (!garbage_.empty()) {
            chunk.bytes = garbage_ + chunk.bytes;
            garbage_.clear();
        }
        // The cut applies once, to garbage plus reply, and marks the chunk so Pump hangs up after
        // it. Example: HangUpAfter(3) with "\r\nOK\r\n" leaves "\r\nO".
        if (hangUpAfter_ >= 0) {
            if (static_cast<size_t>(hangUpAfter_) < chunk.bytes.size())
                chunk.bytes.resize(hangUpAfter_);
            chunk.hangUpAfter = true;
            hangUpAfter_ = -1;
        }
    }
    // Misframing comes after garbage and cut, so it garbles every byte the client would see.
    if (RateMismatch())
        chunk.bytes = Misframed(chunk.bytes);
    // Nothing overtakes what was queued before it.
    if (!output_.empty() && chunk.notBefore < output_.back().notBefore)
        chunk.notBefore = output_.back().notBefore;
    queued_ += chunk.bytes.size();
    output_.push_back(std::move(chunk));
    // The chunk that crosses the limit is still queued; input pauses once, and the device's own
    // output waits rather than being dropped.
    if (queued_ > kMaxQueued && !inputPaused_) {
        inputPaused_ = true;
        UpdateWatch();
        Log(TLogDirection::Event, "the client reads nothing: " + std::to_string(queued_) +
                                      " bytes queued, the device waits");
    }
    Pump();
}

void TSimulator::Pump()
{
    // Writes chunks in order until the queue is empty, the head is not yet due, or the terminal
    // would block.
    while (!output_.empty() && pty_->IsOpen()) {
        TChunk& front = output_.front();
        const auto now = TClock::now();
        if (front.notBefore > now) {
            // At most one timer is pending; the extra millisecond covers duration_cast truncating
            // the wait.
            if (!pumpScheduled_) {
                pumpScheduled_ = true;
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(front.notBefore - now);
                loop_.AddTimer(static_cast<int>(wait.count()) + 1, [this] {
                    pumpScheduled_ = false;
                    Pump();
                });
            }
            return;
        }
        size_t size = front.bytes.size();
        // An empty chunk writes nothing and is popped below, which still lets its hang-up mark
        // act.
        if (splitChunk_ > 0 && size > static_cast<size_t>(splitChunk_))
            size = splitChunk_;
        const ssize_t n = size ? write(pty_->Master(), front.bytes.data(), size) : 0;
        // On EAGAIN the loop waits for POLLOUT; other write errors end this pass until the next
        // Emit or timer.
        if (n < 0) {
            if (errno == EAGAIN && !waitingToWrite_) {
                waitingToWrite_ = true;
                UpdateWatch();
            }
            return;
        }
        Log(TLogDirection::ToClient, std::string_view(front.bytes).substr(0, n));
        front.bytes.erase(0, n);
        queued_ -= n;
        // Resuming at half the limit rather than just below it keeps pause and resume from
        // alternating on every write.
        if (inputPaused_ && !resumePosted_ && queued_ <= kMaxQueued / 2) {
            // Not from inside this loop: what the device says on resuming comes back here.
            resumePosted_ = true;
            loop_.Post([this] {
                resumePosted_ = false;
                ResumeInput();
            });
        }
        if (!front.bytes.empty()) {
            // The rest of a split chunk waits splitGapMs_; a partial write without splitting is
            // retried at once.
            if (splitChunk_ > 0)
                front.notBefore = now + std::chrono::milliseconds(splitGapMs_);
            continue;
        }
        const bool hangUp = front.hangUpAfter;
        output_.pop_front();
        // A hang-up chunk ends output: everything behind it is discarded, and hangingUp_ keeps
        // Emit and UpdateWatch from adding more.
        if (hangUp) {
            hangingUp_ = true;
            output_.clear();
            queued_ = 0;
            // The terminal moves written bytes to the client's queue a moment later.
            loop_.AddTimer(kDrainCheckMs, [this, plug = plug_] {
                if (plug == plug_)
                    HangUpWhenDrained(kDrainChecks);
            });
            return;
        }
    }
}

void TSimulator::ResumeInput()
{
    inputPaused_ = false;
    UpdateWatch();
    Log(TLogDirection::Event, "the client reads again");
    // What the network held back arrives now, in order, unless the queue fills up again.
    while (!heldDeliveries_.empty() && !inputPaused_) {
        const TIncomingSms sms = std::move(heldDeliveries_.front());
        heldDeliveries_.pop_front();
        device_->ReceiveSms(sms);
    }
}

void TSimulator::DeliverNow(const TIncomingSms& sms)
{
    // A message queues behind any already held even while input runs, so deliveries keep their
    // order.
    if (inputPaused_ || !heldDeliveries_.empty())
        heldDeliveries_.push_back(sms);
    else
        device_->ReceiveSms(sms);
}

void TSimulator::HangUpWhenDrained(int checksLeft)
{
    // The terminal tells nobody when the client has read its queue, and hanging up drops what
    // is still queued; look again shortly so the bytes before the hang-up reach the client.
    if (pty_->PendingForClient() > 0 && checksLeft > 0) {
        loop_.AddTimer(kDrainCheckMs, [this, checksLeft, plug = plug_] {
            if (plug == plug_)
                HangUpWhenDrained(checksLeft - 1);
        });
        return;
    }
    // Reached when the queue drained or the checks ran out; in the second case pending bytes are
    // lost.
    loop_.Unwatch(pty_->Master());
    pty_->HangUp();
    Log(TLogDirection::Event, "hung up");
}

void TSimulator::After(int ms, std::function<void()> fn)
{
    loop_.AddTimer(ms, std::move(fn));
}

// ---- Network ------------------------------------------------------------------------------

void TSimulator::Send(const TSubmit& submit, const TAddress& sender)
{
    TIncomingSms sms;
    sms.originator = sender;
    // Only the UDHI, reply-path and status-report flags of the first octet carry over, and the
    // sender becomes the originator.
    sms.flags = submit.firstOctet & (kUdhi | kReplyPath | kStatusReportFlag);
    sms.pid = submit.pid;
    sms.dcs = submit.dcs;
    sms.ud = submit.ud;
    // Either way only the log differs; the device is told nothing.
    const bool routed = network_->Route(submit.destination, sms);
    Log(TLogDirection::Event, "sent to " + submit.destination.Text() +
                                  (routed ? "" : " (outside the simulation)"));
}

void TSimulator::Deliver(const TIncomingSms& sms)
{
    // Posted so the delivery runs on this loop, whichever thread the network calls from.
    loop_.Post([this, sms] { DeliverNow(sms); });
}

void TSimulator::InjectSms(const std::string& from, const std::string& text, uint8_t dcs)
{
    TIncomingSms sms;
    sms.originator = TAddress::FromText(from);
    sms.dcs = dcs;
    sms.ud = EncodeText(text, dcs);
    loop_.Post([this, sms] { DeliverNow(sms); });
}

void TSimulator::InjectCellBroadcast(uint16_t messageId, const std::string& text)
{
    const std::string page = BuildCellBroadcastPage(0x0010, messageId, 0x0F, 1, 1, text);
    loop_.Post([this, page] { device_->ReceiveCellBroadcast(page); });
}

void TSimulator::SetRegistration(int status, const std::string& lac, const std::string& cellId)
{
    // [=, this] copies the arguments, since the caller's strings may be gone when the loop runs
    // this.
    loop_.Post([=, this] { device_->SetRegistration(status, lac, cellId); });
}

void TSimulator::SetSignal(int rssi, int ber)
{
    loop_.Post([=, this] { device_->SetSignal(rssi, ber); });
}

void TSimulator::Join(TSimulator& other)
{
    std::shared_ptr<TNetwork> shared;
    // The network is read on this loop and swapped on the other's; the other leaves its old
    // network first, so it is attached to one at a time.
    loop_.Call([&] { shared = network_; });
    other.loop_.Call([&] {
        other.network_->Detach(&other);
        other.network_ = shared;
        shared->Attach(&other);
    });
}

// ---- Faults and observation ---------------------------------------------------------------

void TSimulator::SetSilent(bool silent)
{
    // Call waits until the loop has run the lambda, which is why capturing parameters by reference
    // is enough here and in the other Call-based setters.
    loop_.Call([&] { silent_ = silent; });
}

void TSimulator::SetDelay(int ms)
{
    loop_.Call([&] { delayMs_ = ms; });
}

void TSimulator::SetSplit(int chunk, int gapMs)
{
    loop_.Call([&] {
        splitChunk_ = chunk;
        splitGapMs_ = gapMs;
    });
}

void TSimulator::InjectGarbage(const std::string& bytes)
{
    // Repeated injections accumulate until the next reply takes them.
    loop_.Call([&] { garbage_ += bytes; });
}

void TSimulator::InjectBytes(const std::string& bytes)
{
    loop_.Post([this, bytes] {
        // Unlike Emit, which queues past the limit and pauses input, a raw injection that would
        // cross kMaxQueued is dropped and counted.
        if (queued_ + bytes.size() <= kMaxQueued) {
            Emit(TOutputKind::Unsolicited, bytes);
            return;
        }
        droppedBytes_ += static_cast<int64_t>(bytes.size());
        Log(TLogDirection::Event, "dropped " + std::to_string(bytes.size()) + " injected bytes (" +
                                      std::to_string(droppedBytes_) + " so far): the client reads nothing");
    });
}

void TSimulator::Replug()
{
    loop_.Call([&] {
        loop_.Unwatch(pty_->Master());
        // Bumping plug_ disarms hang-up checks still pending for the old terminal.
        ++plug_;
        pty_ = std::make_unique<TPseudoTerminal>();
        path_ = pty_->Path();
        // Output state of the old terminal is reset; garbage, delay, split and silence carry over.
        output_.clear();
        queued_ = 0;
        waitingToWrite_ = inputPaused_ = hangingUp_ = false;
        hangUpAfter_ = -1;
        if (!options_.link.empty())
            PublishLink();
        UpdateWatch();
        Log(TLogDirection::Event, "plugged in again on " + path_);
        // Held messages go straight to the device, since input is no longer paused.
        while (!heldDeliveries_.empty()) {
            device_->ReceiveSms(heldDeliveries_.front());
            heldDeliveries_.pop_front();
        }
    });
}

void TSimulator::NetworkUssd(int m, const std::string& text)
{
    loop_.Post([=, this] { device_->NetworkUssd(m, text); });
}

void TSimulator::Ring(const std::string& caller, int times)
{
    loop_.Post([=, this] { device_->Ring(caller, times); });
}

void TSimulator::SetChatter(bool on)
{
    loop_.Call([&] {
        chatter_ = on;
        // A new generation ends the tick chain of any earlier SetChatter(true), so switching on
        // twice never runs two chains.
        const int generation = ++chatterGeneration_;
        if (on)
            ChatterTick(generation);
    });
}

void TSimulator::ChatterTick(int generation)
{
    // Each tick reschedules itself until chatter is off or a newer generation started.
    if (!chatter_ || generation != chatterGeneration_)
        return;
    device_->Chatter();
    loop_.AddTimer(kChatterIntervalMs, [this, generation] { ChatterTick(generation); });
}

void TSimulator::ChangeSettings(const std::function<void(TDeviceSettings&)>& change)
{
    // The change runs on the loop thread, between the device's own steps.
    loop_.Call([&] { change(device_->MutableSettings()); });
}

int64_t TSimulator::DroppedBytes()
{
    int64_t dropped;
    loop_.Call([&] { dropped = droppedBytes_; });
    return dropped;
}

void TSimulator::FailCommand(const std::string& name, const std::string& result, int times)
{
    loop_.Call([&] { device_->FailCommand(name, result, times); });
}

void TSimulator::HangUpAfter(int bytes)
{
    loop_.Call([&] { hangUpAfter_ = bytes; });
}

TSimState TSimulator::SimState()
{
    TSimState state;
    loop_.Call([&] { state = device_->SimState(); });
    return state;
}

bool TSimulator::PoweredOff()
{
    bool off;
    loop_.Call([&] { off = device_->PoweredOff(); });
    return off;
}

bool TSimulator::HungUp()
{
    bool hungUp;
    loop_.Call([&] { hungUp = hangingUp_; });
    return hungUp;
}

int TSimulator::UnacknowledgedCount()
{
    int count;
    loop_.Call([&] { count = device_->UnacknowledgedCount(); });
    return count;
}

int TSimulator::StoredCount(const std::string& storage)
{
    // -1 when the device has no storage of that name.
    int count = -1;
    loop_.Call([&] {
        if (TMessageStore* store = device_->Store(storage))
            count = store->Used();
    });
    return count;
}

}  // namespace sim
