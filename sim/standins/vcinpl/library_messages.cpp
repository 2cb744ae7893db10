// The channel library's own messages, queued per channel beside its frames.
#include "sim/standins/vcinpl/library_messages.h"

#include <windows.h>

#include <initializer_list>
#include <string.h>

#include "sim/standins/vcinpl/channel_objects.h"
#include "sim/hub/simhub_scripts.h"

namespace vcinpl {
namespace {

// What the hub has asked for so far, as this load has served it.
int32_t g_servedTimerOverruns = 0;
int32_t g_servedErrorFrames = 0;

ChannelMessage MakeMessage(uint32_t type, std::initializer_list<uint8_t> bytes)
{
    ChannelMessage message{};
    message.timeStamp = GetTickCount();
    message.identifier = static_cast<uint32_t>(simhub_get_value("vcinpl.message_id", 0));
    message.info = InfoFor(type, static_cast<uint8_t>(bytes.size()));
    size_t i = 0;
    for (const uint8_t byte : bytes) {
        if (i < sizeof message.data) {
            message.data[i++] = byte;
        }
    }
    return message;
}

// To every active channel of the device; to the device itself while none is.
void Deliver(uint32_t device, const ChannelMessage& message)
{
    bool delivered = false;
    g_objects.ForEach([&](ChannelObject& object) {
        if (object.kind == SIM_OBJ_CHANNEL && object.device == device && object.port >= 0) {
            object.messages.Push(message);
            delivered = true;
        }
    });
    if (!delivered) {
        if (ChannelObject* holder = g_objects.Find(device, SIM_OBJ_DEVICE)) {
            holder->messages.Push(message);
        }
    }
}

// Info and status messages, unless the value "vcinpl.info_messages" is 0.
bool LineMessagesOn()
{
    return simhub_get_value("vcinpl.info_messages", 1) != 0;
}

// A new state of one controller: a status message when it changed and
// `report` says so.
void SetStatus(ChannelObject& controller, uint8_t statusBits, bool report)
{
    if (controller.status != statusBits) {
        controller.status = statusBits;
        if (report) {
            Deliver(controller.device, MakeMessage(kMessageTypeStatus, {statusBits, 0, 0}));
        }
    }
}

ChannelObject* ControllerOf(uint32_t device)
{
    ChannelObject* found = nullptr;
    g_objects.ForEach([&](ChannelObject& object) {
        if (found == nullptr && object.kind == SIM_OBJ_CONTROLLER && object.device == device) {
            found = &object;
        }
    });
    return found;
}

// The difference between what the hub asks for now and what was served; a
// request count that went down (a reset of the hub) starts again from there.
int32_t NewRequests(const char* key, int32_t& served)
{
    const int32_t requested = simhub_get_value(key, 0);
    if (requested < served) {
        served = requested;
    }
    const int32_t fresh = requested - served;
    served = requested;
    return fresh;
}

} // namespace

void ReportControllerStarted(uint32_t device, uint8_t mode, uint8_t bt0, uint8_t bt1)
{
    if (LineMessagesOn()) {
        Deliver(device, MakeMessage(kMessageTypeInfo, {kInfoStart, bt0, bt1}));
        Deliver(device, MakeMessage(kMessageTypeInfo, {kInfoTiming, bt0, bt1}));
        Deliver(device, MakeMessage(kMessageTypeInfo, {kInfoMode, mode, 0}));
    }
    if (ChannelObject* controller = ControllerOf(device)) {
        SetStatus(*controller, 0, LineMessagesOn());
    }
}

void ReportControllerStopped(uint32_t device)
{
    if (LineMessagesOn()) {
        Deliver(device, MakeMessage(kMessageTypeInfo, {kInfoStop, 0, 0}));
    }
    if (ChannelObject* controller = ControllerOf(device)) {
        SetStatus(*controller, kStatusStopped, LineMessagesOn());
    }
}

void ReportControllerReset(uint32_t device)
{
    if (LineMessagesOn()) {
        Deliver(device, MakeMessage(kMessageTypeInfo, {kInfoReset, 0, 0}));
    }
    if (ChannelObject* controller = ControllerOf(device)) {
        SetStatus(*controller, kStatusStopped, LineMessagesOn());
    }
}

void ReportErrorFrame(uint8_t kind)
{
    g_objects.ForEach([&](ChannelObject& object) {
        if (object.kind == SIM_OBJ_CONTROLLER && (object.status & kStatusStopped) == 0) {
            Deliver(object.device, MakeMessage(kMessageTypeError, {kind, object.status, 0, 0}));
        }
    });
}

void ReportLineStatus(uint8_t statusBits)
{
    g_objects.ForEach([&](ChannelObject& object) {
        if (object.kind == SIM_OBJ_CONTROLLER) {
            SetStatus(object, statusBits, true);
        }
    });
}

bool TakeLibraryMessage(uint32_t channel, ChannelMessage& message)
{
    ChannelObject* object = g_objects.Find(channel, SIM_OBJ_CHANNEL);
    if (object == nullptr) {
        return false;
    }
    for (int32_t n = NewRequests("vcinpl.timer_overruns", g_servedTimerOverruns); n > 0; --n) {
        object->messages.Push(MakeMessage(kMessageTypeTimerOverrun, {1, 0}));
    }
    const int32_t errorFrames = NewRequests("vcinpl.error_frames", g_servedErrorFrames);
    if (errorFrames > 0) {
        const auto kind = static_cast<uint8_t>(simhub_get_value("vcinpl.error_kind", kErrorStuff));
        for (int32_t n = errorFrames; n > 0; --n) {
            ReportErrorFrame(kind);
        }
    }
    return object->messages.Pop(message);
}

} // namespace vcinpl
