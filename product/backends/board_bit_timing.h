// BoardBitTiming: the bus timing pairs that the board back-end programs for a
// bit rate. SJA1000 bus timing at 16 MHz; every rate that is not in the table
// gets the 500 kbit/s pair.
#pragma once

#include <array>
#include <cstdint>

struct BoardTimingPair {
    std::uint8_t bt0;
    std::uint8_t bt1;
};

struct BoardBitTimingRow {
    std::uint32_t bitRate; // kbit/s
    BoardTimingPair timing;
};

inline constexpr std::array<BoardBitTimingRow, 7> kBoardBitTiming{{
    {10, {0x67, 0x2F}},
    {20, {0x53, 0x2F}},
    {50, {0x47, 0x2F}},
    {100, {0x43, 0x2F}},
    {125, {0x03, 0x1C}},
    {250, {0x01, 0x1C}},
    {1000, {0x00, 0x14}},
}};
inline constexpr BoardTimingPair kBoardOtherRateTiming{0x00, 0x1C};
inline constexpr std::uint32_t kBoardOtherRateRunsAt = 500; // kbit/s

constexpr BoardTimingPair LookupBoardBitTiming(std::uint32_t bitRate)
{
    for (const BoardBitTimingRow& row : kBoardBitTiming) {
        if (row.bitRate == bitRate) {
            return row.timing;
        }
    }
    return kBoardOtherRateTiming;
}

// The rate the controller really runs at for a requested rate.
constexpr std::uint32_t BoardRateRunning(std::uint32_t bitRate)
{
    for (const BoardBitTimingRow& row : kBoardBitTiming) {
        if (row.bitRate == bitRate) {
            return bitRate;
        }
    }
    return kBoardOtherRateRunsAt;
}
static_assert(LookupBoardBitTiming(800).bt0 == 0x00 && LookupBoardBitTiming(800).bt1 == 0x1C);
static_assert(BoardRateRunning(33) == 500 && BoardRateRunning(125) == 125);
