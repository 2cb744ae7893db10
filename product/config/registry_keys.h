// Where the board path's settings live in the Windows registry: the keys, the
// value names and what each destination holds when its value is not taken.
// The driver reads these; the field tools describe them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/board_placement.h"

// The tool suite's settings for the current user: which hardware profile.
inline constexpr char kSettingsKey[] = "Software\\Brenholt\\Morlacca\\Settings";
inline constexpr char kHardwareProfileValue[] = "HardwareProfile";
inline constexpr char kDefaultHardwareProfile[] = "0";
inline constexpr DWORD kHardwareProfileSize = 80; // terminator included

// The profile keys: the prefix followed directly by the profile text.
inline constexpr char kProfilesKeyPrefix[] = "Software\\Brenholt\\Ardenvue\\Profiles\\";
inline constexpr char kBoardTypeValue[] = "Boardtype";
inline constexpr char kLocationValue[] = "Location";
inline constexpr char kIrqValue[] = "IRQ";
inline constexpr std::uint32_t kDefaultBoardType = 1;
// Location and IRQ without a value: what the driver holds (core/board_placement.h).

// The board types that the configuration step acts on.
inline constexpr std::uint32_t kRejectedBoardType = 100; // the profile error box
constexpr bool UsesZeroLocation(std::uint32_t boardType)
{
    return boardType == 7 || boardType == 8 || boardType == 9;
}

// The host's driver key, per machine.
inline constexpr char kDriverKey[] = "Software\\Velmarin\\Orvistar\\Drivers\\Standard\\Settings\\CANopen DSP302";
inline constexpr char kBoardLibraryValue[] = "VCIDLL";
inline constexpr char kMonitorValue[] = "CANMonitor";
inline constexpr DWORD kBoardLibraryNameSize = 255; // terminator included

// The sign that the vendor's hardware registry exists, per machine; nothing is
// read from it.
inline constexpr char kHardwareRegistryKey[] = "Software\\IXXAT\\HW";
