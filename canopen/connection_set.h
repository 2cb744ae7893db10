// The node-ids of a CANopen network and the identifiers of its predefined
// connection set, which the NMT master and slave, the SDO client and server
// and the heartbeat use.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kMinNodeId = 1;
inline constexpr std::uint32_t kMaxNodeId = 127;

// Identifiers of the predefined connection set.
inline constexpr std::uint32_t kNmtId = 0x000;
inline constexpr std::uint32_t kSdoResponseBase = 0x580; // server to client, plus the node-id
inline constexpr std::uint32_t kSdoRequestBase = 0x600;  // client to server, plus the node-id
inline constexpr std::uint32_t kHeartbeatBase = 0x700;   // boot-up and heartbeat, plus the node-id
