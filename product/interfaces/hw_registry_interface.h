// Records and entry points of the hardware-registry library Xat11reg.dll, as
// the driver binds and calls them.
#pragma once

#include <windows.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "interfaces/entry_names.h"

static_assert(std::endian::native == std::endian::little, "the vendor records are little-endian");

// HwEntryConfig: the 616-byte configuration record of one hardware entry, as
// the library fills it. The driver reads two fields.
#pragma pack(push, 1)
struct HwEntryConfig {
    std::uint8_t head[2];
    std::uint32_t boardType; // unaligned
    std::uint8_t notRead[355];
    char infoText[255];
};
#pragma pack(pop)
static_assert(sizeof(HwEntryConfig) == 616);
static_assert(offsetof(HwEntryConfig, boardType) == 2);
static_assert(offsetof(HwEntryConfig, infoText) == 361);
static_assert(offsetof(HwEntryConfig, infoText) + sizeof(HwEntryConfig::infoText) == sizeof(HwEntryConfig));


inline constexpr char kHwRegistryLibraryName[] = "Xat11reg.dll";
inline constexpr char kHwRegistryLibraryVersion[] = "01,01,0,0";

// The version check, made before the library is taken into the library slot;
// 0 means the version is accepted. XAT_GetProductVersion must be present too,
// although it is never called.
inline constexpr char kHwRegistryGetVersionName[] = "XAT_GetProductVersion";
inline constexpr char kHwRegistryCheckVersionName[] = "XAT_CheckProductVersion";
using XatCheckProductVersionFn = std::int32_t(WINAPI*)(const char* fileName, const char* version);

using XatGetDefaultHwEntryFn = std::int32_t(WINAPI*)(std::uint32_t* hwEntry);
using XatGetConfigFn = std::int32_t(WINAPI*)(std::uint32_t hwEntry, HwEntryConfig* config);

// HwRegistryApi: 23 entry points in four groups, bound group by group in this
// order (the list kHwRegistryEntries below, one row per entry). Only XAT_GetDefaultHwEntry and XAT_GetConfig are called; the others
// need only be present.
enum class HwRegistryEntry : std::size_t {
    XAT_GetXatRegKey,
    XAT_GetRegKeyFromHwEntry,
    XAT_CreateNewHwEntry,
    XAT_DeleteHwEntry,
    XAT_FindHwEntry,
    XAT_EnumHwEntry,
    XAT_GetHwEntryVar,
    XAT_SetHwEntryVarString,
    XAT_SetHwEntryVarDWORD,
    XAT_SetDefaultHwEntry,
    XAT_GetDefaultHwEntry,
    XAT_GetNewCardType,
    XAT_RegisterServer,
    XAT_UnregisterServer,
    XAT_SelectHardware,
    XAT_InstallHardware,
    XAT_GetConfig,
    XAT_SetPCMCIASettings,
    XAT_Get_LPT_Info,
    XAT_Get_COM_Info,
    XAT_SetISASettings,
    XAT_DelISASettings,
    XAT_CleanPCMCIASettings,
    count
};

inline constexpr int kHwRegistryGroupCount = 4;

struct HwRegistryEntryInfo {
    HwRegistryEntry entry;
    const char* name;
    int group;
    std::int32_t failureCode; // what binding the group returns when this entry is missing
};

// XAT_GetNewCardType shares -11 with XAT_GetDefaultHwEntry.
inline constexpr std::array<HwRegistryEntryInfo, static_cast<std::size_t>(HwRegistryEntry::count)>
    kHwRegistryEntries{{
        {HwRegistryEntry::XAT_GetXatRegKey, "XAT_GetXatRegKey", 1, -1},
        {HwRegistryEntry::XAT_GetRegKeyFromHwEntry, "XAT_GetRegKeyFromHwEntry", 1, -2},
        {HwRegistryEntry::XAT_CreateNewHwEntry, "XAT_CreateNewHwEntry", 1, -3},
        {HwRegistryEntry::XAT_DeleteHwEntry, "XAT_DeleteHwEntry", 1, -4},
        {HwRegistryEntry::XAT_FindHwEntry, "XAT_FindHwEntry", 1, -5},
        {HwRegistryEntry::XAT_EnumHwEntry, "XAT_EnumHwEntry", 1, -6},
        {HwRegistryEntry::XAT_GetHwEntryVar, "XAT_GetHwEntryVar", 1, -7},
        {HwRegistryEntry::XAT_SetHwEntryVarString, "XAT_SetHwEntryVarString", 1, -8},
        {HwRegistryEntry::XAT_SetHwEntryVarDWORD, "XAT_SetHwEntryVarDWORD", 1, -9},
        {HwRegistryEntry::XAT_SetDefaultHwEntry, "XAT_SetDefaultHwEntry", 1, -10},
        {HwRegistryEntry::XAT_GetDefaultHwEntry, "XAT_GetDefaultHwEntry", 1, -11},
        {HwRegistryEntry::XAT_GetNewCardType, "XAT_GetNewCardType", 1, -11},
        {HwRegistryEntry::XAT_RegisterServer, "XAT_RegisterServer", 2, -12},
        {HwRegistryEntry::XAT_UnregisterServer, "XAT_UnregisterServer", 2, -13},
        {HwRegistryEntry::XAT_SelectHardware, "XAT_SelectHardware", 3, -14},
        {HwRegistryEntry::XAT_InstallHardware, "XAT_InstallHardware", 3, -15},
        {HwRegistryEntry::XAT_GetConfig, "XAT_GetConfig", 3, -16},
        {HwRegistryEntry::XAT_SetPCMCIASettings, "XAT_SetPCMCIASettings", 4, -17},
        {HwRegistryEntry::XAT_Get_LPT_Info, "XAT_Get_LPT_Info", 4, -18},
        {HwRegistryEntry::XAT_Get_COM_Info, "XAT_Get_COM_Info", 4, -19},
        {HwRegistryEntry::XAT_SetISASettings, "XAT_SetISASettings", 4, -20},
        {HwRegistryEntry::XAT_DelISASettings, "XAT_DelISASettings", 4, -21},
        {HwRegistryEntry::XAT_CleanPCMCIASettings, "XAT_CleanPCMCIASettings", 4, -22},
    }};
static_assert(RowsInEntryOrder(kHwRegistryEntries), "each row of kHwRegistryEntries sits at its entry's index");
static_assert(NamesDistinct(kHwRegistryEntries));
