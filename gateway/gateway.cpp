/*
 * Checks outbound requests and turns them into store messages, and runs this host's side of the
 * gateway around the store. TGateway builds one TModemWorker per configured modem, a THostPresence
 * that reads the workers' states through ModemStatuses, and, when given a connection factory, a
 * TStoreListener that wakes every worker. Start brings up presence, then workers, then the
 * listener; Stop takes them down in the opposite order. Submit commits through the store before
 * waking workers, and Housekeeping is called repeatedly by the caller, which waits the
 * milliseconds it returns.
 */
#include "gateway/gateway.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "gateway/gateway_error.h"
#include "gateway/splitter.h"
#include "gateway/ussd_text.h"

namespace {

constexpr int64_t kHousekeepingMs = 1000;
constexpr size_t kMaxAddressDigits = 20;
constexpr int64_t kMaxValidityMs = 63LL * 7 * 86400000;   // the longest relative validity

// Accepts an optional leading "+" followed by 1 to 20 decimal digits. For example, "+4915" passes,
// "+" alone has zero digits and fails, and "12-34" fails at the '-'.
void CheckRecipient(const std::string& to)
{
    const size_t start = to.starts_with("+") ? 1 : 0;
    const size_t digits = to.size() - start;
    if (digits == 0 || digits > kMaxAddressDigits || to.find_first_not_of("0123456789", start) != std::string::npos)
        throw EGatewayError("to: \"" + to + "\" is not a phone number (digits, optionally after \"+\")");
}

}  // namespace

// Runs its checks in a fixed order, so the first bad field is the one reported. A messageClass of
// -1 means no class. A validityMs of 0 takes the configured default.
TNewMessage PrepareMessage(const TOutboundRequest& request, const TGatewayConfig& config, int64_t now,
                           const std::vector<std::string>& otherModems)
{
    CheckRecipient(request.to);
    if (request.text.empty())
        throw EGatewayError("text: empty");
    if (request.messageClass < -1 || request.messageClass > 3)
        throw EGatewayError("class: must be 0, 1, 2 or 3");
    if (request.validityMs < 0 || request.validityMs > kMaxValidityMs)
        throw EGatewayError("validity: must be at most 63 weeks");
    if (request.sendAt < 0)
        throw EGatewayError("send_at: must be a time after 1970");
    // A named modem passes if it is in this host's configuration or in otherModems. An empty name
    // leaves the choice of modem open.
    if (!request.modem.empty() &&
        std::none_of(config.modems.begin(), config.modems.end(),
                     [&](const TModemConfig& m) { return m.name == request.modem; }) &&
        std::find(otherModems.begin(), otherModems.end(), request.modem) == otherModems.end())
        throw EGatewayError("modem: no modem is named \"" + request.modem + "\"");
    TNewMessage message;
    message.request = request;
    TSplitText split;
    // Splitter errors are raised again with the "text: " prefix, so the caller sees which field
    // failed.
    try {
        split = SplitText(request.text);
    } catch (const EGatewayError& e) {
        throw EGatewayError("text: " + e.Message());
    }
    message.alphabet = split.alphabet;
    message.payloads = std::move(split.payloads);
    message.dcs = DataCodingScheme(split.alphabet, request.messageClass);
    // A message asked for later is valid from then.
    message.validUntil =
        std::max(now, request.sendAt) + (request.validityMs > 0 ? request.validityMs : config.limits.validityMs);
    return message;
}

std::string HostName(const TGatewayConfig& config)
{
    if (!config.hostName.empty())
        return config.hostName;
    // The buffer is zero-filled and gethostname is given one byte less than its size, so the name
    // stays terminated even if it is truncated.
    char name[HOST_NAME_MAX + 1] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// Each worker gets a callback that flags presence_ as changed, so a worker's state change is
// written to the store by the presence thread.
TGateway::TGateway(TGatewayConfig config, TStore& store, const TClock& clock, TLog& log,
                   std::function<std::unique_ptr<TSqlDatabase>()> connect)
    : config_(std::move(config)),
      host_(HostName(config_)),
      store_(store),
      clock_(clock),
      log_(log),
      presence_(host_, config_.hostLeaseMs, store_, clock_, log_, [this] { return ModemStatuses(); })
{
    for (const TModemConfig& modem : config_.modems)
        workers_.push_back(std::make_unique<TModemWorker>(modem, config_.limits, store_, clock_, log_,
                                                          [this] { presence_.Changed(); }));
    // A busy worker keeps the news for its next look: Notify leaves a flag, not a bare signal.
    if (connect)
        work_ = std::make_unique<TStoreListener>(std::move(connect), kWorkChannel, [this] {
            for (auto& worker : workers_)
                worker->Notify();
        }, log_);
}

TGateway::~TGateway()
{
    Stop();
}

// Presence must start first: its first lease renewal can throw, and then no worker opens a device.
void TGateway::Start()
{
    // Before a modem opens: one that another running host drives is refused here.
    presence_.Start();
    for (auto& worker : workers_)
        worker->Start();
    if (work_)
        work_->Start();
}

// Stopping the listener first keeps its notifications away from workers that are shutting down.
// Presence stops last, so its final write records the workers' stopped states.
void TGateway::Stop()
{
    if (work_)
        work_->Stop();
    for (auto& worker : workers_)
        worker->Stop();
    // The modems' last states: stopped.
    presence_.Stop();
}

TSubmitted TGateway::Submit(const TOutboundRequest& request)
{
    const int64_t now = clock_.Now();
    // Workers are woken only after the commit, so they find the message. A message for a modem of
    // another host wakes no local worker.
    const TSubmitted submitted = store_.Submit(PrepareMessage(request, config_, now, OtherModems(request.modem)), now);
    for (auto& worker : workers_)
        if (request.modem.empty() || request.modem == worker->Name())
            worker->Notify();
    return submitted;
}

TUssdAnswer TGateway::Ussd(const std::string& modem, const TUssdRequest& request)
{
    // Only Code and Reply carry text that needs checking. The worker is found by name after the
    // check, so a bad code is reported even for an unknown modem.
    if (request.action == TUssdAction::Code)
        CheckUssdString("code", request.text);
    else if (request.action == TUssdAction::Reply)
        CheckUssdString("reply", request.text);
    for (auto& worker : workers_)
        if (worker->Name() == modem)
            return worker->Ussd(request);
    throw EGatewayError("modem: no modem is named \"" + modem + "\"");
}

// Returns nothing when no modem is wanted or the wanted one is local, so the store is queried only
// for names this host does not configure. Otherwise it returns every modem the store lists as
// owned at this moment.
std::vector<std::string> TGateway::OtherModems(const std::string& wanted)
{
    std::vector<std::string> names;
    if (wanted.empty() || std::any_of(config_.modems.begin(), config_.modems.end(),
                                      [&](const TModemConfig& m) { return m.name == wanted; }))
        return names;
    for (const TModemOwner& owner : store_.ModemOwners(clock_.Now()))
        names.push_back(owner.modem);
    return names;
}

int64_t TGateway::Housekeeping()
{
    const int64_t now = clock_.Now();
    const int lapsed = store_.RecoverExpiredLeases(now);
    if (lapsed > 0)
        log_.Write(TPriority::Warning, std::to_string(lapsed) + " part(s) outlived their lease in sending; "
                                                              "they are unknown and will not be sent again");
    // For example, with the default 86400000 ms, keys older than one day before now are dropped.
    store_.ForgetIdempotencyKeys(now - config_.limits.idempotencyKeyMs);
    const int expired = store_.ExpireDue(now);
    if (expired > 0)
        log_.Write(TPriority::Notice, std::to_string(expired) + " part(s) expired before they were sent");
    // The cut-off is now minus reassemblyTimeoutMs. With the default 600000 ms at now=1000000,
    // messages started before 400000 are stored incomplete.
    for (const int64_t id : store_.FlushIncomplete(now - config_.limits.reassemblyTimeoutMs, now))
        log_.Write(TPriority::Notice, "message " + std::to_string(id) + " stored incomplete after its time-out");
    // The delay is fixed, whatever work was found.
    return kHousekeepingMs;
}

std::vector<std::pair<std::string, TModemStatus>> TGateway::ModemStatuses() const
{
    std::vector<std::pair<std::string, TModemStatus>> statuses;
    // Statuses come in worker order, which is the order of the configuration's modem sections.
    for (const auto& worker : workers_)
        statuses.emplace_back(worker->Name(), worker->Status());
    return statuses;
}
