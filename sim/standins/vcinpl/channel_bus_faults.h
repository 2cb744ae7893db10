// What the channel library makes of the bus's faults: a controller that is
// bus-off refuses to send, reports its state and comes back when it is
// started again, and an error frame on the bus arrives as the library's error
// message (library_messages.h).
#pragma once

#include "sim/standins/vcinpl/channel_records.h"
#include "sim/hub/simhub.h"

namespace vcinpl {

// canChannelPostMessage's answer to a send that the bus refused; the first
// refusal of a bus-off line also reports the line's bus-off status.
int32_t RefusedSendResult(int port, int sendResult);
// Under the library lock, at canControlStart(TRUE): the channels of the
// device leave bus-off.
void RestartChannelsOf(VciHandle device);
// A channel's port takes the bus's error frames.
void TakeErrorFrames(int port);
// An error frame read from the channel's port: the library's error message
// that reports it, when a started controller is there to see it.
bool ErrorFrameMessage(VciHandle channel, const SimFrame& frame, ChannelMessage& message);

} // namespace vcinpl
