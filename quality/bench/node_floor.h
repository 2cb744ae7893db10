// The frames that the benchmark and its node floor process exchange: the
// floor answers every SYNC with the frames that a node playing that many
// sensors sends (one 4-byte TPDO each), and does nothing else, so that the
// node's processor time per frame has a floor to be held against.
#pragma once

#include <cstdint>

constexpr std::uint32_t kNodeFloorSyncId = 0x080;
constexpr std::uint32_t kNodeFloorTpdoBase = 0x180;  // + node-id 1 to devices
constexpr std::uint8_t kNodeFloorTpdoLength = 4;      // the sample sensor's TPDO1: two 16-bit values
constexpr std::uint32_t kNodeFloorReadyId = 0x7E8;    // the floor's port is attached
constexpr std::uint32_t kNodeFloorDoneId = 0x7E9;     // the floor may end
constexpr std::uint32_t kNodeFloorStatusId = 0x7EA;   // the floor prints "processor time S s"
