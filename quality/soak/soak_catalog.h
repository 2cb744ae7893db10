// What the soak tool draws its steps from: bit rates, identifiers and
// timeouts for the exports; the vendor entry points that it scripts and the
// results it scripts them with; the variant libraries; the registry values it
// writes; the hub values the stand-ins read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/hub/simhub_scripts.h"

namespace soak {

// 83 and 0 are not channel rates; 33 is a board rate of the 500 kbit/s pair.
constexpr std::array<std::uint32_t, 9> kRates{125, 250, 500, 1000, 10, 800, 33, 83, 0};
constexpr std::array<std::uint32_t, 4> kIdentifiers{0x100, 0x101, 0x2A5, 0};
constexpr std::array<std::uint32_t, 5> kTimeouts{0, 1, 2, 3, 8};
constexpr std::array<std::uint32_t, 3> kClockSteps{1, 2, 5};
constexpr std::array<std::uint32_t, 3> kOversizeLengths{9, 255, 0xFFFFFFFF};

struct ScriptEntry {
    const char* name;
    int lib;
};

// The vendor calls that the driver makes (the channel library's two never
// called entries are not among them).
constexpr std::array<ScriptEntry, 30> kScriptEntries{{
    {"vciInitialize", SIM_LIB_CHANNEL},        {"vciEnumDeviceOpen", SIM_LIB_CHANNEL},
    {"vciEnumDeviceNext", SIM_LIB_CHANNEL},    {"vciEnumDeviceClose", SIM_LIB_CHANNEL},
    {"vciDeviceOpen", SIM_LIB_CHANNEL},        {"vciDeviceClose", SIM_LIB_CHANNEL},
    {"canControlOpen", SIM_LIB_CHANNEL},       {"canControlClose", SIM_LIB_CHANNEL},
    {"canControlInitialize", SIM_LIB_CHANNEL}, {"canControlStart", SIM_LIB_CHANNEL},
    {"canChannelOpen", SIM_LIB_CHANNEL},       {"canChannelClose", SIM_LIB_CHANNEL},
    {"canChannelInitialize", SIM_LIB_CHANNEL}, {"canChannelActivate", SIM_LIB_CHANNEL},
    {"canChannelReadMessage", SIM_LIB_CHANNEL}, {"canChannelPostMessage", SIM_LIB_CHANNEL},
    {"VCI_PrepareBoard", SIM_LIB_BOARD},       {"VCI2_PrepareBoard", SIM_LIB_BOARD},
    {"VCI_InitCan", SIM_LIB_BOARD},            {"VCI_SetAccMask", SIM_LIB_BOARD},
    {"VCI_ConfigQueue", SIM_LIB_BOARD},        {"VCI_AssignRxQueObj", SIM_LIB_BOARD},
    {"VCI_StartCan", SIM_LIB_BOARD},           {"VCI_ReadQueObj", SIM_LIB_BOARD},
    {"VCI_TransmitObj", SIM_LIB_BOARD},        {"VCI_CancelBoard", SIM_LIB_BOARD},
    {"VCI_ResetCan", SIM_LIB_BOARD},           {"XAT_CheckProductVersion", SIM_LIB_HW_REGISTRY},
    {"XAT_GetDefaultHwEntry", SIM_LIB_HW_REGISTRY}, {"XAT_GetConfig", SIM_LIB_HW_REGISTRY},
}};

// Results that each library's callers tell apart: the channel library's 0 and
// failures; the board library's exactly 1, 0, 2, negatives, 0xFFFF and
// handles; the hardware-registry library's 0 and refusals.
constexpr std::array<std::int32_t, 5> kChannelResults{1, -1, static_cast<std::int32_t>(0x80000001u),
                                                      static_cast<std::int32_t>(0x80000005u), 0};
constexpr std::array<std::int32_t, 8> kBoardResults{0, 1, 2, -1, -3, 0xFFFF, 7, 0x7FFF};
constexpr std::array<std::int32_t, 3> kRegistryResults{0, 1, -1};

// "" (no variant) first, then every variant folder under sim/variants.
const std::vector<std::string>& VariantFolders();

enum class RegistryKey { settings, profile0, profile3, driver, hardware };
enum class RegistryAction { eraseValue, number, text, longText, bytes, createKey, eraseKey };

struct RegistryOption {
    RegistryKey key;
    const char* value;
    RegistryAction action;
    std::uint32_t number; // the number, the length of a long text, or the size of the bytes
    const char* text;
};

constexpr std::array<RegistryOption, 30> kRegistryOptions{{
    {RegistryKey::settings, "HardwareProfile", RegistryAction::eraseValue, 0, nullptr},
    {RegistryKey::settings, "HardwareProfile", RegistryAction::text, 0, "0"},
    {RegistryKey::settings, "HardwareProfile", RegistryAction::text, 0, "3"},
    {RegistryKey::settings, "HardwareProfile", RegistryAction::longText, 80, nullptr},
    {RegistryKey::settings, "HardwareProfile", RegistryAction::number, 3, nullptr},
    {RegistryKey::profile0, "Boardtype", RegistryAction::eraseValue, 0, nullptr},
    {RegistryKey::profile0, "Boardtype", RegistryAction::number, 7, nullptr},
    {RegistryKey::profile0, "Boardtype", RegistryAction::number, 8, nullptr},
    {RegistryKey::profile0, "Boardtype", RegistryAction::number, 100, nullptr},
    {RegistryKey::profile0, "Boardtype", RegistryAction::number, 0x20, nullptr},
    {RegistryKey::profile0, "Boardtype", RegistryAction::bytes, 2, nullptr},
    {RegistryKey::profile3, "Boardtype", RegistryAction::eraseValue, 0, nullptr},
    {RegistryKey::profile3, "Boardtype", RegistryAction::number, 5, nullptr},
    {RegistryKey::profile3, "Boardtype", RegistryAction::number, 100, nullptr},
    {RegistryKey::profile0, "Location", RegistryAction::eraseValue, 0, nullptr},
    {RegistryKey::profile0, "Location", RegistryAction::number, 0x1234, nullptr},
    {RegistryKey::profile0, "Location", RegistryAction::bytes, 3, nullptr},
    {RegistryKey::profile0, "IRQ", RegistryAction::number, 5, nullptr},
    {RegistryKey::driver, "VCIDLL", RegistryAction::eraseValue, 0, nullptr},
    {RegistryKey::driver, "VCIDLL", RegistryAction::text, 0, "VCI11UN6.DLL"},
    {RegistryKey::driver, "VCIDLL", RegistryAction::text, 0, "VCI11UN6_NOCANCEL.DLL"},
    {RegistryKey::driver, "VCIDLL", RegistryAction::text, 0, "MISSING.DLL"},
    {RegistryKey::driver, "VCIDLL", RegistryAction::longText, 300, nullptr},
    {RegistryKey::driver, "CANMonitor", RegistryAction::eraseValue, 0, nullptr},
    {RegistryKey::driver, "CANMonitor", RegistryAction::number, 0, nullptr},
    {RegistryKey::driver, "CANMonitor", RegistryAction::number, 1, nullptr},
    {RegistryKey::driver, "CANMonitor", RegistryAction::number, 5, nullptr},
    {RegistryKey::driver, "CANMonitor", RegistryAction::bytes, 1, nullptr},
    {RegistryKey::hardware, nullptr, RegistryAction::createKey, 0, nullptr},
    {RegistryKey::hardware, nullptr, RegistryAction::eraseKey, 0, nullptr},
}};

struct HubValue {
    const char* key;
    std::int32_t value;
};

// The first five are the stand-ins' defaults. The channel stand-in's own
// messages (info, status, timer overrun, error) carry the identifier of
// "vcinpl.message_id", one of the identifiers that the receive steps wait
// for; raising "vcinpl.timer_overruns" or "vcinpl.error_frames" asks for
// more of those messages.
constexpr std::size_t kHubDefaults = 5;
constexpr std::array<HubValue, 19> kHubValues{{
    {"board.handle", 2},          {"xat.version_result", 0},    {"xat.board_type", 0x20},
    {"board.rx_queue", 0x22},     {"vcinpl.message_id", 0},     {"board.handle", 0},
    {"board.handle", 5},          {"board.handle", -3},         {"board.handle", 0xFFFF},
    {"xat.version_result", 1},    {"xat.board_type", 7},        {"xat.board_type", 100},
    {"board.rx_queue", 0xFFFF},   {"vcinpl.message_id", 0x100}, {"vcinpl.message_id", 0x2A5},
    {"vcinpl.timer_overruns", 1}, {"vcinpl.timer_overruns", 3}, {"vcinpl.error_frames", 1},
    {"vcinpl.error_frames", 4},
}};

constexpr std::array<std::int32_t, 4> kDeviceCounts{0, 1, 1, 2};

} // namespace soak
