#pragma once
#include <map>
#include <optional>
#include <string>

// The states of an outbound part, as the store keeps them (by name), and the moves between them.
enum class TPartState { Queued, Sending, Sent, Delivered, Failed, Expired, Unknown, Cancelled };

// A message's status, derived from its parts' states: the part states, plus these two.
enum class TMessageStatus {
    Queued, Sending, Sent, Delivered, Failed, Expired, Unknown, Cancelled,
    PartiallyFailed,  // some parts delivered or sent, some failed
    Received,         // inbound
};

struct TTransition {
    TPartState from;
    TPartState to;
    const char* why;
};
constexpr TTransition kPartTransitions[] = {
    {TPartState::Queued, TPartState::Sending, "claimed by a modem"},
    {TPartState::Queued, TPartState::Expired, "validity ended before it was sent"},
    {TPartState::Queued, TPartState::Failed, "another part failed for good"},
    {TPartState::Queued, TPartState::Cancelled, "cancelled"},
    {TPartState::Sending, TPartState::Sent, "the device gave its reference"},
    {TPartState::Sending, TPartState::Queued, "a transient error: retried after a pause"},
    {TPartState::Sending, TPartState::Failed, "a permanent error, or too many tries"},
    {TPartState::Sending, TPartState::Unknown, "the PDU left and no result came, or the gateway died"},
    {TPartState::Sent, TPartState::Delivered, "status report: received by the recipient"},
    {TPartState::Sent, TPartState::Failed, "status report: the service centre gave up"},
    {TPartState::Sent, TPartState::Expired, "validity ended while the service centre was still trying"},
};

const char* PartStateName(TPartState state);
std::optional<TPartState> PartStateFromName(const std::string& name);
const char* MessageStatusName(TMessageStatus status);
bool AllowedTransition(TPartState from, TPartState to);

// The message's status from the count of its parts in each state.
TMessageStatus AggregateStatus(const std::map<TPartState, int>& counts);
