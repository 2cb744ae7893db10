// Node guarding of a simulated device: while the guard time (100Ch, ms) and
// the life time factor (100Dh) are both set, a remote request to 700h + node-id
// is answered with the NMT state and a toggle bit that alternates from 0 after
// each reset of communication. Once guarding has begun, a master that stops
// asking for guard time x life time factor is a life guarding event.
//
// The simulated bus carries no remote-request bit: a frame without data to
// 700h + node-id is the request (boot-up and heartbeat carry one byte).
#pragma once

#include <cstdint>

#include "canopen/nmt.h"
#include "sim/node/deadline.h"

struct NodeGuarding {
    std::uint16_t guardTimeMs = 0;
    std::uint8_t lifeTimeFactor = 0;
    std::uint8_t toggle = 0;               // 0x00 or 0x80, for the next answer
    std::uint64_t lifeDeadline = kNoDeadline; // kNoDeadline until the first request
    bool lifeLost = false;
};

void ConfigureGuarding(NodeGuarding& guarding, std::uint16_t guardTimeMs, std::uint8_t lifeTimeFactor);
constexpr bool GuardingEnabled(const NodeGuarding& guarding)
{
    return guarding.guardTimeMs != 0 && guarding.lifeTimeFactor != 0;
}
// A guarding request came: returns the answer's byte (toggle | state). Sets
// lifeRestored when a lost master is back.
std::uint8_t AnswerGuarding(NodeGuarding& guarding, NmtState state, std::uint64_t now, bool& lifeRestored);
// True once when the master's requests stopped for the life time.
bool LifeGuardingLost(NodeGuarding& guarding, std::uint64_t now);
