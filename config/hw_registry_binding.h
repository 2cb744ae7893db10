// The hardware-registry binding: HwRegistryApi, the 23 entry points of
// Xat11reg.dll in four groups, and the hardware-registry configuration source.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

#include "config/board_configuration.h"

inline constexpr int kHwRegistryGroupCount = 4;

struct HwRegistryEntry {
    const char* name;
    int group;
    std::int32_t failureCode; // what binding the group returns when this entry is missing
};

// XAT_GetNewCardType shares -11 with XAT_GetDefaultHwEntry.
inline constexpr std::array<HwRegistryEntry, 23> kHwRegistryEntries{{
    {"XAT_GetXatRegKey", 1, -1},
    {"XAT_GetRegKeyFromHwEntry", 1, -2},
    {"XAT_CreateNewHwEntry", 1, -3},
    {"XAT_DeleteHwEntry", 1, -4},
    {"XAT_FindHwEntry", 1, -5},
    {"XAT_EnumHwEntry", 1, -6},
    {"XAT_GetHwEntryVar", 1, -7},
    {"XAT_SetHwEntryVarString", 1, -8},
    {"XAT_SetHwEntryVarDWORD", 1, -9},
    {"XAT_SetDefaultHwEntry", 1, -10},
    {"XAT_GetDefaultHwEntry", 1, -11},
    {"XAT_GetNewCardType", 1, -11},
    {"XAT_RegisterServer", 2, -12},
    {"XAT_UnregisterServer", 2, -13},
    {"XAT_SelectHardware", 3, -14},
    {"XAT_InstallHardware", 3, -15},
    {"XAT_GetConfig", 3, -16},
    {"XAT_SetPCMCIASettings", 4, -17},
    {"XAT_Get_LPT_Info", 4, -18},
    {"XAT_Get_COM_Info", 4, -19},
    {"XAT_SetISASettings", 4, -20},
    {"XAT_DelISASettings", 4, -21},
    {"XAT_CleanPCMCIASettings", 4, -22},
}};

// HwRegistryApi: null while not bound.
extern constinit std::array<FARPROC, kHwRegistryEntries.size()> hwRegistryApi;

// 0 when the slot holds no module; 1 when every entry of the group was found;
// otherwise the failure code of the first missing entry. Entries after it keep
// what they held.
std::int32_t BindRegistryGroup(int group);
// 0, changing nothing, unless the slot's use count is 1; otherwise nulls the
// group's entries (when the slot holds a module) and returns 1.
int UnbindRegistryGroup(int group);
// Reads the default hardware entry into the configuration and releases the
// hardware-registry library on every path. False when CANOpen is to stop.
bool ReadDefaultHwEntry(BoardConfiguration& configuration);
