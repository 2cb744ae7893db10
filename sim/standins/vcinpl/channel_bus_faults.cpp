// The channel stand-in's bus faults: bus-off, its status and its recovery, from
// the bus's state.
#include "sim/standins/vcinpl/channel_bus_faults.h"

#include <array>

#include "sim/standins/vcinpl/channel_objects.h"
#include "sim/standins/vcinpl/library_messages.h"

namespace vcinpl {
namespace {

// Ports whose bus-off this load of the library has reported already.
std::array<bool, SIMHUB_MAX_PORTS> g_busOffReported{};

bool ValidPort(int port) { return port >= 0 && port < SIMHUB_MAX_PORTS; }

} // namespace

int32_t RefusedSendResult(int port, int sendResult)
{
    switch (sendResult) {
    case SIM_SEND_QUEUE_FULL:
        return kErrorTxQueueFull;
    case SIM_SEND_BUS_OFF:
        if (ValidPort(port) && !g_busOffReported[port]) {
            g_busOffReported[port] = true;
            standin::Locked lock(g_lock);
            ReportLineStatus(kStatusBusOff);
        }
        return kErrorBusOff;
    default:
        return kErrorNotReady;
    }
}

void RestartChannelsOf(VciHandle device)
{
    g_objects.ForEach([&](const ChannelObject& object) {
        if (object.kind == SIM_OBJ_CHANNEL && object.device == device && ValidPort(object.port)) {
            simhub_port_restart(object.port);
            g_busOffReported[object.port] = false;
        }
    });
}

void TakeErrorFrames(int port)
{
    simhub_port_take_error_frames(port, 1);
    if (ValidPort(port)) {
        g_busOffReported[port] = false; // a port opened afresh is not bus-off
    }
}

bool ErrorFrameMessage(VciHandle channel, const SimFrame& frame, ChannelMessage& message)
{
    if ((frame.flags & SIM_FRAME_ERROR) == 0) {
        return false;
    }
    standin::Locked lock(g_lock);
    ReportErrorFrame(kErrorOther); // the bus's error frames carry no kind of their own
    return TakeLibraryMessage(channel, message);
}

} // namespace vcinpl
