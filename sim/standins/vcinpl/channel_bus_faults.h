// What the channel library makes of the bus's faults: a controller that is
// bus-off refuses to send and comes back when it is started again, and an
// error frame on the bus arrives as an error message in the receive queue.
#pragma once

#include "channel_records.h"
#include "simhub.h"

namespace vcinpl {

// canChannelPostMessage's answer to a send that the bus refused.
int32_t RefusedSendResult(int sendResult);
// canControlStart(TRUE): the channels of the device leave bus-off. Under the library lock.
void RestartChannelsOf(VciHandle device);
// A channel's port takes the bus's error frames as messages.
void TakeErrorFrames(int port);
// True when the frame read from the bus is an error frame; the message is
// then filled as the error message that reports it.
bool ErrorFrameMessage(const SimFrame& frame, ChannelMessage& message);

} // namespace vcinpl
