// Records and entry points of the channel-interface library vcinpl.dll, as the
// channel back-end uses them.
#pragma once

#include <windows.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "interfaces/entry_names.h"

static_assert(std::endian::native == std::endian::little, "the vendor records are little-endian");

inline constexpr char kChannelLibraryName[] = "vcinpl.dll";

// Opaque handle of the channel library (device, controller, channel,
// enumerator); 0 means none.
using VciHandle = void*;

// What vciEnumDeviceNext fills for one device. Only deviceId is read.
struct DeviceInfo {
    std::uint8_t deviceId[8];
    std::uint8_t description[296];
};
static_assert(sizeof(DeviceInfo) == 304);
static_assert(offsetof(DeviceInfo, deviceId) == 0);

// One CAN message as the channel library reads it on send and writes it on
// receive.
struct ChannelMessage {
    std::uint32_t timeStamp;
    std::uint32_t identifier;
    std::uint32_t info; // bits 0-7 message type, bits 16-19 data length code
    std::uint8_t data[8];
};
static_assert(sizeof(ChannelMessage) == 20);
static_assert(offsetof(ChannelMessage, timeStamp) == 0);
static_assert(offsetof(ChannelMessage, identifier) == 4);
static_assert(offsetof(ChannelMessage, info) == 8);
static_assert(offsetof(ChannelMessage, data) == 12);

constexpr std::uint32_t kChannelDlcShift = 16;
constexpr std::uint32_t kChannelDlcMask = 0x0F;
// The message type, bits 0-7 of info: 0 is a data frame; every other type is
// a message of the library's own (info, status, error, timer).
constexpr std::uint32_t kChannelTypeMask = 0xFF;
constexpr std::uint32_t kChannelTypeData = 0;

using VciResult = std::int32_t; // 0 success, anything else failure

using VciInitializeFn = VciResult(WINAPI*)();
using VciEnumDeviceOpenFn = VciResult(WINAPI*)(VciHandle* enumerator);
using VciEnumDeviceNextFn = VciResult(WINAPI*)(VciHandle enumerator, DeviceInfo* info);
using VciEnumDeviceCloseFn = VciResult(WINAPI*)(VciHandle enumerator);
using VciDeviceOpenFn = VciResult(WINAPI*)(const std::uint8_t* deviceId, VciHandle* device);
using VciDeviceCloseFn = VciResult(WINAPI*)(VciHandle device);
using CanControlOpenFn = VciResult(WINAPI*)(VciHandle device, std::uint32_t line, VciHandle* control);
using CanControlCloseFn = VciResult(WINAPI*)(VciHandle control);
using CanControlInitializeFn = VciResult(WINAPI*)(VciHandle control, std::uint8_t mode, std::uint8_t bt0,
                                                  std::uint8_t bt1);
using CanControlStartFn = VciResult(WINAPI*)(VciHandle control, BOOL start);
using CanChannelOpenFn = VciResult(WINAPI*)(VciHandle device, std::uint32_t line, BOOL exclusive,
                                            VciHandle* channel);
using CanChannelCloseFn = VciResult(WINAPI*)(VciHandle channel);
using CanChannelInitializeFn = VciResult(WINAPI*)(VciHandle channel, std::uint16_t rxSize,
                                                  std::uint16_t rxThreshold, std::uint16_t txSize,
                                                  std::uint16_t txThreshold);
using CanChannelActivateFn = VciResult(WINAPI*)(VciHandle channel, BOOL activate);
using CanChannelReadMessageFn = VciResult(WINAPI*)(VciHandle channel, std::uint32_t timeoutMs,
                                                   ChannelMessage* message);
using CanChannelPostMessageFn = VciResult(WINAPI*)(VciHandle channel, const ChannelMessage* message);

// ChannelApi: the 18 entry points, looked up by name in this order (the
// list below).
enum class ChannelEntry : std::size_t {
    vciInitialize,
    vciFormatError,
    vciEnumDeviceOpen,
    vciEnumDeviceNext,
    vciEnumDeviceClose,
    vciDeviceOpen,
    vciDeviceClose,
    canControlOpen,
    canControlClose,
    canControlInitialize,
    canControlStart,
    canChannelOpen,
    canChannelClose,
    canChannelInitialize,
    canChannelActivate,
    canChannelPeekMessage,
    canChannelReadMessage,
    canChannelPostMessage,
    count
};

// The one list of the channel entry points: enumerator and look-up name.
inline constexpr std::array<EntryName<ChannelEntry>, static_cast<std::size_t>(ChannelEntry::count)>
    kChannelEntryList{{
    {ChannelEntry::vciInitialize, "vciInitialize"},
    {ChannelEntry::vciFormatError, "vciFormatError"},
    {ChannelEntry::vciEnumDeviceOpen, "vciEnumDeviceOpen"},
    {ChannelEntry::vciEnumDeviceNext, "vciEnumDeviceNext"},
    {ChannelEntry::vciEnumDeviceClose, "vciEnumDeviceClose"},
    {ChannelEntry::vciDeviceOpen, "vciDeviceOpen"},
    {ChannelEntry::vciDeviceClose, "vciDeviceClose"},
    {ChannelEntry::canControlOpen, "canControlOpen"},
    {ChannelEntry::canControlClose, "canControlClose"},
    {ChannelEntry::canControlInitialize, "canControlInitialize"},
    {ChannelEntry::canControlStart, "canControlStart"},
    {ChannelEntry::canChannelOpen, "canChannelOpen"},
    {ChannelEntry::canChannelClose, "canChannelClose"},
    {ChannelEntry::canChannelInitialize, "canChannelInitialize"},
    {ChannelEntry::canChannelActivate, "canChannelActivate"},
    {ChannelEntry::canChannelPeekMessage, "canChannelPeekMessage"},
    {ChannelEntry::canChannelReadMessage, "canChannelReadMessage"},
    {ChannelEntry::canChannelPostMessage, "canChannelPostMessage"},
    }};
static_assert(RowsInEntryOrder(kChannelEntryList), "each row of kChannelEntryList sits at its entry's index");
static_assert(NamesDistinct(kChannelEntryList));

inline constexpr std::array<const char*, kChannelEntryList.size()> kChannelEntryNames = NamesOf(kChannelEntryList);

// Two entries are looked up but never called; the other 16 must be present.
constexpr bool IsCalledChannelEntry(ChannelEntry entry)
{
    return entry != ChannelEntry::vciFormatError && entry != ChannelEntry::canChannelPeekMessage;
}
