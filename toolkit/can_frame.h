// One classic CAN frame as the tools handle it: an identifier, the data
// length code as on the wire (0 to 15) and at most 8 data bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "interfaces/can_frame_limit.h" // kMaxFrameData

inline constexpr std::uint32_t kMaxStandardId = 0x7FF;
inline constexpr std::uint32_t kMaxExtendedId = 0x1FFFFFFF;
inline constexpr std::uint32_t kMaxDlc = 15;

struct CanFrame {
    std::uint32_t id = 0;
    std::uint8_t dlc = 0;
    std::array<std::uint8_t, kMaxFrameData> data{};
};

// Number of data bytes a frame carries: the data length code, at most 8.
constexpr std::uint32_t FrameDataLength(const CanFrame& frame)
{
    return std::min<std::uint32_t>(frame.dlc, kMaxFrameData);
}

// Identifiers above the standard range are extended (29-bit) identifiers.
constexpr bool IsExtendedId(std::uint32_t id) { return id > kMaxStandardId; }
