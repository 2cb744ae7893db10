// The board-interface back-end: drives a board through the board library that
// the driver settings name, with one transmit and one receive queue on CAN
// line 0.
#pragma once

#include <array>
#include <cstdint>

#include "backends/board_interface.h"
#include "config/board_configuration.h"
#include "driver/entry_table.h"

extern constinit EntryTable<BoardEntry, kBoardEntryNames.size()> boardApi;

struct BoardTimingPair {
    std::uint8_t bt0;
    std::uint8_t bt1;
};

struct BoardBitTimingRow {
    std::uint32_t bitRate; // kbit/s
    BoardTimingPair timing;
};

// SJA1000 bus timing at 16 MHz; every other rate gets the 500 kbit/s pair.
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

BoardTimingPair LookupBoardBitTiming(std::uint32_t bitRate);

// Loads the board library and opens the board at the rate: 1 when the line is
// open, 0 otherwise.
int OpenBoardPath(std::uint32_t bitRate, const BoardConfiguration& configuration, const char* boardLibraryName);

int BoardSend(std::uint32_t identifier, std::uint32_t length, const std::uint8_t* data);
int BoardReceive(std::uint32_t startTick, std::uint32_t* identifier, std::uint32_t* length, std::uint8_t* data,
                 std::uint32_t timeoutMs);
int BoardSetReceiveMask(std::uint32_t identifier);
int BoardClose();
