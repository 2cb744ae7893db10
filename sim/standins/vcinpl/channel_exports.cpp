// The 18 entry points of the channel library stand-in. Each records itself in
// the hub; a scripted call returns the script's result and does nothing else.
#include <windows.h>

#include <string.h>

#include "sim/standins/vcinpl/channel_bus_faults.h"
#include "sim/standins/vcinpl/channel_objects.h"
#include "sim/standins/vcinpl/channel_records.h"
#include "sim/standins/vcinpl/library_messages.h"
#include "sim/standins/common/recorded_call.h"
#include "sim/hub/simhub_scripts.h"
#include "sim/standins/common/standin_bus_faults.h"
#include "sim/standins/common/standin_lock.h"

using standin::Locked;
using standin::RecordedCall;
using namespace vcinpl;

#define VCI_ENTRY extern "C" int32_t WINAPI

namespace {

constexpr int32_t kMaxDevices = 16;
constexpr const char* kPortOwner = "vcinpl.dll";

uint32_t DevicesPresent()
{
    const int32_t devices = simhub_get_value("vcinpl.devices", 1);
    return static_cast<uint32_t>(devices < 0 ? 0 : (devices > kMaxDevices ? kMaxDevices : devices));
}

void FillDeviceInfo(DeviceInfo& info, uint32_t index)
{
    memset(&info, 0, sizeof info);
    info.deviceId = kDeviceIdBase + index;
    info.driverVersion = 0x00010000u;
    info.hardwareVersion = 0x00010000u;
    info.hardwareSerial[0] = 'S';
    info.hardwareSerial[1] = 'I';
    info.hardwareSerial[2] = 'M';
    info.hardwareSerial[3] = static_cast<uint8_t>('0' + index % 10);
    static constexpr char kDescription[] = "Simulated CAN interface";
    static constexpr char kManufacturer[] = "KOVRANE simulation";
    static_assert(sizeof kDescription <= sizeof info.description);
    static_assert(sizeof kManufacturer <= sizeof info.manufacturer);
    memcpy(info.description, kDescription, sizeof kDescription);
    memcpy(info.manufacturer, kManufacturer, sizeof kManufacturer);
}

// Writes "simulated result 0x" and eight hex digits, cut to the buffer.
void FormatResult(int32_t error, char* text, uint32_t size)
{
    static constexpr char kPrefix[] = "simulated result 0x";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char line[sizeof kPrefix + 8];
    memcpy(line, kPrefix, sizeof kPrefix - 1);
    const uint32_t value = static_cast<uint32_t>(error);
    for (int i = 0; i < 8; ++i) {
        line[sizeof kPrefix - 1 + i] = kDigits[(value >> (28 - 4 * i)) & 0xFu];
    }
    line[sizeof line - 1] = '\0';
    const uint32_t kept = size - 1 < sizeof line - 1 ? size - 1 : static_cast<uint32_t>(sizeof line - 1);
    memcpy(text, line, kept);
    text[kept] = '\0';
}

// The bus port of an active channel: kErrorInvalidHandle for a handle that is
// no open channel, kErrorNotReady for a channel that is not active.
int32_t ActivePort(VciHandle channel, int& port)
{
    Locked lock(g_lock);
    const ChannelObject* object = g_objects.Find(channel, SIM_OBJ_CHANNEL);
    if (object == nullptr) {
        return kErrorInvalidHandle;
    }
    port = object->port;
    return port >= 0 ? kOk : kErrorNotReady;
}

// Read and peek: takes one frame from the channel's port, waiting up to
// wait_ms, and records the message when one was read.
int32_t ReadMessage(const RecordedCall& call, VciHandle channel, uint32_t wait_ms, ChannelMessage* message)
{
    if (message == nullptr) {
        return kErrorInvalidArgument;
    }
    int port = -1;
    if (const int32_t result = ActivePort(channel, port); result != kOk) {
        return result;
    }
    {
        // The library's own messages come first: they were put into the
        // channel's queue before any frame that still waits on the port.
        Locked lock(g_lock);
        if (TakeLibraryMessage(channel, *message)) {
            call.Payload(message, sizeof *message);
            return kOk;
        }
    }
    SimFrame frame{};
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        const uint32_t left = wait_ms == INFINITE ? INFINITE : (elapsed < wait_ms ? wait_ms - elapsed : 0);
        if (!simhub_port_receive(port, &frame, left)) {
            return kErrorTimeout;
        }
        if ((frame.flags & SIM_FRAME_ERROR) == 0) {
            break;
        }
        if (ErrorFrameMessage(channel, frame, *message)) {
            call.Payload(message, sizeof *message);
            return kOk;
        }
    }
    memset(message, 0, sizeof *message);
    message->timeStamp = GetTickCount();
    message->identifier = frame.id;
    message->info = InfoFor(kMessageTypeData, frame.dlc);
    memcpy(message->data, frame.data, sizeof message->data);
    call.Payload(message, sizeof *message);
    return kOk;
}

// A controller or a channel of an open device, on CAN line 0.
int32_t OpenOnDevice(SimObject kind, VciHandle device, uint32_t line, VciHandle* handle)
{
    if (handle == nullptr || line != 0) {
        return kErrorInvalidArgument;
    }
    Locked lock(g_lock);
    if (g_objects.Find(device, SIM_OBJ_DEVICE) == nullptr) {
        return kErrorInvalidHandle;
    }
    ChannelObject* object = g_objects.Open(kind, device);
    if (object == nullptr) {
        return kErrorResources;
    }
    *handle = object->handle;
    return kOk;
}

} // namespace

VCI_ENTRY vciInitialize(void)
{
    RecordedCall call(SIM_LIB_CHANNEL, "vciInitialize");
    return call.Run([&]() -> int32_t {
        return kOk;
    });
}

VCI_ENTRY vciFormatError(int32_t error, char* text, uint32_t size)
{
    RecordedCall call(SIM_LIB_CHANNEL, "vciFormatError", error, text, size);
    return call.Run([&]() -> int32_t {
        if (text == nullptr || size == 0) {
            return kErrorInvalidArgument;
        }
        FormatResult(error, text, size);
        return kOk;
    });
}

VCI_ENTRY vciEnumDeviceOpen(VciHandle* enumerator)
{
    RecordedCall call(SIM_LIB_CHANNEL, "vciEnumDeviceOpen", enumerator);
    return call.Run([&]() -> int32_t {
        if (enumerator == nullptr) {
            return kErrorInvalidArgument;
        }
        Locked lock(g_lock);
        ChannelObject* object = g_objects.Open(SIM_OBJ_ENUMERATOR, 0);
        if (object == nullptr) {
            return kErrorResources;
        }
        object->deviceCount = DevicesPresent();
        *enumerator = object->handle;
        return kOk;
    });
}

VCI_ENTRY vciEnumDeviceNext(VciHandle enumerator, DeviceInfo* info)
{
    RecordedCall call(SIM_LIB_CHANNEL, "vciEnumDeviceNext", enumerator, info);
    return call.Run([&]() -> int32_t {
        if (info == nullptr) {
            return kErrorInvalidArgument;
        }
        Locked lock(g_lock);
        ChannelObject* object = g_objects.Find(enumerator, SIM_OBJ_ENUMERATOR);
        if (object == nullptr) {
            return kErrorInvalidHandle;
        }
        if (object->nextDevice >= object->deviceCount) {
            return kErrorNoMoreItems;
        }
        FillDeviceInfo(*info, object->nextDevice++);
        return kOk;
    });
}

VCI_ENTRY vciEnumDeviceClose(VciHandle enumerator)
{
    RecordedCall call(SIM_LIB_CHANNEL, "vciEnumDeviceClose", enumerator);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        return g_objects.Close(enumerator, SIM_OBJ_ENUMERATOR) ? kOk : kErrorInvalidHandle;
    });
}

VCI_ENTRY vciDeviceOpen(const uint64_t* deviceId, VciHandle* device)
{
    RecordedCall call(SIM_LIB_CHANNEL, "vciDeviceOpen", deviceId, device);
    if (deviceId != nullptr) {
        call.Payload(deviceId, sizeof *deviceId);
    }
    return call.Run([&]() -> int32_t {
        if (deviceId == nullptr || device == nullptr) {
            return kErrorInvalidArgument;
        }
        if (*deviceId - kDeviceIdBase >= DevicesPresent()) {
            return kErrorUnknownDevice;
        }
        Locked lock(g_lock);
        ChannelObject* object = g_objects.Open(SIM_OBJ_DEVICE, 0);
        if (object == nullptr) {
            return kErrorResources;
        }
        *device = object->handle;
        return kOk;
    });
}

VCI_ENTRY vciDeviceClose(VciHandle device)
{
    RecordedCall call(SIM_LIB_CHANNEL, "vciDeviceClose", device);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        return g_objects.Close(device, SIM_OBJ_DEVICE) ? kOk : kErrorInvalidHandle;
    });
}

VCI_ENTRY canControlOpen(VciHandle device, uint32_t line, VciHandle* control)
{
    RecordedCall call(SIM_LIB_CHANNEL, "canControlOpen", device, line, control);
    return call.Run([&]() -> int32_t {
        return OpenOnDevice(SIM_OBJ_CONTROLLER, device, line, control);
    });
}

VCI_ENTRY canControlClose(VciHandle control)
{
    RecordedCall call(SIM_LIB_CHANNEL, "canControlClose", control);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        return g_objects.Close(control, SIM_OBJ_CONTROLLER) ? kOk : kErrorInvalidHandle;
    });
}

VCI_ENTRY canControlInitialize(VciHandle control, uint8_t mode, uint8_t bt0, uint8_t bt1)
{
    RecordedCall call(SIM_LIB_CHANNEL, "canControlInitialize", control, mode, bt0, bt1);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        ChannelObject* object = g_objects.Find(control, SIM_OBJ_CONTROLLER);
        if (object == nullptr) {
            return kErrorInvalidHandle;
        }
        object->mode = mode;
        object->bt0 = bt0;
        object->bt1 = bt1;
        object->timingSet = true;
        ReportControllerReset(object->device);
        return kOk;
    });
}

VCI_ENTRY canControlStart(VciHandle control, BOOL start)
{
    RecordedCall call(SIM_LIB_CHANNEL, "canControlStart", control, start);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        const ChannelObject* object = g_objects.Find(control, SIM_OBJ_CONTROLLER);
        if (object == nullptr) {
            return kErrorInvalidHandle;
        }
        if (start != FALSE) {
            RestartChannelsOf(object->device);
            ReportControllerStarted(object->device, object->mode, object->bt0, object->bt1);
        } else {
            ReportControllerStopped(object->device);
        }
        return kOk;
    });
}

VCI_ENTRY canChannelOpen(VciHandle device, uint32_t line, BOOL exclusive, VciHandle* channel)
{
    RecordedCall call(SIM_LIB_CHANNEL, "canChannelOpen", device, line, exclusive, channel);
    return call.Run([&]() -> int32_t {
        return OpenOnDevice(SIM_OBJ_CHANNEL, device, line, channel);
    });
}

VCI_ENTRY canChannelClose(VciHandle channel)
{
    RecordedCall call(SIM_LIB_CHANNEL, "canChannelClose", channel);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        return g_objects.Close(channel, SIM_OBJ_CHANNEL) ? kOk : kErrorInvalidHandle;
    });
}

VCI_ENTRY canChannelInitialize(VciHandle channel, uint16_t rxSize, uint16_t rxThreshold, uint16_t txSize,
                               uint16_t txThreshold)
{
    RecordedCall call(SIM_LIB_CHANNEL, "canChannelInitialize", channel, rxSize, rxThreshold, txSize, txThreshold);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        return g_objects.Find(channel, SIM_OBJ_CHANNEL) != nullptr ? kOk : kErrorInvalidHandle;
    });
}

VCI_ENTRY canChannelActivate(VciHandle channel, BOOL enable)
{
    RecordedCall call(SIM_LIB_CHANNEL, "canChannelActivate", channel, enable);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        ChannelObject* object = g_objects.Find(channel, SIM_OBJ_CHANNEL);
        if (object == nullptr) {
            return kErrorInvalidHandle;
        }
        if (enable == FALSE) {
            if (object->port >= 0) {
                simhub_port_close(object->port);
                object->port = -1;
            }
            return kOk;
        }
        if (object->port < 0) {
            const int port = simhub_port_open(kPortOwner);
            if (port < 0) {
                return kErrorResources;
            }
            object->port = port;
            simhub_port_set_rate(port, g_objects.DeviceRate(object->device));
            TakeErrorFrames(port);
            simhub_library_port_set(SIM_LIB_CHANNEL, port);
            // What the device's controller reported while no channel was
            // active is this channel's now.
            if (ChannelObject* device = g_objects.Find(object->device, SIM_OBJ_DEVICE)) {
                for (ChannelMessage held{}; device->messages.Pop(held);) {
                    object->messages.Push(held);
                }
            }
        }
        return kOk;
    });
}

VCI_ENTRY canChannelPeekMessage(VciHandle channel, ChannelMessage* message)
{
    RecordedCall call(SIM_LIB_CHANNEL, "canChannelPeekMessage", channel, message);
    return call.Run([&]() -> int32_t {
        return ReadMessage(call, channel, 0, message);
    });
}

VCI_ENTRY canChannelReadMessage(VciHandle channel, uint32_t timeout_ms, ChannelMessage* message)
{
    RecordedCall call(SIM_LIB_CHANNEL, "canChannelReadMessage", channel, timeout_ms, message);
    return call.Run([&]() -> int32_t {
        return ReadMessage(call, channel, timeout_ms, message);
    });
}

VCI_ENTRY canChannelPostMessage(VciHandle channel, const ChannelMessage* message)
{
    RecordedCall call(SIM_LIB_CHANNEL, "canChannelPostMessage", channel, message);
    if (message != nullptr) {
        call.Payload(message, sizeof *message);
    }
    return call.Run([&]() -> int32_t {
        if (message == nullptr) {
            return kErrorInvalidArgument;
        }
        int port = -1;
        if (const int32_t result = ActivePort(channel, port); result != kOk) {
            return result;
        }
        SimFrame frame{};
        frame.id = message->identifier;
        frame.dlc = DlcOf(message->info);
        memcpy(frame.data, message->data, sizeof frame.data);
        standin::BusOffAtScriptedSend("vcinpl.bus_off_at_send", "canChannelPostMessage", port);
        const int sent = simhub_port_send(port, &frame);
        return sent == SIM_SEND_DONE ? kOk : RefusedSendResult(port, sent);
    });
}
