// DriverState: the module-wide state of the driver, one record per process
// that loads the library. It holds its initial values from the moment the
// library is loaded until the first CANOpen. The exports change it, and so do
// the back-ends and the configuration step that they call; nothing changes
// it outside an export call, and no export runs while another one does.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/board_placement.h"
#include "interfaces/channel_interface.h"

constexpr std::int16_t kNoBoard = -1; // boardHandle 0xFFFF

struct DriverState {
    // Which way CANOpen goes and which branch the other exports take.
    bool channelActive = false; // the other exports take the channel branch while set
    bool registryMode = false;  // the next CANOpen skips the channel attempt while set

    // The channel line: the objects of the last channel attempt that opened
    // (0 for none).
    VciHandle deviceHandle = nullptr;
    VciHandle controlHandle = nullptr;
    VciHandle channelHandle = nullptr;

    // The board line.
    HMODULE boardLibrary = nullptr;
    std::int16_t boardHandle = kNoBoard; // >= 0 board, other negatives a prepare failure code
    std::uint16_t txQueue = 0;
    std::uint16_t rxQueue = 0;
    std::uint32_t lastBoardRate = 0; // kbit/s of the last complete board open; never reset
    // The held board was prepared and its line set up and started completely,
    // at lastBoardRate, in the board library load still held.
    bool boardSetUp = false;
    // The held board's line runs: it was set up completely (boardSetUp) and is
    // not stopped, since, by a receive-mask change that failed at or after
    // VCI_ResetCan; a later receive-mask change that goes through starts it
    // again. Only a running line answers a CANOpen at its rate without a board
    // call, and only a running line is polled for frames.
    bool boardLineRuns = false;
    std::uint32_t receiveFilterId = 0; // last successful board receive mask; never reset

    std::uint32_t boardLocation = kInitialBoardLocation;
    std::uint32_t boardIrq = kInitialBoardIrq;
    std::uint8_t canLine = 0;

    bool monitorEnabled = false;
};

extern constinit DriverState driverState;
