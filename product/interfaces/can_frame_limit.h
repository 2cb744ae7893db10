// The data of one classic CAN frame: at most 8 bytes, whatever its data length
// code says. The one limit of the driver, its back-ends and the tools.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kMaxFrameData = 8;
