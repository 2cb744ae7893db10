// The channel library's own messages: what it puts into a channel's receive
// queue besides frames. Info messages when a controller starts, stops or is
// reset, status messages when the line's state changes, timer-overrun
// messages and error messages. Each message has a type other than 0 in bits
// 0-7 of info, a data length code that says how many data bytes carry
// something, and the identifier that the value "vcinpl.message_id" gives
// (0 by default).
#pragma once

#include <array>
#include <stdint.h>

#include "channel_records.h"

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

// Under the library lock. The controller of `device` started, stopped or was
// reset: its info messages and the status message of the new state go to
// every active channel of the device, or wait on the device for the first
// channel that becomes active.
void ReportControllerStarted(uint32_t device, uint8_t mode, uint8_t bt0, uint8_t bt1);
void ReportControllerStopped(uint32_t device);
void ReportControllerReset(uint32_t device);

// The hooks of the bus's faults, under the library lock: an error frame seen
// on the bus (an error message of that kind to every active channel of
// every device), and a new state of every line (a status message).
void ReportErrorFrame(uint8_t kind);
void ReportLineStatus(uint8_t statusBits);

// Under the library lock, at every read of a channel: the requests that a
// test or a script made through the hub since the last read
// ("vcinpl.timer_overruns", "vcinpl.error_frames"), then the channel's
// oldest waiting message. False when none waits.
bool TakeLibraryMessage(uint32_t channel, ChannelMessage& message);

} // namespace vcinpl
