// Registry configuration of the board path: where the board's settings come
// from, the board-type rules, the profile error box, and the driver settings
// from the host's driver key.
#pragma once

#include <cstdint>

#include "config/board_configuration.h"

inline constexpr std::uint32_t kBoardLibraryNameSize = 255; // terminator included

// Fills the configuration, boardLocation and boardIrq; false when CANOpen is to
// return 0 (after an error box).
bool ReadBoardConfiguration(BoardConfiguration& configuration);
// The tool suite's hardware profile of the current user.
void ReadProfileConfiguration(BoardConfiguration& configuration);
// The board library's file name and the monitor switch.
void ReadDriverSettings(char (&boardLibraryName)[kBoardLibraryNameSize]);
