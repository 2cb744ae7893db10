// Where the board sits until a tool suite's profile says otherwise: the
// location and IRQ that the driver holds from its load and hands to the board
// library's prepare call. A profile's values replace them at each open of the
// board path.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kInitialBoardLocation = 0xD000;
inline constexpr std::uint32_t kInitialBoardIrq = 11;
