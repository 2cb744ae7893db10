// The record and results of the board library as this stand-in declares them.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vci11un6 {

#pragma pack(push, 1)
// One CAN object of a queue: 18 bytes, no gaps.
struct BoardCanObject {
    uint32_t timeStamp;  // milliseconds of the tick count when taken from the queue
    uint32_t identifier;
    uint8_t length;      // bits 0-3 data length code; bits 4-7 0
    uint8_t data[8];
    uint8_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(BoardCanObject) == 18);
static_assert(offsetof(BoardCanObject, identifier) == 4);
static_assert(offsetof(BoardCanObject, length) == 8);
static_assert(offsetof(BoardCanObject, data) == 9);
static_assert(offsetof(BoardCanObject, reserved) == 17);

// Results of the set-up and transfer calls.
constexpr int32_t kSuccess = 1;
constexpr int32_t kFailure = 0;
constexpr int32_t kReadFailure = -1; // VCI_ReadQueObj with a board or queue that is not there

constexpr uint8_t kQueueTransmit = 0;
constexpr uint8_t kQueueReceive = 1;

} // namespace vci11un6
