// The board-interface back-end: drives a board through the board library that
// the driver settings name, with one transmit and one receive queue on CAN
// line 0.
#pragma once

#include <cstdint>

#include "config/board_configuration.h"

// Loads the board library and opens the board at the rate: true when the line
// is open.
bool OpenBoardPath(std::uint32_t bitRate, const BoardConfiguration& configuration, const char* boardLibraryName);

bool BoardSend(std::uint32_t identifier, std::uint32_t length, const std::uint8_t* data);
bool BoardReceive(std::uint32_t startTick, std::uint32_t* identifier, std::uint32_t* length, std::uint8_t* data,
                  std::uint32_t timeoutMs);
bool BoardSetReceiveMask(std::uint32_t identifier);
// Cancels the board, frees the board library and forgets the board handle.
void BoardClose();
