/*
 * Maps part and message states to and from their stored names and derives a message's status from
 * its parts.
 */
#include "gateway/message_state.h"

namespace {

constexpr const char* kPartStateNames[] = {"queued", "sending", "sent",    "delivered",
                                           "failed", "expired", "unknown", "cancelled"};
constexpr const char* kMessageStatusNames[] = {"queued", "sending", "sent",      "delivered",        "failed",
                                               "expired", "unknown", "cancelled", "partially_failed", "received"};

}  // namespace

const char* PartStateName(TPartState state)
{
    // Indexes by enum value, so each name array must list names in enum order.
    return kPartStateNames[static_cast<int>(state)];
}

std::optional<TPartState> PartStateFromName(const std::string& name)
{
    // Linear search; an unknown name yields nullopt.
    for (size_t i = 0; i < std::size(kPartStateNames); ++i)
        if (name == kPartStateNames[i])
            return static_cast<TPartState>(i);
    return std::nullopt;
}

const char* MessageStatusName(TMessageStatus status)
{
    return kMessageStatusNames[static_cast<int>(status)];
}

bool AllowedTransition(TPartState from, TPartState to)
{
    for (const TTransition& t : kPartTransitions)
        if (t.from == from && t.to == to)
            return true;
    return false;
}

TMessageStatus AggregateStatus(const std::map<TPartState, int>& counts)
{
    auto n = [&](TPartState s) {
        const auto it = counts.find(s);
        return it == counts.end() ? 0 : it->second;
    };
    int total = 0;
    for (const auto& [state, count] : counts)
        total += count;
    const int delivered = n(TPartState::Delivered);
    const int sent = n(TPartState::Sent);
    const int failed = n(TPartState::Failed);
    const int expired = n(TPartState::Expired);
    // Precedence, first match wins: any Unknown; any Queued or Sending; all Delivered; all
    // Cancelled; any Failed or Expired; otherwise Sent. For example, {Delivered: 2, Failed: 1}
    // gives PartiallyFailed and {Queued: 1, Sent: 2} gives Sending. An empty map gives a total of
    // 0, which matches "all Delivered".
    if (n(TPartState::Unknown) > 0)
        return TMessageStatus::Unknown;
    if (n(TPartState::Queued) + n(TPartState::Sending) > 0)
        return n(TPartState::Queued) == total ? TMessageStatus::Queued : TMessageStatus::Sending;
    if (delivered == total)
        return TMessageStatus::Delivered;
    if (n(TPartState::Cancelled) == total)
        return TMessageStatus::Cancelled;
    if (failed + expired > 0) {
        if (delivered + sent > 0)
            return TMessageStatus::PartiallyFailed;
        return expired == total ? TMessageStatus::Expired : TMessageStatus::Failed;
    }
    // Reached by mixes without failures, such as {Sent: 1, Delivered: 1} or {Cancelled: 1,
    // Delivered: 1}.
    return TMessageStatus::Sent;
}
