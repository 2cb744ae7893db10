// Registry configuration of the board path: where the board's settings come
// from, the board-type rules, the profile error box, and the driver settings
// from the host's driver key. Both steps return what they read; the exports
// store it in DriverState.
#pragma once

#include <array>
#include <cstdint>

#include "config/board_configuration.h"
#include "config/registry_keys.h"

// Where the board sits, as the tool suite's profile gives it (boardLocation,
// boardIrq).
struct BoardPlacement {
    std::uint32_t location;
    std::uint32_t irq;
};

// What the configuration step read.
struct ConfigurationRead {
    bool goOn = true;                // false after an error box: CANOpen returns 0
    bool hwRegistryAcquired = false; // the hardware-registry library was the source (registryMode)
    BoardPlacement placement{};      // unchanged where no source gave a value
    BoardConfiguration board{};
};

// The board's configuration: from the hardware registry when its library is
// accepted, else from the tool suite's profile; nothing is read while
// channelActive is set. placement is what DriverState holds now.
ConfigurationRead ReadBoardConfiguration(bool channelActive, bool monitorEnabled, BoardPlacement placement);

struct DriverSettings {
    std::array<char, kBoardLibraryNameSize> boardLibraryName{};
    bool monitorEnabled = false;
};

// The board library's file name and the monitor switch.
DriverSettings ReadDriverSettings();
