// The bit rates that a field tool lets the user ask the driver for: 1 kbit/s
// up to the highest rate in the driver's own timing tables. The board path
// takes any rate (one it has no timing for runs at its fallback rate); the
// channel path only the rates of its table.
#pragma once

#include <algorithm>
#include <cstdint>

#include "backends/board_bit_timing.h"
#include "backends/channel_bit_timing.h"

inline constexpr std::uint32_t kHighestBitRate = [] {
    std::uint32_t highest = kBoardOtherRateRunsAt;
    for (const ChannelBitTimingRow& row : kChannelBitTiming) {
        highest = std::max(highest, row.bitRate);
    }
    for (const BoardBitTimingRow& row : kBoardBitTiming) {
        highest = std::max(highest, row.bitRate);
    }
    return highest;
}();
static_assert(kHighestBitRate == 1000);
