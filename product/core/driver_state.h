// DriverState: the module-wide state of the driver. It holds its initial
// values from the moment the library is loaded; only the exports change it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "interfaces/channel_interface.h"

constexpr std::int16_t kNoBoard = -1; // boardHandle 0xFFFF

struct DriverState {
    std::uint32_t channelActive = 0; // the other exports take the channel branch while set
    std::uint32_t registryMode = 0;  // the next CANOpen skips the channel attempt while set

    VciHandle deviceHandle = nullptr;
    VciHandle controlHandle = nullptr;
    VciHandle channelHandle = nullptr;

    HMODULE boardLibrary = nullptr;
    std::int16_t boardHandle = kNoBoard; // >= 0 board, other negatives a prepare failure code
    std::uint16_t txQueue = 0;
    std::uint16_t rxQueue = 0;
    std::uint32_t lastBoardRate = 0;   // kbit/s of the last complete board open; never reset
    // 1 while the held board's line runs: set up completely and started by a
    // CANOpen at lastBoardRate, in the board library load still held, and not
    // stopped since by a receive-mask change that failed after VCI_ResetCan.
    // Only then does a CANOpen at that rate answer 1 without a board call.
    std::uint32_t boardLineRuns = 0;
    std::uint32_t receiveFilterId = 0; // last successful board receive mask; never reset

    std::uint32_t boardLocation = 0xD000;
    std::uint32_t boardIrq = 11;
    std::uint8_t canLine = 0;

    std::uint32_t monitorEnabled = 0;
};

extern constinit DriverState driverState;
