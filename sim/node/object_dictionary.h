// The object dictionary of the simulated node: the communication objects a
// CANopen device must or commonly does have.
//   1000h      device type, UNSIGNED32, read-only
//   1001h      error register, UNSIGNED8, read-only
//   1008h      manufacturer device name, VISIBLE_STRING, read-only
//   1017h      producer heartbeat time in ms, UNSIGNED16, read-write
//   1018h 0..4 identity: number of entries, vendor-id, product code, revision, serial number
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

inline constexpr std::uint32_t kDefaultDeviceType = 0x000F0191;
inline constexpr std::string_view kDeviceName = "KOVRANE simulated node";
inline constexpr std::uint32_t kMaxObjectSize = 32; // the largest value an object holds

struct NodeIdentity {
    std::uint32_t vendorId = 0;
    std::uint32_t productCode = 0;
    std::uint32_t revision = 0;
    std::uint32_t serialNumber = 0;
};

struct NodeObjects {
    std::uint32_t deviceType = kDefaultDeviceType;
    std::uint8_t errorRegister = 0;
    std::uint16_t heartbeatMs = 0;
    NodeIdentity identity{};
};

static_assert(kDeviceName.size() <= kMaxObjectSize);

// The values after power-on or a reset of the node.
NodeObjects InitialNodeObjects(std::uint8_t nodeId, std::uint16_t heartbeatMs);

// Copies the value of an object into value and sets size. Returns 0, or the
// SDO abort code that tells why the object cannot be read.
std::uint32_t ReadObject(const NodeObjects& objects, std::uint16_t index, std::uint8_t subIndex,
                         std::span<std::uint8_t, kMaxObjectSize> value, std::uint32_t& size);

// Writes an object. When sizeIndicated is clear the data may be longer than
// the object, which takes its own size from the front. Returns 0 or an abort code.
std::uint32_t WriteObject(NodeObjects& objects, std::uint16_t index, std::uint8_t subIndex,
                          std::span<const std::uint8_t> data, bool sizeIndicated);
