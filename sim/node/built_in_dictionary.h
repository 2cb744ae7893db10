// The object dictionary of the plain node, the device that kovrane-node plays
// without an EDS file.
#pragma once

#include <cstdint>
#include <string_view>

#include "canopen/object_dictionary.h"

// Its objects:
//   1000h      device type, UNSIGNED32, ro
//   1001h      error register, UNSIGNED8, ro
//   1008h      manufacturer device name, VISIBLE_STRING, const
//   1017h      producer heartbeat time in ms, UNSIGNED16, rw
//   1018h 0..4 identity: number of entries, vendor-id, product code, revision, serial number (the node-id)
inline constexpr std::uint32_t kDefaultDeviceType = 0x000F0191;
inline constexpr std::string_view kDeviceName = "KOVRANE simulated node";
ObjectDictionary BuiltInDictionary(std::uint8_t nodeId, std::uint16_t heartbeatMs);
