// The NMT slave of the simulated node: which state an NMT command puts the
// node in. A reset makes the node boot again: it sends its boot-up message
// and enters pre-operational.
#pragma once

#include <cstdint>
#include <span>

#include "canopen/nmt.h"

enum class NmtReaction {
    None,               // not for this node, malformed, or an unknown command
    StateChanged,       // start, stop or enter pre-operational
    ResetNode,          // all objects back to their power-on values, then boot
    ResetCommunication, // communication objects back to their power-on values, then boot
};

// data: the bytes of a frame to identifier 0 (command, node-id).
NmtReaction HandleNmtCommand(NmtState& state, std::uint8_t nodeId, std::span<const std::uint8_t> data);

// SDO is served in pre-operational and operational, not while stopped.
constexpr bool SdoServed(NmtState state)
{
    return state == NmtState::PreOperational || state == NmtState::Operational;
}
