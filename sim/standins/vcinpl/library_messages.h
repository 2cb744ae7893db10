// The channel library's own messages: what it puts into a channel's receive
// queue besides frames. Info messages when a controller starts, stops or is
// reset, status messages when the line's state changes, timer-overrun
// messages and error messages. Each message has a type other than 0 in bits
// 0-7 of info, a data length code that says how many data bytes carry
// something, and the identifier that the value "vcinpl.message_id" gives
// (0 by default).
#pragma once

#include <stdint.h>

#include "sim/standins/vcinpl/channel_records.h"
#include "sim/standins/vcinpl/library_message.h"

namespace vcinpl {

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
