// A message of the channel library's own (library_messages.h): its types,
// what its data bytes say, and the bounded queue of them that a channel
// object holds beside its frames.
#pragma once

#include <array>
#include <stddef.h>
#include <stdint.h>

#include "sim/standins/vcinpl/channel_records.h"

namespace vcinpl {

constexpr uint32_t kMessageTypeInfo = 1;
constexpr uint32_t kMessageTypeError = 2;
constexpr uint32_t kMessageTypeStatus = 3;
constexpr uint32_t kMessageTypeTimerOverrun = 4;

// Info messages: data[0] says what happened.
constexpr uint8_t kInfoStart = 1;  // data[1] bt0, data[2] bt1 of the controller
constexpr uint8_t kInfoStop = 2;
constexpr uint8_t kInfoReset = 3;
constexpr uint8_t kInfoTiming = 4; // data[1] bt0, data[2] bt1
constexpr uint8_t kInfoMode = 5;   // data[1] the controller's mode

// Status bits of a line (data[0] of status and error messages).
constexpr uint8_t kStatusStopped = 0x01;      // the controller does not take part in the bus
constexpr uint8_t kStatusErrorWarning = 0x02; // an error counter reached 96
constexpr uint8_t kStatusBusOff = 0x04;       // the controller left the bus

// Error kinds (data[0] of error messages).
constexpr uint8_t kErrorStuff = 1;
constexpr uint8_t kErrorForm = 2;
constexpr uint8_t kErrorAcknowledge = 3;
constexpr uint8_t kErrorBit = 4;
constexpr uint8_t kErrorCrc = 5;
constexpr uint8_t kErrorOther = 6;

// Up to this many messages wait per channel, and per device while none of its
// channels is active; a message beyond that is dropped.
constexpr size_t kLibraryMessageDepth = 32;

// A bounded queue of library messages, oldest first.
class LibraryMessageQueue {
public:
    bool Push(const ChannelMessage& message);
    bool Pop(ChannelMessage& message);
    bool Empty() const { return count_ == 0; }
    void Clear() { head_ = count_ = 0; }
    uint32_t Dropped() const { return dropped_; }

private:
    std::array<ChannelMessage, kLibraryMessageDepth> messages_{};
    size_t head_ = 0;
    size_t count_ = 0;
    uint32_t dropped_ = 0;
};

} // namespace vcinpl
