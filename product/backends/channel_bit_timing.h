// ChannelBitTiming: the bit rates that the channel back-end accepts, with the
// bus timing pair for each. SJA1000 bus timing at 16 MHz: 16 quanta up to
// 500 kbit/s, 10 at 800, 8 at 1000. No other rate is accepted.
#pragma once

#include <array>
#include <cstdint>

struct ChannelBitTimingRow {
    std::uint32_t bitRate; // kbit/s
    std::uint8_t bt0;
    std::uint8_t bt1;
};

inline constexpr std::array<ChannelBitTimingRow, 9> kChannelBitTiming{{
    {10, 0x31, 0x1C},
    {20, 0x18, 0x1C},
    {50, 0x09, 0x1C},
    {100, 0x04, 0x1C},
    {125, 0x03, 0x1C},
    {250, 0x01, 0x1C},
    {500, 0x00, 0x1C},
    {800, 0x00, 0x16},
    {1000, 0x00, 0x14},
}};

// The row of a known rate; null for any other.
constexpr const ChannelBitTimingRow* LookupChannelBitTiming(std::uint32_t bitRate)
{
    for (const ChannelBitTimingRow& row : kChannelBitTiming) {
        if (row.bitRate == bitRate) {
            return &row;
        }
    }
    return nullptr;
}
static_assert(LookupChannelBitTiming(33) == nullptr && LookupChannelBitTiming(800)->bt1 == 0x16);
