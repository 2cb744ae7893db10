// The NMT slave: the state each command puts a node in, and the resets.
#include "sim/node/nmt_slave.h"

#include "canopen/nmt.h"

NmtReaction HandleNmtCommand(NmtState& state, std::uint8_t nodeId, std::span<const std::uint8_t> data)
{
    // The size test stands first because it guards the reads of both bytes. Node-id 0 addresses
    // every node: with nodeId 5, a second byte of 0 or 5 acts and 6 is ignored, state untouched.
    if (data.size() != 2 || (data[1] != 0 && data[1] != nodeId)) {
        return NmtReaction::None;
    }
    switch (static_cast<NmtCommand>(data[0])) {
    case NmtCommand::Start:
        state = NmtState::Operational;
        return NmtReaction::StateChanged;
    case NmtCommand::Stop:
        state = NmtState::Stopped;
        return NmtReaction::StateChanged;
    case NmtCommand::EnterPreOperational:
        state = NmtState::PreOperational;
        return NmtReaction::StateChanged;
    // Both resets leave the same state, so the returned reaction alone tells the caller which
    // objects to restore.
    case NmtCommand::ResetNode:
        state = NmtState::Initialising;
        return NmtReaction::ResetNode;
    case NmtCommand::ResetCommunication:
        state = NmtState::Initialising;
        return NmtReaction::ResetCommunication;
    }
    return NmtReaction::None;
}
