// The records and result codes of the channel library as this stand-in
// declares them.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vcinpl {

using VciHandle = uint32_t; // 0 is no handle

// Results: 0 is success, anything else a failure.
constexpr int32_t kOk = 0;
constexpr int32_t kErrorInvalidHandle = static_cast<int32_t>(0x80000002u);
constexpr int32_t kErrorInvalidArgument = static_cast<int32_t>(0x80000003u);
constexpr int32_t kErrorNoMoreItems = static_cast<int32_t>(0x80000004u);
constexpr int32_t kErrorTimeout = static_cast<int32_t>(0x80000005u);
constexpr int32_t kErrorResources = static_cast<int32_t>(0x80000006u);
constexpr int32_t kErrorNotReady = static_cast<int32_t>(0x80000007u);
constexpr int32_t kErrorUnknownDevice = static_cast<int32_t>(0x80000008u);
constexpr int32_t kErrorTxQueueFull = static_cast<int32_t>(0x80000009u); // wire timing: the line sends faster than it carries
constexpr int32_t kErrorBusOff = static_cast<int32_t>(0x8000000Au);      // the controller is bus-off

// One CAN message as the channel delivers and takes it.
struct ChannelMessage {
    uint32_t timeStamp;  // milliseconds of the tick count when received
    uint32_t identifier;
    uint32_t info;       // bits 0-7 message type (0: data), bits 16-19 data length code
    uint8_t data[8];
};
static_assert(sizeof(ChannelMessage) == 20);
static_assert(offsetof(ChannelMessage, identifier) == 4);
static_assert(offsetof(ChannelMessage, info) == 8);
static_assert(offsetof(ChannelMessage, data) == 12);

constexpr uint32_t kMessageTypeData = 0;

constexpr uint32_t InfoFor(uint32_t type, uint8_t dlc) { return (type & 0xFFu) | ((dlc & 0x0Fu) << 16); }
constexpr uint8_t DlcOf(uint32_t info) { return static_cast<uint8_t>((info >> 16) & 0x0Fu); }
static_assert(DlcOf(InfoFor(kMessageTypeData, 12)) == 12);

// What the enumeration tells of one device.
struct DeviceInfo {
    uint64_t deviceId;
    uint32_t driverVersion;
    uint32_t hardwareVersion;
    uint8_t hardwareSerial[16];
    char description[128];
    char manufacturer[128];
    uint8_t reserved[16];
};
static_assert(sizeof(DeviceInfo) == 304);
static_assert(offsetof(DeviceInfo, deviceId) == 0);
static_assert(offsetof(DeviceInfo, description) == 32);

// Device n (0-based) of the enumeration has the identifier kDeviceIdBase + n.
constexpr uint64_t kDeviceIdBase = 0x53494D0000000001ull;

} // namespace vcinpl
