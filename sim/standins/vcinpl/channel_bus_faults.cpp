#include "channel_bus_faults.h"

#include <windows.h>

#include <string.h>

#include "channel_objects.h"

namespace vcinpl {

int32_t RefusedSendResult(int sendResult)
{
    switch (sendResult) {
    case SIM_SEND_QUEUE_FULL:
        return kErrorTxQueueFull;
    case SIM_SEND_BUS_OFF:
        return kErrorBusOff;
    default:
        return kErrorNotReady;
    }
}

void RestartChannelsOf(VciHandle device)
{
    g_objects.ForEachChannelOf(device, [](const ChannelObject& channel) {
        if (channel.port >= 0) {
            simhub_port_restart(channel.port);
        }
    });
}

void TakeErrorFrames(int port)
{
    simhub_port_take_error_frames(port, 1);
}

// The place where an error frame becomes the channel's error message: the
// message type kMessageTypeError, the identifier of the script key
// "vcinpl.error_id" (0 by default), the error's kind in the first data byte.
bool ErrorFrameMessage(const SimFrame& frame, ChannelMessage& message)
{
    if ((frame.flags & SIM_FRAME_ERROR) == 0) {
        return false;
    }
    memset(&message, 0, sizeof message);
    message.timeStamp = GetTickCount();
    message.identifier = static_cast<uint32_t>(simhub_get_value("vcinpl.error_id", 0));
    message.info = InfoFor(kMessageTypeError, 0);
    message.data[0] = frame.data[0];
    return true;
}

} // namespace vcinpl
